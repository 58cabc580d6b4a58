#include <sys/stat.h>

#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "GltfInternal.h"
#include "Plintor/File.h"

namespace Kavro::Gltf {

namespace {

// Largest .gltf read for the files it references; a larger one references none.
constexpr u64 kMaxReplacedJson = u64(64) << 20;
// Names tried for the buffer: "<stem>.bin", then "<stem>_1.bin" to "<stem>_999.bin".
constexpr int kBufferNames = 1000;

// The URIs of a glTF document's buffers and images, percent-decoded: only a plain name beside the
// file can equal a name tried (a data URI, a folder part, "..", a root or a scheme never do).
// Deeper nesting than the import accepts fails the parse.
class ReferenceCollector final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool isGltf() const { return m_asset; }
    const std::set<std::string>& names() const { return m_names; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        std::string decoded;
        if (m_open.size() == 3 && m_open[0] && !m_open[1] && m_open[2] &&
            (m_keys[1] == "buffers" || m_keys[1] == "images") && m_keys[3] == "uri" &&
            PercentDecode(value, decoded)) {
            m_names.insert(std::move(decoded));
        }
        return true;
    }
    bool start_object(std::size_t) override {
        m_asset = m_asset || (m_open.size() == 1 && m_open[0] && m_keys[1] == "asset");
        return open(true);
    }
    bool key(string_t& name) override {
        if (m_open.size() < m_keys.size()) {
            m_keys[m_open.size()] = name;
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool open(bool object) {
        if (m_open.size() >= kMaxJsonDepth) {
            return false;
        }
        m_open.push_back(object);
        if (m_open.size() < m_keys.size()) {
            m_keys[m_open.size()].clear();
        }
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    std::vector<bool> m_open;           // the open containers, true for an object
    std::array<std::string, 4> m_keys;  // the last key seen at each of the first depths
    std::set<std::string> m_names;
    bool m_asset = false;  // the root holds an "asset" object
};

// The names the glTF JSON file `gltf` references beside it; none for anything else (no regular
// file, too large, not JSON, not glTF).
std::set<std::string> ReferencedNames(const File& gltf) {
    if (!gltf.isFile()) {
        return {};  // not opened at all: a device or a pipe may act on an open
    }
    ReferenceCollector collector;
    try {
        const String text = gltf.getText(kMaxReplacedJson);
        if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &collector) ||
            !collector.isGltf()) {
            return {};
        }
    } catch (const std::exception&) {
        return {};  // unreadable, or out of memory: references none, the buffer takes a free name
    }
    return collector.names();
}

}  // namespace

std::string BufferFileName(const File& gltf, std::string& error) {
    const std::string folder = gltf.getParentDirectory().path().toStdString();
    const std::string own = gltf.name().toStdString();
    const std::string stem = gltf.getPath(PathPart::e_name).toStdString();
    const std::set<std::string> referenced = ReferencedNames(gltf);
    std::string free;
    for (int i = 0; i < kBufferNames; ++i) {
        const std::string name = stem + (i ? "_" + std::to_string(i) : std::string()) + ".bin";
        if (name == own) {
            continue;
        }
        const std::string path = folder + name;
        struct stat info {};
        if (referenced.count(name)) {
            // The replaced file's own buffer when it is a plain file or missing. A link is not
            // written through: its target lies anywhere, and no one named it to be replaced.
            if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
                return name;
            }
        } else if (free.empty() && ::lstat(path.c_str(), &info) != 0) {
            // Nothing there, not even a link: a name nobody uses. A name that cannot be looked
            // at counts as free too: the write then fails with the system's reason.
            free = name;
            if (referenced.empty()) {
                break;
            }
        }
    }
    if (free.empty()) {
        std::string shown = folder.empty() ? std::string(".") : folder;
        if (shown.size() > 1 && shown.back() == '/') {
            shown.pop_back();
        }
        error = "no name is free for its buffer file in the folder " + shown + ": " + stem +
                ".bin to " + stem + "_" + std::to_string(kBufferNames - 1) + ".bin are all taken";
    }
    return free;
}

}  // namespace Kavro::Gltf
