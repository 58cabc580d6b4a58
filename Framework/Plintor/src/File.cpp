/*
 * Implements File, a path string with operations on what it names. Queries use stat, reads load a
 * whole regular file into memory up to a size limit, and listings are sorted by name. Every write
 * that replaces a file makes a temporary file beside the target (after following symbolic links),
 * writes and fsyncs it, then renames it over the target, so readers see the old or the new content
 * and never a mix. WriteAtomically does this in one call. The streaming path takes the same steps
 * across open, write and close, with the Stream holding the temporary and target paths until close
 * commits or discard drops them.
 */
#include "Plintor/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FileTarget.h"
#include "Plintor/Exception.h"
#include "Plintor/UTF8.h"
#include "WriteAll.h"

namespace Kavro {

// ok turns false after the first short fwrite and stays false, so close will not commit. For read
// and append streams temp_path is empty, and close only closes the file.
struct File::Stream {
    FILE* file = nullptr;
    String temp_path;  // e_write: the temporary file renamed over the target on close
    String target;     // e_write: the file renamed over (symbolic links followed)
    bool ok = true;
};

namespace {

struct PathPieces {
    StringView root;
    StringView directory;
    StringView name;
    StringView extension;
};

// For "/usr/lib/libx.so.1" this gives root "/", directory "usr/lib/", name "libx.so" and extension
// ".1". For "a/b.d/" it gives name "b.d" and no extension, and for ".bashrc" it gives name
// ".bashrc", since a dot at position 0 starts no extension. Trailing slashes land in no piece.
PathPieces SplitPath(StringView path) {
    PathPieces pieces;
    u32 start = 0;
    while (start < path.size() && path[start] == '/') {
        ++start;
    }
    pieces.root = path.substr(0, start);
    // A trailing '/' marks a folder: its last component is its name.
    u32 end = path.size();
    while (end > start && path[end - 1] == '/') {
        --end;
    }
    const bool folder = end < path.size();
    StringView body = path.substr(start, end - start);
    const u32 slash = body.lastIndexOf('/');
    StringView last = body;
    if (slash != StringView::npos) {
        pieces.directory = body.substr(0, slash + 1);
        last = body.substr(slash + 1);
    }
    const u32 dot = folder ? StringView::npos : last.lastIndexOf('.');
    if (dot != StringView::npos && dot > 0) {
        pieces.name = last.substr(0, dot);
        pieces.extension = last.substr(dot);
    } else {
        pieces.name = last;
    }
    return pieces;
}

String ErrnoText() {
    return String(std::strerror(errno));
}

// Success means the folder exists afterwards, whether or not it had to be made. Errors come back
// through the error_code, not as exceptions, and an empty path stands for the current folder.
bool MakeDirectories(StringView folder) {
    if (folder.empty()) {
        return true;
    }
    std::error_code ec;
    const std::filesystem::path p(folder.toStdString());
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

// Keeps the trailing slash: "a/b/c" gives "a/b/", and "c" gives an empty folder.
String FolderOf(const String& path) {
    const u32 slash = StringView(path).lastIndexOf('/');
    if (slash == StringView::npos) {
        return String();
    }
    return String(StringView(path).substr(0, slash + 1));
}

// The process's file creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // For "Umask:\t0022", strtoul skips the tab and reads octal 022. Without /proc the
            // common default 022 is assumed.
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return 022;
}

// The file a write to `path` must change: symbolic links are followed (also to a target that
// does not exist yet), so the link stays and its target gets the new content.
String ResolveLinks(const String& path) {
    // Stops after 40 hops, which ends a link cycle. A relative link is read against the folder of
    // the link itself. A link of reported size 0 gets a 255-byte buffer, and a reply that fills
    // the buffer, and so may be cut short, is not followed.
    String current(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size()) {
            return current;
        }
        link.resize(std::size_t(n));
        if (link[0] == '/') {
            current = String(StringView(link.data(), u32(link.size())));
        } else {
            String next = FolderOf(current);
            next.append(StringView(link.data(), u32(link.size())));
            current = next;
        }
    }
    return current;
}

// A path the system can be given: not empty and without a NUL byte (the system would read
// only the text before it, naming another file).
bool Usable(const String& path) {
    return !path.empty() && path.indexOf('\0') == String::npos;
}

void SetReason(String* reason) {
    if (reason) {
        *reason = ErrnoText();
    }
}

// With no flags, wildcards also match a leading dot, so "*" lists hidden files too.
bool Matches(const Buffer<String>& patterns, const char* name) {
    for (const String& pattern : patterns) {
        if (::fnmatch(pattern.c_str(), name, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Collects all names and closes the folder before recursing, so open folder handles do not pile up
// with depth. Folders get a trailing '/'. max_count counts everything in out, across all levels.
// When recursive, folders that do not match are still entered.
void ListFolder(const String& folder, const Buffer<String>* patterns, bool recursive, u32 max_count,
                Buffer<File>& out) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        return;
    }
    // The entry type when the file system gives it (links and unknown types are looked up).
    Buffer<std::pair<String, unsigned char>> names;
    while (dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) {
            continue;
        }
        names.emplace_back(String(n), entry->d_type);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    String prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') {
        prefix.append('/');
    }
    for (const auto& [n, type] : names) {
        if (out.size() >= max_count) {
            return;
        }
        const bool matches = !patterns || Matches(*patterns, n.c_str());
        if (!matches && !recursive) {
            continue;
        }
        String full(prefix);
        full.append(n);
        bool is_dir = type == DT_DIR;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st {};
            is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (matches) {
            File child(is_dir ? full + "/" : full);
            out.push_back(std::move(child));
        }
        // Links to folders are listed but not entered, so a link cycle cannot recurse.
        struct stat own {};
        if (recursive && is_dir && ::lstat(full.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) {
            ListFolder(full, patterns, true, max_count, out);
        }
    }
}

// Why no file can be made in `folder` (as FolderOf gives it), in words for the user; empty
// when one can. A missing folder is named, unless the writer makes it (`folder_made`).
String FolderProblem(const String& folder, bool folder_made) {
    const char* at = folder.empty() ? "." : folder.c_str();
    struct stat st {};
    const bool found = ::stat(at, &st) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR) {
        return ErrnoText();
    }
    if (found && S_ISDIR(st.st_mode)) {
        return ::access(at, W_OK | X_OK) == 0 ? String() : ErrnoText();
    }
    if (folder_made && !found) {
        return {};
    }
    String shown(folder);
    if (shown.size() > 1 && shown.back() == '/') {
        shown = String(StringView(shown).substr(0, shown.size() - 1));
    }
    struct stat plain {};
    if (::stat(shown.c_str(), &plain) == 0 && !S_ISDIR(plain.st_mode)) {
        shown.append(" is not a folder");
        return shown;
    }
    String text("the folder ");
    text.append(shown);
    text.append(" does not exist");
    return text;
}

}  // namespace

// An existing target keeps its permission bits, special bits included; a new file gets 0666 less
// the umask, as open would give it.
mode_t ModeFor(const String& target) {
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
}

int CreateTempBeside(const String& target, String& temp_path) {
    // Named after the target, cut short (at a whole UTF-8 character) so that the temporary
    // name fits the file system beside a target of the longest name it allows, with room for a
    // suffix that another writer adds.
    constexpr u32 kKeptNameBytes = 64;
    String pattern = FolderOf(target);
    pattern.append(UTF8Prefix(StringView(target).substr(pattern.size()), kKeptNameBytes));
    pattern.append(".tmp-XXXXXX");
    // mkstemp creates the file with mode 0600, so fchmod sets the mode the target has or would
    // get.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return -1;
    }
    ::fchmod(fd, ModeFor(target));
    temp_path = pattern;
    return fd;
}

