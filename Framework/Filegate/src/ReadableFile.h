#pragma once

#include "Filegate/MappedFile.h"
#include "Plintor/String.h"
#include "Plintor/Types.h"

namespace Kavro {

// An opened regular file read with plain reads at offsets; closed when destroyed. Its size is
// taken from the opened file. A read past the file's present end returns fewer bytes, never a
// signal, so a file shortened meanwhile is noticed as such.
class ReadableFile {
public:
    using Failure = MappedFile::Failure;

    explicit ReadableFile(const String& path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    Failure failure() const noexcept { return m_failure; }
    const String& systemError() const noexcept { return m_system_error; }
    u64 size() const noexcept { return m_size; }
    int descriptor() const noexcept { return m_fd; }

    // Copies up to `size` bytes at `offset`; returns how many (fewer at the end of the file,
    // 0 on a read error).
    u64 readAt(u64 offset, u8* out, u64 size) const;

private:
    int m_fd = -1;
    Failure m_failure = Failure::e_missing;
    u64 m_size = 0;
    String m_system_error;
};

}  // namespace Kavro
