/*
 * Builds a tinygltf model from the scene's models and writes it either as .glb or as .gltf with a
 * separate .bin file. ConvertToFastGltf passes each chosen model to Exporter::exportNode, which
 * recurses into children and calls exportMesh, exportMaterial and exportImage. Every array they
 * produce goes into one shared byte blob through appendView, and finish turns that blob into
 * buffer 0. Materials and textures are deduplicated through per-export maps. writeFile converts
 * under the lookup's read lock, serialises with tinygltf, sets the buffer URI for .gltf, and
 * writes both files so that a failure discards both.
 */
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "GltfInternal.h"
#include "GltfPort/GLTFFactory.h"
#include "Plintor/Exception.h"
#include "Plintor/File.h"
#include "Plintor/FileReplacement.h"
#include "Plintor/UTF8.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ImageFactory.h"
#include "Scenia/Material.h"
#include "Scenia/TriangleExtractor.h"
#include "Scenia/VertexColorIterator.h"

namespace Kavro {

namespace {

// Marks a geometry row that is not written, in exportMesh's row-to-index map.
constexpr u32 kDropped = 0xFFFFFFFFu;

// True for any NaN or infinite component, not only for NaN.
bool IsNaN3(const Vector3d& v) {
    return !v.isFinite();
}

// Names go into JSON, which holds UTF-8 only; a name that is not UTF-8 is Latin-1.
std::string JsonName(StringView name) {
    return UTF8OrLatin1(name).toStdString();
}

// The file name of an image's name, which may be a local path.
StringView BaseName(StringView name) {
    // Keeps what follows the last '/' or '\'. Example: C:\maps\wood.png gives wood.png, "a/b/"
    // gives an empty name, and a name without separators is returned whole.
    u32 start = 0;
    for (u32 i = 0; i < name.size(); ++i) {
        if (name[i] == '/' || name[i] == '\\') {
            start = i + 1;
        }
    }
    return name.substr(start);
}

// The working set of one export.
class Exporter {
public:
    // Holds references only: asset and parameters must outlive the exporter, and nothing is added
    // to asset.buffers until finish.
    Exporter(tinygltf::Model& asset, FactoryParameters& parameters)
        : m_asset(asset), m_parameters(parameters) {}

    // Appends the model and its exported descendants as nodes and returns the model's node index;
    // parent_frame is combined with the model's transform into the frame handed to each child.
    int exportNode(const Model& model, const Matrix4d& parent_frame);
    // Runs once, after the last exportNode and before the model is serialised.
    void finish();

private:
    // Returns the mesh index, or -1 when nothing of the geometry is written.
    int exportMesh(const Geometry& geometry, const DynamicPointer<Material>& material,
                   const Model& model);
    int exportMaterial(const Material& material, const Model& model);
    int exportImage(const String& name);
    void textureReference(const Material& material, UVType slot, tinygltf::TextureInfo& info);
    int appendView(const void* data, u64 bytes);
    int appendAccessor(const void* data, u64 bytes, u64 count, int type, int component_type);