// Empty means the write may go ahead. resolved is set only once the path has a file name, and a
// missing target is acceptable when its folder allows creating files.
String ReplaceProblem(const String& path, String& resolved, bool folder_made) {
    if (!Usable(path) || path.back() == '/') {
        return String("no file name");
    }
    resolved = ResolveLinks(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return String("it is a folder");
        }
        // A pipe or a device would be replaced by a plain file, not written.
        if (!S_ISREG(st.st_mode)) {
            return String("it is not a plain file");
        }
        if (::access(resolved.c_str(), W_OK) != 0) {
            return ErrnoText();
        }
    }
    return FolderProblem(FolderOf(resolved), folder_made);
}

bool WriteAll(int fd, const char* data, u64 size) {
    while (size > 0) {
        // Each call is capped at 1 GiB, and partial writes are continued from where they stopped.
        const ssize_t n = ::write(fd, data, size > (u64(1) << 30) ? (u64(1) << 30) : size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<u64>(n);
    }
    return true;
}

File::File() noexcept = default;
File::File(StringView path) : m_path(path) {}
// A copy takes only the path; an open stream stays with the original.
File::File(const File& other) : m_path(other.m_path) {}
File::File(File&& other) noexcept
    : m_path(std::move(other.m_path)), m_stream(std::move(other.m_stream)) {}

// Assigning over an open write stream drops it uncommitted, and the old target is left unchanged.
File& File::operator=(const File& other) {
    if (this != &other) {
        if (m_stream) {
            discard();
        }
        m_path = other.m_path;
    }
    return *this;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (m_stream) {
            discard();
        }
        m_path = std::move(other.m_path);
        m_stream = std::move(other.m_stream);
    }
    return *this;
}

