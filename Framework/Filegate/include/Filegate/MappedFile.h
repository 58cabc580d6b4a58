#pragma once

#include "Filegate/FilegateExport.h"
#include "Plintor/String.h"
#include "Plintor/Types.h"

namespace Kavro {

// A read-only memory map of a whole file; unmapped when destroyed. Empty files and failures
// leave it unmapped (data() null).
class FILEGATE_EXPORT MappedFile {
public:
    explicit MappedFile(const String& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    bool isOpen() const noexcept { return m_open; }
    const u8* data() const noexcept { return m_data; }
    u64 size() const noexcept { return m_size; }

private:
    bool m_open = false;
    const u8* m_data = nullptr;
    u64 m_size = 0;
};

}  // namespace Kavro