    tinygltf::Model& m_asset;
    FactoryParameters& m_parameters;
    // Bytes of every view, each start padded to a multiple of 4; finish turns this into buffer 0.
    std::vector<unsigned char> m_blob;
    // Material index per key: the material id, extended by the model id when the colour depends on
    // the model.
    std::unordered_map<UUID, int> m_materials;
    // Texture index per image name; only images that were exported are stored.
    std::unordered_map<std::string, int> m_textures;
    // Set when any material is unlit, so finish can declare KHR_materials_unlit.
    bool m_unlit = false;
};

// Pads before copying so every view starts on a 4-byte boundary. Example: a 10-byte blob gets 2
// zeros, and a 24-byte view then covers bytes 12 to 35.
int Exporter::appendView(const void* data, u64 bytes) {
    while (m_blob.size() % 4) {
        m_blob.push_back(0);
    }
    // bytes is compared first so that kMaxFileSize - bytes cannot wrap. The scene is refused
    // before the blob grows past the limit that readFile applies.
    if (bytes > Gltf::kMaxFileSize || m_blob.size() > Gltf::kMaxFileSize - bytes) {
        throw Gltf::DataError(
            "the data of the scene reaches 2 GiB, more than a glTF file may "
            "hold to be read again");
    }
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = m_blob.size();
    view.byteLength = bytes;
    const auto* p = static_cast<const unsigned char*>(data);
    m_blob.insert(m_blob.end(), p, p + bytes);
    m_asset.bufferViews.push_back(std::move(view));
    return int(m_asset.bufferViews.size() - 1);
}

// Each accessor gets its own view at offset 0, so its data is packed element after element.
int Exporter::appendAccessor(const void* data, u64 bytes, u64 count, int type, int component_type) {
    tinygltf::Accessor accessor;
    accessor.bufferView = appendView(data, bytes);
    accessor.byteOffset = 0;
    accessor.count = count;
    accessor.type = type;
    accessor.componentType = component_type;
    accessor.normalized = false;
    m_asset.accessors.push_back(std::move(accessor));
    return int(m_asset.accessors.size() - 1);
}

// Returns the texture index for an image name, or -1 when the image store cannot supply its bytes.
// Failures are not cached, so the same name is tried again on its next use.
int Exporter::exportImage(const String& name) {
    const std::string key = name.toStdString();
    if (const auto it = m_textures.find(key); it != m_textures.end()) {
        return it->second;
    }
    const ImageFactory& store = ImageFactory::DefaultFactory();
    // This first request only reveals the stored format; the bytes that are written come from the
    // second request.
    const CompressedImage cached = store.getCompressed(name, ".png");
    if (cached.empty()) {
        return -1;
    }
    const String format = cached.format.toLower();
    // Only a .jpg or .jpeg source, compared in lower case, stays JPEG; the mime type follows the
    // same choice.
    const bool jpeg = format == ".jpg" || format == ".jpeg";
    // Any format but JPEG is converted to PNG by the store.
    const CompressedImage data =
        store.getCompressedInFormat(name, jpeg ? StringView(".jpg") : StringView(".png"));
    if (data.empty()) {
        return -1;
    }
    tinygltf::Image image;
    image.bufferView = appendView(data.data.data(), data.data.size());
    image.mimeType = jpeg ? "image/jpeg" : "image/png";
    // The store's name may be a local path: the file shares only its last part.
    image.name = JsonName(BaseName(name));
    m_asset.images.push_back(std::move(image));
    tinygltf::Texture texture;
    texture.source = int(m_asset.images.size() - 1);
    m_asset.textures.push_back(std::move(texture));
    const int index = int(m_asset.textures.size() - 1);
    // One glTF texture per image name: materials that share an image name share the texture and
    // its image bytes.
    m_textures.emplace(key, index);
    return index;
}

// Leaves info untouched unless the slot is image-mapped with a name and the image could be
// exported. texCoord is 0 because exportMesh writes only TEXCOORD_0.
void Exporter::textureReference(const Material& material, UVType slot,
                                tinygltf::TextureInfo& info) {
    if (material.getUVMode(slot) != UVMode::e_image || material.getUVImage(slot).empty()) {
        return;
    }
    const int texture = exportImage(material.getUVImage(slot));
    if (texture >= 0) {
        info.index = texture;
        info.texCoord = 0;
    }
}

// Returns the material's index, creating the material on its first use.
int Exporter::exportMaterial(const Material& material, const Model& model) {
    UUID key = material.id();
    // A model-dependent colour gives one glTF material per model, since the constant colours below
    // are read for that model.
    if (material.hasModelDependentColor()) {
        key = key.appendUUID(model.id().toString());
    }
    if (const auto it = m_materials.find(key); it != m_materials.end()) {
        return it->second;
    }
    tinygltf::Material out;
    out.name = JsonName(material.displayName().text());
    out.doubleSided = material.doubleSided();
    // A lighting value of 0 marks the material unlit, which is declared through
    // KHR_materials_unlit.
    if (material.lighting() == 0) {
        out.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object());
        m_unlit = true;
    }
    // Turns a colour byte into [0, 1] through float: 255 gives 1.0 and 128 gives about 0.502.
    auto factor = [](u8 byte) { return double(float(byte) * (1.0f / 255.0f)); };
    const RGBColor base =
        material.constantColor(model, RGBColor{255, 255, 255, 255}, UVType::e_diffuse);
    // An invalid colour leaves baseColorFactor as tinygltf created it.
    if (base != Material::kInvalidColor) {
        out.pbrMetallicRoughness.baseColorFactor = {factor(base.r), factor(base.g), factor(base.b),
                                                    factor(base.a)};
    }
    textureReference(material, UVType::e_diffuse, out.pbrMetallicRoughness.baseColorTexture);
    // Shininess from 0 to 128 maps to roughness from 1 to 0: shininess 32 gives 0.75, anything
    // above 128 gives 0, and NaN gives 1.
    const double shininess = material.shininess();
    out.pbrMetallicRoughness.roughnessFactor =
        std::isnan(shininess) ? 1.0 : 1.0 - std::clamp(shininess / 128.0, 0.0, 1.0);
    // Metalness is clamped to [0, 1]; NaN gives 0.
    const double metalness = material.metalness();
    out.pbrMetallicRoughness.metallicFactor =
        std::isnan(metalness) ? 0.0 : std::clamp(metalness, 0.0, 1.0);
    // The specular image fills the metallicRoughness texture slot.
    textureReference(material, UVType::e_specular,
                     out.pbrMetallicRoughness.metallicRoughnessTexture);
    // The normal and occlusion slots use other tinygltf types, so the reference is built in a
    // plain TextureInfo and only its index is copied. info is reset in between so the occlusion
    // slot cannot inherit the normal texture.
    tinygltf::TextureInfo info;
    textureReference(material, UVType::e_normal, info);
    out.normalTexture.index = info.index;
    info = tinygltf::TextureInfo();
    textureReference(material, UVType::e_occlusion, info);
    out.occlusionTexture.index = info.index;
    textureReference(material, UVType::e_emissive, out.emissiveTexture);
    const RGBColor emissive =
        material.constantColor(model, RGBColor{0, 0, 0, 255}, UVType::e_emissive);
    if (emissive != Material::kInvalidColor) {
        out.emissiveFactor = {factor(emissive.r), factor(emissive.g), factor(emissive.b)};
    }
    // Blending takes its alpha from the base colour factor, where the import reads it back.
    const double opacity = material.opacity();
    // Opacity below 0.999 switches to BLEND and becomes the base alpha; for example 0.4 gives
    // alpha 0.4. NaN, or any value from 0.999 up, keeps the default mode.
    if (!std::isnan(opacity) && opacity < 0.999) {
        out.alphaMode = "BLEND";
        out.pbrMetallicRoughness.baseColorFactor[3] = std::clamp(opacity, 0.0, 1.0);
    }
    m_asset.materials.push_back(std::move(out));
    const int index = int(m_asset.materials.size() - 1);
    m_materials.emplace(key, index);
    return index;
}

// Bakes the geometry's transform into the positions, drops hidden and non-finite vertices and
// renumbers the rest, then writes one primitive whose indices use the new numbers.
int Exporter::exportMesh(const Geometry& geometry, const DynamicPointer<Material>& material,
                         const Model& model) {
    // Positions and the other vertex columns are read at offset + i, where i counts from 0 up to n
    // - 1.
    const u32 n = geometry.vertexCount();
    const u32 offset = geometry.vertexOffset();
    const Matrix4d t = geometry.transform();
    const TableColumn* flag_column = geometry.findColumn(VertexProperty::e_flags);
    // The flag column is optional; a vertex beyond its rows counts as visible.
    const TableColumnBuffer<u8>* flags = flag_column ? flag_column->as<u8>() : nullptr;

    // Kept vertices, in row order.
    std::vector<u32> map(n, kDropped);
    std::vector<float> positions;
    positions.reserve(size_t(n) * 3);
    std::vector<u32> kept;
    kept.reserve(n);
    // The bounds start at the opposite float limits so the first kept vertex sets both; they
    // become the POSITION accessor's min and max.
    const float big = std::numeric_limits<float>::max();
    double low[3] = {big, big, big};
    double high[3] = {-big, -big, -big};
    for (u32 i = 0; i < n; ++i) {
        const Vector3d p = geometry.position(offset + i);
        // A vertex is dropped when its position is not finite or when its hidden flag is set.
        if (IsNaN3(p) || (flags && i < flags->rowCount() && ((*flags)(i)&VertexFlag::e_hidden))) {
            continue;
        }
        // The geometry's transform is applied here and the result rounded to float; a point that
        // is finite in double but overflows float is dropped as well.
        const Vector3d q = t.transformPoint(p);
        const float f[3] = {float(q[0]), float(q[1]), float(q[2])};
        if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2])) {
            continue;
        }
        // Example: if row 1 of rows 0 to 2 is dropped, map becomes {0, dropped, 1} and kept
        // becomes {0, 2}.
        map[i] = u32(kept.size());
        kept.push_back(i);
        for (u32 k = 0; k < 3; ++k) {
            positions.push_back(f[k]);
            low[k] = std::min(low[k], double(f[k]));
            high[k] = std::max(high[k], double(f[k]));
        }
    }
    // With no kept vertex no mesh is written, and the node is written without one.
    if (kept.empty()) {
        return -1;
    }
    // Indices in list form through the one primitive reader, before anything is appended: a
    // geometry without a usable primitive writes no mesh, since a primitive without indices
    // means "every vertex in order" to a reader (lines without primitives are no segments
    // either). Only points without any definition are written so, as the points they are.
    const PrimitiveProperty channel = geometry.primitiveCount(PrimitiveProperty::e_definition) > 0
                                          ? PrimitiveProperty::e_definition
                                          : PrimitiveProperty::e_render;
    // The extractor is given offset and n, and the indices it reports are looked up directly in
    // map.
    const PrimitiveDefinition def = geometry.optimizedPrimitiveDef(channel);
    std::vector<u32> indices;
    int gltf_mode = TINYGLTF_MODE_TRIANGLES;
    if (TriangleExtractor::IsTriangleMode(def.mode)) {
        // Under a transform with parity 1, the second and third index of each triangle are
        // swapped, which reverses its winding.
        const bool flip = Geometry::Parity(t) == 1;
        TriangleExtractor::ForEachTriangle(
            def.mode, def.indices, def.count, offset, n, [&](u32 a, u32 b, u32 c) {
                // A triangle that touches any dropped vertex is left out whole; segments and
                // points below follow the same rule.
                if (map[a] == kDropped || map[b] == kDropped || map[c] == kDropped) {
                    return;
                }
                indices.push_back(map[a]);
                indices.push_back(map[flip ? c : b]);
                indices.push_back(map[flip ? b : c]);
            });
    } else if (TriangleExtractor::IsLineMode(def.mode)) {
        gltf_mode = TINYGLTF_MODE_LINE;
        auto segment = [&](u32 a, u32 b) {
            if (map[a] != kDropped && map[b] != kDropped) {
                indices.push_back(map[a]);
                indices.push_back(map[b]);
            }
        };
        TriangleExtractor::ForEachSegment(def.mode, def.indices, def.count, offset, n, segment);
    } else if (def.mode == PrimitiveMode::e_points) {
        gltf_mode = TINYGLTF_MODE_POINTS;
        TriangleExtractor::ForEachPoint(def.mode, def.indices, def.count, offset, n, [&](u32 a) {
            if (map[a] != kDropped) {
                indices.push_back(map[a]);
            }
        });
    } else {
        // Any other mode writes nothing: indices stay empty, so the check below returns -1.
        m_parameters.log.addMessage(TR("Unsupported primitive type for glTF export"),
                                    LogLevel::Warning);
    }
    // Points without any definition list are the one case written without indices, so the reader
    // takes every kept vertex in order.
    const bool all_points = gltf_mode == TINYGLTF_MODE_POINTS && def.count == 0;
    if (indices.empty() && !all_points) {
        return -1;
    }
    // Every attribute has one entry per kept vertex, in kept order.
    const u64 count = kept.size();
    tinygltf::Primitive primitive;
    primitive.mode = gltf_mode;
    {
        // Positions are written for every mesh that gets this far, with the bounds collected
        // above.
        const int accessor = appendAccessor(positions.data(), positions.size() * 4, count,
                                            TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT);
        m_asset.accessors[size_t(accessor)].minValues = {low[0], low[1], low[2]};
        m_asset.accessors[size_t(accessor)].maxValues = {high[0], high[1], high[2]};
        primitive.attributes["POSITION"] = accessor;
    }
    const TableColumn* normal_column = geometry.findColumn(VertexProperty::e_normal);
    const TableColumn* tangent_column = geometry.findColumn(VertexProperty::e_tangent);
    const TableColumn* bitangent_column = geometry.findColumn(VertexProperty::e_bitangent);
    auto vec3 = [](const TableColumn* column, u32 row) {
        return Vector3d(column->getDouble(row, 0), column->getDouble(row, 1),
                        column->getDouble(row, 2));
    };
    // Normals are written only when normalMode() is 1.
    if (normal_column && geometry.normalMode() == 1) {
        // Normals take the inverse transpose of the geometry's 3 x 3 part.
        bool invertible = true;
        const Matrix4d inverse = t.inverse(&invertible);
        // A singular transform has no inverse, so its own matrix is used instead; each normal is
        // renormalised afterwards either way.
        const Matrix4d normal_matrix = invertible ? inverse.transposed() : t;
        // Normals that are NaN, become zero length or overflow after the transform stay (0, 0, 0).
        std::vector<float> normals(size_t(count) * 3, 0.0f);
        for (u64 k = 0; k < count; ++k) {
            const Vector3d source = vec3(normal_column, offset + kept[k]);
            if (IsNaN3(source)) {
                continue;
            }
            const Vector3d v = normal_matrix.transformVector(source);
            const double length = v.magnitude();
            if (length > 0 && std::isfinite(length)) {
                for (u32 c = 0; c < 3; ++c) {
                    normals[k * 3 + c] = float(v[c] / length);
                }
            }
        }
        primitive.attributes["NORMAL"] =
            appendAccessor(normals.data(), normals.size() * 4, count, TINYGLTF_TYPE_VEC3,
                           TINYGLTF_COMPONENT_TYPE_FLOAT);
    }
    // Tangents need all three columns. w records handedness: -1 when (normal × tangent) ·
    // bitangent is negative, otherwise 1.
    if (normal_column && tangent_column && bitangent_column) {
        std::vector<float> tangents(size_t(count) * 4, 0.0f);
        for (u64 k = 0; k < count; ++k) {
            const u32 row = offset + kept[k];
            const Vector3d nn = vec3(normal_column, row);
            const Vector3d tt = vec3(tangent_column, row);
            const Vector3d bb = vec3(bitangent_column, row);
            // w defaults to 1, so a vertex with NaN data still gets a valid sign, paired with a
            // zero tangent.
            tangents[k * 4 + 3] = 1.0f;
            if (IsNaN3(nn) || IsNaN3(tt) || IsNaN3(bb)) {
                continue;
            }
            for (u32 c = 0; c < 3; ++c) {
                tangents[k * 4 + c] = float(tt[c]);
            }
            tangents[k * 4 + 3] = nn.cross(tt).dot(bb) < 0 ? -1.0f : 1.0f;
        }
        primitive.attributes["TANGENT"] =
            appendAccessor(tangents.data(), tangents.size() * 4, count, TINYGLTF_TYPE_VEC4,
                           TINYGLTF_COMPONENT_TYPE_FLOAT);
    }
    if (const TableColumn* uv = geometry.findColumn(VertexProperty::e_texture_coordinate)) {
        std::vector<float> uvs(size_t(count) * 2, 0.0f);
        for (u64 k = 0; k < count; ++k) {
            const double u = uv->getDouble(offset + kept[k], 0);
            const double v = uv->getDouble(offset + kept[k], 1);
            // A NaN coordinate leaves the vertex at (0, 0).
            if (!std::isnan(u) && !std::isnan(v)) {
                uvs[k * 2] = float(u);
                uvs[k * 2 + 1] = float(v);
            }
        }
        primitive.attributes["TEXCOORD_0"] = appendAccessor(
            uvs.data(), uvs.size() * 4, count, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT);
    }
    // Colours as the viewport shows them: per-vertex colouring, or no material at all.
    if (geometry.hasProperty(VertexProperty::e_color) &&
        (!material || material->hasPerVertexColoring(UVType::e_diffuse))) {
        // Each colour channel is stored as a float, byte / 255, in a VEC4 accessor.
        const VertexColorIterator colors(geometry, material.get(), model);
        std::vector<float> out(size_t(count) * 4);
        for (u64 k = 0; k < count; ++k) {
            const RGBColor c = colors.color(offset + kept[k]);
            const u8 bytes[4] = {c.r, c.g, c.b, c.a};
            for (u32 j = 0; j < 4; ++j) {
                out[k * 4 + j] = float(bytes[j]) * (1.0f / 255.0f);
            }
        }
        primitive.attributes["COLOR_0"] = appendAccessor(
            out.data(), out.size() * 4, count, TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_FLOAT);
    }

    // Indices are always 32-bit unsigned, whatever the vertex count.
    if (!indices.empty()) {
        primitive.indices =
            appendAccessor(indices.data(), indices.size() * 4, indices.size(), TINYGLTF_TYPE_SCALAR,
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    }
    // A material is exported, or reused, only when the geometry has one.
    if (material) {
        primitive.material = exportMaterial(*material, model);
    }
    tinygltf::Mesh mesh;
    mesh.name = JsonName(geometry.name().text());
    mesh.primitives.push_back(std::move(primitive));
    m_asset.meshes.push_back(std::move(mesh));
    return int(m_asset.meshes.size() - 1);
}

