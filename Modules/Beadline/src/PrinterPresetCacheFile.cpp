#include "PrinterPresetCacheFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/SlicerBackendFactory.h"
#include "CatalogState.h"
#include "OrcaFolderSupport.h"
#include "Plintor/JSONNode.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

constexpr u64 kCacheVersion = 4;  // 4: printers keep "printable_area" as an extra
constexpr u64 kMaxCacheFileBytes = u64(64) << 20;

// The preset fields that are texts, by key, in file order around the numbers.
struct TextKey {
    const char* key;
    String PrinterPreset::*field;
};
constexpr TextKey kLeadingTexts[] = {
    {"id", &PrinterPreset::id},
    {"name", &PrinterPreset::name},
    {"vendor", &PrinterPreset::vendor},
    {"printer_model", &PrinterPreset::printer_model},
};
constexpr TextKey kTrailingTexts[] = {
    {"start_gcode", &PrinterPreset::start_gcode},
    {"end_gcode", &PrinterPreset::end_gcode},
    {"before_layer_gcode", &PrinterPreset::before_layer_gcode},
    {"layer_gcode", &PrinterPreset::layer_gcode},
    {"timelapse_gcode", &PrinterPreset::timelapse_gcode},
    {"filament_change_gcode", &PrinterPreset::filament_change_gcode},
    {"pause_gcode", &PrinterPreset::pause_gcode},
    {"gcode_flavor", &PrinterPreset::gcode_flavor},
    {"printer_structure", &PrinterPreset::printer_structure},
    {"icon_file_path", &PrinterPreset::icon_file_path},
    {"bed_model_path", &PrinterPreset::bed_model_path},
    {"bed_texture_path", &PrinterPreset::bed_texture_path},
};
struct NumberKey {
    const char* key;
    double PrinterPreset::*field;
    double absent;
};
constexpr NumberKey kNumbers[] = {
    {"mw", &PrinterPreset::machine_width, 0.0},
    {"md", &PrinterPreset::machine_depth, 0.0},
    {"mh", &PrinterPreset::machine_height, 0.0},
    {"mn", &PrinterPreset::nozzle_diameter, 0.4},
};

