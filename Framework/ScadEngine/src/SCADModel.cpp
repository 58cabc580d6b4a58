/*
 * Keeps an OpenSCAD program as metadata on a Model, together with its customizer values, source
 * name and folder, and the diagnostics of its last build. The setters write metadata and touch the
 * design's modified time only when the text actually changes. rebuild takes a snapshot of the
 * root's metadata under a read lock. It turns stored values that differ from the code's defaults
 * into "name=literal" definitions and splits the code into one openscad job for the unnamed shapes
 * and one per named shape. The jobs run in parallel without a lock. Under the write lock the
 * results are applied only if the code and options still match the snapshot: named shapes become
 * child SCAD models, matched to existing children by name.
 */
#include "ScadEngine/SCADModel.h"

#include <algorithm>
#include <thread>

#include "OpenSCADRun.h"
#include "Plintor/JSONNode.h"
#include "Plintor/Thread.h"
#include "SCADLiteral.h"
#include "SCADOutline.h"
#include "ScadEngine/SCADCustomizer.h"
#include "ScadEngine/SCADLexer.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/SceneLock.h"

namespace Kavro {

namespace {

// Metadata keys. The code, options, folder, source name and diagnostics are read from the root
// model; the code and offset keys are also set on child models built for named shapes.
constexpr StringView kCodeKey = "scad_code";
constexpr StringView kOffsetKey = "scad_code_offset";
constexpr StringView kOptionsKey = "scad_options";
constexpr StringView kFolderKey = "scad_source_folder";
constexpr StringView kSourceNameKey = "scad_source_name";
constexpr StringView kDiagnosticsKey = "scad_diagnostics";
// The least address space a process of a parallel build gets.
constexpr u64 kMinProcessMemory = u64(1024) << 20;

// Counts 1-based lines by adding one per "\n" before `offset`; for "a\nb\0" and offset 3 the
// result is 2. An offset past the end counts the whole text.
u32 LineOfOffset(StringView code, u32 offset) {
    u32 line = 1;
    for (u32 i = 0; i < offset && i < code.size(); ++i) {
        line += code[i] == '\n';
    }
    return line;
}

// Level and line are stored as numbers and read back, with range checks, by diagnostics().
JSONNode DiagnosticsJSON(const Buffer<SCADDiagnostic>& diagnostics) {
    JSONNode root;
    root.makeArray();
    for (const SCADDiagnostic& d : diagnostics) {
        JSONNode& entry = root.append();
        entry.makeObject();
        entry["level"].setNumber(u64(d.level));
        entry["line"].setNumber(u64(d.line));
        entry["text"].setString(d.text);
    }
    return root;
}

// One stored customizer value, with the default its variable declared when it was stored.
struct StoredValue {
    String name;
    GenericValueType type = GenericValueType::e_number;
    String value;
    bool has_default = false;  // values stored before defaults were kept have none
    String stored_default;
};

// Entries without a name or a value, with an empty name, or repeating an earlier name are skipped,
// so the first entry for a name wins. A missing type reads as 0, and a type outside 0..3 becomes a
// number.
Buffer<StoredValue> ReadStoredValues(const Model& model) {
    Buffer<StoredValue> out;
    if (!model.valid() || !model.hasMetaData(kOptionsKey)) {
        return out;
    }
    HashSet<String> seen;
    const JSONNode root = model.getMetaDataJSON(kOptionsKey);
    for (const JSONNode& entry : root.children()) {
        const JSONNode* name = entry.get("name");
        const JSONNode* value = entry.get("value");
        if (!name || !value || name->value().empty() || !seen.insert(String(name->value()))) {
            continue;
        }
        StoredValue stored;
        stored.name = name->value();
        const double type = entry.get("type") ? entry.get("type")->toDouble() : 0.0;
        stored.type =
            type >= 0 && type <= 3 ? GenericValueType(u8(type)) : GenericValueType::e_number;
        stored.value = value->value();
        if (const JSONNode* declared = entry.get("default")) {
            stored.has_default = true;
            stored.stored_default = declared->value();
        }
        out.push_back(std::move(stored));
    }
    return out;
}

// The inverse of ReadStoredValues; "default" is written only for values that have one, so entries
// without a kept default stay without one on the next read.
JSONNode StoredValuesJSON(const Buffer<StoredValue>& values) {
    JSONNode root;
    root.makeArray();
    for (const StoredValue& stored : values) {
        JSONNode& entry = root.append();
        entry.makeObject();
        entry["name"].setString(stored.name);
        entry["type"].setNumber(u64(stored.type));
        entry["value"].setString(stored.value);
        if (stored.has_default) {
            entry["default"].setString(stored.stored_default);
        }
    }
    return root;
}

// The first group that declares `name` wins when several do.
const GenericOption* FindDeclared(const Buffer<GenericOptionGroup>& declared, StringView name) {
    for (const GenericOptionGroup& group : declared) {
        if (const GenericOption* option = group.option(name)) {
            return option;
        }
    }
    return nullptr;
}

// Empty code gives no declarations without running the lexer.
Buffer<GenericOptionGroup> DeclaredOptions(StringView code) {
    return code.empty() ? Buffer<GenericOptionGroup>()
                        : SCADCustomizer::extractGroupedOptions(SCADLexer(code).tokenize());
}

// The stored values that apply to the declared variables. A value stored equal to the default
// declared then follows the code's default; one whose variable now declares another type goes
// to `mismatched`.
GenericOptionGroup ApplicableValues(const Buffer<StoredValue>& stored,
                                    const Buffer<GenericOptionGroup>& declared,
                                    Buffer<StoredValue>* mismatched = nullptr) {
    // Values whose names the code does not declare pass through unchanged. Only declared names are
    // checked for type and default.
    GenericOptionGroup group("SCAD Options", "openscad_options");
    for (const StoredValue& value : stored) {
        if (const GenericOption* option = FindDeclared(declared, value.name)) {
            if (option->value_type != value.type) {
                if (mismatched) {
                    mismatched->push_back(value);
                }
                continue;
            }
            // Example: "width" stored as "10" while the code declared 10. If the code now declares
            // 12, the value is left out and the build uses 12 rather than the old default.
            if (value.has_default && value.value.view() == value.stored_default.view()) {
                continue;
            }
        }
        group.addOption(
            GenericOption(value.name, GenericOptionKind::e_text, value.type, value.value));
    }
    return group;
}

// What rebuild reads under the lock.
struct Snapshot {
    Model root;
    String code;
    String options_text;
    Buffer<StoredValue> stored;
    File folder;
    String shown_name;  // what messages call the code's file
};

// The stored values that the code declares and that differ from the declared value, as SCAD
// literals; false (with a message) for a value that is no literal of its kind.
bool ChangedValues(const Buffer<GenericOptionGroup>& declared, const GenericOptionGroup& stored,
                   Buffer<SCADValueChange>& out, String& error) {
    // `done` makes a name declared in several groups handled once, against its first declaration.
    HashSet<String> done;
    for (const GenericOptionGroup& group : declared) {
        for (const String& name : group.optionNames()) {
            const GenericOption* declared_option = group.option(name);
            const GenericOption* value = stored.option(name);
            // Names that are not plain identifiers are never turned into definitions.
            if (!value || done.contains(name) || !SCADValue::IsIdentifier(name)) {
                continue;
            }
            done.insert(name);
            // A value equal to the code's current default needs no definition; the text is
            // compared exactly.
            if (value->value.view() == declared_option->default_value.view()) {
                continue;
            }
            SCADValueChange change;
            if (!WriteSCADLiteral(declared_option->value_type, value->value, change.literal)) {
                error = String("The value \"") + value->value + "\" of \"" + name +
                        "\" is not valid for this variable.";
                return false;
            }
            // When SpecialVariableFor gives a name, the definition sets that variable, while
            // `option` keeps the customizer name the value was stored under.
            const StringView special = SCADCustomizer::SpecialVariableFor(name);
            change.option = name;
            change.name = special.empty() ? StringView(name) : special;
            out.push_back(std::move(change));
        }
    }
    return true;
}

// Only the first material whose name equals the shape's color string is applied, as a new child
// material with its diffuse color. A negative shininess leaves the material's own.
void ApplyMaterial(Model& model, const SCADShapeStatement& shape,
                   const Buffer<SCADMaterialSpec>& materials) {
    if (shape.color_name.empty()) {
        return;
    }
    for (const SCADMaterialSpec& spec : materials) {
        if (spec.name.view() != shape.color_name.view()) {
            continue;
        }
        DynamicPointer<Material> material = model.createChildMaterial(false);
        material->setColor(UVType::e_diffuse, spec.color);
        if (spec.shininess >= 0) {
            material->setShininess(spec.shininess);
        }
        return;
    }
}

}  // namespace

// An empty name keeps the name Model::CreateRoot gave.
SCADModel SCADModel::CreateRoot(StringView name) {
    Model model = Model::CreateRoot(TypeName());
    if (!name.empty()) {
        model.setName(name);
    }
    return SCADModel(model);
}

bool SCADModel::IsSCADModel(const Model& model) {
    return model.valid() && model.typeName().view() == TypeName();
}

String SCADModel::scadCode() const {
    return m_model.valid() ? m_model.getMetaData(kCodeKey) : String();
}

// A missing, negative or too large stored offset all read as kNoOffset.
u32 SCADModel::codeOffset() const {
    if (!m_model.valid() || !m_model.hasMetaData(kOffsetKey)) {
        return kNoOffset;
    }
    const double offset = m_model.getMetaDataDouble(kOffsetKey, -1.0);
    return offset >= 0 && offset < double(kNoOffset) ? u32(offset) : kNoOffset;
}

// Climbs through parents while they are SCAD models, so a named-shape child answers with the model
// that holds the whole code. An invalid model returns itself.
SCADModel SCADModel::rootModel() const {
    if (!valid()) {
        return *this;
    }
    Model current = m_model;
    for (Model parent = current.parent(); IsSCADModel(parent); parent = parent.parent()) {
        current = parent;
    }
    return SCADModel(current);
}

bool SCADModel::setSCAD(StringView text, LogPtr log, SceneLock*) {
    if (!m_model.valid()) {
        return false;
    }
    // Lines end in "\n" only: editors drop the "\r" of "\r\n", and offsets into the code must
    // match their text.
    String normalised;
    StringView code = text;
    if (text.indexOf('\r') != StringView::npos) {
        normalised.reserve(text.size());
        for (u32 i = 0; i < text.size(); ++i) {
            if (text[i] != '\r') {
                normalised.append(text[i]);
            } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
                normalised.append('\n');
            }
        }
        code = normalised;
    }
    // Writing only on change keeps an unchanged save from marking the design modified.
    if (m_model.getMetaData(kCodeKey).view() != code) {
        m_model.setMetaData(kCodeKey, code);
        m_model.updateDesignModifiedTime();  // the scene changed now, not when a build ends
    }
    // The code is stored even with a NUL; only a warning is logged here, while rebuild refuses to
    // build it.
    const u32 nul = code.indexOf('\0');
    if (nul != StringView::npos) {
        log.addMessage(String("The code holds a NUL byte on line ") +
                           String::Number(u64(LineOfOffset(code, nul))) +
                           "; it cannot be built until that byte is removed.",
                       LogLevel::Warning);
    }
    return true;
}

