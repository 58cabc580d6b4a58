#pragma once

#include <memory>

#include "Filegate/FilegateExport.h"
#include "Filegate/MappedFile.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

class ReadableFile;

// A regular file read front to back in windows through one buffer of a fixed size, so the
// memory used does not grow with the file. Reads stop at the size the file had when opened;
// a file another program shortens meanwhile ends the reading with Failure::e_changed (never a
// signal, as a memory map would). Opening failures and their texts are MappedFile's. With two
// buffers the windows take turns between them, so the window before stays readable while the
// next one is read (say, on another thread).
class FILEGATE_EXPORT FileWindowReader {
public:
    using Failure = MappedFile::Failure;
    static constexpr u64 kDefaultWindowSize = u64(8) << 20;
    static constexpr u64 kMinWindowSize = u64(4) << 10;

    // The window size is at least kMinWindowSize and at most the file's size; `buffers` is 1
    // or 2.
    explicit FileWindowReader(const String& path, u64 window_size = kDefaultWindowSize,
                              u32 buffers = 1);
    FileWindowReader(const FileWindowReader&) = delete;
    FileWindowReader& operator=(const FileWindowReader&) = delete;
    ~FileWindowReader();

    // Fills the window with the next bytes of the file. The `carry_size` bytes at
    // `carry_offset` of the present window (say, the start of a line that goes on) come first
    // in the new one; they are at most half the window size. False when the new window would
    // be empty (the end of the file) or on a failure. With two buffers the window before stays
    // as it was until the following call.
    bool next(u64 carry_offset = 0, u64 carry_size = 0);

    // The present window: carried bytes, then the file's. Writable, so a caller may shorten
    // what it carries in place.
    u8* data() noexcept { return m_buffers[m_current].get(); }
    const u8* data() const noexcept { return m_buffers[m_current].get(); }
    u64 length() const noexcept { return m_length; }
    // The file's offset just past the window's last byte.
    u64 offset() const noexcept { return m_offset; }
    // The window ends with the file's last byte.
    bool atEnd() const noexcept { return m_offset == m_size; }
    u64 windowSize() const noexcept { return m_capacity; }

    bool isOpen() const noexcept { return m_failure == Failure::e_none; }
    // The size of the file when it was opened.
    u64 size() const noexcept { return m_size; }
    // Why the file could not be opened or read to its end; e_none while all is well.
    Failure failure() const noexcept { return m_failure; }
    TranslatedString error() const { return MappedFile::Describe(m_failure, m_system_error); }

private:
    std::unique_ptr<ReadableFile> m_file;
    std::unique_ptr<u8[]> m_buffers[2];
    u32 m_current = 0;
    Failure m_failure = Failure::e_missing;
    String m_system_error;
    u64 m_size = 0;
    u64 m_capacity = 0;
    u64 m_length = 0;
    u64 m_offset = 0;
};

}  // namespace Kavro
