#pragma once

#include <optional>

#include "Beadline/BeadlineExport.h"
#include "Plintor/String.h"
#include "Plintor/StringStream.h"
#include "Plintor/StringView.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

enum class InfillPattern : u32 {
    e_grid = 0,
    e_lines = 1,
    e_triangles = 2,
    e_cubic = 3,
    e_gyroid = 4,
    e_concentric = 5,
    e_zigzag = 6,
};

// Numbered on its own: Zigzag is 2 and Triangles 3.
enum class SupportPattern : u32 {
    e_grid = 0,
    e_lines = 1,
    e_zigzag = 2,
    e_triangles = 3,
    e_concentric = 4,
};

enum class SupportType : u32 {
    e_everywhere = 0,
    e_buildplate = 1,
    e_tree = 2,
    e_tree_organic = 3,
};

enum class AdhesionType : u32 {
    e_none = 0,
    e_skirt = 1,
    e_brim = 2,
    e_raft = 3,
};

enum class SeamPosition : u32 {
    e_aligned = 0,
    e_nearest = 1,
    e_random = 2,
    e_rear = 3,
    e_sharpest_corner = 4,
    e_scarf = 5,
};

enum class MaterialType : u32 {
    e_pla = 0,
    e_petg = 1,
    e_abs = 2,
    e_tpu = 3,
    e_nylon = 4,
    e_pc = 5,
    e_other = 6,
};

enum class CalibrationMode : u8 {
    e_none = 0,
    e_pressure_advance_line = 1,
    e_pressure_advance_pattern = 2,
    e_pressure_advance_tower = 3,
    e_flow_rate = 4,
    e_temperature_tower = 5,
    e_max_volumetric_speed = 6,
    e_retraction_tower = 7,
    e_vfa_tower = 8,
    e_input_shaping_frequency = 9,
    e_input_shaping_damping = 10,
    e_cornering = 11,
};

// Any value outside 1..11 is drawn and counted as "other".
enum class PrintFeature : u8 {
    e_other = 0,
    e_outer_wall = 1,
    e_inner_wall = 2,
    e_skin = 3,
    e_support = 4,
    e_skirt_brim = 5,
    e_infill = 6,
    e_support_infill = 7,
    e_travel_combing = 8,
    e_travel_retract = 9,
    e_support_interface = 10,
    e_prime_tower = 11,
};

// Serial ("e_" file names) and display names of the six named enumerations.
template <class E>
struct PrintEnumText;

#define BEADLINE_DECLARE_ENUM_TEXT(E)                                             \
    template <>                                                                   \
    struct BEADLINE_EXPORT PrintEnumText<E> {                                     \
        static u32 Count() noexcept;                                              \
        /* The serial name; empty for a value outside the table. */               \
        static StringView SerialName(E value) noexcept;                           \
        /* The English display name; empty for a value outside the table. */      \
        static StringView DisplayName(E value) noexcept;                          \
        /* The value whose serial name this is, or nothing. */                    \
        static std::optional<E> FromSerialName(StringView text) noexcept;         \
        /* The value whose serial name, with or without its "e_", equals the text \
           byte for byte (case-sensitive), or nothing. */                         \
        static std::optional<E> FromSerialNameLoose(StringView text) noexcept;    \
        /* A serial name, else an unsigned decimal number (which may lie outside  \
           the table); nothing for text that is neither. */                       \
        static std::optional<E> Parse(StringView text) noexcept;                  \
    };

BEADLINE_DECLARE_ENUM_TEXT(InfillPattern)
BEADLINE_DECLARE_ENUM_TEXT(SupportPattern)
BEADLINE_DECLARE_ENUM_TEXT(SupportType)
BEADLINE_DECLARE_ENUM_TEXT(AdhesionType)
BEADLINE_DECLARE_ENUM_TEXT(SeamPosition)
BEADLINE_DECLARE_ENUM_TEXT(MaterialType)

#undef BEADLINE_DECLARE_ENUM_TEXT

// Appends the serial name; a value outside the table appends nothing.
template <class E>
void AppendSerialName(String& out, E value) {
    out.append(PrintEnumText<E>::SerialName(value));
}

// The display name as a translated text; a value outside the table leaves `out` unchanged.
template <class E>
void SetDisplayName(E value, TranslatedString& out) {
    const StringView name = PrintEnumText<E>::DisplayName(value);
    if (!name.empty()) {
        out = TranslatedString(Translator::DefaultID(name), name);
    }
}

// Text conversion of the enumerations for profiles and options: the serial name, read back by
// its name or, failing that, as an unsigned number (which may lie outside the table).
#define BEADLINE_DECLARE_ENUM_STREAM(E)                                          \
    template <>                                                                  \
    class BEADLINE_EXPORT StringStream<E> {                                      \
    public:                                                                      \
        /* Appends the serial name; nothing for a value outside the table. */    \
        static void toString(String& out, const E& value);                       \
        static String toString(const E& value) {                                 \
            String out;                                                          \
            toString(out, value);                                                \
            return out;                                                          \
        }                                                                        \
        /* False, value unchanged, when the text is neither name nor number. */  \
        static bool fromString(StringView text, E& value);                       \
        /* 0 when the text is neither name nor number. */                        \
        static E fromString(StringView text);                                    \
        static StringView getValidRegex();                                       \
        /* The display name; a value outside the table leaves `out` as it is. */ \
        static void toDisplayString(const E& value, TranslatedString& out);      \
    };

BEADLINE_DECLARE_ENUM_STREAM(InfillPattern)
BEADLINE_DECLARE_ENUM_STREAM(SupportPattern)
BEADLINE_DECLARE_ENUM_STREAM(SupportType)
BEADLINE_DECLARE_ENUM_STREAM(AdhesionType)
BEADLINE_DECLARE_ENUM_STREAM(SeamPosition)
BEADLINE_DECLARE_ENUM_STREAM(MaterialType)

#undef BEADLINE_DECLARE_ENUM_STREAM

}  // namespace Kavro
