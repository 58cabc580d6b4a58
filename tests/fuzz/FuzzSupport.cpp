/*
 * Supplies reproducible random inputs for the fuzz tests. Repeat seeds one std::mt19937_64 from
 * the test name and an optional environment seed, then hands it to the test body, which draws from
 * it through Below, Chance and the text makers. RandomText and RandomNumberText build fresh
 * inputs, Mutate edits existing ones with several of eleven mutations, and Show turns any input
 * into a short printable string for failure messages. Because every draw comes from the one
 * generator in a fixed order, the same name and seed replay the same sequence of inputs.
 */
#include "FuzzSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace Kavro::Fuzz {

namespace {

u64 SeedFor(const char* name) {
    // Each byte of the name is folded in by an xor and a multiply, so different tests get
    // different streams while one name with one $KAVRO_FUZZ_SEED always gives the same stream.
    u64 seed = 0x9E3779B97F4A7C15ull;
    if (const char* env = std::getenv("KAVRO_FUZZ_SEED")) {
        // strtoull yields 0 for text with no digits, which leaves the seed unchanged.
        seed ^= std::strtoull(env, nullptr, 10);
    }
    for (const char* p = name; *p; ++p) {
        seed = (seed ^ u8(*p)) * 0x100000001B3ull;
    }
    return seed;
}

}  // namespace

