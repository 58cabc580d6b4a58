/*
 * Reads glTF accessors from a parsed tinygltf model into flat float or u32 arrays. Every index,
 * buffer view and byte range is checked before memory is touched, and any violation throws
 * DataError naming the accessor. ReadFloats and ReadIndices validate element and component types,
 * then ReadElements copies or converts the backed elements, or zero-fills unbacked ones, and
 * applies sparse substitution to the same output. Output memory comes from a caller-supplied
 * allocate callback: it is called once with the full value count and later with 0 to return the
 * same pointer. NodeTransform turns a node's matrix, or its translation, rotation and scale, into
 * a Matrix4d.
 */
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "GltfInternal.h"

namespace Kavro::Gltf {

namespace {

// Elements of an accessor without a buffer view are zeros (sparse values may follow); their
// count is bounded since no data in the file backs them.
constexpr u64 kMaxUnbackedElements = u64(1) << 24;

// Marked noreturn, so the range checks that call it need no code after the call.
[[noreturn]] void Fail(int accessor, const std::string& what) {
    throw DataError("accessor " + std::to_string(accessor) + ": " + what);
}

// A result of 0 marks a component type that callers must refuse; ReadFloats does so before any
// data is read.
u32 ComponentSize(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;  // INT and DOUBLE are not glTF 2.0 accessor types
    }
}

// Matrix types give 0, so they pass ReadFloats only if 0 is in its allowed list.
u32 ComponentsOf(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        default:
            return 0;
    }
}

// A checked byte range of a buffer view: [offset, offset + length) of the view's buffer.
struct ViewRange {
    // Start of the view inside its buffer's bytes.
    const u8* data = nullptr;
    // Bytes in the view, already checked to lie inside the buffer.
    u64 length = 0;
    // The view's byteStride as given; 0 means packed, and ReadElements then uses the element size.
    u64 stride = 0;
};

// Checks the view index, the view's buffer index and the byte range in that order, so each later
// step only reads entries that exist.
ViewRange CheckedView(const tinygltf::Model& asset, int accessor, int view_index) {
    if (view_index < 0 || u64(view_index) >= asset.bufferViews.size()) {
        Fail(accessor, "buffer view " + std::to_string(view_index) + " does not exist");
    }
    const tinygltf::BufferView& view = asset.bufferViews[size_t(view_index)];
    if (view.buffer < 0 || u64(view.buffer) >= asset.buffers.size()) {
        Fail(accessor, "buffer " + std::to_string(view.buffer) + " does not exist");
    }
    const std::vector<unsigned char>& buffer = asset.buffers[size_t(view.buffer)].data;
    const u64 offset = view.byteOffset;
    const u64 length = view.byteLength;
    // Written so neither side can overflow: offset is compared first, then length against the room
    // left. Example: a 100-byte buffer with offset 90 and length 20 fails, since 20 > 10.
    if (offset > buffer.size() || length > buffer.size() - offset) {
        Fail(accessor, "buffer view " + std::to_string(view_index) + " passes its buffer's end");
    }
    return {buffer.data() + offset, length, view.byteStride};
}

// Checks that `count` elements of `element` bytes at `offset`, `stride` apart, fit in `length`.
void CheckSpan(int accessor, u64 offset, u64 count, u64 element, u64 stride, u64 length) {
    // No elements need no bytes, even with an offset past the end.
    if (count == 0) {
        return;
    }
    if (offset > length || element > length - offset) {
        Fail(accessor, "the data passes its buffer view's end");
    }
    // The first element must fit, and then the last start, (count - 1) * stride, must leave room
    // for one element. Dividing instead of multiplying keeps the test free of overflow. Example:
    // length 44, offset 0, element 12, stride 16, count 3 gives room 32 and 32 / 16 = 2, so it
    // passes; length 43 gives 31 / 16 = 1 and fails.
    const u64 room = length - offset - element;
    if (stride != 0 && (count - 1) > room / stride) {
        Fail(accessor, "the data passes its buffer view's end");
    }
}

// memcpy reads a value at any address without alignment requirements.
template <class T>
T Load(const u8* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Normalized integers map to [0, 1] or [-1, 1]. Signed ones are clamped at -1, so byte -128 gives
// -1 rather than about -1.008.
float ToFloat(const u8* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return Load<float>(p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? float(p[0]) / 255.0f : float(p[0]);
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const float v = float(Load<i8>(p));
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            const float v = float(Load<u16>(p));
            return normalized ? v / 65535.0f : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            const float v = float(Load<i16>(p));
            return normalized ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return float(Load<u32>(p));
        default:
            return 0.0f;
    }
}

// Callers have already limited the type to unsigned byte, short or int, so the default case reads
// a u32.
u32 ToIndex(const u8* p, int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return Load<u16>(p);
        default:
            return Load<u32>(p);
    }
}

