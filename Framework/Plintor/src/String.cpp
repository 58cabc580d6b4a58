/*
 * Implements StringView searching, ASCII case handling and trimming, plus String transforms,
 * splitting and number formatting built on them. Case-insensitive work folds only the ASCII
 * letters; every other byte compares as it is. Positions are u32, and std::string_view's npos is
 * mapped to this class's npos.
 */
#include "Plintor/String.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Plintor/Buffer.h"

namespace Kavro {

// A single NUL byte with static storage, so a pointer to it stays valid for the whole program.
const char g_shared_empty_text[1] = {'\0'};

namespace {
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
}  // namespace

// Checking needle.size() first keeps m_size - needle.size() from wrapping; an empty needle matches
// at start. The case-insensitive branch tries each position in turn, so "Hello" finds "LL" at 2.
u32 StringView::indexOf(StringView needle, u32 start, bool ignore_case) const {
    if (needle.size() > m_size || start > m_size - needle.size()) {
        return npos;
    }
    if (!ignore_case) {
        const auto pos = std::string_view(*this).find(std::string_view(needle), start);
        return pos == std::string_view::npos ? npos : static_cast<u32>(pos);
    }
    const char* hay = data();
    const char* ndl = needle.data();
    for (u32 i = start; i + needle.size() <= m_size; ++i) {
        u32 j = 0;
        while (j < needle.size() && LowerAscii(hay[i + j]) == LowerAscii(ndl[j])) {
            ++j;
        }
        if (j == needle.size()) {
            return i;
        }
    }
    return npos;
}

// Returns npos when start is at or past the end, before memchr could get an out-of-range pointer.
u32 StringView::indexOf(char c, u32 start) const {
    if (start >= m_size) {
        return npos;
    }
    const void* hit = std::memchr(data() + start, c, m_size - start);
    return hit ? static_cast<u32>(static_cast<const char*>(hit) - data()) : npos;
}

u32 StringView::lastIndexOf(StringView needle) const {
    const auto pos = std::string_view(*this).rfind(std::string_view(needle));
    return pos == std::string_view::npos ? npos : static_cast<u32>(pos);
}

u32 StringView::lastIndexOf(char c) const {
    const auto pos = std::string_view(*this).rfind(c);
    return pos == std::string_view::npos ? npos : static_cast<u32>(pos);
}

bool StringView::equalsIgnoreCase(StringView other) const {
    if (other.size() != m_size) {
        return false;
    }
    for (u32 i = 0; i < m_size; ++i) {
        if (LowerAscii(data()[i]) != LowerAscii(other.data()[i])) {
            return false;
        }
    }
    return true;
}

// Blank covers space, tab, CR, LF, VT and FF; an all-blank view trims to empty.
StringView StringView::trimmed() const {
    u32 first = 0;
    u32 last = m_size;
    while (first < last && IsBlank(data()[first])) {
        ++first;
    }
    while (last > first && IsBlank(data()[last - 1])) {
        --last;
    }
    return substr(first, last - first);
}

String String::trimmed() const {
    return String(view().trimmed());
}

String String::toLower() const {
    String out(*this);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

String String::toUpper() const {
    String out(*this);
    std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
    return out;
}

// Replaces non-overlapping matches left to right and returns how many there were, rebuilding the
// string only when something matched. "aaa" with "aa" to "b" gives "ba" and 1. An empty from
// changes nothing.
u32 String::replace(StringView from, StringView to) {
    if (from.empty()) {
        return 0;
    }
    u32 pos = indexOf(from);
    if (pos == npos) {
        return 0;
    }
    String out;
    u32 count = 0;
    u32 last = 0;
    while (pos != npos) {
        out.append(substr(last, pos - last));
        out.append(to);
        last = pos + from.size();
        ++count;
        pos = indexOf(from, last);
    }
    out.append(substr(last));
    *this = std::move(out);
    return count;
}

// Empty pieces are dropped unless keep_empty is set: "a,,b" on ',' gives "a","b", or "a","","b"
// with keep_empty. An empty separator yields the whole string as one piece.
Buffer<String> String::split(StringView separator, bool keep_empty) const {
    Buffer<String> parts;
    if (separator.empty()) {
        if (keep_empty || !empty()) {
            parts.emplace_back(*this);
        }
        return parts;
    }
    u32 start = 0;
    while (true) {
        const u32 pos = indexOf(separator, start);
        // When no separator remains, the rest of the string is the last piece.
        const StringView piece = substr(start, pos == npos ? npos : pos - start);
        if (keep_empty || !piece.empty()) {
            parts.emplace_back(piece);
        }
        if (pos == npos) {
            break;
        }
        start = pos + separator.size();
    }
    return parts;
}

Buffer<String> String::split(char separator, bool keep_empty) const {
    return split(StringView(&separator, 1), keep_empty);
}

// 32 characters hold any 64-bit integer in decimal, so to_chars cannot run out of room here.
String String::Number(i64 value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return String(text, static_cast<u32>(result.ptr - text));
}

String String::Number(u64 value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return String(text, static_cast<u32>(result.ptr - text));
}

// to_chars with no format writes the shortest text that reads back as the same double.
String String::Number(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return String(text, static_cast<u32>(result.ptr - text));
}

}  // namespace Kavro
