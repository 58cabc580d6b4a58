/*
 * Opens the file through ReadableFile and sizes one or two buffers. Each next() moves the carried
 * bytes to the front of the target buffer and reads the following bytes at m_offset; any short
 * read leaves the reader failed for good.
 */
#include "Filegate/FileWindowReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ReadableFile.h"

namespace Kavro {

FileWindowReader::FileWindowReader(const String& path, u64 window_size, u32 buffers)
    : m_file(std::make_unique<ReadableFile>(path)) {
    m_failure = m_file->failure();
    m_system_error = m_file->systemError();
    if (m_failure != Failure::e_none) {
        m_file.reset();
        return;
    }
    m_size = m_file->size();
    // For example, an 8 MiB window on a 10 KiB file gives 10 KiB, a 1 KiB request on a 100 KiB
    // file gives 4 KiB, and an empty file still gets 1 byte.
    m_capacity = std::min(std::max(window_size, kMinWindowSize), std::max<u64>(m_size, 1));
    m_buffers[0].reset(new (std::nothrow) u8[m_capacity]);
    if (buffers > 1 && m_buffers[0]) {
        m_buffers[1].reset(new (std::nothrow) u8[m_capacity]);
    }
    if (!m_buffers[0] || (buffers > 1 && !m_buffers[1])) {
        m_failure = Failure::e_no_memory;
        m_file.reset();
    }
}

FileWindowReader::~FileWindowReader() = default;

bool FileWindowReader::next(u64 carry_offset, u64 carry_size) {
    if (m_failure != Failure::e_none) {
        return false;
    }
    if (carry_offset > m_length) {
        carry_offset = m_length;
    }
    carry_size = std::min({carry_size, m_length - carry_offset, m_capacity / 2});
    const u32 target = m_buffers[1] ? 1 - m_current : m_current;
    u8* buffer = m_buffers[target].get();
    // Bytes already at offset 0 of the same buffer are in place. memmove is used because, with one
    // buffer, source and destination overlap.
    if (carry_size > 0 && (carry_offset > 0 || target != m_current)) {
        std::memmove(buffer, m_buffers[m_current].get() + carry_offset, carry_size);
    }
    m_current = target;
    const u64 wanted = std::min(m_capacity - carry_size, m_size - m_offset);
    const u64 got = m_file->readAt(m_offset, buffer + carry_size, wanted);
    // Reads never go past the size taken at opening, so fewer bytes than asked means the file
    // shrank.
    if (got != wanted) {
        m_failure = Failure::e_changed;
        m_length = 0;
        return false;
    }
    m_offset += got;
    m_length = carry_size + got;
    return m_length > 0;
}

}  // namespace Kavro
