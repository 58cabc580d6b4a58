#include "ScadEngine/OpenSCADFactory.h"

#include <filesystem>

#include "Plintor/UTF8.h"
#include "SCADValueWriter.h"
#include "ScadEngine/SCADModel.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/Scene.h"

namespace Kavro {

namespace {

FileFormat ScadFormat(bool read) {
    return FileFormat(TR("OpenSCAD File"), ".scad", read, !read);
}

// The folder of `file`, absolute: builds run in a folder of their own and find the files beside
// the model through it.
File SourceFolderOf(const File& file) {
    const String folder = file.getPath(PathPart::e_root | PathPart::e_directory);
    std::error_code ec;
    const std::filesystem::path absolute =
        std::filesystem::absolute(folder.empty() ? "." : folder.toStdString(), ec);
    if (ec) {
        return File(folder);
    }
    String text(absolute.lexically_normal().string());
    if (!text.endsWith("/")) {
        text.append('/');
    }
    return File(text);
}

// The first SCAD model at or below `model`.
SCADModel FindSCADModel(const Model& model) {
    if (SCADModel::IsSCADModel(model)) {
        return SCADModel(model).rootModel();
    }
    for (const Model& child : model.children()) {
        if (SCADModel found = FindSCADModel(child); found.valid()) {
            return found;
        }
    }
    return {};
}

// Finds the one SCAD model whose code says everything in `model`'s tree; false (with the
// reason) when the tree holds what that code cannot say: a second SCAD model, geometry that is
// not SCAD code, or a transform (the code knows none).
bool FindTheOneSCADModel(const Model& model, SCADModel& found, String& reason) {
    if (!(model.getTransform() == Matrix4d::Identity())) {
        reason = "it is moved, turned or scaled, which its code does not say";
        return false;
    }
    if (SCADModel::IsSCADModel(model)) {
        const SCADModel here(model);
        if (!(here.rootModel().model() == model)) {
            return true;  // a sub-model: its root's code holds it
        }
        if (found.valid()) {
            reason = "the scene holds more than one SCAD model; one file holds one model's code";
            return false;
        }
        found = here;
    } else if (model.getGeometry()) {
        reason = "the scene holds objects that are no SCAD code";
        return false;
    }
    for (const Model& child : model.children()) {
        if (!FindTheOneSCADModel(child, found, reason)) {
            return false;
        }
        if (!SCADModel::IsSCADModel(child) && SCADModel::IsSCADModel(model)) {
            reason = "a SCAD model holds objects that are no SCAD code";
            return false;
        }
    }
    return true;
}

// Enabled while the library is loaded.
struct DefaultRegistration {
    DefaultRegistration() { IOFactory::EnableFactory(OpenSCADFactory::DefaultFactory()); }
    ~DefaultRegistration() { IOFactory::DisableFactory(OpenSCADFactory::DefaultFactory()); }
};

}  // namespace

OpenSCADFactory& OpenSCADFactory::DefaultFactory() {
    static OpenSCADFactory factory;
    return factory;
}

namespace {
const DefaultRegistration registration;
}  // namespace

OpenSCADFactory::OpenSCADFactory() : IOFactory(FactoryID()) {}

OpenSCADFactory::~OpenSCADFactory() = default;

void OpenSCADFactory::getSupportedFormats(Buffer<FileFormat>& out, bool read) const {
    out.push_back(ScadFormat(read));
}

Buffer<UUID> OpenSCADFactory::filterModelsToExport(DesignObjectLookup* lookup,
                                                   const Buffer<UUID>& models,
                                                   const FileFormat&) const {
    Buffer<UUID> out;
    if (!lookup) {
        return out;
    }
    RLock lock = lookup->readLock();
    for (const UUID& id : models) {
        if (FindSCADModel(lookup->model(id)).valid()) {
            out.push_back(id);
        }
    }
    return out;
}

FactoryFeatures OpenSCADFactory::factoryFeatures(const FactoryParameters&, bool read) const {
    // A write stores code, not geometry: a model whose build made none (or failed) is saved.
    FactoryFeatures features;
    features.set(read ? FactoryFeature::e_read : FactoryFeature::e_write)
        .set(FactoryFeature::e_geometry, read)
        .set(FactoryFeature::e_cancel);
    return features;
}

bool OpenSCADFactory::readFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const LogPtr& log = parameters.log;
    const String shown = file.getPath(PathPart::e_name_and_extension);
    auto fail = [&](StringView reason) {
        log.addMessage(
            TR("Cannot read [file]: [error]").replace("[file]", shown).replace("[error]", reason),
            LogLevel::Error);
        return false;
    };
    if (!parameters.lookup) {
        return fail("no scene to read into");
    }
    if (file.empty() || !file.isFile()) {
        return fail("the file does not exist");
    }
    if (file.fileSize() > kMaxFileSize) {
        return fail("the file is larger than 16 MB");
    }
    String text = file.getText(kMaxFileSize);
    StringView code = text;
    if (code.startsWith("\xEF\xBB\xBF")) {
        code = code.substr(3);
    }
    String repaired;
    if (!IsValidUTF8(code)) {
        u32 line = 1;
        for (u32 i = 0; i < code.size() && UTF8SequenceLength(code, i) != 0;
             i += UTF8SequenceLength(code, i)) {
            line += code[i] == '\n';
        }
        log.addMessage(TR("[file] is not valid UTF-8 (first on line [line]); the invalid bytes "
                          "were replaced.")
                           .replace("[file]", shown)
                           .replace("[line]", String::Number(u64(line))),
                       LogLevel::Warning);
        repaired = ToValidUTF8(code);
        code = repaired;
    }

