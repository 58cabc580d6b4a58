#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/GenericOption.h"
#include "Plintor/Log.h"
#include "Plintor/String.h"
#include "ScadEngine/ScadEngineExport.h"
#include "Scenia/Model.h"

namespace Kavro {

class SceneLock;

// How a build ended.
enum class SCADBuildEnd : u8 {
    e_built,
    e_failed,      // its messages are the model's diagnostics
    e_stopped,     // by the caller's stop request or the log's cancellation
    e_superseded,  // the model's code or values changed meanwhile: the result was dropped
};

// One message of the last build, on a line of the root model's code (0: no line).
struct SCADDiagnostic {
    u8 level = LogLevel::Error;
    u32 line = 0;
    String text;

    // As the build's log gives it: "Line <n>: <text>", or the text alone when it has no line.
    String message() const {
        return line ? String("Line ") + String::Number(u64(line)) + ": " + text : text;
    }

    friend bool operator==(const SCADDiagnostic& a, const SCADDiagnostic& b) {
        return a.level == b.level && a.line == b.line && a.text.view() == b.text.view();
    }
};

// A stored customizer value that a build sets because it differs from what the code declares.
struct SCADValueChange {
    String option;   // the customizer's name ("width", "resolution_fn")
    String name;     // the variable it sets ("width", "$fn")
    String literal;  // the value as SCAD text: "30", "true", "[1, 2]", a quoted string
};

// A handle over a scene model of type TypeName() whose geometry openscad builds from SCAD code.
// Code, options, source folder and the last build's messages are the model's metadata.
//
// A top-level shape statement of the root's code followed by a "// Name" comment on its last
// line becomes a child SCAD model of that name (its code the statement, codeOffset() its place
// in the root's code); the rest of the code gives the root's own geometry.
//
// Like every model handle it is not synchronised: read under the scene's read lock, change
// under its write lock. rebuild() takes the lock itself. Storing other code or values stamps the
// model's design time, which tells its scene that it changed (unsaved) before any build ends.
class SCADENGINE_EXPORT SCADModel {
public:
    static StringView TypeName() noexcept { return "scad_model"; }
    static constexpr u32 kNoOffset = 0xFFFFFFFFu;

    SCADModel() = default;
    explicit SCADModel(const Model& model) : m_model(model) {}
    // A new detached root model of this type.
    static SCADModel CreateRoot(StringView name = {});
    // True for a valid model of this type.
    static bool IsSCADModel(const Model& model);

    bool valid() const { return IsSCADModel(m_model); }
    explicit operator bool() const { return valid(); }
    // The handle of the model (handles are cheap copies of one node).
    Model model() const noexcept { return m_model; }

    // The code (empty when none).
    String scadCode() const;
    // Offset of a child's code in its root's code; kNoOffset for a root.
    u32 codeOffset() const;
    // The topmost SCAD model of the unbroken chain of SCAD ancestors (this model for a root).
    SCADModel rootModel() const;

    // Stores the code with its line ends as "\n"; building is rebuild()'s. Code holding a NUL
    // byte is refused (false, with a message naming its line). `lock` is only passed on; the caller
    // holds it.
    bool setSCAD(StringView code, LogPtr log = {}, SceneLock* lock = nullptr);

    // The stored customizer values that apply to the code now, by name (one flat group): a
    // value stored equal to the default the code declared then follows the code's default (it
    // is left out), and a value whose variable now declares another type is left out.
    GenericOptionGroup getOptions() const;
    // Stores the values of every option of the group (names and values; a name given twice
    // keeps the first value), each with the default the code declares for it now.
    void setOptions(const GenericOptionGroup& options);
    void setOptions(const Buffer<GenericOptionGroup>& groups);

    // The stored values that a build sets because they differ from what the code declares, in
    // the order the code declares them (what rebuild() hands to openscad); false, with the
    // reason in `error`, for a value that is no literal of its variable's kind.
    bool changedValues(Buffer<SCADValueChange>& out, String& error) const;

    // The folder include, use and import resolve from.
    File sourceFolder() const;
    void setSourceFolder(const File& folder);
    // The name of the file the code came from ("part.scad"): messages of a build name it for
    // the code (the model's name when it has none).
    String sourceName() const;
    void setSourceName(StringView name);

    // Messages of the last build (stored on the root; a child gives its root's).
    Buffer<SCADDiagnostic> diagnostics() const;

    // Builds the geometry of the root model (a child rebuilds its root) from its code and
    // options with openscad: reads a snapshot under `lock`'s read lock, runs openscad without a
    // lock (one run for the root's own shapes and one per named child, in parallel), and
    // applies the results under the write lock only while the model still holds the
    // snapshot's code and options. `lock` may be null for a model in no scene. A failed build
    // keeps the last geometry and stores its messages; messages also go to `log`, whose
    // cancellation (and a stop request of the calling Thread) ends openscad at once.
    // `end`, when given, tells how it ended.
    bool rebuild(LogPtr log = {}, SceneLock* lock = nullptr, SCADBuildEnd* end = nullptr);

private:
    Model m_model;
};

}  // namespace Kavro
