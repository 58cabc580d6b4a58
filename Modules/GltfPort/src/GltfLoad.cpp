/*
 * Loads a glTF asset for the import. It finds the JSON (the first chunk of a .glb, or the whole
 * text of a .gltf) and pre-scans it for nesting depth and for the memory its parsed records would
 * take. Only then does it hand the bytes to tinygltf. tinygltf runs with callbacks that let an
 * external buffer resolve only to a regular file inside the model's canonical folder, keep
 * embedded image bytes undecoded and refuse every write. FileAccess carries that folder to the
 * callbacks as tinygltf's user pointer, so it must outlive the parse. The path, percent-decoding
 * and base64 "data:" helpers are also declared for the factory's other units.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "GltfInternal.h"

namespace Kavro::Gltf {

namespace {

// Any JSON value: its DOM node and its parsed copy.
constexpr u64 kValueBytes = 64;

// The records tinygltf turns the objects of these arrays into, by the array's key.
const std::pair<std::string_view, u64> kRecords[] = {
    {"accessors", sizeof(tinygltf::Accessor)},
    {"animations", sizeof(tinygltf::Animation)},
    {"buffers", sizeof(tinygltf::Buffer)},
    {"bufferViews", sizeof(tinygltf::BufferView)},
    {"cameras", sizeof(tinygltf::Camera)},
    {"channels", sizeof(tinygltf::AnimationChannel)},
    {"images", sizeof(tinygltf::Image)},
    {"lights", sizeof(tinygltf::Light)},
    {"materials", sizeof(tinygltf::Material)},
    {"meshes", sizeof(tinygltf::Mesh)},
    {"nodes", sizeof(tinygltf::Node)},
    {"primitives", sizeof(tinygltf::Primitive)},
    {"samplers", std::max(sizeof(tinygltf::Sampler), sizeof(tinygltf::AnimationSampler))},
    {"scenes", sizeof(tinygltf::Scene)},
    {"skins", sizeof(tinygltf::Skin)},
    {"textures", sizeof(tinygltf::Texture)},
};

// The record an object in the array under `key` becomes once parsed; 0 for any other array,
// whose values are counted one by one.
u64 RecordBytes(std::string_view key) {
    // A linear search of the sixteen keys, run once for each array opened as a member's value. For
    // example "nodes" gives sizeof(tinygltf::Node), while "extras" or "children" falls through to
    // 0.
    for (const auto& [name, bytes] : kRecords) {
        if (name == key) {
            return bytes;
        }
    }
    // Objects in arrays under any other key add no record size; they still pay kValueBytes like
    // every value.
    return 0;
}

// The same for a key spelled with escapes ("no\u0064es"): by the name the parser decodes; a key
// that does not decode counts as the largest record.
u64 EscapedKeyRecordBytes(std::string_view raw) {
    const nlohmann::json name = nlohmann::json::parse("\"" + std::string(raw) + "\"", nullptr,
                                                      /*allow_exceptions=*/false);
    if (name.is_string()) {
        return RecordBytes(name.get_ref<const std::string&>());
    }
    // A name that does not decode is charged as the costliest record, so the estimate errs high
    // rather than low.
    u64 largest = 0;
    for (const auto& record : kRecords) {
        largest = std::max(largest, record.second);
    }
    return largest;
}

// Assembles a little-endian 32-bit value byte by byte, whatever the host's byte order and the
// pointer's alignment; the .glb header stores its fields little-endian.
u32 ReadU32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// External files resolve only to regular files below the model's folder.
struct FileAccess {
    // An empty folder (CanonicalFolder found none) makes every Resolve fail, so no external file
    // is read at all.
    std::string folder;  // canonical, with a trailing '/'
};

// realpath follows every link and removes "." and "..", so the prefix test compares where the file
// really is. The folder's trailing '/' keeps "/m/a" from matching "/m/ab/x". `size` is written
// only on success.
bool Resolve(const std::string& path, const FileAccess& access, std::string& canonical, u64* size) {
    // c_str() would stop at an embedded NUL and name a different file than the string holds.
    if (path.empty() || path.find('\0') != std::string::npos || access.folder.empty()) {
        return false;
    }
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        return false;
    }
    canonical = resolved;
    // A prefix match on the canonical path keeps "../" escapes and links out of the folder; for
    // example "../../etc/x" resolves outside it and fails here.
    if (canonical.compare(0, access.folder.size(), access.folder) != 0) {
        return false;
    }
    struct stat info;
    // Folders, pipes and devices below the folder are refused as well, so a read never blocks on
    // one.
    if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (size) {
        *size = u64(info.st_size);
    }
    return true;
}

