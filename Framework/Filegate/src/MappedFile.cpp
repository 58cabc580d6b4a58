/*
 * Loads a whole regular file as read-only bytes. The constructor opens it through ReadableFile and
 * copies that object's failure and error text. It then maps the file when it lies on a read-only
 * file system, and otherwise, or when mapping fails, copies it into a heap buffer. Describe turns
 * a recorded failure and its system error text into a translated message.
 */
#include "Filegate/MappedFile.h"

#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <new>

#include "ReadableFile.h"

namespace Kavro {

namespace {

// Nobody can shorten a file on a read-only file system while it is mapped.
bool MapIsSafe(int fd) {
    struct statvfs vfs {};
    return ::fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

MappedFile::MappedFile(const String& path, u64 max_size) {
    const ReadableFile file(path);
    m_failure = file.failure();
    m_system_error = file.systemError();
    if (m_failure != Failure::e_none) {
        return;
    }
    const u64 size = file.size();
    // The size limit is checked before any memory is taken, and m_file_size keeps the size for the
    // caller's message. Sizes above half of SIZE_MAX are refused too, so the size always fits the
    // size_t that mmap and new[] take.
    if (size > max_size || size > u64(SIZE_MAX / 2)) {
        m_failure = Failure::e_too_large;
        m_file_size = size;
        return;
    }
    // An empty file is a success with no data, since mmap refuses a length of zero and there is
    // nothing to copy.
    if (size == 0) {
        return;
    }
    if (MapIsSafe(file.descriptor())) {
        // MAP_POPULATE faults the pages in now. If mapping fails, the copy below is used instead.
        void* map =
            ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.descriptor(), 0);
        if (map != MAP_FAILED) {
            m_data = static_cast<const u8*>(map);
            m_size = size;
            m_mapped = true;
            return;
        }
    }
    m_buffer.reset(new (std::nothrow) u8[size]);
    if (!m_buffer) {
        m_failure = Failure::e_no_memory;
        m_file_size = size;
        return;
    }
    // A short read is reported as a change, and the partial buffer is dropped. It happens when the
    // file shrank after its size was taken, or on a read error.
    if (file.readAt(0, m_buffer.get(), size) != size) {
        m_failure = Failure::e_changed;
        m_buffer.reset();
        return;
    }
    m_data = m_buffer.get();
    m_size = size;
}

MappedFile::~MappedFile() {
    // Only a mapping is released here. The copied buffer is held by m_buffer.
    if (m_mapped) {
        ::munmap(const_cast<u8*>(m_data), m_size);
    }
}

TranslatedString MappedFile::Describe(Failure failure, const String& system_error) {
    switch (failure) {
        case Failure::e_none:
            return TranslatedString();
        case Failure::e_missing:
            return TR("the file does not exist");
        case Failure::e_folder:
            return TR("it is a folder");
        case Failure::e_not_regular:
            return TR("it is not a regular file");
        case Failure::e_too_large:
            return TR("the file is too large");
        case Failure::e_no_memory:
            return TR("not enough memory to read it");
        case Failure::e_changed:
            return TR("the file changed while it was read");
        case Failure::e_unreadable:
            break;
    }
    // e_unreadable ends here, with the system error text inserted into the message.
    return TR("the file could not be read: [error]").replace("[error]", system_error);
}

}  // namespace Kavro