// Children are pushed before this node, so a parent's index is always greater than its children's
// and each tree's root comes last.
int Exporter::exportNode(const Model& model, const Matrix4d& parent_frame) {
    tinygltf::Node node;
    node.name = JsonName(model.name().text());
    const Matrix4d local = model.transform();
    // Each of the 16 local values is rounded through float; ConvertToFastGltf overwrites the
    // matrix for roots.
    node.matrix.resize(16);
    for (u32 i = 0; i < 16; ++i) {
        node.matrix[i] = double(float(local[i]));
    }
    const Matrix4d world = local * parent_frame;
    const DynamicPointer<Geometry> geometry = model.getGeometry();
    // A mesh is written only for geometry types the options select and only for geometry with
    // vertices.
    if (geometry && m_parameters.options.useValue(geometry->getGeometryType()) &&
        geometry->vertexCount() > 0) {
        node.mesh = exportMesh(*geometry, model.getRootMaterial(), model);
    }
    // Children of application-owned models are never exported.
    if (!model.isApplicationOwned()) {
        for (u32 i = 0; i < model.childCount(); ++i) {
            const Model child = model.getChild(i);
            // A child is skipped when it is invalid, of an excluded type, flagged excluded, or
            // hidden while visible_only is set; its whole subtree is skipped with it.
            if (!child.valid() || m_parameters.excluded_types.contains(child.typeName()) ||
                child.hasFlag(ModelFlag::e_excluded) ||
                (m_parameters.visible_only && !child.isVisible())) {
                continue;
            }
            node.children.push_back(exportNode(child, world));
        }
    }
    m_asset.nodes.push_back(std::move(node));
    return int(m_asset.nodes.size() - 1);
}