// With nothing stored, the empty group carries the same title and id that ApplicableValues uses.
GenericOptionGroup SCADModel::getOptions() const {
    const Buffer<StoredValue> stored = ReadStoredValues(m_model);
    if (stored.empty()) {
        return GenericOptionGroup("SCAD Options", "openscad_options");
    }
    return ApplicableValues(stored, DeclaredOptions(scadCode()));
}

void SCADModel::setOptions(const GenericOptionGroup& options) {
    Buffer<GenericOptionGroup> groups;
    groups.push_back(options);
    setOptions(groups);
}

// Each value records the default its variable declares in the current code. Later,
// ApplicableValues and ChangedValues can then tell a value left at the default from one chosen on
// purpose.
void SCADModel::setOptions(const Buffer<GenericOptionGroup>& groups) {
    if (!m_model.valid()) {
        return;
    }
    const Buffer<GenericOptionGroup> declared = DeclaredOptions(scadCode());
    Buffer<StoredValue> values;
    HashSet<String> done;
    for (const GenericOptionGroup& group : groups) {
        for (const String& name : group.optionNames()) {
            // A name present in several groups keeps its first value.
            if (!done.insert(String(name))) {
                continue;
            }
            const GenericOption* option = group.option(name);
            StoredValue stored;
            stored.name = name;
            stored.type = option->value_type;
            stored.value = option->value;
            if (const GenericOption* declaration = FindDeclared(declared, name)) {
                stored.has_default = true;
                stored.stored_default = declaration->default_value;
            }
            values.push_back(std::move(stored));
        }
    }
    const JSONNode stored = StoredValuesJSON(values);
    // The serialised JSON is compared with the stored text so an unchanged set writes nothing. An
    // empty set on a model that never had options adds no key.
    if (m_model.getMetaData(kOptionsKey).view() == stored.toString(false).view() ||
        (values.empty() && !m_model.hasMetaData(kOptionsKey))) {
        return;
    }
    m_model.setMetaData(kOptionsKey, stored);
    m_model.updateDesignModifiedTime();  // the scene changed now, not when a build ends
}

