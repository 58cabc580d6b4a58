#pragma once

// Shared between the translation units of the glTF factory; includes tinygltf's declarations
// (its implementation lives in TinyGltf.cpp). Every unit sees the same configuration: no image
// decoding or encoding, no loading of external images (the import resolves those itself).
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "GltfPort/GltfPortExport.h"
#include "Plintor/Matrix.h"
#include "Plintor/String.h"
#include "Plintor/Types.h"

namespace Kavro {

class FactoryParameters;
class File;

namespace Gltf {

// Malformed data found while converting a parsed asset: the import fails with the parse message.
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest file read or written: a .gltf or .glb, and a buffer or image file beside a .gltf
// (tinygltf counts some sizes in signed 32 bits). One limit both ways, so every export reads
// back.
constexpr u64 kMaxFileSize = (u64(1) << 31) - 1;
// The memory an import may give vertex tables and index lists, over the whole file: this many
// bytes per byte of the file and its buffers, and never less than the floor (an accessor
// without data can ask for 2^24 elements, and each primitive copies its vertices).
constexpr u64 kGeometryBytesPerFileByte = 32;
constexpr u64 kMinGeometryBytes = u64(1) << 30;
// Deepest JSON nesting accepted.
constexpr u32 kMaxJsonDepth = 128;
// Most memory the parsed records of a document may take.
constexpr u64 kMaxRecordBytes = u64(1) << 30;

// Refuses JSON nested deeper than kMaxJsonDepth or whose records would pass kMaxRecordBytes;
// `error` names the cause. Each member name spelled with escapes is decoded at most once;
// `key_decodes`, when given, counts those decodes.
GLTFPORT_EXPORT bool PreScanJson(const char* text, u64 size, std::string& error,
                                 u64* key_decodes = nullptr);
// The JSON chunk of a .glb (the whole text of a .gltf); false when the container header does not
// describe one (tinygltf then reports the container error).
GLTFPORT_EXPORT bool FindJsonChunk(const u8* data, u64 size, const char*& json, u64& json_size);
// Parses a .gltf or .glb held in memory (chosen by the "glTF" magic). External buffers resolve
// only to regular files below `folder`. False with `error` set on failure.
bool LoadAsset(const u8* data, u64 size, const std::string& folder, tinygltf::Model& asset,
               std::string& error, std::string& warning);

// Accessor reading: every offset, count, stride and index is checked in 64-bit before anything
// is allocated; a bad accessor throws DataError.
// Reads `accessor` as floats (integers converted, normalised ones scaled) into `out`,
// count x components values; `allowed_components` lists the element sizes (1 to 4) accepted.
u32 ReadFloats(const tinygltf::Model& asset, int accessor, std::initializer_list<u32> allowed,
               std::vector<float>& out);
// The same into memory of the caller: `allocate(values)` is called once with the number of
// floats (after every check) and once with 0 for the memory already given.
u32 ReadFloats(const tinygltf::Model& asset, int accessor, std::initializer_list<u32> allowed,
               const std::function<float*(u64)>& allocate);
// Reads a scalar unsigned index accessor.
void ReadIndices(const tinygltf::Model& asset, int accessor, std::vector<u32>& out);
void ReadIndices(const tinygltf::Model& asset, int accessor,
                 const std::function<u32*(u64)>& allocate);
// The element count of an accessor (after checking it exists).
u64 AccessorCount(const tinygltf::Model& asset, int accessor);

// A node's local transform (row-vector form); DataError for a malformed one.
Matrix4d NodeTransform(const tinygltf::Node& node);

}  // namespace Gltf

}  // namespace Kavro

namespace Kavro::Gltf {

// The canonical form of `folder` with a trailing '/', or empty when it does not exist.
std::string CanonicalFolder(const std::string& folder);
// The canonical path of `path` when it is a regular file below `canonical_folder`; else empty.
std::string ResolveBelow(const std::string& path, const std::string& canonical_folder);
// Bytes of a base64 "data:" URI and its MIME type; false for any other URI or bad base64.
bool DecodeDataUri(const std::string& uri, std::vector<u8>& bytes, std::string& mime);
// Percent-decoding of a URI path; false for malformed escapes or a NUL.
bool PercentDecode(const std::string& text, std::string& out);

// The name of the buffer file written beside the .gltf `gltf`, the file the JSON replaces (links
// followed: its folder, its stem): "<stem>.bin", else "<stem>_1.bin", "<stem>_2.bin", ... A name
// is taken when nothing is there, or when the .gltf being replaced references it beside itself
// and it is a plain file: that is its own buffer, preferred so that saving again reuses it. Any
// other file, folder or link under a name is someone's and never replaced. Empty, with `error`
// saying so, when no name is free.
std::string BufferFileName(const File& gltf, std::string& error);

// Logs the message (level 150) with "[file]" and "[error]" filled and throws FileException.
[[noreturn]] void ThrowFileError(const FactoryParameters& parameters, StringView key,
                                 StringView english, const std::string& error);

}  // namespace Kavro::Gltf