// tinygltf's existence callback: the same checks as a read, with the canonical path discarded.
bool FileExists(const std::string& path, void* user) {
    std::string canonical;
    return Resolve(path, *static_cast<FileAccess*>(user), canonical, nullptr);
}

std::string ExpandFilePath(const std::string& path, void*) {
    return path;  // no shell expansion of names taken from a file
}

// Opens the canonical path that Resolve checked, not the name from the file. O_NOFOLLOW refuses a
// link appearing at the last component. O_NONBLOCK makes opening a FIFO return at once instead of
// waiting for a writer.
bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
    std::string canonical;
    u64 size = 0;
    if (!Resolve(path, *static_cast<FileAccess*>(user), canonical, &size)) {
        *err = "not a file in the model's folder";
        return false;
    }
    // kMaxFileSize is 2^31 - 1, so any size above it is at least 2^31 bytes, which is the 2 GiB
    // the message names.
    if (size > kMaxFileSize) {
        *err = "the file is 2 GiB or larger";
        return false;
    }
    const int fd = open(canonical.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *err = "the file cannot be opened";
        return false;
    }
    struct stat info;
    // Checking the descriptor again ties the read to what was opened: an object that is no longer
    // a regular file, or whose size differs from the one Resolve saw, fails the read instead of
    // being read short or long.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && u64(info.st_size) == size;
    if (ok) {
        out->resize(size);
        u64 done = 0;
        // read may return fewer bytes than asked, so the loop continues from `done`. A return of 0
        // (the file ended early) or -1 stops the loop with ok false.
        while (ok && done < size) {
            const ssize_t n = read(fd, out->data() + done, size - done);
            ok = n > 0;
            done += ok ? u64(n) : 0;
        }
    }
    close(fd);
    if (!ok) {
        // A failed read leaves `out` empty, never a partial buffer.
        out->clear();
        *err = "the file cannot be read";
    }
    return ok;
}

// A load has nothing to write; refusing keeps tinygltf from creating a file on any path.
bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
    *err = "writing is not allowed while reading";
    return false;
}

// Embedded images keep their bytes; nothing is decoded. Images in buffer views are sliced by
// the import itself.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    // Only images without a buffer view arrive with bytes to keep; their bytes are copied
    // unchanged. Images inside a buffer view stay empty here. Returning true keeps an undecoded
    // image from being reported as an error.
    if (image->bufferView < 0 && bytes && size > 0) {
        image->image.assign(bytes, bytes + size);
    }
    return true;
}

}  // namespace

// realpath resolves links and dots. A trailing '/' is added unless the result already ends in one,
// which is the case only for "/". An empty or missing folder gives an empty string, and FileAccess
// treats that as no folder.
std::string CanonicalFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (folder.empty() || !realpath(folder.c_str(), resolved)) {
        return {};
    }
    std::string out = resolved;
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    return out;
}

// `canonical_folder` must already be canonical and end in '/', as CanonicalFolder returns it;
// otherwise the prefix test in Resolve compares against the wrong text.
std::string ResolveBelow(const std::string& path, const std::string& canonical_folder) {
    std::string canonical;
    return Resolve(path, FileAccess{canonical_folder}, canonical, nullptr) ? canonical
                                                                           : std::string();
}

// Copies each character except '%', which must be followed by two hex digits. "%2" at the end and
// "%zz" fail. Decoded bytes are appended raw, so "%C3%BC" yields the two UTF-8 bytes of 'ü'.
bool PercentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // i + 2 >= size means fewer than two characters follow the '%'. The u8 cast keeps
        // std::isxdigit away from negative char values.
        if (i + 2 >= text.size() || !std::isxdigit(u8(text[i + 1])) ||
            !std::isxdigit(u8(text[i + 2]))) {
            return false;
        }
        // Two hex digits in base 16 give 0 to 255, and char() keeps that byte.
        out.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    // A NUL, whether literal or from "%00", fails the whole decode, so the result can be passed on
    // as a C path.
    return out.find('\0') == std::string::npos;
}