String SCADModel::sourceName() const {
    return m_model.valid() ? m_model.getMetaData(kSourceNameKey) : String();
}

void SCADModel::setSourceName(StringView name) {
    if (m_model.valid()) {
        m_model.setMetaData(kSourceNameKey, name);
    }
}

File SCADModel::sourceFolder() const {
    return m_model.valid() && m_model.hasMetaData(kFolderKey)
               ? File(m_model.getMetaData(kFolderKey))
               : File();
}

void SCADModel::setSourceFolder(const File& folder) {
    if (m_model.valid()) {
        m_model.setMetaData(kFolderKey, folder.path());
    }
}

// Declarations come from the code as it is now, so values whose variables changed type are left
// out here without being removed.
bool SCADModel::changedValues(Buffer<SCADValueChange>& out, String& error) const {
    out.clear();
    const Buffer<StoredValue> stored = ReadStoredValues(m_model);
    if (stored.empty()) {
        return true;
    }
    const Buffer<GenericOptionGroup> declared = DeclaredOptions(scadCode());
    return ChangedValues(declared, ApplicableValues(stored, declared), out, error);
}

Buffer<SCADDiagnostic> SCADModel::diagnostics() const {
    Buffer<SCADDiagnostic> out;
    const SCADModel root = rootModel();
    // Diagnostics are kept on the root, so a named-shape child reports the whole build's messages.
    if (!root.valid() || !root.m_model.hasMetaData(kDiagnosticsKey)) {
        return out;
    }
    const JSONNode list = root.m_model.getMetaDataJSON(kDiagnosticsKey);
    for (const JSONNode& entry : list.children()) {
        SCADDiagnostic d;
        const double level = entry["level"].toDouble();
        const double line = entry["line"].toDouble();
        // Levels outside a byte read as errors, and lines outside the u32 range read as 0.
        d.level = level >= 0 && level <= 255 ? u8(level) : LogLevel::Error;
        d.line = line >= 0 && line < 4e9 ? u32(line) : 0;
        d.text = entry["text"].value();
        out.push_back(std::move(d));
    }
    return out;
}

