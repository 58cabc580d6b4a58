#pragma once

#include <cstdio>
#include <memory>

#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/Types.h"

namespace Kavro {

// Parts of a path for File::getPath, combined as bits. For "/a/b/name.ext":
// root "/", directory "a/b/", name "name", extension ".ext".
namespace PathPart {
constexpr u8 e_root = 1;
constexpr u8 e_directory = 2;
constexpr u8 e_name = 4;
constexpr u8 e_extension = 8;
constexpr u8 e_name_and_extension = e_name | e_extension;  // 12
constexpr u8 e_full = 15;
}  // namespace PathPart

// Modes of File::open.
namespace FileMode {
constexpr u8 e_read = 0;
// Writes a temporary file beside the target; close() renames it over the target, so a
// failed write never replaces a good file.
constexpr u8 e_write = 1;
constexpr u8 e_append = 2;
}  // namespace FileMode

// Unbounded count for listings.
constexpr u32 kFileListAll = 0xFFFFFFFEu;

// A path in the file system. An empty File names nothing and does not exist. A path that ends
// in '/' names a folder. Copies share no state: a copy never carries the open stream.
class PLINTOR_EXPORT File {
public:
    File() noexcept;
    explicit File(StringView path);
    explicit File(const char* path) : File(StringView(path)) {}
    explicit File(const String& path) : File(StringView(path)) {}
    File(const File& other);
    File(File&& other) noexcept;
    File& operator=(const File& other);
    File& operator=(File&& other) noexcept;
    ~File();

    bool empty() const noexcept { return m_path.empty(); }
    // The path as given (full path).
    const String& path() const noexcept { return m_path; }
    // Selected parts of the path (PathPart bits); 15 gives the full path, 4 the name without
    // extension (a folder's own name), 12 the name with extension.
    String getPath(u8 parts = PathPart::e_full) const;
    String name() const { return getPath(PathPart::e_name_and_extension); }
    String extension() const { return getPath(PathPart::e_extension); }

    bool exists() const;
    bool isDirectory() const;
    bool isFile() const;
    // Size in bytes; 0 when it does not exist.
    u64 fileSize() const;
    // True when the path names a root ("/...") and so does not depend on the working folder.
    bool hasDriveOrRoot() const;

    // Entries of the folder (not "." and ".."), sorted by name (byte order).
    Buffer<File> getChildren() const;
    // Entries whose name matches one of the glob patterns ("*.ini", "part?.json", "[ab]*"),
    // sorted by name. With `recursive`, sub-folders are searched too (results by full path).
    // At most `max_count` results.
    Buffer<File> getChildrenMatching(const Buffer<String>& patterns, bool recursive = false,
                                     u32 max_count = kFileListAll) const;
    // The containing folder, ending in '/'; empty for a root or an empty File.
    File getParentDirectory() const;
    File parent() const { return getParentDirectory(); }

    // Appends a path component, adding one '/' between when needed. A component that ends
    // in '/' keeps it.
    File& appendPath(StringView component);
    // Appends text as it stands (no separator).
    File& append(StringView text);
    File withPath(StringView component) const {
        File copy(*this);
        copy.appendPath(component);
        return copy;
    }

    // Whole file as bytes / text / lines (without line ends; "\r\n" handled). Throw
    // FileException when the file cannot be read or exceeds `max_size`.
    Buffer<u8> getData(u64 max_size = u64(4) << 30) const;
    String getText(u64 max_size = u64(4) << 30) const;
    Buffer<String> getLines(u64 max_size = u64(4) << 30) const;

    // Why a write replacing this file would be refused, in words for the user: "the folder
    // nf/sub does not exist", "it is a folder", or the system's reason ("Permission denied")
    // for a file or folder the caller may not write; empty when it can go ahead. Symbolic links
    // are followed. Every replacing write below and FileReplacement apply the same rule.
    String writeProblem() const;

    // Writes the whole content atomically (temporary file, flush, rename); creates missing
    // parent folders when asked, else refuses a missing folder. False on failure; the old file
    // is then left intact and `reason` (when given) gets the reason. A symbolic link stays: its
    // target is written. An existing file the caller may not write is refused, not replaced.
    bool writeData(StringView data, bool create_folders = true, String* reason = nullptr) const;
    static bool WriteAtomically(const File& target, StringView data, bool create_folders = true,
                                String* reason = nullptr);

    // Stream writing: open(e_write) writes to a temporary file that close() renames over the
    // target (the same rules as writeData); open(e_append) appends in place. close() returns
    // whether every write succeeded. Only close() commits: a File destroyed or assigned with an
    // open e_write stream drops it and leaves the target as it was. A refused open gives its
    // reason in `reason`.
    bool open(u8 mode, bool create_folders = false, String* reason = nullptr);
    bool isOpen() const noexcept { return m_stream != nullptr; }
    bool write(const void* data, u64 size);
    File& operator<<(StringView text);
    bool close();
    // Drops a pending e_write stream without touching the target.
    void discard();

    // Copies the file to `destination` (temporary file and rename, the rules of writeData
    // without making folders). Refuses an existing destination unless `overwrite`. Messages go
    // to `log` ("Could not write DESTINATION: reason" when the destination is what failed).
    // Returns whether it was copied.
    bool copyTo(const File& destination, bool overwrite, LogPtr log = {}) const;
    // Removes the file (or an empty folder). True when it no longer exists afterwards.
    bool deleteFile(LogPtr log = {}) const;
    // Creates the folder (and its parents). True when it exists afterwards.
    bool createDirectory() const;
    // Renames within one file system; replaces the destination.
    bool renameTo(const File& destination) const;

    friend bool operator==(const File& a, const File& b) { return a.m_path == b.m_path; }
    friend bool operator<(const File& a, const File& b) {
        return StringView(a.m_path) < StringView(b.m_path);
    }

private:
    struct Stream;
    String m_path;
    std::unique_ptr<Stream> m_stream;
};

}  // namespace Kavro
