#pragma once

#include <memory>

#include "Filegate/FilegateExport.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

// The bytes of a whole regular file, read-only, held until destroyed. The size is taken from
// the opened file, so it is the size of the bytes held. Another program may shorten the file
// meanwhile, and reading a memory map past the new end kills the process; so the file is
// mapped only where nobody can change it (a read-only file system) and otherwise read into a
// buffer. Empty files are open with data() null.
class FILEGATE_EXPORT MappedFile {
public:
    enum class Failure : u8 {
        e_none,
        e_missing,      // no such file (or no path)
        e_folder,       // a folder
        e_not_regular,  // a device, FIFO or socket
        e_too_large,    // larger than `max_size`
        e_no_memory,    // the buffer could not be allocated
        e_unreadable,   // the system refused (permissions, I/O error); see error()
        e_changed,      // shorter than its size while it was read
    };

    explicit MappedFile(const String& path, u64 max_size = ~u64(0));
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    bool isOpen() const noexcept { return m_failure == Failure::e_none; }
    const u8* data() const noexcept { return m_data; }
    u64 size() const noexcept { return m_size; }
    // Why the file is not open; e_none when it is.
    Failure failure() const noexcept { return m_failure; }
    // The size of the file when it is too large or could not be held (0 otherwise).
    u64 fileSize() const noexcept { return m_file_size; }
    // Why the file is not open, in words for a message ("is a folder"); empty when open.
    TranslatedString error() const { return Describe(m_failure, m_system_error); }
    static TranslatedString Describe(Failure failure, const String& system_error);

private:
    Failure m_failure = Failure::e_missing;
    const u8* m_data = nullptr;
    u64 m_size = 0;
    u64 m_file_size = 0;
    bool m_mapped = false;
    std::unique_ptr<u8[]> m_buffer;
    String m_system_error;
};

}  // namespace Kavro