void Exporter::finish() {
    if (!m_blob.empty()) {
        // An empty buffer would be invalid: a scene without data has none.
        tinygltf::Buffer buffer;
        buffer.data = std::move(m_blob);
        m_asset.buffers.push_back(std::move(buffer));
    }
    // Declared once, however many materials are unlit.
    if (m_unlit) {
        m_asset.extensionsUsed.push_back("KHR_materials_unlit");
    }
}

// A file name as a URI: everything but unreserved characters percent-encoded.
std::string UriOf(const std::string& name) {
    // Example: "my part.bin" becomes "my%20part.bin"; each byte of a UTF-8 character is encoded on
    // its own, so é becomes %C3%A9.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

// The built model replaces asset only at the end, so a cancel or an exception leaves asset as it
// was.
bool GLTFFactory::ConvertToFastGltf(tinygltf::Model& asset, FactoryParameters& parameters) {
    if (parameters.models.empty() || !parameters.lookup) {
        return false;
    }
    const LogPtr log = parameters.log;
    // Progress is set to NaN during conversion; writeFile sets it to 1.0 once the write is done.
    log.setProgress(std::numeric_limits<double>::quiet_NaN());
    log.addMessage(TR("Converting Model to export format"), LogLevel::Progress);
    tinygltf::Model built;
    built.asset.version = "2.0";
    built.asset.generator = "Kavro GltfPort (tinygltf 2.7.0)";
    Exporter exporter(built, parameters);
    const Matrix4d exchange = ExchangeMatrix(parameters.options);
    tinygltf::Scene scene;
    scene.name = "Scene";
    for (const UUID& id : parameters.models) {
        // Cancel is checked before each root model, not inside a model's tree.
        if (parameters.isCancelled()) {
            throw CancelException(TR("Export Request Canceled"));
        }
        const Model model = parameters.lookup->model(id, false);
        // Ids the lookup cannot resolve are skipped without a message.
        if (!model.valid()) {
            continue;
        }
        // Row-vector order: the parent's world transform first, then the exchange matrix into
        // glTF's axes and units.
        const Matrix4d parent_frame = model.getParentTransform() * exchange;
        const int root = exporter.exportNode(model, parent_frame);
        // The root carries its own transform placed in glTF's frame.
        const Matrix4d placed = model.transform() * parent_frame;
        // Only roots are placed in the glTF frame; their descendants keep local matrices, which
        // the chain of parents completes.
        for (u32 i = 0; i < 16; ++i) {
            built.nodes[size_t(root)].matrix[i] = double(float(placed[i]));
        }
        scene.nodes.push_back(root);
    }
    // Called after every root has been exported, so buffer 0 holds all views.
    exporter.finish();
    built.scenes.push_back(std::move(scene));
    // The single scene holds every root and is the default scene.
    built.defaultScene = 0;
    asset = std::move(built);
    return true;
}

// Returns false without models or when conversion declines; every other failure throws through
// fail.
bool GLTFFactory::writeFile(FactoryParameters& parameters) {
    if (parameters.models.empty()) {
        return false;
    }
    const File file = parameters.file();
    const std::string path = file.path().toStdString();
    const auto fail = [&](const std::string& error) {
        Gltf::ThrowFileError(parameters, "gltf_write_fail",
                             "Could not write glTF file [file]: [error]", error);
    };
    parameters.log.addMessage(TR("Writing to File") + ": " + file.path(), LogLevel::Progress);
    if (path.empty()) {
        fail("no file given");
    }
    // Only invertibility matters here; a singular exchange matrix is refused before the scene is
    // locked.
    bool invertible = true;
    ExchangeMatrix(parameters.options).inverse(&invertible);
    if (!invertible) {
        fail("the exchange matrix cannot be inverted");
    }
    tinygltf::Model asset;
    try {
        // The read lock is held only during conversion and is released at the end of this block,
        // before serialisation and disk writes.
        std::optional<RLock> lock;
        if (parameters.lookup) {
            lock.emplace(parameters.lookup->readLock());
        }
        if (!ConvertToFastGltf(asset, parameters)) {
            return false;
        }
    } catch (const Exception&) {
        throw;  // a cancel
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // The determined extension decides the format, case ignored: .glb embeds the buffer, and
    // anything else writes JSON.
    const bool binary = StringView(determineExtension(parameters)).equalsIgnoreCase(".glb");
    std::vector<unsigned char> bin;
    std::string bin_name;
    File bin_file;
    if (!binary && !asset.buffers.empty()) {
        // The swap leaves buffer 0 without bytes in the asset; the bytes go to the separate file,
        // and the JSON's buffer entry is set below.
        bin.swap(asset.buffers[0].data);
        // The buffer goes beside the file the JSON replaces (through a link, its target), under
        // a name that replaces no file of another there.
        const File replaced = FileReplacement::ReplacedFile(file);
        std::string error;
        bin_name = Gltf::BufferFileName(replaced, error);
        if (bin_name.empty()) {
            fail(error);
        }
        // bin_name is a plain name, appended to the path of the replaced file's folder.
        bin_file = File(replaced.getParentDirectory().path() + String(bin_name));
    }
    std::string text;
    bool serialised = false;
    try {
        std::ostringstream stream;
        tinygltf::TinyGLTF writer;
        // Written without pretty printing; a false result from the writer is handled below.
        serialised = writer.WriteGltfSceneToStream(&asset, stream, false, binary);
        text = stream.str();
        // For a separate buffer, the JSON is parsed again to set the buffer's uri to the encoded
        // name and its byteLength to the size of the bytes taken out.
        if (serialised && !bin_name.empty()) {
            nlohmann::json json = nlohmann::json::parse(text);
            json["buffers"][0]["uri"] = UriOf(bin_name);
            json["buffers"][0]["byteLength"] = bin.size();
            text = json.dump();
        }
    } catch (const std::exception& e) {
        // The writer's own failures (JSON, memory) are a failed write, not a crash.
        fail(e.what());
    }
    if (!serialised) {
        fail("the scene could not be serialised");
    }
    // Checked before any file is opened, so an oversized scene leaves the old files untouched.
    if (text.size() > Gltf::kMaxFileSize || bin.size() > Gltf::kMaxFileSize) {
        fail("the file would reach 2 GiB, more than a glTF file may hold to be read again");
    }
    // Both files are written to temporaries first and renamed only once both are complete, so
    // a failure leaves the old pair in place. The shared writer keeps an old file's mode.
    const auto error_text = [] { return std::string(std::strerror(errno ? errno : EIO)); };
    File out(file.path());
    // errno is cleared so that error_text reports only a failure from these writes, falling back
    // to EIO when nothing set it.
    errno = 0;
    // A refused open says why in the words every writer uses (a missing folder by its name).
    // The named file goes first, so a refusal names it rather than a buffer file beside it.
    String refusal;
    if (!(out.open(FileMode::e_write, false, &refusal) && out.write(text.data(), text.size()))) {
        const std::string error = refusal.empty() ? error_text() : refusal.toStdString();
        out.discard();
        fail(error);
    }
    // A buffer failure names the buffer file and discards the JSON temporary too.
    if (!bin_file.empty() && !(bin_file.open(FileMode::e_write, false, &refusal) &&
                               bin_file.write(bin.data(), bin.size()))) {
        const std::string error = bin_file.name().toStdString() + ": " +
                                  (refusal.empty() ? error_text() : refusal.toStdString());
        bin_file.discard();
        out.discard();
        fail(error);
    }
    // The buffer file is closed before the JSON file; a failure here still discards the JSON.
    if (!bin_file.empty() && !bin_file.close()) {
        const std::string error = error_text();
        out.discard();
        fail(error);
    }
    if (!out.close()) {
        fail(error_text());
    }
    // Progress reaches 1.0 only after both files are closed.
    parameters.log.setProgress(1.0);
    return true;
}

}  // namespace Kavro
