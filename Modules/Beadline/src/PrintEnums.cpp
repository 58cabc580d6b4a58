/*
 * Maps each of six print enums to a serial name and a display name, and parses text back to a
 * value. Table<E> picks the constexpr array for an enum at compile time, and a row's position is
 * its enum value. Entry turns a value into a row with a bounds check. Find matches serial names by
 * cached hash and then bytes, FindLoose also accepts the name without its first two characters,
 * and ParseText falls back to a decimal number. Two macros stamp out the PrintEnumText<E> and
 * StringStream<E> members for every enum, all built on these helpers.
 */
#include "Beadline/PrintEnums.h"

#include <array>

namespace Kavro {
namespace {

// One table row; hash holds serial.hash() so a lookup compares one integer before it compares any
// bytes.
struct EnumName {
    StringView serial;
    StringView display;
    u64 hash;
};

// Being constexpr and used in constexpr arrays, the hash of every serial name is computed at
// compile time.
constexpr EnumName Name(StringView serial, StringView display) {
    return {serial, display, serial.hash()};
}

// Row position is the enum value, because Entry and Find cast between index and enum; "e_cubic" is
// row 3, so it is InfillPattern value 3, and inserting a row renumbers every later value.
constexpr std::array kInfillPatterns{
    Name("e_grid", "Grid"),     Name("e_lines", "Lines"),   Name("e_triangles", "Triangles"),
    Name("e_cubic", "Cubic"),   Name("e_gyroid", "Gyroid"), Name("e_concentric", "Concentric"),
    Name("e_zigzag", "Zigzag"),
};
// Same names as the infill table in another order, so one text gives different numbers in the two
// enums: "e_zigzag" is 2 here but 6 for InfillPattern.
constexpr std::array kSupportPatterns{
    Name("e_grid", "Grid"),
    Name("e_lines", "Lines"),
    Name("e_zigzag", "Zigzag"),
    Name("e_triangles", "Triangles"),
    Name("e_concentric", "Concentric"),
};
constexpr std::array kSupportTypes{
    Name("e_everywhere", "Everywhere"),
    Name("e_buildplate", "Touching Build Plate"),
    Name("e_tree", "Tree"),
    Name("e_tree_organic", "Tree (Organic)"),
};
constexpr std::array kAdhesionTypes{
    Name("e_none", "None"),
    Name("e_skirt", "Skirt"),
    Name("e_brim", "Brim"),
    Name("e_raft", "Raft"),
};
constexpr std::array kSeamPositions{
    Name("e_aligned", "Aligned"),
    Name("e_nearest", "Nearest"),
    Name("e_random", "Random"),
    Name("e_rear", "Rear"),
    Name("e_sharpest_corner", "Sharpest Corner"),
    Name("e_scarf", "Scarf"),
};
constexpr std::array kMaterialTypes{
    Name("e_pla", "PLA"),     Name("e_petg", "PETG"),   Name("e_abs", "ABS"),
    Name("e_tpu", "TPU"),     Name("e_nylon", "Nylon"), Name("e_pc", "PC"),
    Name("e_other", "Other"),
};

// Each branch returns a different std::array type, so auto& deduces it per instantiation; the
// static_assert turns any enum other than the six into a compile error.
template <class E>
constexpr auto& Table() {
    if constexpr (std::is_same_v<E, InfillPattern>) {
        return kInfillPatterns;
    } else if constexpr (std::is_same_v<E, SupportPattern>) {
        return kSupportPatterns;
    } else if constexpr (std::is_same_v<E, SupportType>) {
        return kSupportTypes;
    } else if constexpr (std::is_same_v<E, AdhesionType>) {
        return kAdhesionTypes;
    } else if constexpr (std::is_same_v<E, SeamPosition>) {
        return kSeamPositions;
    } else {
        static_assert(std::is_same_v<E, MaterialType>);
        return kMaterialTypes;
    }
}

template <class E>
const EnumName* Entry(E value) noexcept {
    const auto& table = Table<E>();
    const u32 index = static_cast<u32>(value);
    // A value past the table, for example one cast from a parsed number, gives nullptr, and the
    // callers turn that into an empty name.
    return index < table.size() ? &table[index] : nullptr;
}

// Hash first (the common miss is cheap), then the bytes, so a colliding text never matches.
template <class E>
std::optional<E> Find(StringView text) noexcept {
    const u64 hash = text.hash();
    const auto& table = Table<E>();
    // Linear scan; the first row whose hash and bytes both match decides the value.
    for (u32 i = 0; i < table.size(); ++i) {
        if (table[i].hash == hash && table[i].serial == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Accepts the full serial name or the name without its first two characters, so "gyroid" finds
// e_gyroid; there is no hash check here, so every row is compared by bytes.
template <class E>
std::optional<E> FindLoose(StringView text) noexcept {
    const auto& table = Table<E>();
    for (u32 i = 0; i < table.size(); ++i) {
        const StringView serial = table[i].serial;
        if (serial == text || serial.substr(2) == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Serial names are tried before numbers, so "e_grid" and "0" both give Grid; any u32 is cast to E
// without a range check, and Entry later gives empty names for a value with no row.
template <class E>
std::optional<E> ParseText(StringView text) noexcept {
    if (auto value = Find<E>(text)) {
        return value;
    }
    u32 number = 0;
    if (StringStream<u32>::fromString(text, number)) {
        return static_cast<E>(number);
    }
    return std::nullopt;
}

}  // namespace

// Each expansion defines the six PrintEnumText members for one enum; Count is that enum's row
// count.
#define BEADLINE_DEFINE_ENUM_TEXT(E)                                                   \
    u32 PrintEnumText<E>::Count() noexcept {                                           \
        return static_cast<u32>(Table<E>().size());                                    \
    }                                                                                  \
    StringView PrintEnumText<E>::SerialName(E value) noexcept {                        \
        const EnumName* entry = Entry(value);                                          \
        return entry ? entry->serial : StringView();                                   \
    }                                                                                  \
    StringView PrintEnumText<E>::DisplayName(E value) noexcept {                       \
        const EnumName* entry = Entry(value);                                          \
        return entry ? entry->display : StringView();                                  \
    }                                                                                  \
    std::optional<E> PrintEnumText<E>::FromSerialName(StringView text) noexcept {      \
        return Find<E>(text);                                                          \
    }                                                                                  \
    std::optional<E> PrintEnumText<E>::FromSerialNameLoose(StringView text) noexcept { \
        return FindLoose<E>(text);                                                     \
    }                                                                                  \
    std::optional<E> PrintEnumText<E>::Parse(StringView text) noexcept {               \
        return ParseText<E>(text);                                                     \
    }

// One line per enum known to Table; the stream members further down parse with the same ParseText,
// and their one-argument fromString returns value 0, the first row (Grid for InfillPattern), when
// parsing fails.
BEADLINE_DEFINE_ENUM_TEXT(InfillPattern)
BEADLINE_DEFINE_ENUM_TEXT(SupportPattern)
BEADLINE_DEFINE_ENUM_TEXT(SupportType)
BEADLINE_DEFINE_ENUM_TEXT(AdhesionType)
BEADLINE_DEFINE_ENUM_TEXT(SeamPosition)
BEADLINE_DEFINE_ENUM_TEXT(MaterialType)

#undef BEADLINE_DEFINE_ENUM_TEXT

#define BEADLINE_DEFINE_ENUM_STREAM(E)                                             \
    void StringStream<E>::toString(String& out, const E& value) {                  \
        AppendSerialName(out, value);                                              \
    }                                                                              \
    bool StringStream<E>::fromString(StringView text, E& value) {                  \
        if (auto parsed = ParseText<E>(text)) {                                    \
            value = *parsed;                                                       \
            return true;                                                           \
        }                                                                          \
        return false;                                                              \
    }                                                                              \
    E StringStream<E>::fromString(StringView text) {                               \
        return ParseText<E>(text).value_or(static_cast<E>(0));                     \
    }                                                                              \
    StringView StringStream<E>::getValidRegex() {                                  \
        return "(e_[a-z_]+|[0-9]+)";                                               \
    }                                                                              \
    void StringStream<E>::toDisplayString(const E& value, TranslatedString& out) { \
        SetDisplayName(value, out);                                                \
    }

BEADLINE_DEFINE_ENUM_STREAM(InfillPattern)
BEADLINE_DEFINE_ENUM_STREAM(SupportPattern)
BEADLINE_DEFINE_ENUM_STREAM(SupportType)
BEADLINE_DEFINE_ENUM_STREAM(AdhesionType)
BEADLINE_DEFINE_ENUM_STREAM(SeamPosition)
BEADLINE_DEFINE_ENUM_STREAM(MaterialType)

#undef BEADLINE_DEFINE_ENUM_STREAM

}  // namespace Kavro