// Writes through a temporary file and a rename, so a reader never sees half a file. The cache
// is derived data that its fingerprint checks on every read, so it is not flushed to disk: after
// a crash the next start at worst finds it unreadable and parses the library again.
bool WriteCacheFile(const File& target, StringView data) {
    const File folder = target.getParentDirectory();
    if (folder.empty() || !folder.createDirectory()) {
        return false;
    }
    String temp = target.path();
    temp += ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0644) == 0;
    for (u32 done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<u32>(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.path().c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

// The entries of one directory listing, in byte order of their names. The names share one
// text and the entries are read in large blocks straight from the descriptor, so a listing
// costs no allocation per entry or per folder once the buffers have grown.
class DirListing {
public:
    struct Entry {
        u32 offset;
        u32 size;
        unsigned char type;
    };

    // Lists the folder open as `fd` (not "." and ".."). `keep(name, type)` chooses the entries;
    // `block` is scratch space for the reads.
    template <class Keep>
    void read(int fd, std::vector<char>& block, Keep&& keep) {
        m_names.clear();
        m_entries.clear();
        for (;;) {
            const ssize_t n = ::getdents64(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // the end, or a folder that cannot be read further
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(block.data() + at);
                at += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (name == "." || name == ".." || !keep(name, entry->d_type)) {
                    continue;
                }
                m_entries.push_back({static_cast<u32>(m_names.size()),
                                     static_cast<u32>(name.size()), entry->d_type});
                m_names.append(name);
                m_names.push_back('\0');
            }
        }
        std::sort(m_entries.begin(), m_entries.end(),
                  [this](const Entry& a, const Entry& b) { return name(a) < name(b); });
    }
    const std::vector<Entry>& entries() const { return m_entries; }
    std::string_view name(const Entry& entry) const {
        return std::string_view(m_names.data() + entry.offset, entry.size);
    }
    const char* cName(const Entry& entry) const { return m_names.data() + entry.offset; }

private:
    std::string m_names;
    std::vector<Entry> m_entries;
};

FileStamp StampAt(int dir_fd, const char* name, bool* is_dir = nullptr) {
    FileStamp stamp;
    struct stat info {};
    const bool found = ::fstatat(dir_fd, name, &info, 0) == 0;
    if (is_dir) {
        *is_dir = found && S_ISDIR(info.st_mode);
    }
    if (found && S_ISREG(info.st_mode)) {
        stamp.exists = true;
        stamp.size = static_cast<u64>(info.st_size);
        stamp.mtime_ns = static_cast<i64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return stamp;
}

// Adds what a full parse of one root records, in the same order and with the same paths
// (ForEachVendorFolder, ParseOrcaPrinterFolder, OrcaFolder::Read): for each vendor folder in
// name order, every "*.json" entry of its "machine/" folder that is not a folder, then
// "<vendor>.json" beside it. Everything is looked up by its bare name under a directory handle,
// and one path text is reused for all of them.
void AddRootFiles(SourceDigest& digest, const File& root) {
    const int root_fd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        return;
    }
    std::vector<char> block(32768);
    DirListing vendors;
    vendors.read(root_fd, block, [](std::string_view, unsigned char type) {
        return type == DT_DIR || type == DT_UNKNOWN || type == DT_LNK;
    });
    std::string path = root.path().toStdString();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    const std::size_t root_prefix = path.size();
    DirListing files;
    std::string relative;
    for (const DirListing::Entry& vendor : vendors.entries()) {
        const std::string_view vendor_name = vendors.name(vendor);
        bool is_dir = vendor.type == DT_DIR;
        if (!is_dir) {
            StampAt(root_fd, vendors.cName(vendor), &is_dir);
        }
        if (!is_dir) {
            continue;
        }
        relative = vendor_name;
        relative += "/machine";
        const int machine_fd =
            ::openat(root_fd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (machine_fd >= 0) {
            files.read(machine_fd, block, [](std::string_view name, unsigned char) {
                return name.size() >= 5 && name.substr(name.size() - 5) == ".json";
            });
            path.resize(root_prefix);
            path += vendor_name;
            path += "/machine/";
            const std::size_t prefix = path.size();
            for (const DirListing::Entry& file : files.entries()) {
                bool file_is_dir = false;
                const FileStamp stamp = StampAt(machine_fd, files.cName(file), &file_is_dir);
                if (file_is_dir) {
                    continue;  // a folder named like a profile
                }
                path.resize(prefix);
                path += files.name(file);
                digest.add(StringView(path), &stamp);
            }
            ::close(machine_fd);
        }
        if (IsSinglePathComponent(StringView(vendor_name))) {
            relative = vendor_name;
            relative += ".json";
            const FileStamp stamp = StampAt(root_fd, relative.c_str());
            path.resize(root_prefix);
            path += relative;
            digest.add(StringView(path), &stamp);
        }
    }
    ::close(root_fd);
}

bool Usable(double size) {
    return std::isfinite(size) && size > 0.0;
}

bool ReadPreset(const JSONNode& node, PrinterPreset& preset) {
    const auto text = [&](const char* key, String& field) {
        if (const JSONNode* value = node.get(key)) {
            field = value->valueText();
        }
    };
    for (const TextKey& key : kLeadingTexts) {
        text(key.key, preset.*key.field);
    }
    for (const NumberKey& key : kNumbers) {
        const JSONNode* value = node.get(key.key);
        preset.*key.field =
            value ? StringStream<double>::fromString(value->valueText()) : key.absent;
    }
    for (const char* key : {"heated_bed", "fan"}) {
        const JSONNode* value = node.get(key);
        const bool flag = !value || StringStream<u32>::fromString(value->valueText()) != 0;
        (StringView(key) == "fan" ? preset.fan : preset.heated_bed) = flag;
    }
    for (const TextKey& key : kTrailingTexts) {
        text(key.key, preset.*key.field);
    }
    if (const JSONNode* extras = node.get("extras")) {
        for (const JSONNode& extra : extras->children()) {
            preset.extras.emplace_back(extra.name(), extra.valueText());
        }
    }
    // Only what the machine parser can make: a finite volume and nozzle.
    return Usable(preset.machine_width) && Usable(preset.machine_depth) &&
           Usable(preset.machine_height) && Usable(preset.nozzle_diameter);
}

}  // namespace

File PrinterPresetCacheFile() {
    File file = PrintProfileCatalog::OrcaProfilesFolder();
    file.appendPath("preset_index.json");
    return file;
}

Buffer<File> PrinterPresetRoots() {
    Buffer<File> roots;
    for (SlicerBackend* backend : SlicerBackendFactory::allBackends()) {
        if (backend) {
            roots.push_back(backend->bundledProfilesFolder());
        }
    }
    roots.push_back(PrintProfileCatalog::OrcaProfilesFolder());
    return roots;
}

String PrinterSourcesFingerprint(const Buffer<File>& roots) {
    // The order in which a full parse records them (ParseOrcaPrinterFolder).
    SourceDigest digest;
    for (const File& root : roots) {
        AddRootToDigest(digest, root);
        AddRootFiles(digest, root);
    }
    return digest.text();
}

void AddRootToDigest(SourceDigest& digest, const File& root) {
    digest.add("root\t");
    digest.add(root.path());
    digest.add("\n");
}

bool ReadPrinterPresetCache(StringView fingerprint, Buffer<PrinterPreset>& presets) {
    const File file = PrinterPresetCacheFile();
    if (!file.isFile()) {
        return false;
    }
    JSONNode root;
    JSONLimits limits;
    limits.max_size = kMaxCacheFileBytes;
    limits.max_depth = 16;
    if (!root.read(file, nullptr, limits) || !root.isObject()) {
        return false;
    }
    const JSONNode* version = root.get("version");
    u32 number = 0;
    if (!version || !StringStream<u32>::fromString(version->valueText(), number) ||
        number != kCacheVersion) {
        return false;
    }
    const JSONNode* sources = root.get("sources");
    if (!sources || !sources->isString() || sources->valueText() != fingerprint) {
        return false;
    }
    const JSONNode* list = root.get("presets");
    if (!list) {
        return false;
    }
    Buffer<PrinterPreset> read;
    for (const JSONNode& node : list->children()) {
        PrinterPreset preset;
        if (!ReadPreset(node, preset)) {
            return false;
        }
        if (!preset.name.empty()) {
            read.push_back(std::move(preset));
        }
    }
    if (read.empty()) {
        return false;
    }
    presets = std::move(read);
    return true;
}

bool WritePrinterPresetCache(const Buffer<PrinterPreset>& presets, StringView fingerprint) {
    try {
        JSONNode root;
        root["version"].setNumber(kCacheVersion);
        root["sources"].setString(fingerprint);
        JSONNode& list = root["presets"];
        list.makeArray();
        for (const PrinterPreset& preset : presets) {
            JSONNode& node = list.append();
            node.makeObject();
            for (const TextKey& key : kLeadingTexts) {
                node[key.key].setString(preset.*key.field);
            }
            for (const NumberKey& key : kNumbers) {
                node[key.key].setNumber(preset.*key.field);
            }
            node["heated_bed"].setNumber(u64(preset.heated_bed ? 1 : 0));
            node["fan"].setNumber(u64(preset.fan ? 1 : 0));
            for (const TextKey& key : kTrailingTexts) {
                node[key.key].setString(preset.*key.field);
            }
            JSONNode& extras = node["extras"];
            extras.makeObject();
            for (const auto& [key, value] : preset.extras) {
                // Keys are unique: append without a lookup per member.
                extras.children().emplace_back(value, JSONKind::e_string).setName(key);
            }
        }
        if (!WriteCacheFile(PrinterPresetCacheFile(), root.toString(false))) {
            return false;
        }
        State().cache_discarded = false;
        return true;
    } catch (...) {
        return false;
    }
}

void DiscardPrinterPresetCache() {
    CatalogState& state = State();
    if (state.cache_discarded) {
        return;
    }
    try {
        const File file = PrinterPresetCacheFile();
        if (file.exists()) {
            file.deleteFile(LogPtr());
        }
    } catch (...) {
    }
    state.cache_discarded = true;
}

}  // namespace Kavro