bool SCADModel::rebuild(LogPtr log, SceneLock* lock, SCADBuildEnd* end) {
    // `ended` always has a value: failed until a later step sets stopped, superseded or built.
    SCADBuildEnd unused = SCADBuildEnd::e_failed;
    SCADBuildEnd& ended = end ? *end : unused;
    ended = SCADBuildEnd::e_failed;
    Thread* const caller = Thread::Current();
    // Passed to every openscad run; a stop of the calling thread or a cancelled log ends the runs.
    const auto should_stop = [caller, log] {
        return (caller && caller->shouldStop()) || log.isCancelled();
    };

    // 1. Snapshot under the read lock.
    Snapshot snap;
    {
        // The read lock is taken only when a SceneLock is given; otherwise the empty RLock holds
        // nothing.
        RLock read;
        if (lock) {
            read = RLock(*lock);
        }
        const SCADModel root = rootModel();
        if (!root.valid()) {
            return false;
        }
        snap.root = root.m_model;
        snap.code = root.scadCode();
        snap.options_text = root.m_model.getMetaData(kOptionsKey);
        snap.stored = ReadStoredValues(root.m_model);
        snap.folder = root.sourceFolder();
        snap.shown_name = root.sourceName();
        // The name in messages falls back from the stored source name to the model's name, then to
        // fixed text.
        if (snap.shown_name.empty()) {
            snap.shown_name = root.m_model.name().text();
        }
        if (snap.shown_name.empty()) {
            snap.shown_name = "the model's code";
        }
    }

    // Applies messages (and with `done` the results) if the model still holds the snapshot.
    Buffer<SCADDiagnostic> diagnostics;
    Buffer<StoredValue> mismatched;  // stored values that no longer fit: removed on applying
    // Returns false, with the build marked superseded, when the root stopped being a SCAD model or
    // its code or raw options text differs from the snapshot. This keeps results built from old
    // inputs out of the scene.
    auto apply = [&](const std::function<void(Model&)>& change) {
        WLock write;
        if (lock) {
            write = WLock(*lock);
        }
        Model root = snap.root;
        if (!IsSCADModel(root) || root.getMetaData(kCodeKey).view() != snap.code.view() ||
            root.getMetaData(kOptionsKey).view() != snap.options_text.view()) {
            log.addMessage("The SCAD model changed while it was built; the result was dropped.",
                           LogLevel::Nothing);
            ended = SCADBuildEnd::e_superseded;
            return false;
        }
        if (change) {
            change(root);
        }
        // Mismatched values are removed by name from the snapshot's list, and the rest is written
        // back. This also runs through fail_with, so a failed build still drops them.
        if (!mismatched.empty()) {
            Buffer<StoredValue> kept;
            for (const StoredValue& value : snap.stored) {
                const bool drop = std::any_of(
                    mismatched.begin(), mismatched.end(),
                    [&](const StoredValue& m) { return m.name.view() == value.name.view(); });
                if (!drop) {
                    kept.push_back(value);
                }
            }
            root.setMetaData(kOptionsKey, StoredValuesJSON(kept));
        }
        // Diagnostics are stored on every apply, failed or not, so diagnostics() always shows the
        // last build that reached this point.
        root.setMetaData(kDiagnosticsKey, DiagnosticsJSON(diagnostics));
        root.updateModifiedTime();
        return true;
    };
    // Logs every diagnostic and reports whether any was at Error level or above.
    auto report = [&] {
        bool failed = false;
        for (const SCADDiagnostic& d : diagnostics) {
            failed = failed || d.level >= LogLevel::Error;
            log.addMessage(d.message(), d.level);
        }
        return failed;
    };
    // Replaces all gathered diagnostics with the single error, then stores it through apply with
    // no model change.
    auto fail_with = [&](StringView text, u32 line) {
        diagnostics.clear();
        diagnostics.push_back({LogLevel::Error, line, String(text)});
        report();
        apply({});
        return false;
    };

    const StringView code = snap.code;
    if (const u32 nul = code.indexOf('\0'); nul != StringView::npos) {
        const u32 line = LineOfOffset(code, nul);
        return fail_with(String("Line ") + String::Number(u64(line)) +
                             " holds a NUL byte; openscad would ignore the code after it.",
                         line);
    }

    const Buffer<SCADToken> tokens = SCADLexer(code).tokenize();
    Buffer<String> defines;
    {
        // Declarations are read from the same tokens the outline uses, not from a fresh lexing of
        // the code.
        const Buffer<GenericOptionGroup> declared = SCADCustomizer::extractGroupedOptions(tokens);
        const GenericOptionGroup values = ApplicableValues(snap.stored, declared, &mismatched);
        Buffer<SCADValueChange> changes;
        String error;
        if (!ChangedValues(declared, values, changes, error)) {
            return fail_with(error, 0);
        }
        for (const SCADValueChange& change : changes) {
            // Each definition has the form "name=literal", with the literal from WriteSCADLiteral.
            defines.push_back(change.name + "=" + change.literal);
        }
        for (const StoredValue& value : mismatched) {
            diagnostics.push_back({LogLevel::Warning, 0,
                                   String("The stored value \"") + value.value + "\" of \"" +
                                       value.name +
                                       "\" no longer fits its declaration in the code; it was "
                                       "dropped."});
        }
    }
    const SCADOutline outline = OutlineSCAD(code, tokens);
    for (const String& problem : outline.problems) {
        diagnostics.push_back({LogLevel::Warning, 0, problem});
    }

    Buffer<SCADShapeStatement> named;
    Buffer<u32> named_index;  // index in outline.shapes
    // Code in which the outline finds no shape statement is built whole: openscad judges it
    // (a syntax error the outline cannot see, shapes of an included file).
    bool has_unnamed = outline.shapes.empty();
    // Named and unnamed shapes can both occur; any unnamed one means a job for the root's own
    // geometry.
    for (u32 i = 0; i < outline.shapes.size(); ++i) {
        if (outline.shapes[i].name.empty()) {
            has_unnamed = true;
        } else {
            named.push_back(outline.shapes[i]);
            named_index.push_back(i);
        }
    }

    String program_error;
    OpenSCADSettings settings = CurrentOpenSCADSettings();
    // An empty program path means openscad was not found, and `program_error` says why.
    settings.program = FindOpenSCAD(program_error);
    if (settings.program.empty()) {
        return fail_with(program_error, 0);
    }

    // 2. Run openscad without a lock: the root's own shapes, and one run per named shape.
    Buffer<OpenSCADJob> jobs;
    // A keep index that matches no shape blanks every named range, so this job keeps the unnamed
    // shapes along with all assignments, definitions and includes.
    if (has_unnamed) {
        jobs.push_back(
            {BlankRanges(code, named, 0xFFFFFFFFu), defines, snap.folder, snap.shown_name});
    }
    // Each named job blanks every other shape, named or unnamed, leaving its own shape and the
    // shared non-shape code.
    for (u32 index : named_index) {
        jobs.push_back(
            {BlankRanges(code, outline.shapes, index), defines, snap.folder, snap.shown_name});
    }
    for (OpenSCADJob& job : jobs) {
        // Every job gets material color names replaced by RGB vectors.
        job.code = ResolveMaterialColors(job.code, outline.materials);
    }
    // `results[j]` belongs to `jobs[j]`. `jobs` is never empty here, because code with no shapes
    // sets `has_unnamed`, so `workers` is at least 1.
    Buffer<OpenSCADJobResult> results(jobs.size());
    {
        const OpenSCADSettings whole = settings;
        // Example: 8 jobs, 8 hardware threads and a 3 GiB limit. 3 GiB / 1 GiB allows 3 workers,
        // and each process gets 1 GiB. A hardware count of 0 counts as 1.
        u32 workers = std::min<u32>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
        if (settings.address_space_limit > 0) {
            // The memory limit bounds the whole build: the processes running at once share it,
            // and fewer run at once than would leave each less than kMinProcessMemory.
            workers = std::min<u32>(
                workers, u32(std::max<u64>(1, settings.address_space_limit / kMinProcessMemory)));
            settings.address_space_limit /= workers;
        }
        // Each thread, the calling one included, takes the next unclaimed index until all jobs are
        // taken.
        std::atomic<u32> next{0};
        auto work = [&] {
            for (u32 j = next++; j < jobs.size(); j = next++) {
                results[j] = RunOpenSCAD(jobs[j], settings, should_stop);
            }
        };
        std::vector<std::thread> threads;
        for (u32 w = 1; w < workers; ++w) {
            threads.emplace_back(work);
        }
        work();
        for (std::thread& t : threads) {
            t.join();
        }
        // A job that ran out of its share runs once more, alone, with the whole limit: the sum
        // stays bounded, and a shape that builds within the limit builds.
        if (workers > 1) {
            // Retries run one after another on this thread, so the full limit is never shared.
            for (u32 j = 0; j < jobs.size(); ++j) {
                if (results[j].out_of_memory) {
                    results[j] = RunOpenSCAD(jobs[j], whole, should_stop);
                }
            }
        }
    }

    bool ok = true;
    bool drawn = false;  // a part that draws nothing is no error while another one draws
    // A stop from any job ends the build at once: nothing is applied and no diagnostics are
    // stored.
    for (const OpenSCADJobResult& result : results) {
        if (result.stopped) {
            log.addMessage("The SCAD build was stopped.", LogLevel::Nothing);
            ended = SCADBuildEnd::e_stopped;
            return false;
        }
        ok = ok && result.ok;
        drawn = drawn || bool(result.geometry);
        for (const SCADDiagnostic& d : result.diagnostics) {
            // A message that several jobs produce from the same shared code is kept once.
            if (std::find(diagnostics.begin(), diagnostics.end(), d) == diagnostics.end()) {
                diagnostics.push_back(d);
            }
        }
    }
    std::stable_sort(
        diagnostics.begin(), diagnostics.end(),
        [](const SCADDiagnostic& a, const SCADDiagnostic& b) { return a.line < b.line; });
    if (ok && !drawn) {
        // Accepted code that draws nothing (a shape switched off by a value, only definitions)
        // builds an empty model: geometry the code no longer makes is not kept.
        diagnostics.push_back({LogLevel::Warning, 0, String("The code makes no shape.")});
    }
    // report runs before the result is checked, so every message is logged even when a job failed
    // without one.
    const bool failed = report() || !ok;
    if (failed) {
        apply({});
        return false;
    }

    // 3. Apply under the write lock.
    const bool applied = apply([&](Model& root) {
        u32 job = 0;
        // Results are taken in the order the jobs were made: the unnamed job first when present,
        // then one per named shape. Without unnamed shapes the root's own geometry is cleared.
        root.setGeometryChild(has_unnamed ? results[job++].geometry : DynamicPointer<Geometry>());
        Buffer<Model> old;
        for (const Model& child : root.children()) {
            // Only children that carry a code offset, which are the ones built here before, are
            // candidates for reuse or removal.
            if (IsSCADModel(child) && child.hasMetaData(kOffsetKey)) {
                old.push_back(child);
            }
        }
        Buffer<bool> used(old.size(), false);
        for (u32 n = 0; n < named.size(); ++n, ++job) {
            const SCADShapeStatement& shape = named[n];
            Model child;
            // The first unused child with the shape's name is reused, so shapes with the same name
            // pair with old children in order.
            for (u32 k = 0; k < old.size() && !child.valid(); ++k) {
                if (!used[k] && old[k].name().text().view() == shape.name.view()) {
                    used[k] = true;
                    child = old[k];
                }
            }
            if (!child.valid()) {
                child = root.createChild();
                child.setTypeName(TypeName());
                child.setName(shape.name);
            }
            // Each child holds its statement's text and its byte offset in the root code.
            child.setMetaData(kCodeKey, code.substr(shape.start, shape.end - shape.start));
            child.setMetaData(kOffsetKey, double(shape.start));
            child.setGeometryChild(results[job].geometry);
            ApplyMaterial(child, shape, outline.materials);
            child.updateModifiedTime();
        }
        // Old children that no shape claimed are deleted.
        for (u32 k = old.size(); k > 0; --k) {
            if (!used[k - 1]) {
                root.deleteChild(old[k - 1].indexInParent());
            }
        }
    });
    if (applied) {
        ended = SCADBuildEnd::e_built;
    }
    return applied;
}

}  // namespace Kavro