// Only close() commits: a stream left open (an exception, an early return) is dropped, so a
// half-written file never replaces the old one.
File::~File() {
    if (m_stream) {
        discard();
    }
}

String File::getPath(u8 parts) const {
    // Only when every e_full bit is requested is the path returned verbatim, trailing slashes
    // included; any other mask rebuilds it from SplitPath's pieces.
    if ((parts & PathPart::e_full) == PathPart::e_full) {
        return m_path;
    }
    const PathPieces pieces = SplitPath(m_path);
    String out;
    if (parts & PathPart::e_root) {
        out.append(pieces.root);
    }
    if (parts & PathPart::e_directory) {
        out.append(pieces.directory);
    }
    if (parts & PathPart::e_name) {
        out.append(pieces.name);
    }
    if (parts & PathPart::e_extension) {
        out.append(pieces.extension);
    }
    return out;
}

bool File::exists() const {
    struct stat st {};
    return Usable(m_path) && ::stat(m_path.c_str(), &st) == 0;
}

bool File::isDirectory() const {
    struct stat st {};
    return Usable(m_path) && ::stat(m_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::isFile() const {
    struct stat st {};
    return Usable(m_path) && ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

u64 File::fileSize() const {
    struct stat st {};
    if (!Usable(m_path) || ::stat(m_path.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<u64>(st.st_size);
}

// Only a leading '/' counts.
bool File::hasDriveOrRoot() const {
    return !m_path.empty() && m_path[0] == '/';
}

Buffer<File> File::getChildren() const {
    Buffer<File> out;
    if (isDirectory()) {
        ListFolder(m_path, nullptr, false, kFileListAll, out);
    }
    return out;
}

// max_count is applied during the depth-first walk in name order, before the recursive result is
// sorted again as a whole.
Buffer<File> File::getChildrenMatching(const Buffer<String>& patterns, bool recursive,
                                       u32 max_count) const {
    Buffer<File> out;
    if (isDirectory()) {
        ListFolder(m_path, &patterns, recursive, max_count, out);
        if (recursive) {
            std::sort(out.begin(), out.end());
        }
    }
    return out;
}

// "a/b/c/" gives "a/b/" and "/a" gives "/", while "a" and "/" have no parent and give an empty
// File.
File File::getParentDirectory() const {
    StringView path(m_path);
    u32 end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    if (end == 0) {
        return File();
    }
    const u32 slash = path.substr(0, end).lastIndexOf('/');
    if (slash == StringView::npos) {
        return File();
    }
    return File(path.substr(0, slash + 1));
}

// Leaves exactly one slash at the join when one side has it, dropping one when both do: "a/" +
// "/b" gives "a/b". An empty component leaves the path unchanged.
File& File::appendPath(StringView component) {
    if (m_path.empty()) {
        m_path = component;
        return *this;
    }
    const bool ends = m_path.back() == '/';
    const bool starts = !component.empty() && component[0] == '/';
    if (ends && starts) {
        m_path.append(component.substr(1));
    } else if (!ends && !starts && !component.empty()) {
        m_path.append('/');
        m_path.append(component);
    } else {
        m_path.append(component);
    }
    return *this;
}

// Adds raw text with no separator, for example an extension.
File& File::append(StringView text) {
    m_path.append(text);
    return *this;
}

// Goes through getText, so it has the same size limit and exceptions.
Buffer<u8> File::getData(u64 max_size) const {
    String text = getText(max_size);
    Buffer<u8> out(text.size());
    if (text.size() > 0) {
        std::memcpy(out.data(), text.data(), text.size());
    }
    return out;
}

String File::getText(u64 max_size) const {
    if (m_path.empty()) {
        throw FileException(*this, ExceptionType::e_file_error,
                            TR("Could not read a file without a path"));
    }
    if (!Usable(m_path)) {
        throw FileException(
            *this, ExceptionType::e_file_error,
            TR("Could not open [file]: the path holds a NUL byte").replace("[file]", m_path));
    }
    // Non-blocking, so that opening a FIFO does not hang; only regular files are read.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw FileException(*this, ExceptionType::e_file_error,
                            TR("Could not open [file]: [error]")
                                .replace("[file]", m_path)
                                .replace("[error]", ErrnoText()));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileException(*this, ExceptionType::e_file_error,
                            TR("Could not read [file]: not a file").replace("[file]", m_path));
    }
    // The cap keeps the size within the u32 that the String reserve and lengths use.
    const u64 limit = std::min<u64>(max_size, 0xFFFFFFF0u);
    String out;
    if (st.st_size > 0) {
        if (static_cast<u64>(st.st_size) > limit) {
            ::close(fd);
            throw FileException(*this, ExceptionType::e_file_error,
                                TR("File is too large: [file]").replace("[file]", m_path));
        }
        out.reserve(static_cast<u32>(st.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const String error = ErrnoText();
            ::close(fd);
            throw FileException(*this, ExceptionType::e_file_error,
                                TR("Could not read [file]: [error]")
                                    .replace("[file]", m_path)
                                    .replace("[error]", error));
        }
        if (n == 0) {
            break;
        }
        // Checked again while reading, since the file can grow after fstat.
        if (u64(out.size()) + u64(n) > limit) {
            ::close(fd);
            throw FileException(*this, ExceptionType::e_file_error,
                                TR("File is too large: [file]").replace("[file]", m_path));
        }
        out.append(StringView(chunk, static_cast<u32>(n)));
    }
    ::close(fd);
    return out;
}

// Splits on '\n' and strips one trailing '\r' per line. "a\n\nb\n" gives "a", "", "b": a final
// newline adds no empty line, and an empty file gives none.
Buffer<String> File::getLines(u64 max_size) const {
    const String text = getText(max_size);
    Buffer<String> lines;
    StringView rest(text);
    while (!rest.empty()) {
        u32 nl = rest.indexOf('\n');
        StringView line = nl == StringView::npos ? rest : rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') {
            line = line.substr(0, line.size() - 1);
        }
        lines.push_back(String(line));
        if (nl == StringView::npos) {
            break;
        }
        rest = rest.substr(nl + 1);
    }
    return lines;
}

// The temporary file lives in the resolved target's folder, so the rename stays within one file
// system. On any failure the temporary file is removed and the target is left as it was; reason
// gets the problem text or the error text.
bool File::WriteAtomically(const File& target, StringView data, bool create_folders,
                           String* reason) {
    String resolved;
    if (String problem = ReplaceProblem(target.m_path, resolved, create_folders);
        !problem.empty()) {
        if (reason) {
            *reason = std::move(problem);
        }
        return false;
    }
    if (create_folders && !MakeDirectories(FolderOf(resolved))) {
        SetReason(reason);
        return false;
    }
    String temp;
    const int fd = CreateTempBeside(resolved, temp);
    if (fd < 0) {
        SetReason(reason);
        return false;
    }
    bool ok = WriteAll(fd, data.data(), data.size());
    // fsync and close run even after a failed write, so the descriptor is always closed, and the
    // data reaches disk before the new name points to it.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), resolved.c_str()) == 0;
    if (!ok) {
        SetReason(reason);
        ::unlink(temp.c_str());
    }
    return ok;
}

// The same checks a write would make, without creating folders or writing anything.
String File::writeProblem() const {
    String resolved;
    return ReplaceProblem(m_path, resolved, false);
}

bool File::writeData(StringView data, bool create_folders, String* reason) const {
    return WriteAtomically(*this, data, create_folders, reason);
}

// Opening again first closes, and so commits, any open stream. e_write writes to a temporary file
// committed by close; e_append writes in place, not atomically; any other mode reads. Folders are
// created only for write and append.
bool File::open(u8 mode, bool create_folders, String* reason) {
    if (m_stream) {
        close();
    }
    if (!Usable(m_path) || m_path.back() == '/') {
        if (reason) {
            *reason = "no file name";
        }
        return false;
    }
    auto stream = std::make_unique<Stream>();
    if (mode == FileMode::e_write) {
        if (String problem = ReplaceProblem(m_path, stream->target, create_folders);
            !problem.empty()) {
            if (reason) {
                *reason = std::move(problem);
            }
            return false;
        }
        if (create_folders && !MakeDirectories(FolderOf(stream->target))) {
            SetReason(reason);
            return false;
        }
        const int fd = CreateTempBeside(stream->target, stream->temp_path);
        if (fd < 0) {
            SetReason(reason);
            return false;
        }
        stream->file = ::fdopen(fd, "wb");
        if (!stream->file) {
            SetReason(reason);
            ::close(fd);
            ::unlink(stream->temp_path.c_str());
            return false;
        }
    } else {
        // Append and read open m_path itself, so a symbolic link is opened through and stays a
        // link.
        if (create_folders && mode == FileMode::e_append && !MakeDirectories(FolderOf(m_path))) {
            SetReason(reason);
            return false;
        }
        stream->file = ::fopen(m_path.c_str(), mode == FileMode::e_append ? "ab" : "rb");
        if (!stream->file) {
            SetReason(reason);
            return false;
        }
    }
    m_stream = std::move(stream);
    return true;
}

bool File::write(const void* data, u64 size) {
    if (!m_stream) {
        return false;
    }
    if (size > 0 && std::fwrite(data, 1, size, m_stream->file) != size) {
        m_stream->ok = false;
    }
    return m_stream->ok;
}

// The result of write is dropped here; a failure shows as false from close.
File& File::operator<<(StringView text) {
    write(text.data(), text.size());
    return *this;
}

// Returns false when nothing is open. The stream is taken out first, so the File is closed even
// when committing fails. The rename happens only if every write, the flush, the fsync and fclose
// succeeded; otherwise the temporary file is removed.
bool File::close() {
    if (!m_stream) {
        return false;
    }
    std::unique_ptr<Stream> stream = std::move(m_stream);
    bool ok = stream->ok && std::fflush(stream->file) == 0;
    if (!stream->temp_path.empty()) {
        ok = ::fsync(::fileno(stream->file)) == 0 && ok;
    }
    ok = std::fclose(stream->file) == 0 && ok;
    if (!stream->temp_path.empty()) {
        ok = ok && ::rename(stream->temp_path.c_str(), stream->target.c_str()) == 0;
        if (!ok) {
            ::unlink(stream->temp_path.c_str());
        }
    }
    return ok;
}

// Closes without committing: a write stream's temporary file is deleted, and the target is left as
// it was.
void File::discard() {
    if (!m_stream) {
        return;
    }
    std::unique_ptr<Stream> stream = std::move(m_stream);
    std::fclose(stream->file);
    if (!stream->temp_path.empty()) {
        ::unlink(stream->temp_path.c_str());
    }
}

// Copies into a temporary file beside the resolved destination, then renames it, so a failed copy
// leaves the destination unchanged. Errors are logged, and false is returned.
bool File::copyTo(const File& destination, bool overwrite, LogPtr log) const {
    auto fail = [&](StringView reason) {
        log.addMessage(TR("Could not copy [from] to [to]: [error]")
                           .replace("[from]", m_path)
                           .replace("[to]", destination.m_path)
                           .replace("[error]", reason),
                       LogLevel::Error);
        return false;
    };
    // What went wrong with the destination names it alone: the source may be a file of the
    // program's own that the user never named.
    auto fail_to_write = [&](StringView reason) {
        log.addMessage(TR("Could not write [file]: [error]")
                           .replace("[file]", destination.m_path)
                           .replace("[error]", reason),
                       LogLevel::Error);
        return false;
    };
    if (!isFile()) {
        return fail("the source is not a file");
    }
    if (!overwrite && destination.exists()) {
        return fail("the destination exists");
    }
    String target;
    if (const String refusal = ReplaceProblem(destination.m_path, target, false);
        !refusal.empty()) {
        return fail_to_write(refusal);
    }
    const int in = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return fail(ErrnoText());
    }
    String temp;
    const int out = CreateTempBeside(target, temp);
    if (out < 0) {
        const String error = ErrnoText();
        ::close(in);
        return fail_to_write(error);
    }
    bool read_ok = true;
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A read error (n < 0) marks the source as the cause; end of file (n == 0) ends the
            // loop with success.
            read_ok = ok = n == 0;
            break;
        }
        if (!WriteAll(out, chunk, static_cast<u64>(n))) {
            ok = false;
            break;
        }
    }
    // The error text is taken before close and fsync can change errno.
    const String error = ok ? String() : ErrnoText();
    ::close(in);
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        const String reason = error.empty() ? ErrnoText() : error;
        ::unlink(temp.c_str());
        // The message names the source only when reading failed.
        return read_ok ? fail_to_write(reason) : fail(reason);
    }
    return true;
}

// A path that names nothing counts as deleted. lstat makes a symbolic link be removed, not its
// target, and a folder is removed only when empty, since rmdir refuses other folders.
bool File::deleteFile(LogPtr log) const {
    if (!Usable(m_path)) {
        return true;  // names no file
    }
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) != 0) {
        return true;
    }
    const int r = S_ISDIR(st.st_mode) ? ::rmdir(m_path.c_str()) : ::unlink(m_path.c_str());
    if (r != 0) {
        log.addMessage(TR("Could not delete [file]: [error]")
                           .replace("[file]", m_path)
                           .replace("[error]", ErrnoText()),
                       LogLevel::Error);
        return false;
    }
    return true;
}

bool File::createDirectory() const {
    // An empty path passes, and MakeDirectories treats it as the existing current folder.
    return m_path.indexOf('\0') == String::npos && MakeDirectories(m_path);
}

// A plain rename with no link resolution; an existing destination file is replaced.
bool File::renameTo(const File& destination) const {
    return Usable(m_path) && Usable(destination.m_path) &&
           ::rename(m_path.c_str(), destination.m_path.c_str()) == 0;
}

}  // namespace Kavro
