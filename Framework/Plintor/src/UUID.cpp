/*
 * Makes 128-bit ids held as two 64-bit halves and converts them to and from the 36-character
 * dashed hex form. Random ids come from a per-thread 64-bit Mersenne Twister, and name-based ids
 * come from two differently seeded hashes of the name. Both kinds pass through Stamp, which writes
 * the version nibble and the variant bits. appendUUID chains the two: it hashes this id's text
 * plus a suffix, so its result can be repeated. FromString reads back what toString writes, and it
 * also takes uppercase digits and a braced form.
 */
#include "Plintor/UUID.h"

#include <random>

namespace Kavro {

namespace {

// 64-bit FNV-1a with a seed; two seeds give the two halves of a name-derived id.
u64 Fnv1a(StringView text, u64 seed) {
    // XORing the seed into the starting value gives a different hash per seed from the same loop.
    // The result depends only on the text and the seed.
    u64 hash = 0xcbf29ce484222325ull ^ seed;
    for (char c : text) {
        // Each char is widened as unsigned, so bytes above 0x7F hash the same whether char is
        // signed or not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // Final avalanche so that similar names differ in every bit.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

// Version and variant bits of an RFC 4122 id; also keeps a made id from ever being null.
UUID Stamp(u64 high, u64 low, u64 version) {
    // Bits 12..15 of the high half print as the first digit of the third dashed group, so version
    // 4 shows as xxxxxxxx-xxxx-4xxx. The top two bits of the low half become 10, so the fourth
    // group starts with 8, 9, a or b.
    high = (high & ~0xF000ull) | (version << 12);
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    return {high, low};
}

// Returns -1 for a character that is not hex. Upper and lower case letters give the same values.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

UUID UUID::CreateUUID() {
    // There is one engine per thread, seeded once on first use from six random_device words, so
    // calls from several threads share no state.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return Stamp(engine(), engine(), 4);
}

UUID UUID::CreateUUID(StringView name) {
    // The same name always gives the same id, because both halves are pure functions of the name.
    return Stamp(Fnv1a(name, 0x5bd1e9955bd1e995ull), Fnv1a(name, 0x27d4eb2f165667c5ull), 5);
}

// Hashes the canonical text of this id followed by text, so the same id and suffix always give the
// same result.
UUID UUID::appendUUID(StringView text) const {
    return CreateUUID(toString() + text);
}

String UUID::toString() const {
    static const char digits[] = "0123456789abcdef";
    char text[36];
    int out = 0;
    // Output is lowercase. A dash goes before hex digits 8, 12, 16 and 20, which makes exactly 36
    // characters with no terminator.
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) {
            text[out++] = '-';
        }
        const u64 half = i < 16 ? m_high : m_low;
        const int shift = 60 - 4 * (i % 16);
        text[out++] = digits[(half >> shift) & 0xF];
    }
    return String(text, 36);
}

UUID UUID::FromString(StringView text) {
    text = text.trimmed();
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    // Anything but 36 characters, or 38 with braces, returns UUID{}, as does a misplaced dash or a
    // non-hex digit.
    if (text.size() != 36) {
        return {};
    }
    u64 high = 0;
    u64 low = 0;
    int digit = 0;
    for (u32 i = 0; i < 36; ++i) {
        // These positions count the dashes themselves, so 8, 13, 18 and 23 are where toString puts
        // them.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return {};
            }
            continue;
        }
        const int v = HexValue(text[i]);
        if (v < 0) {
            return {};
        }
        // The first 16 hex digits fill the high half and the rest fill the low half, most
        // significant first. Version and variant bits are not checked.
        u64& half = digit < 16 ? high : low;
        half = (half << 4) | static_cast<u64>(v);
        ++digit;
    }
    return {high, low};
}

}  // namespace Kavro