// Both public readers start here, which lets ReadElements index asset.accessors directly.
const tinygltf::Accessor& CheckedAccessor(const tinygltf::Model& asset, int accessor) {
    if (accessor < 0 || u64(accessor) >= asset.accessors.size()) {
        Fail(accessor, "does not exist");
    }
    return asset.accessors[size_t(accessor)];
}

// Reads `count` elements of `components` values each into the memory `allocate(values)` gives
// once everything is checked, converting every component with `convert`, then applies sparse
// substitution.
template <class T, class Allocate, class Convert>
void ReadElements(const tinygltf::Model& asset, int index, u32 components, Allocate&& allocate,
                  Convert&& convert) {
    const tinygltf::Accessor& accessor = asset.accessors[size_t(index)];
    // The callers have already refused component types of size 0, so size is at least 1 here.
    const u32 size = ComponentSize(accessor.componentType);
    const u64 element = u64(size) * components;
    const u64 count = accessor.count;
    // A negative bufferView means the accessor has no data of its own.
    if (accessor.bufferView >= 0) {
        const ViewRange view = CheckedView(asset, index, accessor.bufferView);
        // A stride of 0 means packed. A stride below one element would make elements overlap, so
        // it is refused.
        const u64 stride = view.stride ? view.stride : element;
        if (stride < element) {
            Fail(index, "its byte stride is smaller than one element");
        }
        CheckSpan(index, accessor.byteOffset, count, element, stride, view.length);
        // Memory is requested only after every range check has passed, so a failed check leaves
        // the caller's buffer untouched.
        T* dst = allocate(count * components);
        const u8* p = view.data + accessor.byteOffset;
        // The bulk copy needs packed elements and a file type exactly matching T: float from
        // FLOAT, or u32 from UNSIGNED_INT. Every other case converts component by component,
        // stepping by the stride.
        if (stride == element && sizeof(T) == size &&
            (std::is_same_v<T, float>
                 ? accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT
                 : accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
            std::memcpy(dst, p, count * element);  // tightly packed, same type
        } else {
            for (u64 i = 0; i < count; ++i, p += stride) {
                for (u32 c = 0; c < components; ++c) {
                    *dst++ = convert(p + c * size);
                }
            }
        }
    } else {
        // Example: an accessor with count 20,000,000 and no view fails here instead of allocating.
        if (count > kMaxUnbackedElements) {
            Fail(index, "too many elements without data");
        }
        T* dst = allocate(count * components);
        std::fill(dst, dst + count * components, T(0));
    }
    // Sparse values overwrite elements of the array just filled, whether that array came from a
    // view or from zeros.
    if (!accessor.sparse.isSparse) {
        return;
    }
    const auto& sparse = accessor.sparse;
    // Allows at most one substitution per element; a negative count is refused.
    if (sparse.count < 0 || u64(sparse.count) > count) {
        Fail(index, "sparse count out of range");
    }
    const u32 index_size = ComponentSize(sparse.indices.componentType);
    // The index type is checked here, so ToIndex's default case only ever sees UNSIGNED_INT.
    if (sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        Fail(index, "sparse indices are not unsigned integers");
    }
    if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) {
        Fail(index, "negative sparse offset");
    }
    // allocate(0) must hand back the array filled above without reallocating; the vector-backed
    // overloads skip the resize for 0 for this reason.
    T* out = allocate(0);
    const ViewRange indices = CheckedView(asset, index, sparse.indices.bufferView);
    const ViewRange values = CheckedView(asset, index, sparse.values.bufferView);
    const u64 n = u64(sparse.count);
    // Sparse indices and values are packed, so each one's stride equals its own size.
    CheckSpan(index, u64(sparse.indices.byteOffset), n, index_size, index_size, indices.length);
    CheckSpan(index, u64(sparse.values.byteOffset), n, element, element, values.length);
    const u8* ip = indices.data + sparse.indices.byteOffset;
    const u8* vp = values.data + sparse.values.byteOffset;
    for (u64 i = 0; i < n; ++i, ip += index_size, vp += element) {
        const u32 target = ToIndex(ip, sparse.indices.componentType);
        // Each target is checked against count before writing, so no index can write past the
        // array.
        if (target >= count) {
            Fail(index, "sparse index " + std::to_string(target) + " out of range");
        }
        for (u32 c = 0; c < components; ++c) {
            out[size_t(target) * components + c] = convert(vp + c * size);
        }
    }
}

}  // namespace

