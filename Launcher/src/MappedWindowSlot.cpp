/*
 * Keeps the launcher's window slot in one 64-bit word of a file that is mapped shared, so that
 * instances see each other's newest window id. The file is accepted only as a regular file owned
 * by the current user and sized to one word. On any failure the slot uses a private word instead.
 * Loads and stores use acquire and release ordering on whichever word is in use.
 */
#include "MappedWindowSlot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kavro {

namespace {
constexpr size_t kSlotSize = sizeof(u64);
}

MappedWindowSlot::MappedWindowSlot(StringView path) {
    const String file(path);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    // Only a regular file of ours, grown to exactly one word.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
        (info.st_size == kSlotSize || ftruncate(fd, kSlotSize) == 0)) {
        // The mapping stays valid after the descriptor is closed below.
        void* address = mmap(nullptr, kSlotSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address != MAP_FAILED) {
            m_mapped = address;
        }
    }
    ::close(fd);
}

MappedWindowSlot::~MappedWindowSlot() {
    if (m_mapped) {
        munmap(m_mapped, kSlotSize);
    }
}

u64* MappedWindowSlot::word() const {
    return m_mapped ? static_cast<u64*>(m_mapped) : &m_private;
}

u64 MappedWindowSlot::load() const {
    // mmap gives page alignment: the word is naturally aligned.
    return std::atomic_ref<u64>(*word()).load(std::memory_order_acquire);
}

void MappedWindowSlot::store(u64 window_id) {
    std::atomic_ref<u64>(*word()).store(window_id, std::memory_order_release);
}

}  // namespace Kavro
