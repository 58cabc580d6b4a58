/*
 * Opens a path read-only and classifies what it finds. A path that is empty or holds a NUL keeps
 * the default e_missing without opening anything. Open errors map errno to a failure, and fstat
 * accepts only regular files, taking their size from the opened descriptor. readAt uses pread, so
 * reads at offsets share no file position.
 */
#include "ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Kavro {

ReadableFile::ReadableFile(const String& path) {
    if (path.empty() || path.indexOf('\0') != String::npos) {
        return;
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        // A missing path component or a non-folder inside the path counts as missing, and a folder
        // as a folder. Anything else is unreadable, and its errno text is kept.
        m_failure = errno == ENOENT || errno == ENOTDIR ? Failure::e_missing
                    : errno == EISDIR                   ? Failure::e_folder
                                                        : Failure::e_unreadable;
        m_system_error = String(std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_failure = Failure::e_unreadable;
        m_system_error = String(std::strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
        m_failure = Failure::e_folder;
    } else if (!S_ISREG(st.st_mode)) {
        m_failure = Failure::e_not_regular;
    } else {
        m_failure = Failure::e_none;
        m_size = u64(st.st_size);
    }
}

ReadableFile::~ReadableFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

u64 ReadableFile::readAt(u64 offset, u8* out, u64 size) const {
    u64 done = 0;
    // Nothing is read unless the file opened as a regular file. Each pread asks for at most 1 GiB
    // and is retried on EINTR. End of file or an error stops the loop, so the count returned can
    // be short.
    while (done < size && m_failure == Failure::e_none) {
        const u64 step = std::min<u64>(size - done, u64(1) << 30);
        const ssize_t n = ::pread(m_fd, out + done, step, off_t(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += u64(n);
    }
    return done;
}

}  // namespace Kavro
