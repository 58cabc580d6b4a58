#pragma once

#include <atomic>

#include "LauncherServices.h"

namespace Kavro {

// The window slot as an 8-byte file mapped shared into every instance. When the file cannot be
// made or mapped, the slot is private to this process (raising another instance then does
// nothing).
class MappedWindowSlot final : public WindowSlot {
public:
    explicit MappedWindowSlot(StringView path);
    ~MappedWindowSlot() override;
    MappedWindowSlot(const MappedWindowSlot&) = delete;
    MappedWindowSlot& operator=(const MappedWindowSlot&) = delete;

    bool isShared() const noexcept { return m_mapped != nullptr; }
    u64 load() const override;
    void store(u64 window_id) override;

private:
    u64* word() const;

    void* m_mapped = nullptr;
    mutable u64 m_private = 0;
};

}  // namespace Kavro
