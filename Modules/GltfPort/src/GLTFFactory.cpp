/*
 * Registers the glTF 2.0 reader and writer formats with the factory framework and carries out the
 * read path. readFile checks that the file exists and is within Gltf::kMaxFileSize, and
 * memory-maps it. It then has Gltf::LoadAsset parse it, with relative URIs resolved beside the
 * replaced file. It refuses any required extension missing from kEnabledExtensions, and only then
 * hands the asset to ConvertFromFastGltf. Every failure goes through Gltf::ThrowFileError, which
 * logs the translated message on parameters.log before throwing a FileException. Reading and
 * writing start from the same default options, whose axis matrix is kSceneToGltf.
 */
#include "GltfPort/GLTFFactory.h"

#include <algorithm>

#include "Filegate/FactoryModelFilters.h"
#include "Filegate/MappedFile.h"
#include "GltfInternal.h"
#include "Plintor/Exception.h"
#include "Plintor/FileReplacement.h"

namespace Kavro {

namespace {

// Extensions the reader accepts in "extensionsRequired".
constexpr const char* kEnabledExtensions[] = {
    "KHR_texture_transform",      "KHR_texture_basisu",
    "MSFT_texture_dds",           "KHR_mesh_quantization",
    "EXT_meshopt_compression",    "KHR_lights_punctual",
    "EXT_texture_webp",           "KHR_materials_specular",
    "KHR_materials_ior",          "KHR_materials_iridescence",
    "KHR_materials_volume",       "KHR_materials_transmission",
    "KHR_materials_clearcoat",    "KHR_materials_emissive_strength",
    "KHR_materials_sheen",        "KHR_materials_unlit",
    "KHR_materials_anisotropy",   "EXT_mesh_gpu_instancing",
    "KHR_materials_dispersion",   "KHR_materials_variants",
    "KHR_draco_mesh_compression",
};

// Scene (x, y, z) to glTF (x, z, -y): glTF's up axis Y is the scene's Z.
constexpr Matrix4d kSceneToGltf(std::array<double, 16>{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0,
                                                       1});

// A read entry is readable only and a write entry writable only. Its id is the UUID of "glTF+"
// with the extension appended, so .gltf and .glb get different ids.
FileFormat Format(StringView name, StringView extension, bool read) {
    FileFormat format(TR(name), extension, read, !read,
                      UUID::CreateUUID("glTF+").appendUUID(extension));
    format.description = TR("glTF 2.0 asset (via tinygltf)");
    format.icon = "gltf_logo.png";
    return format;
}

// Read and write start from the same options: materials and textures read, geometry left in place,
// and kSceneToGltf as the axis matrix that ExchangeMatrix combines with the unit matrix.
FactoryOptions DefaultOptions() {
    FactoryOptions options;
    options.normal_mode = 2;
    options.read_materials = true;
    options.read_textures = true;
    options.center_geometry = false;
    options.axis_matrix = kSceneToGltf;
    return options;
}

}  // namespace

namespace Gltf {

// Replaces [file] and [error] in the translated message, logs it at error level and then throws,
// so a call never returns; the read and write paths treat each failure call as the end of the
// method.
void ThrowFileError(const FactoryParameters& parameters, StringView key, StringView english,
                    const std::string& error) {
    const File file = parameters.file();
    TranslatedString message(Translator::DefaultFastID(key), english);
    message.replace("[file]", file.path()).replace("[error]", error);
    parameters.log.addMessage(message, LogLevel::Error);
    throw FileException(file, ExceptionType::e_file_error, message);
}

}  // namespace Gltf

// A function-local static, built on the first call and shared afterwards; with the constructor
// private, this is the one instance the shown code creates.
GLTFFactory& GLTFFactory::DefaultFactory() {
    static GLTFFactory factory;
    return factory;
}

GLTFFactory::GLTFFactory() : IOFactory(FactoryID()) {}

GLTFFactory::~GLTFFactory() = default;

// Appends to out without clearing it, JSON entry first and binary second.
void GLTFFactory::getSupportedFormats(Buffer<FileFormat>& out, bool read) const {
    out.push_back(Format("glTF 2.0 (JSON)", ".gltf", read));
    out.push_back(Format("glTF 2.0 (Binary)", ".glb", read));
}

Buffer<UUID> GLTFFactory::filterModelsToExport(DesignObjectLookup* lookup,
                                               const Buffer<UUID>& models,
                                               const FileFormat& format) const {
    const StringView extension = format.extension;
    if (extension.equalsIgnoreCase(".gltf") || extension.equalsIgnoreCase(".glb")) {
        return FactoryModelFilters::FilterGeometryModels(lookup, models);
    }
    return IOFactory::filterModelsToExport(lookup, models, format);
}

String GLTFFactory::getIcon(const File&) const {
    return "gltf_logo.png";
}

FactoryOptions GLTFFactory::defaultReadOptions(const FactoryParameters&) const {
    return DefaultOptions();
}

FactoryOptions GLTFFactory::defaultWriteOptions(const FactoryParameters&) const {
    return DefaultOptions();
}

// Both directions claim the same content features; only the e_read or e_write flag differs, and
// e_units is cleared explicitly rather than left as it was.
FactoryFeatures GLTFFactory::factoryFeatures(const FactoryParameters&, bool read) const {
    FactoryFeatures features;
    for (FactoryFeature feature :
         {FactoryFeature::e_geometry, FactoryFeature::e_materials, FactoryFeature::e_textures,
          FactoryFeature::e_vertex_colors, FactoryFeature::e_normals,
          FactoryFeature::e_texture_coordinates, FactoryFeature::e_hierarchy,
          FactoryFeature::e_cameras, FactoryFeature::e_transforms}) {
        features.set(feature);
    }
    features.set(read ? FactoryFeature::e_read : FactoryFeature::e_write);
    features.set(FactoryFeature::e_units, false);
    return features;
}

// Row-vector form, so a point is multiplied by the unit matrix first and the axis matrix second:
// with the default axes and no scaling, scene (1, 2, 3) becomes glTF (1, 3, -2).
Matrix4d GLTFFactory::ExchangeMatrix(const FactoryOptions& options) {
    return options.unit_matrix * options.axis_matrix;
}

// Steps in order: path checks, size, mapping, parse, required extensions, then conversion, whose
// result is returned. Any failed step throws before the next one runs.
bool GLTFFactory::readFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const auto open_fail = [&](const std::string& error) {
        Gltf::ThrowFileError(parameters, "gltf_read_open_fail",
                             "Could not open glTF file [file]: [error]", error);
    };
    const auto parse_fail = [&](const std::string& error) {
        Gltf::ThrowFileError(parameters, "gltf_read_parse_fail",
                             "Could not parse glTF file [file]: [error]", error);
    };
    // An empty path, a folder or a missing file fails before anything is mapped.
    if (file.empty() || !file.isFile()) {
        open_fail("the file does not exist or is not a regular file");
    }
    // Files larger than Gltf::kMaxFileSize are refused before the file is mapped.
    if (file.fileSize() > Gltf::kMaxFileSize) {
        open_fail("the file is 2 GiB or larger");
    }
    tinygltf::Model asset;
    {
        // The mapping lives only for this block, so it is released before ConvertFromFastGltf
        // runs.
        const MappedFile bytes(file.path());
        if (!bytes.isOpen() || bytes.size() == 0) {
            open_fail("the file is empty or cannot be read");
        }
        // Relative URIs resolve beside the file itself: through a link, beside its target,
        // where a save through that link puts them.
        const File folder = FileReplacement::ReplacedFile(file).getParentDirectory();
        std::string error, warning;
        // An empty parent path is passed to the loader as "." so that relative URIs resolve in the
        // current folder.
        if (!Gltf::LoadAsset(bytes.data(), bytes.size(),
                             folder.path().empty() ? std::string(".") : folder.path().toStdString(),
                             asset, error, warning)) {
            parse_fail(error);
        }
        // Text left in error after a successful load is only logged as a warning, the same as the
        // loader's warnings.
        if (!error.empty()) {
            parameters.log.addMessage(error, LogLevel::Warning);
        }
        if (!warning.empty()) {
            parameters.log.addMessage(warning, LogLevel::Warning);
        }
    }
    // Collects every required extension that is not in kEnabledExtensions. Example: required {"A",
    // "KHR_lights_punctual", "B"} gives " A, B", which is appended to the parse failure message.
    std::string missing;
    for (const std::string& name : asset.extensionsRequired) {
        if (std::find_if(std::begin(kEnabledExtensions), std::end(kEnabledExtensions),
                         [&](const char* known) { return name == known; }) ==
            std::end(kEnabledExtensions)) {
            missing += (missing.empty() ? " " : ", ") + name;
        }
    }
    if (!missing.empty()) {
        parse_fail(
            "One or more extensions are required by the glTF but not enabled in the "
            "Parser." +
            missing);
    }
    // Conversion starts only once every check has passed.
    parameters.log.addMessage(TR("File Read in"), LogLevel::Progress);
    return ConvertFromFastGltf(asset, parameters);
}

}  // namespace Kavro
