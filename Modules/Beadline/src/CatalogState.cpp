/*
 * Keeps the catalog's process-wide state together with the pieces it is built from: a stamp of a
 * file's size and modification time, a cache of parsed library profiles keyed by path, and a
 * digest of paths with their stamps. ProfileFileCache::get compares a file's current stamp with
 * the cached one. It reads, parses and checks the file again only when the stamps differ or the
 * path was marked stale. knownStamp exposes the recorded stamps in the form SourceDigest::add
 * takes, and the digest text changes when any of them does. State() creates the state on first use
 * for callers holding CatalogMutex, ResetState swaps in a fresh one, and Log picks the log that
 * warnings go to.
 */
#include "CatalogState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <mutex>

#include "Beadline/PrintProfileCatalog.h"
#include "Plintor/LogManager.h"

namespace Kavro {

namespace {

// Owns the state apart from State(), so ResetState can replace the whole object rather than clear
// its fields.
std::unique_ptr<CatalogState>& StatePointer() {
    static std::unique_ptr<CatalogState> state;
    return state;
}

// The log choice has its own mutex, separate from CatalogMutex, so Log and SetLog never take the
// catalog lock.
struct CatalogLog {
    std::mutex mutex;
    LogManager logs;
    // Set through SetLog; while null, Log falls back to the "Printer" log from logs.
    LogPtr chosen;
};

CatalogLog& Logs() {
    static CatalogLog log;
    return log;
}

}  // namespace

FileStamp FileStamp::Of(const File& file) {
    FileStamp stamp;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file gets its target's stamp. A failed
    // stat, an empty File or a directory gives the default stamp with exists false.
    if (file.empty() || ::stat(file.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = static_cast<u64>(info.st_size);
    // Seconds and nanoseconds combine as sec × 1000000000 + nsec; for example, 2 s and 5 ns give
    // 2000000005.
    stamp.mtime_ns = static_cast<i64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

namespace {

// Reads a whole regular file through one descriptor, so its stamp and content belong together.
// False when it cannot be opened (missing) or read; `too_large` when it exceeds `limit`.
bool ReadWholeFile(const File& file, u64 limit, FileStamp& stamp, String& text, bool& too_large) {
    too_large = false;
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO, which the fstat check
    // then rejects. O_CLOEXEC keeps the descriptor out of any program started by exec.
    const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        stamp.exists = true;
        stamp.size = static_cast<u64>(info.st_size);
        stamp.mtime_ns = static_cast<i64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        // The stamp is filled even for a file that is too large, so the caller can store that
        // version and warn only once.
        too_large = stamp.size > limit;
        ok = !too_large;
    }
    if (ok) {
        text.resize(static_cast<u32>(stamp.size));
        u64 done = 0;
        while (ok && done < stamp.size) {
            const ssize_t n = ::read(fd, text.data() + done, stamp.size - done);
            // A read interrupted by a signal is retried. A read of zero bytes means the file ended
            // before its stamped size, and that counts as a failure.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += ok ? u64(n) : 0;
        }
    }
    ::close(fd);
    return ok;
}

JSONLimits ProfileLimits() {
    JSONLimits limits;
    // The parser refuses texts over the same size limit that the reader enforces.
    limits.max_size = PrintProfileCatalog::kMaxProfileFileBytes;
    limits.max_depth = 64;
    return limits;
}

// A parsed library file must be an object with a non-empty text "name".
bool CheckProfile(const JSONNode& node, String& reason) {
    if (!node.isObject()) {
        reason = "not a JSON object";
        return false;
    }
    const JSONNode* name = node.get("name");
    if (!name) {
        reason = "no \"name\"";
        return false;
    }
    if (!name->isString() || name->valueText().empty()) {
        reason = "\"name\" is not a non-empty text";
        return false;
    }
    return true;
}

}  // namespace

// Every skipped-file warning goes to PrintProfileCatalog::Log at Warning level, with the path in
// quotes and the reason after a colon.
void WarnAboutFile(StringView path, StringView reason) {
    String text("Skipped Orca profile file \"");
    text += path;
    text += "\": ";
    text += reason;
    PrintProfileCatalog::Log().addMessage(text, LogLevel::Warning);
}

void WarnAboutFile(const File& file, StringView reason) {
    WarnAboutFile(file.path(), reason);
}

std::shared_ptr<const JSONNode> ProfileFileCache::get(const File& file) {
    const String& path = file.path();
    // Erasing the mark here means a stale path forces one fresh read, after which the ordinary
    // stamp checks resume.
    const bool stale = m_stale.erase(path) > 0;
    if (Entry* cached = m_files.get(path); cached && !stale) {
        // A matching stamp returns the cached node even when it is null, so a damaged file is
        // neither read nor warned about again until it changes.
        if (FileStamp::Of(file) == cached->stamp) {
            return cached->node;
        }
    }
    Entry entry;
    String text;
    bool too_large = false;
    if (!ReadWholeFile(file, PrintProfileCatalog::kMaxProfileFileBytes, entry.stamp, text,
                       too_large)) {
        // The too-large entry keeps the fstat stamp and a null node, so this warning is logged
        // once per version of the file.
        if (too_large) {
            WarnAboutFile(file, "larger than 16 MiB");
            m_files.set(path, std::move(entry));
        } else if (const FileStamp stamp = FileStamp::Of(file); stamp.exists) {
            // There but unreadable: kept with its stamp, so the digest of what was read matches
            // the folder's.
            entry.stamp = stamp;
            m_files.set(path, std::move(entry));
        } else {
            m_files.erase(path);  // gone, or not a file
        }
        return nullptr;
    }
    JSONNode node;
    String reason;
    // A failed parse or check still stores the entry with its stamp and a null node. reason then
    // holds the parser's or CheckProfile's text.
    if (node.parse(text, &reason, ProfileLimits()) && CheckProfile(node, reason)) {
        entry.node = std::make_shared<const JSONNode>(std::move(node));
    } else {
        WarnAboutFile(file, reason);
    }
    auto result = entry.node;
    m_files.set(path, std::move(entry));
    return result;
}

const FileStamp* ProfileFileCache::knownStamp(StringView full_path) const {
    const Entry* entry = m_files.get(full_path);
    // A path marked stale reports no stamp, as if it had never been read.
    return entry && !m_stale.contains(full_path) ? &entry->stamp : nullptr;
}

// Each lane uses its own multiplier and shift, so a change goes unseen only if it collides in both
// lanes.
void SourceDigest::mixWord(u64 word) {
    m_fnv = (m_fnv ^ word) * 0x100000001b3ull;
    m_fnv ^= m_fnv >> 31;
    m_mix = (m_mix + word + 1) * 0x9E3779B97F4A7C15ull;
    m_mix ^= m_mix >> 29;
}

// For example, adding "abc" and then "defghij" mixes the word "abcdefgh" and leaves "ij" in
// m_tail, exactly as adding "abcdefghij" once would.
void SourceDigest::addBytes(const char* data, std::size_t size) {
    // One stream of bytes: how the texts are split between calls does not change the digest.
    while (size > 0 && m_tail_bytes != 0) {
        m_tail |= u64(static_cast<unsigned char>(*data++)) << (8 * m_tail_bytes);
        --size;
        if (++m_tail_bytes == 8) {
            mixWord(m_tail);
            m_tail = 0;
            m_tail_bytes = 0;
        }
    }
    for (; size >= 8; data += 8, size -= 8) {
        u64 word;
        std::memcpy(&word, data, 8);  // the machine's byte order: the digest stays on it
        mixWord(word);
    }
    for (; size > 0; --size) {
        m_tail |= u64(static_cast<unsigned char>(*data++)) << (8 * m_tail_bytes++);
    }
}

void SourceDigest::add(StringView text) {
    addBytes(text.data(), text.size());
    // Each text adds one to the count and each path with its stamp adds two; text() prints the
    // total.
    ++m_count;
}

void SourceDigest::add(StringView path, const FileStamp* stamp) {
    addBytes(path.data(), path.size());
    // A tab, then the size and time as 16 bytes, or "missing" (no valid stamp starts so).
    char line[17] = {'\t'};
    std::size_t size = 1;
    if (stamp && stamp->exists) {
        for (u32 i = 0; i < 8; ++i) {
            // The size and time are written low byte first by shifting, independent of how the
            // machine stores a u64.
            line[1 + i] = static_cast<char>(stamp->size >> (8 * i));
            line[9 + i] = static_cast<char>(static_cast<u64>(stamp->mtime_ns) >> (8 * i));
        }
        size = 17;
    } else {
        std::memcpy(line + 1, "missing\n", 8);
        size = 9;
    }
    addBytes(line, size);
    m_count += 2;
}

String SourceDigest::text() const {
    SourceDigest last = *this;
    // Works on a copy, so text() can be read more than once and more data can still be added. The
    // tail's byte count goes into the top byte of the last word. So "ab" and "ab" followed by a
    // zero byte, which leave the same tail bits, still give different digests.
    last.mixWord(m_tail ^ (u64(m_tail_bytes) << 56));
    char out[64];
    // The result is 32 hex digits of the two hashes, a dash, then the count in decimal; the
    // longest possible result fits the 64-byte buffer.
    std::snprintf(out, sizeof(out), "%016" PRIx64 "%016" PRIx64 "-%" PRIu64, last.m_fnv, last.m_mix,
                  m_count);
    return String(StringView(out));
}

// Creates the state on first use. The returned reference stays valid only until ResetState
// replaces the object.
CatalogState& State() {
    auto& state = StatePointer();
    if (!state) {
        state = std::make_unique<CatalogState>();
    }
    return *state;
}

std::recursive_mutex& CatalogMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Replaces caches, presets and flags together under CatalogMutex. References from earlier State()
// calls then refer to the destroyed object.
void PrintProfileCatalog::ResetState() {
    CatalogLock lock(CatalogMutex());
    StatePointer() = std::make_unique<CatalogState>();
}

LogPtr PrintProfileCatalog::Log() {
    auto& log = Logs();
    std::lock_guard lock(log.mutex);
    if (log.chosen) {
        return log.chosen;
    }
    // With no log chosen, the log named "Printer" from this module's LogManager is used.
    return log.logs.getLog("Printer");
}

// Passing null makes Log return the "Printer" log again.
void PrintProfileCatalog::SetLog(LogPtr chosen) {
    auto& log = Logs();
    std::lock_guard lock(log.mutex);
    log.chosen = std::move(chosen);
}

}  // namespace Kavro