    Scene scene(file);
    SCADModel model(scene.createChild());
    model.model().setTypeName(SCADModel::TypeName());
    model.model().setName(StringView(file.getPath(PathPart::e_name)));
    model.setSourceFolder(SourceFolderOf(file));
    model.setSourceName(shown);
    model.setSCAD(code, log);
    // Built while the scene is apart: no lock needed, nobody else sees it yet.
    const bool built = model.rebuild(log);
    if (parameters.isCancelled()) {
        return false;
    }
    // A failed build (its messages are in the log) still adds the model with its code, so that
    // it can be fixed; the read reports the failure.
    if (!built) {
        log.addMessage(TR("The build of [file] failed; the model keeps its code to be mended.")
                           .replace("[file]", shown),
                       LogLevel::Error);
    }
    scene.updateModifiedTime();
    {
        WLock lock = parameters.lookup->writeLock();
        parameters.lookup->addScene(scene);
    }
    parameters.models.push_back(scene.id());
    return built;
}

bool OpenSCADFactory::writeFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const String shown = file.getPath(PathPart::e_name_and_extension);
    auto fail = [&](StringView reason) {
        parameters.log.addMessage(
            TR("Cannot write [file]: [error]").replace("[file]", shown).replace("[error]", reason),
            LogLevel::Error);
        return false;
    };
    if (!parameters.lookup || file.empty()) {
        return fail("no model or file given");
    }
    // The file holds one model's code: what else is chosen would be lost.
    String code;
    Buffer<SCADValueChange> values;
    File folder;
    bool pending = false;
    {
        RLock lock = parameters.lookup->readLock();
        SCADModel found;
        String reason;
        for (const UUID& id : parameters.models) {
            if (!FindTheOneSCADModel(parameters.lookup->model(id), found, reason)) {
                return fail(reason);
            }
        }
        if (!found.valid()) {
            return fail("none of the chosen models is a SCAD model");
        }
        if (!found.changedValues(values, reason)) {
            return fail(reason);
        }
        code = found.scadCode();
        folder = found.sourceFolder();
        pending = found.model().hasPendingEdits();
    }
    // The customizer's values are part of what the model builds: the file says them too.
    if (!values.empty()) {
        String written;
        String reason;
        if (!WriteValuesIntoCode(code, values, folder, written, reason)) {
            return fail(reason);
        }
        code = std::move(written);
    }
    if (String reason; !File::WriteAtomically(file, code, false, &reason)) {
        return fail(reason);
    }
    if (pending) {
        parameters.log.addMessage(TR("[file] holds the code as last evaluated; the code typed on "
                                     "the SCAD Code page is not evaluated yet and not saved.")
                                      .replace("[file]", shown),
                                  LogLevel::Warning);
    }
    return true;
}

}  // namespace Kavro
