/*
 * Turns a parsed glTF model into a scene and hands that scene to the document's design-object
 * lookup. An Importer walks the asset in a fixed order, and each step fills a table that the next
 * step reads by glTF index. Images become stored image names, textures pick one of those names
 * plus wrap modes, and materials apply the textures. Meshes become one geometry per primitive
 * after a file-wide memory check, and nodes are built into models without recursion.
 * ConvertFromFastGltf drives these steps, post-processes and validates the scene, and takes the
 * lookup's write lock only at the end, to add the cameras and the scene.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "GltfInternal.h"
#include "GltfPort/GLTFFactory.h"
#include "Plintor/Exception.h"
#include "Scenia/Camera.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ImageFactory.h"
#include "Scenia/Material.h"
#include "Scenia/Scene.h"

namespace Kavro {

namespace {

using Gltf::DataError;

// Deepest node tree taken: the scene's own walks recurse over it.
constexpr u32 kMaxNodeDepth = 1000;

TranslatedString CancelText() {
    return TR("Import Request Canceled");
}

// Truncates a 0..1 channel to a byte: 0.5 gives 127 and anything above 1 gives 255. Negatives and
// NaN fail the test and give 0.
u8 ToByte(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return u8(std::min(value, 1.0) * 255.0);
}

// Lets a short or empty glTF factor list fall back component by component.
double Factor(const std::vector<double>& values, size_t index, double fallback) {
    return index < values.size() ? values[index] : fallback;
}

// Any wrap value not listed, including an absent one, falls back to repeat.
TileTextureMode TileMode(int wrap) {
    switch (wrap) {
        case 33071:
            return TileTextureMode::e_clamp;
        case 33648:
            return TileTextureMode::e_mirror;
        default:
            return TileTextureMode::e_repeat;
    }
}

// Used only when the bytes themselves reveal no format; an unknown type gets .bin.
String ExtensionForMime(const std::string& mime) {
    if (mime == "image/jpeg") {
        return ".jpg";
    }
    if (mime == "image/png") {
        return ".png";
    }
    if (mime == "image/ktx2") {
        return ".ktx2";
    }
    if (mime == "image/vnd-ms.dds") {
        return ".dds";
    }
    if (mime == "image/webp") {
        return ".webp";
    }
    return ".bin";
}

// A URI of an external file, relative to the model's folder: no scheme, drive, root, ".." or
// NUL; percent-decoded.
bool SafeRelativeUri(const std::string& uri, std::string& decoded) {
    if (!Gltf::PercentDecode(uri, decoded) || decoded.empty() || decoded[0] == '/' ||
        decoded[0] == '\\') {
        return false;
    }
    const size_t colon = decoded.find(':');
    if (colon != std::string::npos && decoded.find_first_of("/\\") > colon) {
        return false;  // a scheme or a drive
    }
    // Checks every segment between separators; letting start reach size covers the last segment. A
    // segment of exactly ".." fails, so "a/../b" is refused while "..a" is kept.
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        if (decoded.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The geometry type of a glTF primitive mode.
GeometryType TypeOf(int mode) {
    switch (mode) {
        case TINYGLTF_MODE_POINTS:
            return GeometryType::e_points;
        case TINYGLTF_MODE_LINE:
        case TINYGLTF_MODE_LINE_LOOP:
        case TINYGLTF_MODE_LINE_STRIP:
            return GeometryType::e_lines;
        default:
            return GeometryType::e_triangles;
    }
}

// What textures() resolved for one glTF texture: the stored image name and the U and V wrap modes
// from its sampler. The third wrap mode is never changed from repeat, and applyTexture ignores
// entries whose valid flag is false.
struct TextureEntry {
    String image;
    TileTextureMode tile[3] = {TileTextureMode::e_repeat, TileTextureMode::e_repeat,
                               TileTextureMode::e_repeat};
    bool valid = false;
};

// Values are gathered before the lookup is locked, so the hand-over only copies them.
struct CameraPlacement {
    UUID id;
    String name;
    Vector3d position;
    Vector3d direction;
};

// The public steps must run in declaration order, because each one reads the table its predecessor
// filled, indexed by glTF index.
class Importer {
public:
    // The folder is made canonical once so image paths can be kept below it. The geometry budget
    // scales with the file size plus the decoded buffer bytes, with a floor for small files.
    Importer(const tinygltf::Model& asset, FactoryParameters& parameters, Scene& scene)
        : m_asset(asset), m_parameters(parameters), m_log(parameters.log), m_scene(scene) {
        const File file = parameters.file();
        m_stem = file.getPath(PathPart::e_name);
        const File folder = file.getParentDirectory();
        m_folder = Gltf::CanonicalFolder(folder.path().empty() ? std::string(".")
                                                               : folder.path().toStdString());
        u64 data = file.fileSize();
        for (const tinygltf::Buffer& buffer : asset.buffers) {
            data += buffer.data.size();
        }
        m_budget = std::max(Gltf::kMinGeometryBytes, data * Gltf::kGeometryBytesPerFileByte);
    }

    // Called inside the image and primitive loops, so a long import stops between items.
    void checkCancel() const {
        if (m_parameters.isCancelled()) {
            throw CancelException(CancelText());
        }
    }

    void images();
    void textures();
    void materials();
    void meshes();
    void nodes();
    Buffer<CameraPlacement> cameras() const;

private:
    // The memory the vertex table and the index lists of a primitive take.
    u64 primitiveBytes(const tinygltf::Primitive& primitive) const;
    bool imageBytes(const tinygltf::Image& image, std::vector<u8>& bytes, std::string& mime);
    String storeImage(u32 index, const std::vector<u8>& bytes, const std::string& mime);
    void warnImage(StringView name, StringView warning);
    void applyTexture(Material& material, UVType slot, int texture,
                      const tinygltf::ExtensionMap& extensions);
    void fillGeometry(Geometry& geometry, const tinygltf::Primitive& primitive, GeometryType type,
                      PrimitiveMode mode);
    void attach(const Model& model, int node_index, std::vector<Model>& pending,
                std::vector<int>& pending_nodes, std::vector<char>& used);

    const tinygltf::Model& m_asset;
    FactoryParameters& m_parameters;
    LogPtr m_log;
    Scene& m_scene;
    String m_stem;
    std::string m_folder;
    std::vector<String> m_images;
    std::vector<TextureEntry> m_textures;
    std::vector<DynamicPointer<Material>> m_materials;
    // Geometry per mesh and primitive (null where a primitive was filtered out).
    std::vector<std::vector<DynamicPointer<Geometry>>> m_geometries;
    // The model built for each glTF node, left default where a node was never reached; cameras()
    // uses valid() to skip those.
    std::vector<Model> m_node_models;
    // Depth of each node in the tree walk, with roots at 1; attach checks it against
    // kMaxNodeDepth.
    std::vector<u32> m_depth;
    // Memory the vertex tables and index lists of the whole file may take.
    u64 m_budget = 0;
};

// Adds the vertex columns times the vertex count, twelve bytes per index entry and four per index
// read. Draco primitives and those without POSITION count zero, since fillGeometry skips them. A
// non-indexed list of 100 vertices with normals gives 100 × 24 + 102 × 12 = 3624. An indexed strip
// of 50 indices over 30 positions gives 30 × 12 + 152 × 12 + 50 × 4 = 2384.
u64 Importer::primitiveBytes(const tinygltf::Primitive& primitive) const {
    const auto attribute = [&](const char* name) {
        const auto it = primitive.attributes.find(name);
        return it == primitive.attributes.end() ? -1 : it->second;
    };
    const int position = attribute("POSITION");
    if (position < 0 || primitive.extensions.count("KHR_draco_mesh_compression")) {
        return 0;
    }
    const u64 n = Gltf::AccessorCount(m_asset, position);
    // Position, normal, colour, texture coordinate, tangent and bitangent columns.
    const u64 vertex =
        12 + (attribute("NORMAL") >= 0 ? 12 : 0) + (attribute("COLOR_0") >= 0 ? 4 : 0) +
        (attribute("TEXCOORD_0") >= 0 ? 16 : 0) + (attribute("TANGENT") >= 0 ? 24 : 0);
    // Index entries (three per index of a strip or fan, two more closing a loop) in the
    // definition, the render channel and the list built on the way; the indices as read.
    const bool indexed = primitive.indices >= 0;
    const u64 read = indexed ? Gltf::AccessorCount(m_asset, primitive.indices) : 0;
    const bool runs = primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
                      primitive.mode == TINYGLTF_MODE_TRIANGLE_FAN;
    const u64 entries = (indexed ? read : n) * (runs ? 3 : 1) + 2;
    return n * vertex + entries * 12 + read * 4;
}

// Image problems become factory warnings shown to the user rather than log lines.
void Importer::warnImage(StringView name, StringView warning) {
    m_parameters.warnings.push_back(
        FileFactoryWarning(TR("Image Warning"),
                           TranslatedString(Translator::DefaultFastID("gltf_image_decode_warning"),
                                            "Could not decode image [image]: [warning]")
                               .replace("[image]", name)
                               .replace("[warning]", warning)));
}

// Tries, in order, a data: URI, the bytes already held in image.image, then a buffer view. mime
// starts as the declared type and DecodeDataUri may replace it. The view range is checked by
// subtraction, so offset and length are never added before the check.
bool Importer::imageBytes(const tinygltf::Image& image, std::vector<u8>& bytes, std::string& mime) {
    mime = image.mimeType;
    if (image.uri.rfind("data:", 0) == 0) {
        return Gltf::DecodeDataUri(image.uri, bytes, mime);
    }
    if (!image.image.empty()) {
        bytes.assign(image.image.begin(), image.image.end());
        return true;
    }
    if (image.bufferView < 0 || size_t(image.bufferView) >= m_asset.bufferViews.size()) {
        return false;
    }
    const tinygltf::BufferView& view = m_asset.bufferViews[size_t(image.bufferView)];
    if (view.buffer < 0 || size_t(view.buffer) >= m_asset.buffers.size()) {
        return false;
    }
    const std::vector<unsigned char>& buffer = m_asset.buffers[size_t(view.buffer)].data;
    const u64 offset = view.byteOffset;
    const u64 length = view.byteLength;
    if (offset > buffer.size() || length > buffer.size() - offset) {
        return false;
    }
    bytes.assign(buffer.begin() + std::ptrdiff_t(offset),
                 buffer.begin() + std::ptrdiff_t(offset + length));
    return true;
}

// The requested name is the stem, "_image_" and the glTF index. The name returned by
// addImageCompressedUnique is what gets recorded.
String Importer::storeImage(u32 index, const std::vector<u8>& bytes, const std::string& mime) {
    String extension = ImageFactory::DetectFormat(bytes.data(), bytes.size());
    if (extension.empty()) {
        extension = ExtensionForMime(mime);
    }
    return ImageFactory::DefaultFactory().addImageCompressedUnique(
        m_stem + "_image_" + String::Number(u64(index)), extension,
        Buffer<u8>(bytes.begin(), bytes.end()));
}

// Fills m_images by glTF image index and leaves an entry empty where nothing could be stored. An
// external URI is used only when it passes SafeRelativeUri and resolves below the model folder. A
// refused URI is logged, and the embedded bytes are tried next. A file that resolves but fails to
// load only warns and is not retried.
void Importer::images() {
    ImageFactory& store = ImageFactory::DefaultFactory();
    m_images.assign(m_asset.images.size(), String());
    for (u32 i = 0; i < m_asset.images.size(); ++i) {
        checkCancel();
        const tinygltf::Image& image = m_asset.images[i];
        if (!image.uri.empty() && image.uri.rfind("data:", 0) != 0) {
            std::string relative;
            std::string path;
            if (!m_folder.empty() && SafeRelativeUri(image.uri, relative)) {
                path = Gltf::ResolveBelow(m_folder + relative, m_folder);
            }
            if (!path.empty()) {
                if (store.addImageFile(path, File(String(path)), false)) {
                    m_images[i] = path;
                } else {
                    warnImage(path, "the file is no image the program knows");
                }
                continue;
            }
            m_log.addMessage(TR("Missing image") + ": " + image.uri, LogLevel::Warning);
        }
        std::vector<u8> bytes;
        std::string mime;
        if (!imageBytes(image, bytes, mime) || bytes.empty()) {
            m_log.addMessage(TR("Skipping image with no extractable data"), LogLevel::Warning);
            continue;
        }
        // A decoding failure becomes a warning, so one bad image does not end the import.
        try {
            m_images[i] = storeImage(i, bytes, mime);
        } catch (const Exception& e) {
            warnImage(m_stem + "_image_" + String::Number(u64(i)) + ExtensionForMime(mime),
                      e.message().text());
        }
    }
}

// Picks the texture's own source when it names a stored image. Otherwise it takes the first usable
// source from the listed extensions, in that order. A texture with no usable source stays invalid.
void Importer::textures() {
    m_textures.assign(m_asset.textures.size(), TextureEntry());
    auto usable = [&](int index) {
        return index >= 0 && size_t(index) < m_images.size() && !m_images[size_t(index)].empty();
    };
    for (size_t t = 0; t < m_asset.textures.size(); ++t) {
        const tinygltf::Texture& texture = m_asset.textures[t];
        TextureEntry& entry = m_textures[t];
        int chosen = usable(texture.source) ? texture.source : -1;
        for (const char* name : {"KHR_texture_basisu", "MSFT_texture_dds", "EXT_texture_webp"}) {
            if (chosen >= 0) {
                break;
            }
            const auto it = texture.extensions.find(name);
            if (it != texture.extensions.end() && it->second.Has("source") &&
                it->second.Get("source").IsNumber() &&
                usable(it->second.Get("source").GetNumberAsInt())) {
                chosen = it->second.Get("source").GetNumberAsInt();
            }
        }
        if (chosen < 0) {
            m_log.addMessage(TR("Texture references no decodable image; skipped"),
                             LogLevel::Warning);
            continue;
        }
        entry.image = m_images[size_t(chosen)];
        entry.valid = true;
        // Only wrapS and wrapT are read. A missing or out-of-range sampler keeps the repeat
        // defaults.
        if (texture.sampler >= 0 && size_t(texture.sampler) < m_asset.samplers.size()) {
            const tinygltf::Sampler& sampler = m_asset.samplers[size_t(texture.sampler)];
            entry.tile[0] = TileMode(sampler.wrapS);
            entry.tile[1] = TileMode(sampler.wrapT);
        }
    }
}

// Sets image mode and image for one slot. The tile modes are set on the whole material, so the
// last valid texture applied decides them. An invalid or out-of-range index leaves the material
// untouched.
void Importer::applyTexture(Material& material, UVType slot, int texture,
                            const tinygltf::ExtensionMap& extensions) {
    if (texture < 0 || size_t(texture) >= m_textures.size() || !m_textures[size_t(texture)].valid) {
        return;
    }
    const TextureEntry& entry = m_textures[size_t(texture)];
    material.setUVMode(slot, UVMode::e_image);
    material.setUVImage(slot, entry.image);
    material.setTileTextureMode(entry.tile[0], entry.tile[1], entry.tile[2]);
    const auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end() || !it->second.IsObject()) {
        return;
    }
    const tinygltf::Value& transform = it->second;
    // Reads a number, or one element of an array, and falls back when the key or the element is
    // absent or not numeric.
    auto number = [&](const char* key, int index, double fallback) {
        if (!transform.Has(key)) {
            return fallback;
        }
        const tinygltf::Value& v = transform.Get(key);
        const tinygltf::Value& item = index < 0 ? v : v.Get(index);
        return item.IsNumber() ? item.GetNumberAsDouble() : fallback;
    };
    const double ox = number("offset", 0, 0), oy = number("offset", 1, 0);
    const double sx = number("scale", 0, 1), sy = number("scale", 1, 1);
    const double a = number("rotation", -1, 0);
    // With rotation 0, scale (2, 3) and offset (0.5, 0), the array below has 2 and 3 on its
    // diagonal and 0.5, 0 in its last column.
    const double c = std::cos(a), s = std::sin(a);
    // T x R x S, column-major: the row-vector matrix as it stands.
    material.setTransform(Matrix4d(std::array<double, 16>{c * sx, s * sx, 0, 0, -s * sy, c * sy, 0,
                                                          0, 0, 0, 1, 0, ox, oy, 0, 1}));
}

// Creates one scene material per glTF material, in order, so m_materials lines up with glTF
// material indices.
void Importer::materials() {
    for (size_t index = 0; index < m_asset.materials.size(); ++index) {
        const tinygltf::Material& source = m_asset.materials[index];
        DynamicPointer<Material> material = m_scene.createSceneMaterial();
        m_materials.push_back(material);
        material->setName(source.name.empty()
                              ? StringView(String("Material ") + String::Number(u64(index)))
                              : StringView(source.name));
        material->setDoubleSided(source.doubleSided);
        const bool unlit = source.extensions.count("KHR_materials_unlit") > 0;
        material->setLighting(unlit ? 0 : 10);

        const auto& pbr = source.pbrMetallicRoughness;
        const RGBColor base{
            ToByte(Factor(pbr.baseColorFactor, 0, 1)), ToByte(Factor(pbr.baseColorFactor, 1, 1)),
            ToByte(Factor(pbr.baseColorFactor, 2, 1)), ToByte(Factor(pbr.baseColorFactor, 3, 1))};
        // The diffuse colour is set only when some channel is under 255. The default all-ones
        // factor gives 255 throughout and leaves the diffuse mode as created, while a channel of
        // 0.996 gives 253 and is set.
        if (base.r / 255.0 < 0.999 || base.g / 255.0 < 0.999 || base.b / 255.0 < 0.999 ||
            base.a / 255.0 < 0.999) {
            material->setUVMode(UVType::e_diffuse, UVMode::e_color);
            material->setColor(UVType::e_diffuse, base);
        }
        applyTexture(*material, UVType::e_diffuse, pbr.baseColorTexture.index,
                     pbr.baseColorTexture.extensions);
        // A NaN factor is treated as 1 and other values are clamped to 0..1; roughness 0.25 gives
        // shininess 96.
        const double roughness =
            std::clamp(std::isnan(pbr.roughnessFactor) ? 1.0 : pbr.roughnessFactor, 0.0, 1.0);
        const double metallic =
            std::clamp(std::isnan(pbr.metallicFactor) ? 1.0 : pbr.metallicFactor, 0.0, 1.0);
        material->setShininess((1 - roughness) * 128);
        material->setMetalness(metallic);
        // The metallic-roughness texture goes to the specular slot.
        applyTexture(*material, UVType::e_specular, pbr.metallicRoughnessTexture.index,
                     pbr.metallicRoughnessTexture.extensions);
        applyTexture(*material, UVType::e_normal, source.normalTexture.index,
                     source.normalTexture.extensions);
        applyTexture(*material, UVType::e_occlusion, source.occlusionTexture.index,
                     source.occlusionTexture.extensions);

        // The emissive strength extension can only dim: strength is capped at 1 and multiplies
        // each factor. A factor of (0.5, 0, 0) at strength 0.5 gives a red byte of 63. The colour
        // is set only if some channel stays positive.
        double strength = 1.0;
        const auto emissive_strength = source.extensions.find("KHR_materials_emissive_strength");
        if (emissive_strength != source.extensions.end() &&
            emissive_strength->second.Has("emissiveStrength") &&
            emissive_strength->second.Get("emissiveStrength").IsNumber()) {
            strength = emissive_strength->second.Get("emissiveStrength").GetNumberAsDouble();
        }
        strength = std::min(1.0, strength);
        const double e[3] = {Factor(source.emissiveFactor, 0, 0) * strength,
                             Factor(source.emissiveFactor, 1, 0) * strength,
                             Factor(source.emissiveFactor, 2, 0) * strength};
        if (e[0] > 0 || e[1] > 0 || e[2] > 0) {
            material->setUVMode(UVType::e_emissive, UVMode::e_color);
            material->setColor(UVType::e_emissive,
                               RGBColor{ToByte(e[0]), ToByte(e[1]), ToByte(e[2]), 255});
        }
        applyTexture(*material, UVType::e_emissive, source.emissiveTexture.index,
                     source.emissiveTexture.extensions);

        // MASK stores the alpha cutoff as opacity, and BLEND stores the base colour alpha clamped
        // to 0..1. Any other mode gives full opacity.
        if (source.alphaMode == "MASK") {
            material->setOpacity(source.alphaCutoff);
        } else if (source.alphaMode == "BLEND") {
            material->setOpacity(std::clamp(Factor(pbr.baseColorFactor, 3, 1), 0.0, 1.0));
        } else {
            material->setOpacity(1.0);
        }

        // Extensions without a mapping are only reported. Dispersion is reported only when its
        // value is a positive number, so a zero or missing value stays silent.
        for (const char* name :
             {"KHR_materials_clearcoat", "KHR_materials_sheen", "KHR_materials_iridescence",
              "KHR_materials_anisotropy", "KHR_materials_transmission", "KHR_materials_volume",
              "KHR_materials_specular", "KHR_materials_dispersion"}) {
            const auto it = source.extensions.find(name);
            if (it == source.extensions.end()) {
                continue;
            }
            if (StringView(name) == "KHR_materials_dispersion" &&
                !(it->second.Has("dispersion") && it->second.Get("dispersion").IsNumber() &&
                  it->second.Get("dispersion").GetNumberAsDouble() > 0)) {
                continue;
            }
            m_log.addMessage(
                TranslatedString(Translator::DefaultFastID("gltf_pbr_ext_unmapped"),
                                 "glTF material [name] uses [ext], which has no direct Kavro "
                                 "equivalent; ignored.")
                    .replace("[name]", source.name)
                    .replace("[ext]", name),
                LogLevel::Info);
        }
    }
}

void Importer::meshes() {
    // One budget for the whole file, checked before any geometry is made: primitives that
    // share an accessor each copy it.
    u64 needed = 0;
    for (const tinygltf::Mesh& mesh : m_asset.meshes) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            // Only primitives the options keep are counted. The loop throws as soon as the running
            // total passes m_budget.
            if (m_parameters.options.useValue(TypeOf(primitive.mode))) {
                needed += primitiveBytes(primitive);
                if (needed > m_budget) {
                    throw DataError("its meshes need more than " + std::to_string(m_budget >> 20) +
                                    " MiB of memory, the most a file of its size may take");
                }
            }
        }
    }
    m_geometries.resize(m_asset.meshes.size());
    for (size_t m = 0; m < m_asset.meshes.size(); ++m) {
        const tinygltf::Mesh& mesh = m_asset.meshes[m];
        m_geometries[m].resize(mesh.primitives.size());
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            checkCancel();
            const tinygltf::Primitive& primitive = mesh.primitives[p];
            const GeometryType type = TypeOf(primitive.mode);
            PrimitiveMode mode = PrimitiveMode::e_triangles;
            // Line loops become line strips here and are closed in fillGeometry. Strips and fans
            // stay triangles because fillGeometry expands them into triangle lists.
            switch (primitive.mode) {
                case TINYGLTF_MODE_POINTS:
                    mode = PrimitiveMode::e_points;
                    break;
                case TINYGLTF_MODE_LINE:
                    mode = PrimitiveMode::e_lines;
                    break;
                case TINYGLTF_MODE_LINE_LOOP:
                case TINYGLTF_MODE_LINE_STRIP:
                    mode = PrimitiveMode::e_line_strip;
                    break;
                default:
                    break;
            }
            // A filtered primitive leaves a null entry, which attach and nodes() skip.
            if (!m_parameters.options.useValue(type)) {
                continue;
            }
            DynamicPointer<Geometry> geometry = m_scene.createSceneGeometry();
            // An unnamed mesh uses the translated "Mesh" plus the mesh index. A mesh with several
            // primitives also appends the primitive index, as in "Mesh-3-1".
            String name = mesh.name.empty() ? TR("Mesh").text() + "-" + String::Number(u64(m))
                                            : String(mesh.name);
            if (mesh.primitives.size() > 1) {
                name = name + "-" + String::Number(u64(p));
            }
            geometry->setName(name);
            fillGeometry(*geometry, primitive, type, mode);
            m_geometries[m][p] = geometry;
        }
    }
}

// Builds one primitive's vertex table and index list in the geometry. Draco primitives, primitives
// without positions and those whose attributes disagree in count are left empty, with a log
// message for the first and last. Malformed sizes throw DataError, which ConvertFromFastGltf turns
// into a file error.
void Importer::fillGeometry(Geometry& geometry, const tinygltf::Primitive& primitive,
                            GeometryType type, PrimitiveMode mode) {
    if (primitive.extensions.count("KHR_draco_mesh_compression")) {
        m_log.addMessage("KHR_draco_mesh_compression primitive skipped (Draco decoder not bundled)",
                         LogLevel::Warning);
        return;
    }
    auto attribute = [&](const char* name) {
        const auto it = primitive.attributes.find(name);
        return it == primitive.attributes.end() ? -1 : it->second;
    };
    const int position_accessor = attribute("POSITION");
    if (position_accessor < 0 || Gltf::AccessorCount(m_asset, position_accessor) == 0) {
        return;
    }
    const u64 count = Gltf::AccessorCount(m_asset, position_accessor);
    // Every other attribute must describe the same vertices.
    for (const auto& [name, accessor] : primitive.attributes) {
        const u64 other = Gltf::AccessorCount(m_asset, accessor);
        if (other != count) {
            m_log.addMessage(TR("Primitive skipped: attribute [name] has [count] elements, "
                                "POSITION [positions]")
                                 .replace("[name]", name)
                                 .replace("[count]", String::Number(other))
                                 .replace("[positions]", String::Number(count)),
                             LogLevel::Warning);
            return;
        }
    }
    const int normal_accessor = attribute("NORMAL");
    const int tangent_accessor = attribute("TANGENT");
    const int color_accessor = attribute("COLOR_0");
    const int uv_accessor = attribute("TEXCOORD_0");

    // Positions go straight into the vertex table once the accessor is checked.
    u32 n = 0;
    float* position_data = nullptr;
    // The callback gets the total value count and returns where to write. The vertex table is set
    // up only once that count is known and non-zero; a zero count returns null, and the primitive
    // is then abandoned below.
    Gltf::ReadFloats(m_asset, position_accessor, {3}, [&](u64 values) {
        if (values == 0) {
            return position_data;
        }
        if (values / 3 > std::numeric_limits<u32>::max() / 4) {
            throw DataError("too many vertices in one primitive");
        }
        n = u32(values / 3);
        geometry.setGeometryType(type);
        geometry.setPrimitiveMode(PrimitiveProperty::e_definition, mode);
        // Optional columns are requested only for the attributes this primitive has.
        geometry.setupVertexTable(n, 5, normal_accessor >= 0 ? 8 : 0, color_accessor >= 0 ? 20 : 0,
                                  uv_accessor >= 0 ? 4 : 0, tangent_accessor >= 0 ? 8 : 0,
                                  tangent_accessor >= 0 ? 8 : 0, 0);
        position_data = &geometry.positions()(0, 0);
        return position_data;
    });
    if (!position_data) {
        return;
    }
    // Normals are also read straight into their column. The callback throws for any count other
    // than n times the column's component count.
    auto into = [&](TableColumnBuffer<float>& column) {
        return [&column, n](u64 values) -> float* {
            if (values != 0 && values != u64(n) * column.componentCount()) {
                throw DataError("attribute size differs from its column");
            }
            return &column(0, 0);
        };
    };
    // Tangents, colours and UVs go through temporary arrays because they are reshaped: tangents
    // lose w, colours become bytes and UVs become doubles. color_components is the width
    // ReadFloats returns, 3 or 4.
    std::vector<float> normals, tangents, colors, uvs;
    u32 color_components = 0;
    if (normal_accessor >= 0) {
        Gltf::ReadFloats(m_asset, normal_accessor, {3}, into(geometry.normals()));
    }
    if (tangent_accessor >= 0) {
        Gltf::ReadFloats(m_asset, tangent_accessor, {4}, tangents);
    }
    if (color_accessor >= 0) {
        color_components = Gltf::ReadFloats(m_asset, color_accessor, {3, 4}, colors);
    }
    if (uv_accessor >= 0) {
        Gltf::ReadFloats(m_asset, uv_accessor, {2}, uvs);
    }

    // The box skips non-finite positions. If none is finite, low stays above high and the centre
    // keeps its default.
    double low[3] = {INFINITY, INFINITY, INFINITY};
    double high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (u32 i = 0; i < n; ++i) {
        const float* p = position_data + size_t(i) * 3;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            continue;
        }
        for (u32 k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], double(p[k]));
            high[k] = std::max(high[k], double(p[k]));
        }
    }
    Vector3d centre;
    if (low[0] <= high[0]) {
        centre = Vector3d((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2);
    }
    // Positions are stored relative to the box centre and the geometry transform adds the centre
    // back; the bounds are relative too. For example, x from 10 to 20 is stored as -5..5 with a
    // translation of 15.
    for (u32 i = 0; i < n; ++i) {
        float* p = position_data + size_t(i) * 3;
        for (u32 k = 0; k < 3; ++k) {
            p[k] = float(double(p[k]) - centre[k]);
        }
    }
    geometry.updateVertexColumn(VertexProperty::e_position);
    geometry.setTransform(Matrix4d::Translation(centre));
    if (low[0] <= high[0]) {
        Bounds3d bounds;
        bounds.addPoint(Vector3d(low[0], low[1], low[2]) - centre);
        bounds.addPoint(Vector3d(high[0], high[1], high[2]) - centre);
        geometry.setBounds(bounds);
    }
    geometry.setNormalMode(normal_accessor >= 0 ? 1 : 3);
    if (normal_accessor >= 0) {
        geometry.updateVertexColumn(VertexProperty::e_normal);
    }
    // The bitangent is cross(normal, tangent) scaled by the tangent's w, and it is computed only
    // when normals were read. Otherwise only the tangent column is filled.
    if (!tangents.empty() && geometry.hasProperty(VertexProperty::e_tangent)) {
        TableColumnBuffer<float>* tangent = geometry.column(VertexProperty::e_tangent).as<float>();
        TableColumnBuffer<float>* bitangent =
            geometry.column(VertexProperty::e_bitangent).as<float>();
        for (u32 i = 0; i < n && tangent; ++i) {
            const float* t = &tangents[size_t(i) * 4];
            for (u32 k = 0; k < 3; ++k) {
                (*tangent)(i, k) = t[k];
            }
            if (bitangent && normal_accessor >= 0) {
                const float* nn = &geometry.normals()(i, 0);
                const Vector3d b =
                    Vector3d(nn[0], nn[1], nn[2]).cross(Vector3d(t[0], t[1], t[2])) * double(t[3]);
                for (u32 k = 0; k < 3; ++k) {
                    (*bitangent)(i, k) = float(b[k]);
                }
            }
        }
        geometry.updateVertexColumn(VertexProperty::e_tangent);
        geometry.updateVertexColumn(VertexProperty::e_bitangent);
    }
    if (!uvs.empty() && geometry.hasProperty(VertexProperty::e_texture_coordinate)) {
        TableColumnBuffer<double>& column = geometry.textureCoordinates();
        for (u32 i = 0; i < n; ++i) {
            column(i, 0) = uvs[size_t(i) * 2];
            column(i, 1) = uvs[size_t(i) * 2 + 1];
        }
        geometry.updateVertexColumn(VertexProperty::e_texture_coordinate);
    }
    if (!colors.empty() && geometry.hasProperty(VertexProperty::e_color)) {
        TableColumnBuffer<u8>& column = geometry.colors();
        for (u32 i = 0; i < n; ++i) {
            const float* c = &colors[size_t(i) * color_components];
            // Three-component colours get an alpha of 255.
            for (u32 k = 0; k < 4; ++k) {
                column(i, k) = k < color_components ? ToByte(c[k]) : 255;
            }
        }
        geometry.updateVertexColumn(VertexProperty::e_color);
    }

    // Indices in list form; an index past the vertices drops its primitive. Triangle lists are
    // read straight into the definition channel and kept when every index is usable.
    std::vector<u32> indices;
    const bool indexed = primitive.indices >= 0;

    bool taken = false;
    // If the indices fail the check, the channel's contents are copied into indices and rebuilt by
    // the triangle filter below. That filter drops any triangle with an unusable vertex.
    if (indexed && (primitive.mode == TINYGLTF_MODE_TRIANGLES || primitive.mode == -1)) {
        u32* channel = nullptr;
        u64 read = 0;
        Gltf::ReadIndices(m_asset, primitive.indices, [&](u64 values) {
            if (values > std::numeric_limits<u32>::max()) {
                throw DataError("too many indices in one primitive");
            }
            if (values > 0) {
                read = values;
                geometry.setPrimitives(PrimitiveProperty::e_definition, mode, nullptr, u32(values));
                channel = geometry.primitiveColumn(PrimitiveProperty::e_definition).data();
            }
            return channel;
        });
        taken = read % 3 == 0 && std::all_of(channel, channel + read, [n](u32 v) { return v < n; });
        if (!taken) {
            indices.assign(channel, channel + read);
        }
    } else if (indexed) {
        Gltf::ReadIndices(m_asset, primitive.indices, indices);
    }

    // Non-indexed primitives take their vertices in order, so the vertex count serves as their
    // index count.
    const u64 index_count = indexed ? indices.size() : count;
    // Capped at a third of the u32 range because strips and fans can emit three entries per index.
    if (index_count > std::numeric_limits<u32>::max() / 3) {
        throw DataError("too many indices in one primitive");
    }
    auto at = [&](u64 k) { return indexed ? indices[size_t(k)] : u32(k); };
    auto usable = [&](u32 v) { return v < n; };
    Buffer<u32> out;
    switch (primitive.mode) {
        // An out-of-range vertex drops only the point, line pair or triangle that uses it. In
        // strips, a bad index becomes kPrimitiveRestart, which splits the strip there.
        case TINYGLTF_MODE_POINTS:
            out.reserve(u32(index_count));
            for (u64 k = 0; k < index_count; ++k) {
                if (usable(at(k))) {
                    out.push_back(at(k));
                }
            }
            break;
        case TINYGLTF_MODE_LINE:
            for (u64 k = 0; k + 1 < index_count; k += 2) {
                if (usable(at(k)) && usable(at(k + 1))) {
                    out.push_back(at(k));
                    out.push_back(at(k + 1));
                }
            }
            break;
        case TINYGLTF_MODE_LINE_LOOP:
        case TINYGLTF_MODE_LINE_STRIP:
            // Each strip ends with kPrimitiveRestart, and a loop first repeats its opening index,
            // so a loop of 0 1 2 gives 0 1 2 0 and a restart. A single index gives nothing.
            if (index_count > 1) {
                for (u64 k = 0; k < index_count; ++k) {
                    out.push_back(usable(at(k)) ? at(k) : kPrimitiveRestart);
                }
                if (primitive.mode == TINYGLTF_MODE_LINE_LOOP) {
                    out.push_back(usable(at(0)) ? at(0) : kPrimitiveRestart);
                }
                out.push_back(kPrimitiveRestart);
            }
            break;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
        case TINYGLTF_MODE_TRIANGLE_FAN:
            // Strips and fans become triangle lists. Odd strip triangles swap their first two
            // vertices to keep the winding, so strip 0 1 2 3 gives (0,1,2) and (2,1,3), while fan
            // 0 1 2 3 gives (0,1,2) and (0,2,3).
            for (u64 k = 0; k + 2 < index_count; ++k) {
                u32 a, b, c;
                if (primitive.mode == TINYGLTF_MODE_TRIANGLE_FAN) {
                    a = at(0), b = at(k + 1), c = at(k + 2);
                } else if ((k & 1) == 0) {
                    a = at(k), b = at(k + 1), c = at(k + 2);
                } else {
                    a = at(k + 1), b = at(k), c = at(k + 2);
                }
                if (usable(a) && usable(b) && usable(c)) {
                    out.push_back(a);
                    out.push_back(b);
                    out.push_back(c);
                }
            }
            break;
        case TINYGLTF_MODE_TRIANGLES:
        case -1:
            // Already stored by the fast path above.
            if (taken) {
                break;
            }
            out.reserve(u32(index_count - index_count % 3));
            for (u64 k = 0; k + 2 < index_count; k += 3) {
                if (usable(at(k)) && usable(at(k + 1)) && usable(at(k + 2))) {
                    out.push_back(at(k));
                    out.push_back(at(k + 1));
                    out.push_back(at(k + 2));
                }
            }
            break;
        default:
            break;  // unknown mode: no primitives
    }
    // The fast path has already filled the definition channel, so it must not be overwritten here.
    if (!taken) {
        geometry.setPrimitives(PrimitiveProperty::e_definition, mode, out);
    }
    // The render channel is derived from the definition by the options' post-processing, once
    // per model that shows the geometry.
    geometry.setDisplayMode(0);
    geometry.updatePrimitiveColumn(PrimitiveProperty::e_definition, true);
    geometry.updatePrimitiveColumn(PrimitiveProperty::e_render, true);
    geometry.setDisplayMode(2);
}

// Builds one node into the model popped for it: sets name and transform, records the model for
// cameras(), queues children and attaches the mesh's geometries. Each child in range and not yet
// used is queued with a fresh child model and a depth one more than this node. A child out of
// range or already used is logged and skipped, which is what cuts shared nodes and cycles.
void Importer::attach(const Model& model, int node_index, std::vector<Model>& pending,
                      std::vector<int>& pending_nodes, std::vector<char>& used) {
    const tinygltf::Node& node = m_asset.nodes[size_t(node_index)];
    Model target = model;
    if (!node.name.empty()) {
        target.setName(StringView(node.name));
    }
    target.setTransform(Gltf::NodeTransform(node));
    m_node_models[size_t(node_index)] = model;

    const bool has_mesh = node.mesh >= 0 && size_t(node.mesh) < m_asset.meshes.size();
    const size_t primitive_count =
        has_mesh ? m_asset.meshes[size_t(node.mesh)].primitives.size() : 0;
    // A node with children or several primitives gives each primitive its own child model, named
    // after the mesh plus "-<index>" when there are several. Otherwise the geometry goes on the
    // node's own model.
    const bool own_models = !node.children.empty() || primitive_count >= 2;
    for (const int child : node.children) {
        if (child < 0 || size_t(child) >= m_asset.nodes.size() || used[size_t(child)]) {
            m_log.addMessage(TR("Node [node] is used more than once or does not exist; skipped")
                                 .replace("[node]", String::Number(i64(child))),
                             LogLevel::Warning);
            continue;
        }
        used[size_t(child)] = 1;
        m_depth[size_t(child)] = m_depth[size_t(node_index)] + 1;
        // Roots count as depth 1, so a node at level 1001 throws DataError.
        if (m_depth[size_t(child)] > kMaxNodeDepth) {
            throw DataError("the node tree is deeper than " + std::to_string(kMaxNodeDepth) +
                            " levels");
        }
        pending.push_back(target.createChild());
        pending_nodes.push_back(child);
    }
    if (!has_mesh) {
        return;
    }
    const tinygltf::Mesh& mesh = m_asset.meshes[size_t(node.mesh)];
    for (size_t p = 0; p < primitive_count; ++p) {
        const DynamicPointer<Geometry>& geometry = m_geometries[size_t(node.mesh)][p];
        if (!geometry) {
            continue;
        }
        Model holder = target;
        if (own_models) {
            holder = target.createChild();
            String name(mesh.name);
            if (primitive_count >= 2) {
                name = name + "-" + String::Number(u64(p));
            }
            holder.setName(StringView(name));
        }
        holder.setGeometryChild(geometry);
        const int material = mesh.primitives[p].material;
        // A missing or out-of-range material leaves the model without one.
        if (material >= 0 && size_t(material) < m_materials.size()) {
            holder.setMaterial(m_materials[size_t(material)]);
        }
    }
}

// Uses the default scene when its index is valid, else the first scene. With no scenes at all,
// every stored geometry gets its own top-level model with no node transform.
void Importer::nodes() {
    m_node_models.assign(m_asset.nodes.size(), Model());
    m_depth.assign(m_asset.nodes.size(), 1);
    int chosen = -1;
    if (m_asset.defaultScene >= 0 && size_t(m_asset.defaultScene) < m_asset.scenes.size()) {
        chosen = m_asset.defaultScene;
    } else if (!m_asset.scenes.empty()) {
        chosen = 0;
    }
    if (chosen < 0) {
        for (const auto& primitives : m_geometries) {
            for (const DynamicPointer<Geometry>& geometry : primitives) {
                if (geometry) {
                    m_scene.createChild().setGeometryChild(geometry);
                }
            }
        }
        return;
    }
    // Depth first without recursion; every node is built once, so cycles and shared nodes
    // cannot loop or repeat.
    std::vector<char> used(m_asset.nodes.size(), 0);
    std::vector<Model> pending;
    std::vector<int> pending_nodes;
    for (const int root : m_asset.scenes[size_t(chosen)].nodes) {
        if (root < 0 || size_t(root) >= m_asset.nodes.size() || used[size_t(root)]) {
            m_log.addMessage(TR("Node [node] is used more than once or does not exist; skipped")
                                 .replace("[node]", String::Number(i64(root))),
                             LogLevel::Warning);
            continue;
        }
        used[size_t(root)] = 1;
        pending.push_back(m_scene.createChild());
        pending_nodes.push_back(root);
    }
    // pending works as a stack. Roots are reversed so the first root is popped first, and after
    // each attach its new children are reversed so the first child comes next, giving preorder in
    // declaration order. With roots A and B the stack is B, A; popping A and pushing C, D gives B,
    // C, D, reversed to B, D, C, so C is built next.
    std::reverse(pending.begin(), pending.end());
    std::reverse(pending_nodes.begin(), pending_nodes.end());
    while (!pending.empty()) {
        const Model model = pending.back();
        const int node = pending_nodes.back();
        pending.pop_back();
        pending_nodes.pop_back();
        const size_t first = pending.size();
        attach(model, node, pending, pending_nodes, used);
        std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
        std::reverse(pending_nodes.begin() + std::ptrdiff_t(first), pending_nodes.end());
    }
}

// Places each camera at the world position of its node's origin, looking down that node's -Z axis.
// Nodes never reached in the tree are skipped, and a non-finite placement is logged and skipped. A
// zero-length direction is kept as NaN. The id comes from the camera name, or from "camera_" plus
// the camera index when unnamed.
Buffer<CameraPlacement> Importer::cameras() const {
    Buffer<CameraPlacement> out;
    if (m_asset.cameras.empty()) {
        return out;
    }
    for (size_t i = 0; i < m_asset.nodes.size(); ++i) {
        const tinygltf::Node& node = m_asset.nodes[i];
        if (node.camera < 0 || size_t(node.camera) >= m_asset.cameras.size() ||
            !m_node_models[i].valid()) {
            continue;
        }
        const tinygltf::Camera& camera = m_asset.cameras[size_t(node.camera)];
        CameraPlacement placement;
        placement.name = camera.name;
        placement.id = UUID::CreateUUID(
            camera.name.empty() ? StringView(String("camera_") + String::Number(i64(node.camera)))
                                : StringView(camera.name));
        const Matrix4d m = m_node_models[i].getCompleteTransform();
        placement.position = m.transformPoint(Vector3d(0, 0, 0));
        const Vector3d target = m.transformPoint(Vector3d(0, 0, -1));
        if (!placement.position.isFinite() || !target.isFinite()) {
            m_log.addMessage(TR("Camera [camera] has no finite position; skipped")
                                 .replace("[camera]", String::Number(i64(node.camera))),
                             LogLevel::Warning);
            continue;
        }
        const Vector3d d = target - placement.position;
        const double length = d.magnitude();
        placement.direction = length > 0 ? d / length : Vector3d(NAN, NAN, NAN);
        out.push_back(placement);
    }
    return out;
}

}  // namespace

// Returns false when there is no lookup to add to. Otherwise it runs the import steps on a scene
// that is not yet in the document, then applies the inverse exchange matrix, post-processes,
// validates and checks for cancellation. Only after all that does it take the lookup's write lock
// for the hand-over.
bool GLTFFactory::ConvertFromFastGltf(tinygltf::Model& asset, FactoryParameters& parameters) {
    if (!parameters.lookup) {
        return false;
    }
    const LogPtr log = parameters.log;
    log.addMessage(TR("Converting File to Internal Format"), LogLevel::Progress);
    if (parameters.isCancelled()) {
        throw CancelException(CancelText());
    }
    bool invertible = true;
    // The inverse of the exchange matrix brings the imported coordinates into scene space; a
    // singular matrix is reported as a parse failure.
    const Matrix4d to_scene = ExchangeMatrix(parameters.options).inverse(&invertible);
    if (!invertible) {
        Gltf::ThrowFileError(parameters, "gltf_read_parse_fail",
                             "Could not parse glTF file [file]: [error]",
                             "the exchange matrix cannot be inverted");
    }
    const File file = parameters.file();
    Scene scene(file);
    scene.setMetaData("file_path", file.path());
    scene.setIcon("gltf_logo.png");
    Buffer<CameraPlacement> cameras;
    try {
        Importer importer(asset, parameters, scene);
        importer.images();
        importer.textures();
        importer.materials();
        importer.meshes();
        importer.nodes();
        const Matrix4d current = scene.transform();
        const Matrix4d placed = current * to_scene;
        bool differs = false;
        // The transform and the modification time change only when some element differs; the !(==)
        // test also counts a NaN as differing.
        for (u32 i = 0; i < 16; ++i) {
            differs = differs || !(placed[i] == current[i]);
        }
        if (differs) {
            scene.setTransform(placed);
            scene.updateDesignModifiedTime(Time::SystemTime());
        }
        // Read only after nodes(), since cameras() needs the node models.
        cameras = importer.cameras();
    } catch (const DataError& e) {
        Gltf::ThrowFileError(parameters, "gltf_read_parse_fail",
                             "Could not parse glTF file [file]: [error]", e.what());
    } catch (const std::bad_alloc&) {
        Gltf::ThrowFileError(parameters, "gltf_read_parse_fail",
                             "Could not parse glTF file [file]: [error]", "out of memory");
    } catch (const std::length_error& e) {
        Gltf::ThrowFileError(parameters, "gltf_read_parse_fail",
                             "Could not parse glTF file [file]: [error]", e.what());
    }
    // Lights are only reported.
    if (!asset.lights.empty()) {
        log.addMessage(TranslatedString(Translator::DefaultFastID("gltf_lights_skipped"),
                                        "[count] KHR_lights_punctual light(s) found; not "
                                        "imported (no Kavro equivalent).")
                           .replace("[count]", String::Number(u64(asset.lights.size()))),
                       LogLevel::Info);
    }
    parameters.options.postProcess(scene, log, nullptr);
    if (parameters.validate) {
        log.addMessage(TR("Validating Model"), LogLevel::Progress);
        scene.validate(true);
    }
    if (parameters.isCancelled()) {
        throw CancelException(CancelText());
    }
    // The hand-over: nothing of the file reaches the document before this point.
    {
        DesignObjectLookup& lookup = *parameters.lookup;
        WLock lock = lookup.writeLock();
        // A camera whose id is already in the lookup is reused and given new keys instead of being
        // created again.
        for (const CameraPlacement& placement : cameras) {
            ViewportFormat format;
            format.id = placement.id;
            DynamicPointer<Camera> camera = lookup.hasCamera(placement.id)
                                                ? lookup.getCamera(placement.id)
                                                : lookup.createCamera(format);
            camera->setName(StringView(placement.name));
            CameraAnimation key;
            key.position = placement.position;
            camera->addAnimation(key, true);
            camera->addLookatAnimation(placement.direction, AnimationTimeSpan{-1, 0}, true);
            parameters.cameras.push_back(placement.id);
        }
        lookup.addScene(scene);
    }
    // The ids of the scene and the cameras are left in parameters for the caller.
    parameters.models.push_back(scene.id());
    log.setProgress(1.0);
    return true;
}

}  // namespace Kavro
