#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Scenia/BooleanDescription.h"
#include "Scenia/MeshDefinition.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class JSONNode;
class SceneLock;

enum class BooleanResult : u32 {
    e_success = 0,
    e_unsupported = 5,      // operation not supported (or no engine can run it)
    e_library_failure = 6,  // the engine's library failed
    e_cancelled = 7,
    e_no_input = 8,
};

namespace BooleanOperation {
constexpr u32 e_union = 0;
constexpr u32 e_subtract = 1;
constexpr u32 e_intersect = 3;
constexpr u32 e_symmetric_difference = 4;
constexpr u32 e_fillet = 5;
}  // namespace BooleanOperation

// One boolean job: group 0 holds the targets, groups 1 and up the tools; engines append results
// to `output` (never clearing it) and ExecuteBoolean stores the outcome in `result`.
struct SolidMergeParameters {
    LogPtr log;
    Buffer<Buffer<MeshDefinition>> groups;
    Buffer<MeshDefinition> output;
    u32 operation = BooleanOperation::e_union;
    double tolerance = 1e-6;  // vertex-merge tolerance; the radius for e_fillet
    BooleanResult result = BooleanResult::e_no_input;
};

class SolidMerge;

// One entry of the engine registry.
struct BooleanEngineEntry {
    String first;                  // the engine's identifier
    SolidMerge* second = nullptr;  // the engine
};

// A boolean engine, registered by a module; the registry keeps engines in insertion order.
class SCENIA_EXPORT SolidMerge {
public:
    SolidMerge(const TranslatedString& display_name, StringView identifier);
    // Removes the engine from the registry when it is still there.
    virtual ~SolidMerge();
    SolidMerge(const SolidMerge&) = delete;
    SolidMerge& operator=(const SolidMerge&) = delete;

    const TranslatedString& displayName() const noexcept { return m_display_name; }
    const String& identifier() const noexcept { return m_identifier; }

    virtual BooleanResult runBoolean(SolidMergeParameters& parameters) = 0;
    virtual bool canRunBoolean(const SolidMergeParameters& parameters) = 0;
    // Higher runs first when the arguments name no engine.
    virtual u32 priority() const = 0;
    virtual u32 capabilities() const = 0;
    virtual Buffer<BooleanDescription> defaultBooleanArguments() = 0;

    // Registry: a snapshot of identifier -> engine in insertion order.
    static Buffer<BooleanEngineEntry> AvailableBoolean();
    // False (and no change) when the engine is null or its identifier is already registered.
    static bool AddAvailableBooleanEngine(SolidMerge* engine);
    static bool RemoveAvailableBooleanEngine(SolidMerge* engine);
    static SolidMerge* FindBooleanEngine(StringView identifier);

    // Runs the job. `arguments` is an object whose key "0" holds a BooleanDescription naming
    // the engine; without one (or when that engine is not registered) the registered engine of
    // highest priority that canRunBoolean is used. Result codes: e_no_input when group 0 holds no
    // usable mesh; e_unsupported when no engine is registered or none can run the job; else the
    // engine's. The code is also stored in parameters.result. `lock` is handed through for
    // engines that touch the scene.
    static BooleanResult ExecuteBoolean(const JSONNode& arguments, SolidMergeParameters& parameters,
                                        SceneLock* lock);

private:
    TranslatedString m_display_name;
    String m_identifier;
};

}  // namespace Kavro
