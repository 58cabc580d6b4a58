#pragma once

#include <functional>

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// 128-bit identifier. The null id has all bits set; a default-constructed UUID is null.
class PLINTOR_EXPORT UUID {
public:
    constexpr UUID() noexcept = default;
    constexpr UUID(u64 high, u64 low) noexcept : m_high(high), m_low(low) {}

    // A new random id.
    static UUID CreateUUID();
    // The id derived from `name`: the same name always gives the same id.
    static UUID CreateUUID(StringView name);
    // Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; null when the text is not an id.
    static UUID FromString(StringView text);
    static constexpr UUID Null() noexcept { return {}; }

    // The id derived from this one extended with `text`.
    UUID appendUUID(StringView text) const;

    constexpr bool isNull() const noexcept { return m_high == ~u64(0) && m_low == ~u64(0); }
    constexpr bool isValid() const noexcept { return !isNull(); }
    constexpr u64 high() const noexcept { return m_high; }
    constexpr u64 low() const noexcept { return m_low; }
    String toString() const;

    friend constexpr bool operator==(const UUID&, const UUID&) noexcept = default;
    friend constexpr auto operator<=>(const UUID&, const UUID&) noexcept = default;

private:
    u64 m_high = ~u64(0);
    u64 m_low = ~u64(0);
};

}  // namespace Kavro

template <>
struct std::hash<Kavro::UUID> {
    std::size_t operator()(const Kavro::UUID& id) const noexcept {
        return static_cast<std::size_t>(id.high() ^ (id.low() * 0x9E3779B97F4A7C15ull));
    }
};