u64 Repeat(const char* name, u64 default_count, const std::function<void(Rng&, u64 run)>& body) {
    Rng rng(SeedFor(name));
    double seconds = 0;
    if (const char* env = std::getenv("KAVRO_FUZZ_SECONDS")) {
        seconds = std::atof(env);
    }
    // A missing, zero, negative or non-numeric $KAVRO_FUZZ_SECONDS (atof gives 0) selects the
    // fixed-count mode.
    if (seconds <= 0) {
        u64 run = 0;
        // HasFailure is checked before each run, so a failing body ends the loop and the count
        // returned includes that run.
        for (; run < default_count && !::testing::Test::HasFailure(); ++run) {
            body(rng, run);
        }
        return run;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    u64 run = 0;
    // The clock and failures are checked only between batches of 16 runs, so a timed run can
    // overrun slightly and always returns a multiple of 16.
    while (std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure()) {
        for (u32 k = 0; k < 16; ++k) {
            body(rng, run++);
        }
    }
    std::fprintf(stderr, "[fuzz] %s: %llu runs in %.0f s\n", name, (unsigned long long)run,
                 seconds);
    return run;
}

u64 Below(Rng& rng, u64 bound) {
    // A bound of 0 gives 0 rather than dividing by zero.
    return bound == 0 ? 0 : rng() % bound;
}

bool Chance(Rng& rng, u32 percent) {
    // Below yields 0 to 99, so a percent of 30 is true for 30 of the 100 values, 0 is never true
    // and 100 or more is always true.
    return Below(rng, 100) < percent;
}

std::string RandomBytes(Rng& rng, u32 max_size) {
    // Lengths run from 0 to max_size inclusive; widening to u64 before adding 1 keeps that sum
    // from wrapping when max_size is the largest u32.
    std::string out(Below(rng, u64(max_size) + 1), '\0');
    for (char& c : out) {
        c = char(rng());
    }
    return out;
}

std::string RandomText(Rng& rng, u32 max_size, const std::string& extra_chars) {
    static const std::string kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.+/";
    const std::string special = " \t\r\n\\=;#[]" + extra_chars;
    std::string out;
    const u64 size = Below(rng, u64(max_size) + 1);
    out.reserve(size);
    for (u64 i = 0; i < size; ++i) {
        // About 70 in 100 characters are plain, 25 are blanks, line ends or separators (plus
        // extra_chars), and 5 are arbitrary bytes.
        const u64 pick = Below(rng, 100);
        if (pick < 70) {
            out += kPlain[Below(rng, kPlain.size())];
        } else if (pick < 95) {
            out += special[Below(rng, special.size())];
        } else {
            out += char(rng());
        }
    }
    return out;
}

std::string RandomNumberText(Rng& rng) {
    static const char* kSpecial[] = {"nan",
                                     "NaN",
                                     "-nan",
                                     "+nan",
                                     "inf",
                                     "-inf",
                                     "+inf",
                                     "infinity",
                                     "INF",
                                     "nan(123)",
                                     "1e308",
                                     "1e309",
                                     "-1e309",
                                     "1e-308",
                                     "4.9e-324",
                                     "2e-324",
                                     "1e-400",
                                     "1e400",
                                     "1.7976931348623157e308",
                                     "1.7976931348623159e308",
                                     "3.4028235e38",
                                     "3.5e38",
                                     "1e-46",
                                     "4294967295",
                                     "4294967296",
                                     "18446744073709551615",
                                     "18446744073709551616",
                                     "2147483647",
                                     "2147483648",
                                     "-2147483648",
                                     "-2147483649",
                                     "9223372036854775807",
                                     "9223372036854775808",
                                     "-9223372036854775809",
                                     "255",
                                     "256",
                                     "-0",
                                     "+0",
                                     "0x10",
                                     "1e",
                                     "e5",
                                     ".",
                                     "-.",
                                     "+.5",
                                     "5.",
                                     "1_000",
                                     "1,5",
                                     "0.1e+",
                                     "00000000000000000001",
                                     "++1",
                                     "+-1",
                                     "-+1",
                                     "--1",
                                     " 1",
                                     "1 ",
                                     "\t1\r\n",
                                     "1\0"
                                     "2"};
    // One call in four returns a prepared edge case; the rest build a number, and pick 3 also
    // damages one character at the end.
    const u64 pick = Below(rng, 4);
    if (pick == 0) {
        return kSpecial[Below(rng, std::size(kSpecial))];
    }
    std::string out;
    if (Chance(rng, 30)) {
        out += "+-"[Below(rng, 2)];
    }
    // One time in ten the integer part has 300 to 699 digits, otherwise 0 to 24, so empty and
    // overlong integers both occur.
    const u64 int_digits = Chance(rng, 10) ? 300 + Below(rng, 400) : Below(rng, 25);
    for (u64 i = 0; i < int_digits; ++i) {
        out += char('0' + Below(rng, 10));
    }
    if (Chance(rng, 50)) {
        out += '.';
        const u64 frac = Chance(rng, 10) ? 300 + Below(rng, 400) : Below(rng, 25);
        for (u64 i = 0; i < frac; ++i) {
            // Seven fraction digits in ten are '0', which produces long runs of zeros.
            out += char('0' + (Chance(rng, 70) ? 0 : Below(rng, 10)));
        }
    }
    if (Chance(rng, 50)) {
        out += "eE"[Below(rng, 2)];
        if (Chance(rng, 60)) {
            out += "+-"[Below(rng, 2)];
        }
        // The exponent has 1 to 4 digits, or one time in ten 1 to 25, e.g.
        // "e+0000000000000000000007".
        const u64 digits = 1 + Below(rng, Chance(rng, 10) ? 25 : 4);
        for (u64 i = 0; i < digits; ++i) {
            out += char('0' + Below(rng, 10));
        }
    }
    // Overwrites one position with a separator, sign, dot, exponent letter or NUL, which can turn
    // a valid number into a malformed one.
    if (pick == 3 && !out.empty()) {
        out[Below(rng, out.size())] = " \t+-.eE\0xa"[Below(rng, 10)];
    }
    return out;
}

std::string Mutate(Rng& rng, const std::string& input, const std::vector<std::string>& tokens,
                   const std::vector<std::string>& corpus) {
    std::string s = input;
    // Applies 1 to 4 mutations in turn, each on the result of the one before.
    const u64 rounds = 1 + Below(rng, 4);
    for (u64 r = 0; r < rounds; ++r) {
        // The position is drawn against the current length and may equal it, so insertions can
        // append at the end.
        const u64 at = Below(rng, s.size() + 1);
        switch (Below(rng, 11)) {
            case 0:
                if (!s.empty()) {
                    // Flips a single bit of one byte.
                    s[Below(rng, s.size())] ^= char(1u << Below(rng, 8));
                }
                break;
            case 1:
                s.insert(at, 1, char(rng()));
                break;
            case 2:
                if (!s.empty()) {
                    // Removes 1 to 16 bytes; erase clips the count at the end of the string.
                    s.erase(at, 1 + Below(rng, 16));
                }
                break;
            case 3:
                s.resize(Below(rng, s.size() + 1));  // truncation
                break;
            case 4:
                s.insert(at, 1, '\0');
                break;
            case 5:
                if (!tokens.empty()) {
                    s.insert(at, tokens[Below(rng, tokens.size())]);
                }
                break;
            case 6:
                s.insert(at, RandomNumberText(rng));
                break;
            case 7: {
                // A chunk repeated many times: long lines and repeated structures.
                const u64 len = 1 + Below(rng, 32);
                // The chunk is up to 32 bytes from the position, or empty when the position is the
                // end. One time in five it is repeated 2000 to 21999 times, so a 32-byte chunk can
                // add about 700 KB.
                const std::string chunk = s.substr(at, len);
                const u64 times = Chance(rng, 20) ? 2000 + Below(rng, 20000) : 2 + Below(rng, 50);
                std::string repeated;
                repeated.reserve(chunk.size() * times);
                for (u64 i = 0; i < times; ++i) {
                    repeated += chunk;
                }
                s.insert(at, repeated);
                break;
            }
            case 8:
                if (!corpus.empty()) {
                    const std::string& other = corpus[Below(rng, corpus.size())];
                    const u64 from = Below(rng, other.size() + 1);
                    // Keeps this input up to the position and appends the tail of a corpus entry
                    // from a random point, joining two inputs.
                    s = s.substr(0, at) + other.substr(from);
                }
                break;
            case 9:
                if (!s.empty()) {
                    // Overwrite with random bytes.
                    const u64 len = 1 + Below(rng, 8);
                    // Writes 1 to 8 random bytes but stops at the end of the string without
                    // growing it.
                    for (u64 i = 0; i < len && at + i < s.size(); ++i) {
                        s[at + i] = char(rng());
                    }
                }
                break;
            default:
                // Half the time copies up to 63 bytes from elsewhere in the input; otherwise, and
                // always when the input is empty, it inserts up to 16 characters of random text.
                if (Chance(rng, 50) && !s.empty()) {
                    const u64 len = Below(rng, 64);
                    s.insert(at, s.substr(Below(rng, s.size()), len));
                } else {
                    s.insert(at, RandomText(rng, 16));
                }
        }
    }
    return s;
}

std::string Show(const std::string& input) {
    std::string out;
    for (std::size_t i = 0; i < input.size() && out.size() < 400; ++i) {
        const unsigned char c = u8(input[i]);
        // Keeps printable ASCII except the backslash, which is hex-escaped too so that each "\x"
        // in the output marks an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02X", c);
            out += buf;
        }
    }
    // Output stops growing at about 400 characters, so inputs longer than 200 bytes also carry
    // their full size.
    if (input.size() > 200) {
        out += "... (" + std::to_string(input.size()) + " bytes)";
    }
    return out;
}

}  // namespace Kavro::Fuzz
