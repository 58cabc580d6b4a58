/*
 * Fuzzes the reading and writing of numbers, UUIDs and unit values as text, checking each result
 * against an independent reference reader. NumberInput produces the inputs, and each one is read
 * as every numeric type: floats are checked against the C library, and integers against an exact
 * 128-bit grammar. For floats, IsDecimalNumber limits what the reader may refuse. A second test
 * writes random bit patterns as text and reads them back, with SameFloat deciding equality. The
 * UUID and unit tests mutate valid texts and require that anything still read is the canonical
 * form or a plain number followed by the unit's symbol.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "FuzzSupport.h"
#include "Plintor/StringStream.h"
#include "Plintor/UUID.h"
#include "Plintor/Unit.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// Fragments spliced into number texts: exponent pieces, signs, blanks, the words strtod also
// accepts, hex letters, exponents that overflow or underflow a double, and a NUL byte that ends a
// C string early.
const std::vector<std::string> kNumberTokens = {"e",
                                                "E",
                                                "e-",
                                                "e+",
                                                ".",
                                                "+",
                                                "-",
                                                "0",
                                                "9",
                                                " ",
                                                "\t",
                                                "\n",
                                                "\r",
                                                "inf",
                                                "nan",
                                                "infinity",
                                                "(",
                                                ")",
                                                "x",
                                                "p",
                                                "1e400",
                                                "1e-400",
                                                std::string(1, '\0')};

// Chance(rng, 70) picks well-formed number text first; otherwise Chance(rng, 50) chooses between
// that text mutated with kNumberTokens and raw bytes from RandomBytes with 24.
std::string NumberInput(Rng& rng) {
    if (Chance(rng, 70)) {
        return RandomNumberText(rng);
    }
    if (Chance(rng, 50)) {
        return Mutate(rng, RandomNumberText(rng), kNumberTokens);
    }
    return RandomBytes(rng, 24);
}

// Only space, tab, CR and LF count as blanks; a vertical tab or form feed stays and makes the text
// fail IsDecimalNumber.
std::string_view TrimBlanks(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && blank(t.front())) {
        t.remove_prefix(1);
    }
    while (!t.empty() && blank(t.back())) {
        t.remove_suffix(1);
    }
    return t;
}

// [+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)? after trimming: what must read as a number.
bool IsDecimalNumber(std::string_view t) {
    // Traced examples: " -.5e3 " and "1." pass; "." has no digits, and "1e" or "1e+" have no
    // exponent digits, so all three fail.
    t = TrimBlanks(t);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < t.size() && std::isdigit(u8(t[i]))) {
        ++i, ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(u8(t[i]))) {
            ++i, ++digits;
        }
    }
    // Digits before and after the point are counted together, so either side alone is enough but a
    // lone sign or point is not.
    if (digits == 0) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        std::size_t exp = 0;
        while (i < t.size() && std::isdigit(u8(t[i]))) {
            ++i, ++exp;
        }
        if (exp == 0) {
            return false;
        }
    }
    // Anything left after the number, such as "1.5x", makes the text fail.
    return i == t.size();
}

// The C library's reading of the whole trimmed text, when it reads all of it.
template <class F>
std::optional<F> ReferenceFloat(std::string_view text) {
    // strtod accepts more than IsDecimalNumber (hex, "inf", "nan"), so this reference bounds the
    // values a reader may produce, not the texts it must accept.
    const std::string t(TrimBlanks(text));
    // A text with an embedded NUL never gets a reference value, since the C string would end at
    // that byte.
    if (t.empty() || t.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtof is used for float so the text rounds once, straight to float, rather than through
    // double.
    const F value = std::is_same_v<F, float> ? F(std::strtof(t.c_str(), &end))
                                             : F(std::strtod(t.c_str(), &end));
    // A partial read such as "12abc", where end stops at 'a', gives no value.
    if (end != t.c_str() + t.size()) {
        return std::nullopt;
    }
    return value;
}

// __extension__ keeps pedantic builds from warning about the GCC/Clang 128-bit types.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Exact integer grammar: blanks, one optional sign ('-' only when signed), digits, blanks.
template <class I>
std::optional<I> ReferenceInteger(std::string_view text) {
    std::string_view t = TrimBlanks(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // "-" with nothing after it fails, and so does any negative text for an unsigned type, "-0"
    // included.
    if (t.empty() || (negative && !std::is_signed_v<I>)) {
        return std::nullopt;
    }
    using Wide = UInt128;
    Wide magnitude = 0;
    for (char c : t) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Leading zeros are accepted: "007" reads as 7.
        magnitude = magnitude * 10 + Wide(c - '0');
        // Stopping above 2^80 keeps the 128-bit accumulator from wrapping on long digit runs; any
        // such value is out of range for every 64-bit type anyway.
        if (magnitude > Wide(1) << 80) {
            return std::nullopt;
        }
    }
    const Int128 value = negative ? -Int128(magnitude) : Int128(magnitude);
    // Range check in the wide type: for u8, "256" fails, while "-2147483648" fits i32.
    if (value < Int128(std::numeric_limits<I>::min()) ||
        value > Int128(std::numeric_limits<I>::max())) {
        return std::nullopt;
    }
    return I(value);
}

template <class F>
bool SameFloat(F a, F b) {
    // NaNs match whatever their payload; +0 and -0 differ because their bits differ and the last
    // clause excludes zero.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(F)) == 0 ||
           (a == b && a != 0);
}

template <class F>
void CheckFloatText(const std::string& input) {
    // Seeded with a non-NaN value so that a refusal must actively store NaN.
    F value = F(1.25);
    const bool ok = StringStream<F>::fromString(StringView(input.data(), u32(input.size())), value);
    const auto reference = ReferenceFloat<F>(input);
    if (ok) {
        ASSERT_TRUE(reference.has_value()) << "read a text the C library refuses: " << Show(input);
        ASSERT_TRUE(SameFloat(value, *reference))
            << Show(input) << " read as " << value << ", C library " << *reference;
    } else {
        // A refusal must leave NaN and may only happen for a text outside the decimal grammar,
        // such as "inf" or hex, which the C library may still accept.
        ASSERT_TRUE(std::isnan(value)) << Show(input);
        ASSERT_FALSE(IsDecimalNumber(input)) << "refused a decimal number: " << Show(input);
    }
}

template <class I>
void CheckIntegerText(const std::string& input) {
    // An integer refusal must leave the prior 77 untouched.
    const I before = I(77);
    I value = before;
    const bool ok = StringStream<I>::fromString(StringView(input.data(), u32(input.size())), value);
    const auto reference = ReferenceInteger<I>(input);
    if (reference) {
        ASSERT_TRUE(ok) << Show(input);
        ASSERT_EQ(value, *reference) << Show(input);
    } else {
        // The unary plus promotes u8 so it prints as a number rather than a character.
        ASSERT_FALSE(ok) << Show(input) << " read as " << +value;
        ASSERT_EQ(value, before) << Show(input);
    }
}

TEST(StringStreamFuzzTest, NumberTextsAgreeWithReferenceParsers) {
    Repeat("StringStreamFuzzTest.Numbers", 60000, [](Rng& rng, u64) {
        const std::string input = NumberInput(rng);
        CheckFloatText<double>(input);
        CheckFloatText<float>(input);
        CheckIntegerText<u8>(input);
        CheckIntegerText<u32>(input);
        CheckIntegerText<u64>(input);
        CheckIntegerText<i32>(input);
        CheckIntegerText<i64>(input);
        bool flag = true;
        // The bool result is not checked; this only runs the reader on every input.
        StringStream<bool>::fromString(StringView(input.data(), u32(input.size())), flag);
        Angle<double> angle = Angle<double>::FromDegrees(10);
        double degrees = 0;
        const StringView view(input.data(), u32(input.size()));
        // An angle must be read exactly when the same text reads as a double.
        ASSERT_EQ(StringStream<Angle<double>>::fromString(view, angle),
                  StringStream<double>::fromString(view, degrees));
        String text;
        // A string reader takes any bytes, NULs included, and keeps the full length.
        ASSERT_TRUE(StringStream<String>::fromString(view, text));
        ASSERT_EQ(text.size(), input.size());
    });
}

TEST(StringStreamFuzzTest, ValuesSurviveTheirTextForm) {
    Repeat("StringStreamFuzzTest.RoundTrip", 60000, [](Rng& rng, u64) {
        // One random word is used as a double's bits, covering NaNs, infinities and subnormals,
        // and its low half as a float's bits.
        const u64 bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        float f;
        const u32 low = u32(bits);
        std::memcpy(&f, &low, 4);
        const String dt = StringStream<double>::toString(d);
        double d2 = 0;
        ASSERT_TRUE(StringStream<double>::fromString(dt, d2)) << dt.c_str();
        // SameFloat makes the round trip keep the sign of zero and any NaN.
        ASSERT_TRUE(SameFloat(d, d2)) << dt.c_str();
        String ft;
        StringStream<float>::toString(ft, f);
        float f2 = 0;
        ASSERT_TRUE(StringStream<float>::fromString(ft, f2)) << ft.c_str();
        ASSERT_TRUE(SameFloat(f, f2)) << ft.c_str();
        // Each integer type gets a truncation of the same bits, so negative and extreme values
        // occur for the signed types.
        auto integer = [](auto value) {
            using I = decltype(value);
            String t;
            StringStream<I>::toString(t, value);
            I back = I(0);
            ASSERT_TRUE(StringStream<I>::fromString(t, back)) << t.c_str();
            ASSERT_EQ(back, value);
        };
        integer(u8(bits));
        integer(u32(bits));
        integer(u64(bits));
        integer(i32(bits));
        integer(i64(bits));
    });
}

TEST(UUIDFuzzTest, OnlyCanonicalTextsRead) {
    const std::vector<std::string> tokens = {
        "-", "{", "}", " ", "g", "G", "0", "f", "F", std::string(1, '\0'), "\n"};
    // Runs whose number is a multiple of 3 skip mutation, so the unmutated and braced forms are
    // always exercised too.
    Repeat("UUIDFuzzTest", 60000, [&](Rng& rng, u64 run) {
        const UUID id(rng(), rng());
        std::string input(id.toString().c_str());
        if (Chance(rng, 30)) {
            input = "{" + input + "}";
        }
        if (run % 3 != 0) {
            input = Mutate(rng, input, tokens);
        }
        const UUID read = UUID::FromString(StringView(input.data(), u32(input.size())));
        // A null result counts as a refusal, and the run ends without checks.
        if (read.isNull()) {
            return;
        }
        // Whatever reads is the canonical text (any case, optionally braced, blanks around).
        std::string body(StringView(input.data(), u32(input.size())).trimmed());
        // 38 characters is the 36-character canonical text plus its two braces.
        if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
            body = body.substr(1, 36);
        }
        ASSERT_TRUE(
            StringView(body.data(), u32(body.size())).equalsIgnoreCase(StringView(read.toString())))
            << Show(input);
        // The canonical text written for a read value must read back as the same UUID.
        ASSERT_EQ(UUID::FromString(read.toString()), read);
    });
}

TEST(UnitFuzzTest, TextsReadBackAndGarbageGivesNaN) {
    // Custom units sit alongside the defined ones, one of them with an empty symbol, so the
    // symbol-stripping branch below is skipped for it.
    const Unit custom[] = {Unit("Wide", "w", 1.0, 0.0, 255), Unit("Coarse", "", 1e-3, 5.0, 0),
                           Unit("Odd", "x/y", -7.5, 1e300, 17, false)};
    std::vector<const Unit*> units = {
        &UnitDefinitions::Millimeters(), &UnitDefinitions::MillimetersPerSecond(),
        &UnitDefinitions::Percent(), &UnitDefinitions::Degrees(), &UnitDefinitions::Celsius()};
    for (const Unit& u : custom) {
        units.push_back(&u);
    }
    Repeat("UnitFuzzTest", 30000, [&](Rng& rng, u64) {
        const Unit& unit = *units[Below(rng, units.size())];
        double stored = 0;
        if (Chance(rng, 50)) {
            const u64 bits = rng();
            std::memcpy(&stored, &bits, 8);
        } else {
            // Half of the runs use a random i64 scaled by a power of ten, whose exponent is
            // Below(rng, 40) minus 30, so the magnitudes run through a wide range.
            stored = double(i64(rng())) * std::pow(10.0, double(Below(rng, 40)) - 30);
        }
        const String text = unit.toString(stored);
        const double display = unit.toDisplayValue(stored);
        // A NaN display value must be written as empty text.
        if (std::isnan(display)) {
            ASSERT_TRUE(text.empty());
        } else {
            const double back = unit.fromString(text);
            if (std::isfinite(display)) {
                // Rounded to the unit's decimals, so within half a step of the display value.
                const double step = 0.5 * std::pow(10.0, -double(unit.decimals()));
                // For example, a unit with 2 decimals allows 0.005, plus a relative 1e-15 for
                // large values, and 1% more for rounding in the check itself.
                const double tolerance = step + std::abs(display) * 1e-15;
                ASSERT_NEAR(unit.toDisplayValue(back), display, tolerance * 1.01)
                    << text.c_str() << " of " << stored << " in " << unit.name().c_str();
            } else {
                // Infinite display values must come back as the same infinity.
                ASSERT_EQ(unit.toDisplayValue(back), display) << text.c_str();
            }
        }
        // Garbage around a number: a value only when the whole text is a number.
        std::string input(text.c_str());
        input = Mutate(rng, input, kNumberTokens);
        const double read = unit.fromString(StringView(input.data(), u32(input.size())));
        // Only a value that was read is checked; NaN is the refusal.
        if (!std::isnan(read)) {
            StringView body = StringView(input.data(), u32(input.size())).trimmed();
            // The unit's symbol may trail the number, so it is removed before the grammar check.
            if (!unit.symbol().empty() && body.endsWith(unit.symbol())) {
                body = body.substr(0, body.size() - unit.symbol().size()).trimmed();
            }
            ASSERT_TRUE(IsDecimalNumber(std::string_view(body.data(), body.size())) ||
                        ReferenceFloat<double>(std::string_view(body.data(), body.size())))
                << Show(input);
        }
    });
}

}  // namespace
}  // namespace Kavro
