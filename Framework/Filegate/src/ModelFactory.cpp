#include "Filegate/ModelFactory.h"

#include <cmath>

#include "Filegate/MappedFile.h"
#include "Filegate/StlCodec.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/Scene.h"
#include "Scenia/TriangleExtractor.h"

namespace Kavro {

namespace {

// STL files are in millimetres; the scene is in metres.
const Matrix4d kMillimetresToScene = Matrix4d::Scale(0.001);
constexpr u64 kMaxStlFileSize = u64(3) << 30;

FileFormat StlFormat(bool read) {
    return FileFormat(TR("STL File"), ".stl", read, !read);
}

FileFormat StlAsciiFormat() {
    return FileFormat(TR("STL File (ASCII)"), ".stl", false, true);
}

bool WantsAscii(const FactoryParameters& parameters) {
    const FileFormat format = parameters.format();
    return format.name.englishText() == StlAsciiFormat().name.englishText();
}

}  // namespace

ModelFactory& ModelFactory::DefaultFactory() {
    static ModelFactory factory;
    return factory;
}

ModelFactory::ModelFactory() : IOFactory(FactoryID()) {
    EnableFactory(*this);
}

ModelFactory::~ModelFactory() = default;

void ModelFactory::getSupportedFormats(Buffer<FileFormat>& out, bool read) const {
    if (read) {
        out.push_back(StlFormat(true));
    } else {
        out.push_back(StlFormat(false));
        out.push_back(StlAsciiFormat());
    }
}

FactoryFeatures ModelFactory::factoryFeatures(const FactoryParameters&, bool read) const {
    FactoryFeatures features;
    features.set(read ? FactoryFeature::e_read : FactoryFeature::e_write)
        .set(FactoryFeature::e_geometry)
        .set(FactoryFeature::e_normals)
        .set(FactoryFeature::e_binary)
        .set(FactoryFeature::e_cancel);
    return features;
}

bool ModelFactory::readFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const LogPtr& log = parameters.log;
    const String shown = file.getPath(PathPart::e_name_and_extension);
    auto fail = [&](const TranslatedString& reason) {
        log.addMessage(TR("Cannot read [file]: [error]")
                           .replace("[file]", shown)
                           .replace("[error]", reason.text()),
                       150);
        return false;
    };
    if (!parameters.lookup) {
        return fail(TR("no scene to read into"));
    }
    if (file.empty() || !file.isFile()) {
        return fail(TR("the file does not exist"));
    }
    const u64 size = file.fileSize();
    if (size > kMaxStlFileSize) {
        return fail(TR("the file is too large"));
    }
    log.setProgress(std::nan(""));
    const MappedFile bytes(file.path());
    if (!bytes.isOpen()) {
        return fail(TR("the file could not be read"));
    }

    auto geometry = DynamicPointer<Geometry>::Create();
    const Matrix4d to_scene = kMillimetresToScene * parameters.options.fileToScene();
    const StlCodec::ReadResult result =
        StlCodec::Read(bytes.data(), bytes.size(), to_scene, *geometry,
                       [&parameters] { return parameters.isCancelled(); });
    if (!result.ok) {
        if (result.error.empty()) {
            return false;  // cancelled
        }
        return fail(result.error);
    }

    Scene scene(file);
    Model model = scene.createChild();
    model.setTypeName("mesh");
    const String stem = file.getPath(PathPart::e_name);
    model.setName(result.solid_name.empty() ? StringView(stem) : StringView(result.solid_name));
    geometry->setName(model.name());
    model.setGeometryChild(geometry);
    model.createChildMaterial(false);
    model.updateModifiedTime();
    scene.updateModifiedTime();
    if (parameters.validate) {
        scene.validate(true);
    }
    {
        WLock lock = parameters.lookup->writeLock();
        parameters.lookup->addScene(scene);
    }
    parameters.models.push_back(scene.id());
    log.setProgress(1.0);
    return true;
}

bool ModelFactory::writeFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const LogPtr& log = parameters.log;
    const String shown = file.getPath(PathPart::e_name_and_extension);
    auto fail = [&](const TranslatedString& reason) {
        log.addMessage(TR("Cannot write [file]: [error]")
                           .replace("[file]", shown)
                           .replace("[error]", reason.text()),
                       150);
        return false;
    };
    if (!parameters.lookup || parameters.models.empty()) {
        return fail(TR("no models to write"));
    }
    if (file.empty()) {
        return fail(TR("no file given"));
    }
    bool ok_inverse = true;
    const Matrix4d to_file =
        (kMillimetresToScene * parameters.options.fileToScene()).inverse(&ok_inverse);
    if (!ok_inverse) {
        return fail(TR("the unit matrix cannot be inverted"));
    }

    const bool ascii = WantsAscii(parameters);
    Buffer<StlCodec::Triangle> triangles;
    bool cancelled = false;
    {
        RLock lock = parameters.lookup->readLock();
        for (const UUID& id : parameters.models) {
            const Model root = parameters.lookup->model(id);
            if (!root.valid()) {
                continue;
            }
            ModelIterator iterator(root);
            iterator.setVisibleOnly(parameters.visible_only);
            iterator.setFilter(
                [&](const Model& m) { return !parameters.excluded_types.contains(m.typeName()); });
            iterator.parseAll([&](const Model& model, const DynamicPointer<Geometry>& geometry) {
                if (parameters.isCancelled()) {
                    cancelled = true;
                    return false;
                }
                const Matrix4d m = geometry->transform() * model.getCompleteTransform() * to_file;
                const PrimitiveProperty channel =
                    geometry->primitiveCount(PrimitiveProperty::e_definition) > 0
                        ? PrimitiveProperty::e_definition
                        : PrimitiveProperty::e_render;
                TriangleExtractor::ForEachTransformedTriangle(
                    *geometry, channel, m, [&](const Vector3d(&p)[3]) {
                        StlCodec::Triangle t;
                        for (u32 k = 0; k < 3; ++k) {
                            t.v[k] = Vector3f(p[k]);
                        }
                        Vector3d n = (p[1] - p[0]).cross(p[2] - p[0]);
                        const double len = n.magnitude();
                        t.normal = len > 0 ? Vector3f(n / len) : Vector3f();
                        if (std::isfinite(p[0][0] + p[0][1] + p[0][2] + p[1][0] + p[1][1] +
                                          p[1][2] + p[2][0] + p[2][1] + p[2][2])) {
                            triangles.push_back(t);
                        }
                    });
                return true;
            });
            if (cancelled) {
                return false;
            }
        }
    }
    if (triangles.empty()) {
        return fail(TR("the chosen models hold no triangles"));
    }

    String out;
    if (ascii) {
        out.append("solid kavro\n");
        for (const StlCodec::Triangle& t : triangles) {
            StlCodec::AppendAscii(out, t);
        }
        out.append("endsolid kavro\n");
    } else {
        out.reserve(u32(StlCodec::kHeaderSize + u64(triangles.size()) * StlCodec::kTriangleSize));
        StlCodec::WriteBinaryHeader(out, triangles.size(), "Binary STL written by Kavro Orlix");
        for (const StlCodec::Triangle& t : triangles) {
            StlCodec::AppendBinary(out, t);
        }
    }
    if (!File::WriteAtomically(file, out)) {
        return fail(TR("the file could not be written"));
    }
    log.setProgress(1.0);
    return true;
}

}  // namespace Kavro