// Checks the index and returns the element count without reading any data.
u64 AccessorCount(const tinygltf::Model& asset, int accessor) {
    return CheckedAccessor(asset, accessor).count;
}

u32 ReadFloats(const tinygltf::Model& asset, int index, std::initializer_list<u32> allowed,
               std::vector<float>& out) {
    // Resizes only for a non-zero count, so the sparse step's allocate(0) gets the same data()
    // pointer back. The return value is the number of components per element.
    return ReadFloats(asset, index, allowed, [&out](u64 values) {
        if (values) {
            out.resize(values);
        }
        return out.data();
    });
}

// allowed lists the component counts accepted; for example {2} accepts only VEC2 accessors. The
// count found is returned so the caller knows the element width.
u32 ReadFloats(const tinygltf::Model& asset, int index, std::initializer_list<u32> allowed,
               const std::function<float*(u64)>& allocate) {
    const tinygltf::Accessor& accessor = CheckedAccessor(asset, index);
    const u32 components = ComponentsOf(accessor.type);
    if (std::find(allowed.begin(), allowed.end(), components) == allowed.end()) {
        Fail(index, "unexpected element type");
    }
    // Refused before any data is read: INT, DOUBLE and unknown codes all have size 0.
    if (ComponentSize(accessor.componentType) == 0) {
        Fail(index, "unsupported component type " + std::to_string(accessor.componentType));
    }
    const int type = accessor.componentType;
    const bool normalized = accessor.normalized;
    ReadElements<float>(asset, index, components, allocate,
                        [type, normalized](const u8* p) { return ToFloat(p, type, normalized); });
    return components;
}

void ReadIndices(const tinygltf::Model& asset, int index, std::vector<u32>& out) {
    // Uses the same resize rule as the float overload, for the same sparse step.
    ReadIndices(asset, index, [&out](u64 values) {
        if (values) {
            out.resize(values);
        }
        return out.data();
    });
}

void ReadIndices(const tinygltf::Model& asset, int index,
                 const std::function<u32*(u64)>& allocate) {
    const tinygltf::Accessor& accessor = CheckedAccessor(asset, index);
    const int type = accessor.componentType;
    // Indices must be scalars of an unsigned type; signed and float index data is refused.
    if (ComponentsOf(accessor.type) != 1 || (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                             type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                                             type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
        Fail(index, "indices must be unsigned scalars");
    }
    ReadElements<u32>(asset, index, 1, allocate, [type](const u8* p) { return ToIndex(p, type); });
}

// A matrix, when present, takes precedence over translation, rotation and scale.
Matrix4d NodeTransform(const tinygltf::Node& node) {
    const auto bad = [&](const char* what) {
        throw DataError("node \"" + node.name + "\": " + what);
    };
    std::array<double, 16> m{};
    // Exactly 16 numbers are required; any other non-empty size throws.
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16) {
            bad("its matrix does not have 16 numbers");
        }
        // glTF's column-major numbers are the row-vector matrix as they stand.
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return Matrix4d(m);
    }
    // Each part may be absent but not partly given; the sizes must be 3, 4 and 3.
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) ||
        (!node.scale.empty() && node.scale.size() != 3)) {
        bad("its translation, rotation or scale has the wrong size");
    }
    // Missing parts take identity values: translation 0, quaternion (0, 0, 0, 1), scale 1. The
    // values pass through float.
    const auto at = [](const std::vector<double>& v, size_t i, float fallback) {
        return v.empty() ? fallback : float(v[i]);
    };
    const float tx = at(node.translation, 0, 0), ty = at(node.translation, 1, 0),
                tz = at(node.translation, 2, 0);
    const float x = at(node.rotation, 0, 0), y = at(node.rotation, 1, 0),
                z = at(node.rotation, 2, 0), w = at(node.rotation, 3, 1);
    const float sx = at(node.scale, 0, 1), sy = at(node.scale, 1, 1), sz = at(node.scale, 2, 1);
    // T x R x S with the quaternion as given, column-major.
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    // Column c of the rotation is scaled by s[c], giving R x S. Example: scale (2, 1, 1) with no
    // rotation puts 2 at m[0] and leaves the other diagonal entries at 1.
    const float s[3] = {sx, sy, sz};
    for (u32 c = 0; c < 3; ++c) {
        for (u32 row = 0; row < 3; ++row) {
            m[4 * c + row] = double(r[3 * c + row] * s[c]);
        }
        m[4 * c + 3] = 0;
    }
    // The translation fills m[12] to m[14], and m[15] is 1.
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    m[15] = 1;
    return Matrix4d(m);
}

}  // namespace Kavro::Gltf
