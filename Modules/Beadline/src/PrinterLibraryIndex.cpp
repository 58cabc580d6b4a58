// The printer index: the library's "printers.idx" followed by the user's saved printers, and
// the printer definition files (".def") that name each printer's library files.
#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "OrcaFolderSupport.h"
#include "Plintor/Resource.h"
#include "Plintor/StringStream.h"
#include "Plintor/UTF8.h"
#include "UserProfileStore.h"

namespace Kavro {

namespace {

// Lines without their "\r", empty lines left out.
template <class Visit>
void ForEachLine(StringView text, Visit&& visit) {
    // With <= the text after the last newline is also visited; empty pieces, including a trailing
    // one, are skipped below.
    u32 start = 0;
    while (start <= text.size()) {
        u32 end = text.indexOf('\n', start);
        if (end == StringView::npos) {
            end = text.size();
        }
        StringView line = text.substr(start, end - start);
        // One trailing "\r" is stripped, so files with CRLF line ends give the same lines.
        if (!line.empty() && line.back() == '\r') {
            line = line.substr(0, line.size() - 1);
        }
        if (!line.empty()) {
            visit(line);
        }
        start = end + 1;
    }
}

// Ids may leave gaps, but not this far beyond the number of lines: the table has a slot for
// every id up to the largest.
constexpr u64 kIdSlack = 4096;

// The library part of the index. Returns the number of lines refused.
u32 ParseIndex(StringView text, Buffer<PrinterIndexEntry>& table, const File& file) {
    bool any_line = false;
    u32 refused = 0;
    u64 line_count = 0;
    // A first pass counts every non-empty line, comments included, to bound the ids: 10 lines
    // accept ids up to 4106.
    ForEachLine(text, [&](StringView) { ++line_count; });
    const u64 largest_id = line_count + kIdSlack;
    ForEachLine(text, [&](StringView line) {
        any_line = true;
        // Comment lines count as lines for the single empty slot below, but they are neither
        // refused nor entered.
        if (line[0] == '#') {
            return;
        }
        const Buffer<String> pieces = String(line).split('\t');
        u32 id = PrinterIndexEntry::kNoID;
        // At least four tab-separated fields, id, title, vendor and detail, are needed; fields
        // after the fourth are ignored.
        if (pieces.size() < 4 || !StringStream<u32>::fromString(pieces[0], id) ||
            id > PrintProfileCatalog::kMaxLibraryId || pieces[1].empty() ||
            !IsValidUTF8(pieces[1]) || !IsSinglePathComponent(pieces[2])) {
            ++refused;
            return;
        }
        // An id this far out is logged and skipped, but not counted among the refused lines.
        if (id > largest_id) {
            String text("Printer index \"");
            text += file.path();
            text += "\": id ";
            text += String::Number(id);
            text += " is far above the number of lines; its line is ignored";
            PrintProfileCatalog::Log().addMessage(text, LogLevel::Warning);
            return;
        }
        // The table grows to id + 1, so id 5 in an empty table gives six slots, of which 0 to 4
        // stay empty.
        if (id >= table.size()) {
            table.resize(id + 1);  // new slots are empty
        }
        PrinterIndexEntry& entry = table[id];
        // The slot is reset first, so a repeated id keeps only the later line.
        entry = PrinterIndexEntry();
        entry.id = id;
        entry.title = pieces[1];
        entry.vendor = pieces[2];
        entry.detail = pieces[3];
    });
    // A file whose lines are all comments or refused still gives one empty slot.
    if (any_line && table.empty()) {
        table.resize(1);  // lines but no printer: one empty slot
    }
    return refused;
}

// Reads at most `limit` bytes of a library file as text; false (with a warning) when it is
// larger or cannot be read.
bool ReadLibraryText(const File& file, u64 limit, String& text) {
    try {
        // The size is checked first, and getData is also capped at the limit.
        if (file.fileSize() > limit) {
            WarnAboutFile(file,
                          limit >= (u64(16) << 20) ? "larger than 16 MiB" : "larger than 1 MiB");
            return false;
        }
        const Buffer<u8> data = file.getData(limit);
        text = String(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
    } catch (...) {
        WarnAboutFile(file, "cannot be read");
        return false;
    }
}

void BuildIndex(const File& index_file) {
    CatalogState& state = State();
    state.index.clear();
    state.library_count = 0;
    state.printer_profiles.clear();
    state.user_prints_valid = false;

    File file = index_file;
    if (file.empty()) {
        file = PrintProfileCatalog::OrcaProfilesFolder();
        file.appendPath("printers.idx");
    }
    String text;
    if (file.isFile() && ReadLibraryText(file, PrintProfileCatalog::kMaxIndexBytes, text)) {
        const u32 refused = ParseIndex(text, state.index, file);
        if (refused > 0) {
            WarnAboutFile(file, String::Number(refused) +
                                    " lines are not \"id, title, vendor, detail\" with a number "
                                    "up to 1000000, a UTF-8 title and a plain vendor folder");
        }
        // library_count counts every slot, gaps included, so user printers take ids after the last
        // library slot.
        state.library_count = state.index.size();
    }

    for (auto& scanned : ScanProfileFolder<PrinterProfile>(PrinterProfile::UserSettingsFolder())) {
        PrinterIndexEntry entry;
        // A user printer's id is its position in the index, so FindPrinter can look it up by
        // position.
        entry.id = state.index.size();
        entry.title = scanned.profile.title;
        entry.vendor = scanned.profile.vendor;
        entry.userProfile = true;
        entry.profileFile = scanned.file;  // the file read, whatever its name
        // A library printer with the same non-empty title loses its title, so lookups by id or
        // title skip it; if several match, libraryId keeps the last one.
        for (u32 i = 0; i < state.library_count; ++i) {
            if (state.index[i].title == entry.title && !entry.title.empty()) {
                entry.libraryId = i;
                state.index[i].title.clear();  // hidden behind the user's printer
            }
        }
        state.index.push_back(std::move(entry));
    }
    // The flag is set only here, so EnsureIndex builds on first use and Rebuild builds again.
    state.index_loaded = true;
}

void EnsureIndex() {
    if (!State().index_loaded) {
        BuildIndex(File());
    }
}

}  // namespace

const Buffer<PrinterIndexEntry>& PrintProfileCatalog::Printers() {
    CatalogLock lock(CatalogMutex());
    EnsureIndex();
    return State().index;
}

const PrinterIndexEntry* PrintProfileCatalog::FindPrinter(u32 id) {
    CatalogLock lock(CatalogMutex());
    EnsureIndex();
    const Buffer<PrinterIndexEntry>& index = State().index;
    // Slots with empty titles, that is gaps and hidden library printers, count as absent.
    if (id >= index.size() || index[id].title.empty()) {
        return nullptr;
    }
    return &index[id];
}

u32 PrintProfileCatalog::FindPrinterIdByTitle(StringView title) {
    // An empty title would match gaps and hidden printers, so it never matches.
    if (title.empty()) {
        return PrinterIndexEntry::kNoID;
    }
    CatalogLock lock(CatalogMutex());
    EnsureIndex();
    // The first match in index order wins, so library printers come before user printers.
    for (const PrinterIndexEntry& entry : State().index) {
        if (entry.title == title) {
            return entry.id;
        }
    }
    return PrinterIndexEntry::kNoID;
}

// A vendor "VendorA" and a title "X1" give "orca_profiles/VendorA/X1_cover.png"; a vendor or a
// name that is not one plain path component gives an empty path.
String PrintProfileCatalog::IconResourcePath(const PrinterIndexEntry& entry) {
    if (entry.vendor.empty() || !IsSinglePathComponent(entry.vendor)) {
        return {};
    }
    String name = entry.title;
    name += "_cover.png";
    if (!IsSinglePathComponent(name)) {
        return {};
    }
    String path("orca_profiles/");
    path += entry.vendor;
    path += '/';
    path += name;
    return path;
}

void PrintProfileCatalog::Rebuild(const File& index_file) {
    {
        CatalogLock lock(CatalogMutex());
        // An empty path selects the library's default "printers.idx".
        BuildIndex(index_file.path().empty() ? File() : index_file);
    }
    // Listeners are told only after the lock is released.
    PrintersChanged().refreshListeners();
}

ResourceBase& PrintProfileCatalog::PrintersChanged() {
    // A function-local static, created on first use and shared by every caller.
    static ResourceBase listeners;
    return listeners;
}

PrinterDefBundle PrintProfileCatalog::ParsePrinterDef(StringView text) {
    PrinterDefBundle bundle;
    Buffer<String>* section = nullptr;
    ForEachLine(text, [&](StringView line) {
        // A header sets the section; an unknown header sets none, so its lines are dropped up to
        // the next known header, as are lines before any header.
        if (line.front() == '[' && line.back() == ']') {
            section = line == StringView("[machine]")     ? &bundle.machineFiles
                      : line == StringView("[bed]")       ? &bundle.bedFiles
                      : line == StringView("[filaments]") ? &bundle.filamentFiles
                      : line == StringView("[processes]") ? &bundle.processFiles
                                                          : nullptr;
            return;
        }
        // Names become paths inside the vendor folder: one plain name each.
        if (section && IsSinglePathComponent(line)) {
            section->emplace_back(line);
        }
    });
    return bundle;
}

}  // namespace Kavro