// Accepts only "data:<mime>[;params];base64,<payload>". For example "data:text/plain;base64,TWE="
// gives mime "text/plain" and the bytes "Ma". Any other URI, or a payload character outside the
// alphabet, returns false with `bytes` empty.
bool DecodeDataUri(const std::string& uri, std::vector<u8>& bytes, std::string& mime) {
    bytes.clear();
    if (uri.rfind("data:", 0) != 0) {
        return false;
    }
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const std::string header = uri.substr(5, comma - 5);
    const size_t base64 = header.rfind(";base64");
    // 7 is the length of ";base64", so it must end the header: ";base64;charset=x" is refused.
    if (base64 == std::string::npos || base64 + 7 != header.size()) {
        return false;
    }
    // The MIME type runs up to the first ';', so parameters before ";base64" are dropped;
    // "data:;base64,..." gives an empty type.
    mime = header.substr(0, header.find(';'));
    u32 bits = 0;
    int count = 0;
    // Every 4 payload characters make at most 3 bytes, so this reserve covers the whole output.
    bytes.reserve((uri.size() - comma) / 4 * 3);
    for (size_t i = comma + 1; i < uri.size(); ++i) {
        const char c = uri[i];
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+' || c == '-') {
            v = 62;
        } else if (c == '/' || c == '_') {
            v = 63;
        } else if (c == '=') {
            break;
        } else {
            bytes.clear();
            return false;
        }
        bits = (bits << 6) | u32(v);
        // Four 6-bit symbols fill 24 bits, which are emitted as three bytes, high byte first.
        if (++count == 4) {
            bytes.push_back(u8(bits >> 16));
            bytes.push_back(u8(bits >> 8));
            bytes.push_back(u8(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover symbol holds only 6 bits, less than a byte, so the payload cannot be valid
    // base64.
    if (count == 1) {
        bytes.clear();
        return false;
    }
    // Two leftover symbols hold 12 bits, whose top 8 form one byte (shift 4). Three hold 18 bits,
    // giving two bytes (shifts 10 and 2, with u8 keeping the low 8). In "TWE", bits = 79236,
    // giving 77 ('M') and 97 ('a').
    if (count == 2) {
        bytes.push_back(u8(bits >> 4));
    } else if (count == 3) {
        bytes.push_back(u8(bits >> 10));
        bytes.push_back(u8(bits >> 2));
    }
    return true;
}

// A .glb starts with a 12-byte header (magic, version, total length), followed by the first
// chunk's length at offset 12, its type at 16 and its data at 20. Only that first chunk is used,
// and it must be JSON. The test on size - 20 cannot underflow because size >= 20 was checked
// first; a 100-byte file allows at most 80 bytes of JSON.
bool FindJsonChunk(const u8* data, u64 size, const char*& json, u64& json_size) {
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
        if (size < 20 || std::memcmp(data + 16, "JSON", 4) != 0) {
            return false;
        }
        const u64 length = ReadU32(data + 12);
        if (length > size - 20) {
            return false;
        }
        json = reinterpret_cast<const char*>(data + 20);
        json_size = length;
        return true;
    }
    // Data without the magic is taken as .gltf text in full.
    json = reinterpret_cast<const char*>(data);
    json_size = size;
    return true;
}

// Scans once without building a DOM. Strings are skipped with their escapes, and the stack depth
// follows '{' and '['. Each container and each ',' costs kValueBytes, and an object also costs the
// record size of the array that holds it. For example {"nodes":[{},{}]} costs 5 x 64 + 2 x
// sizeof(Node).
bool PreScanJson(const char* text, u64 size, std::string& error, u64* key_decodes) {
    // Per open container, the record bytes of each object it holds (0 for an object).
    std::vector<u64> records;
    records.reserve(kMaxJsonDepth + 1);
    u64 cost = 0;
    u64 string_start = 0;
    std::string_view key;  // the last string read: a member's name once ':' follows
    bool key_escaped = false;
    bool key_last = false;  // nothing but blanks since that string
    bool after_colon = false;
    bool in_string = false;
    for (u64 i = 0; i < size; ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            // The loop's own ++i then moves past it. key_escaped marks the name as needing a
            // decode.
            if (c == '\\') {
                key_escaped = true;
                ++i;
            } else if (c == '"') {
                in_string = false;
                key_last = true;
                // `key` views `text` directly; it is only valid while `text` is.
                key = std::string_view(text + string_start, i - string_start);
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                key_escaped = false;
                string_start = i + 1;
                after_colon = false;
                break;
            case ':':
                // Only right after a string: a name is decoded once, for its own value.
                after_colon = key_last;
                break;
            case '{':
            case '[': {
                // An object is charged the record of its enclosing array; a '[' never is. An
                // object inside an object sees records.back() = 0, because objects always push 0.
                cost += kValueBytes + (c == '{' && !records.empty() ? records.back() : 0);
                u64 held = 0;
                // Only an array that is a member's value gets a record size. The inner objects of
                // "nodes":[[{...}]] cost only kValueBytes, since the inner '[' follows no colon.
                if (c == '[' && after_colon) {
                    held = key_escaped ? EscapedKeyRecordBytes(key) : RecordBytes(key);
                    // Counting here shows each escaped name is decoded once, when its array opens,
                    // and never again.
                    if (key_escaped && key_decodes) {
                        ++*key_decodes;
                    }
                }
                records.push_back(held);
                after_colon = false;
                // The push comes before the test, so 128 nested containers pass and the 129th
                // fails.
                if (records.size() > kMaxJsonDepth) {
                    error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
                    return false;
                }
                break;
            }
            case '}':
            case ']':
                // An unmatched closer is tolerated here; tinygltf's parser reports the malformed
                // JSON.
                if (!records.empty()) {
                    records.pop_back();
                }
                after_colon = false;
                break;
            case ',':
                // A comma starts one more value in its container, charged the base cost; scalars
                // before the first comma are not counted.
                cost += kValueBytes;
                after_colon = false;
                break;
            default:
                break;
        }
        // Any character other than JSON's four blanks clears key_last, so in "a" 1 : the colon no
        // longer marks a member name.
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            key_last = false;
        }
        // The limit is tested after every character, so the scan stops as soon as the estimate
        // passes 1 GiB, before tinygltf allocates anything.
        if (cost > kMaxRecordBytes) {
            error = "the JSON holds more records than fit in 1 GiB";
            return false;
        }
    }
    return true;
}

// The order matters. The size cap comes first because tinygltf takes an unsigned size. The
// pre-scan then refuses deep or oversized JSON before tinygltf parses it, and the callbacks are
// set before the load. When FindJsonChunk fails, the scan is skipped and tinygltf reports the
// container error.
bool LoadAsset(const u8* data, u64 size, const std::string& folder, tinygltf::Model& asset,
               std::string& error, std::string& warning) {
    if (size > kMaxFileSize) {
        error = "the file is 2 GiB or larger";
        return false;
    }
    const char* json = nullptr;
    u64 json_size = 0;
    if (FindJsonChunk(data, size, json, json_size) && !PreScanJson(json, json_size, error)) {
        return false;
    }
    // `access` lives on this stack frame for the whole load, since the callbacks receive its
    // address.
    FileAccess access{CanonicalFolder(folder)};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&KeepImageBytes, nullptr);
    loader.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &access});
    bool ok = false;
    // Any std::exception thrown while parsing becomes the error text, so the import sees a false
    // return instead of a throw.
    try {
        // The same magic test as FindJsonChunk picks the container, so the scanned JSON is the
        // JSON parsed.
        if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
            ok =
                loader.LoadBinaryFromMemory(&asset, &error, &warning, data, unsigned(size), folder);
        } else {
            ok = loader.LoadASCIIFromString(&asset, &error, &warning,
                                            reinterpret_cast<const char*>(data), unsigned(size),
                                            folder);
        }
    } catch (const std::exception& e) {
        error = e.what();
        ok = false;
    }
    // Only 2.x assets are accepted: "2.0" passes, while "1.0" and a bare "2" fail.
    if (ok && !asset.asset.version.starts_with("2.")) {
        error = "glTF version \"" + asset.asset.version + "\" is not 2.x";
        ok = false;
    }
    // Trailing newlines and spaces are trimmed from tinygltf's messages so they fit inside
    // one-line error texts.
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
        error.pop_back();
    }
    // A failure that left no message gets a generic one, so the error is never empty on false.
    if (!ok && error.empty()) {
        error = "not a glTF file";
    }
    return ok;
}

}  // namespace Kavro::Gltf
