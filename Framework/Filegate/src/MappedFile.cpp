#include "Filegate/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kavro {

MappedFile::MappedFile(const String& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        m_open = true;
        m_size = u64(st.st_size);
        if (m_size > 0) {
            void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map == MAP_FAILED) {
                m_open = false;
                m_size = 0;
            } else {
                m_data = static_cast<const u8*>(map);
            }
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (m_data) {
        ::munmap(const_cast<u8*>(m_data), m_size);
    }
}

}  // namespace Kavro
