/*
 * Reads and writes key=value text files. Each key is held once in an entry, kept in insertion
 * order with a name-to-position index. An entry is either bound to an INIOption that converts its
 * own value, or managed, holding a plain value string. readText parses lines through ForEachLine,
 * sends each known key to its entry and keeps unknown keys as extras up to fixed limits. toText
 * writes the entries back in order, escaping keys and managed values with ConvertToINIString.
 */
#include "Plintor/INIFactory.h"

#include "Plintor/ControlEscape.h"
#include "Plintor/Exception.h"

#include <map>

namespace Kavro {

INIOption::~INIOption() = default;

namespace {

// Files larger than 64 MiB are not read.
constexpr u64 kMaxINISize = u64(64) << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Orders texts by their bytes; finds a String by any text.
struct TextOrder {
    using is_transparent = void;
    bool operator()(StringView a, StringView b) const noexcept { return a < b; }
};

// Spaces and tabs are cut from both ends, and a '\r' from the end as well, so CRLF lines read like
// LF lines.
StringView TrimBlanks(StringView text) {
    u32 start = 0;
    u32 end = text.size();
    while (start < end && IsBlank(text[start])) {
        ++start;
    }
    while (end > start && (IsBlank(text[end - 1]) || text[end - 1] == '\r')) {
        --end;
    }
    return text.substr(start, end - start);
}

}  // namespace

INIFactory::INIFactory() = default;
INIFactory::~INIFactory() = default;

INIFactory::Entry* INIFactory::findEntry(StringView key) {
    // m_index holds each key's position in m_order.
    const u32* index = m_index.get(key);
    return index ? m_order[*index].get() : nullptr;
}

void INIFactory::addINIOption(StringView key, INIOption* option) {
    addINIOption(key, std::unique_ptr<INIOption>(option));
}

void INIFactory::addINIOption(StringView key, std::unique_ptr<INIOption> option) {
    if (!option) {
        return;
    }
    // Keys of bound options are trimmed of blanks; an empty key or a null option is ignored.
    const StringView k = TrimBlanks(key);
    if (k.empty()) {
        return;
    }
    // Binding a key again keeps its place in the order and drops any managed value it had.
    if (Entry* entry = findEntry(k)) {
        entry->option = std::move(option);
        entry->managed_value.clear();
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->key = k;
    entry->option = std::move(option);
    m_index.set(String(k), m_order.size());
    m_order.push_back(std::move(entry));
}

void INIFactory::addManagedOption(StringView key, StringView value, bool replace) {
    // Managed keys come from data (extras of a profile) and are kept exactly: they are
    // escaped in the file like values.
    const StringView k = key;
    if (k.empty()) {
        return;
    }
    if (Entry* entry = findEntry(k)) {
        // A bound entry always becomes managed here; an entry that is already managed is
        // overwritten only when replace is set, otherwise its first value stays.
        if (replace || entry->option) {
            entry->option.reset();
            entry->managed_value = value;
        }
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->key = k;
    entry->managed_value = value;
    m_index.set(String(k), m_order.size());
    m_order.push_back(std::move(entry));
}

// Plain text is left untouched. Otherwise backslash, NUL, '=', ';', '#' and characters that
// ControlEscapeLetter maps to a letter are escaped, and spaces at either end become \s so
// TrimBlanks cannot strip them on reading. Example: "  a=b" has lead 2 and trail 5 and becomes
// "\s\sa\=b".
void INIFactory::ConvertToINIString(String& value) {
    u32 lead = 0;
    while (lead < value.size() && value[lead] == ' ') {
        ++lead;
    }
    u32 trail = value.size();
    while (trail > lead && value[trail - 1] == ' ') {
        --trail;
    }
    // The fast path requires no leading or trailing spaces and none of the listed characters
    // anywhere.
    bool plain = lead == 0 && trail == value.size();
    for (u32 i = 0; plain && i < value.size(); ++i) {
        const char c = value[i];
        plain = !(c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\0' || c == '=' ||
                  c == ';' || c == '#');
    }
    if (plain) {
        return;
    }
    String out;
    out.reserve(value.size() + 8);
    for (u32 i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (const char letter = ControlEscapeLetter(c)) {
            out.append('\\');
            out.append(letter);
            continue;
        }
        switch (c) {
            case '\\':
                out.append("\\\\");
                break;
            case '\0':
                out.append("\\0");
                break;
            case '=':
                out.append("\\=");
                break;
            case ';':
                out.append("\\;");
                break;
            case '#':
                out.append("\\#");
                break;
            case ' ':
                if (i < lead || i >= trail) {
                    out.append("\\s");
                } else {
                    out.append(' ');
                }
                break;
            default:
                out.append(c);
        }
    }
    value = std::move(out);
}

void INIFactory::ConvertFromINIString(String& value) {
    // Text without a backslash has nothing to undo.
    if (value.indexOf('\\') == String::npos) {
        return;
    }
    String out;
    out.reserve(value.size());
    for (u32 i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A lone backslash at the very end is kept as a literal character.
        if (c != '\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const char next = value[++i];
        if (const char control = ControlOfEscapeLetter(next)) {
            out.append(control);
            continue;
        }
        switch (next) {
            case '\\':
                out.append('\\');
                break;
            case '0':
                out.append('\0');
                break;
            case 's':
                out.append(' ');
                break;
            case '=':
            case ';':
            case '#':
            // '[' is accepted as well because toText puts a backslash before a key that starts
            // with '['.
            case '[':
                out.append(next);
                break;
            default:
                // Not one of ours (a hand-written path, say): kept as it stands.
                out.append('\\');
                out.append(next);
        }
    }
    value = std::move(out);
}

// Lines are numbered from 1, skipped lines included, so number matches the line in the file. Blank
// lines and lines starting with ';', '#' or '[' never reach visit. A line with no unescaped '=' is
// still visited, with an empty key.
void INIFactory::ForEachLine(StringView text, const std::function<void(Line& line)>& visit) {
    StringView rest = text;
    // A UTF-8 byte order mark is skipped.
    if (rest.startsWith("\xEF\xBB\xBF")) {
        rest = rest.substr(3);
    }
    u32 number = 0;
    while (!rest.empty()) {
        ++number;
        const u32 nl = rest.indexOf('\n');
        const StringView line = TrimBlanks(nl == StringView::npos ? rest : rest.substr(0, nl));
        rest = nl == StringView::npos ? StringView() : rest.substr(nl + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') {
            continue;
        }
        // The first '=' that is not escaped ends the key.
        u32 eq = StringView::npos;
        for (u32 i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                // The character after a backslash is skipped, so "\=" stays inside the key.
                ++i;
            } else if (line[i] == '=') {
                eq = i;
                break;
            }
        }
        Line parsed;
        parsed.number = number;
        parsed.text = line;
        if (eq != StringView::npos) {
            // Only the key is unescaped here; the value stays raw, and readText unescapes it only
            // for managed and unknown keys.
            parsed.key = String(TrimBlanks(line.substr(0, eq)));
            ConvertFromINIString(parsed.key);
            parsed.value = TrimBlanks(line.substr(eq + 1));
        }
        visit(parsed);
    }
}

void INIFactory::readText(StringView text) {
    // Bound options take their values as written (views into `text`), in file order; a managed
    // key takes its last value. Nothing is copied for a bound line.
    Buffer<std::pair<INIOption*, StringView>> bound;
    Dictionary<Entry*, String> managed;
    // Unknown keys, and how many kept keys share each hash, in ordered maps while the text is
    // read: a line then costs the same however the text's keys hash.
    std::map<String, String, TextOrder> extras;
    std::map<u64, u32> hashes;
    u32 dropped = 0;
    // Example: with a bound, b managed and c unknown, the lines "a=1", "b=2" and "c=3" queue a for
    // fromINIString, give b's entry "2" after the loop and put c into m_extras.
    ForEachLine(text, [&](Line& line) {
        if (line.key.empty()) {
            return;
        }
        const auto plain = [&line] {
            String value(line.value);
            ConvertFromINIString(value);
            return value;
        };
        if (Entry* entry = findEntry(line.key)) {
            if (entry->option) {
                bound.push_back({entry->option.get(), line.value});
            } else {
                managed.set(entry, plain());
            }
            return;
        }
        // An unknown key that was already seen just takes the newer value and counts against
        // neither limit.
        if (const auto known = extras.find(line.key); known != extras.end()) {
            known->second = plain();
            return;
        }
        // Keys sharing one hash, or only its low bits, slow the kept table down and past a
        // point make it grow without end; no real file has more than a few.
        if (extras.size() >= kMaxUnknownKeys) {
            ++dropped;
            return;
        }
        u32& same_hash = hashes[StringView(line.key).hash()];
        if (same_hash >= kMaxKeysPerHash) {
            ++dropped;
            return;
        }
        ++same_hash;
        extras.emplace(std::move(line.key), plain());
    });
    // Nothing above changed a bound field: an allocation failure leaves them as they were.
    for (const auto& [option, value] : bound) {
        // The views point into text, which stays alive for this whole call; the option receives
        // the value exactly as it was written.
        option->fromINIString(value);
    }
    for (auto it = managed.begin(); it != managed.end(); ++it) {
        it->first->managed_value = std::move(it.value());
    }
    for (auto& [key, value] : extras) {
        m_extras.set(key, std::move(value));
    }
    // m_dropped adds up across reads, while the warning reports only this read's count.
    m_dropped += dropped;
    if (dropped > 0) {
        m_log.addMessage(TR("[count] more unknown keys were dropped: one file keeps at most "
                            "[limit]")
                             .replace("[count]", String::Number(u64(dropped)))
                             .replace("[limit]", String::Number(u64(kMaxUnknownKeys))),
                         LogLevel::Warning);
    }
}

bool INIFactory::readFile(const File& file) {
    // A path that is not a file, or one over the cap, gives false before anything is read.
    if (!file.isFile() || file.fileSize() > kMaxINISize) {
        return false;
    }
    String text;
    try {
        // getText gets the same cap; an Exception here returns false before anything has been
        // parsed.
        text = file.getText(kMaxINISize);
    } catch (const Exception&) {
        return false;
    }
    readText(text);
    return true;
}

// Values are returned unescaped: a bound option's text goes through ConvertFromINIString, and a
// managed value is already plain.
Buffer<std::pair<String, String>> INIFactory::entries() const {
    Buffer<std::pair<String, String>> out;
    out.reserve(m_order.size());
    for (const auto& entry : m_order) {
        String value;
        if (entry->option) {
            entry->option->toINIString(value);
            ConvertFromINIString(value);
        } else {
            value = entry->managed_value;
        }
        out.push_back({entry->key, std::move(value)});
    }
    return out;
}

String INIFactory::toText() const {
    String out;
    for (const auto& entry : m_order) {
        String key(entry->key);
        ConvertToINIString(key);
        // The key is never empty because both add functions refuse empty keys. ConvertToINIString
        // does not escape '[', so the added backslash keeps the line from being skipped as a
        // section header, and ConvertFromINIString removes it on reading.
        if (key[0] == '[') {
            key = String("\\") + key;  // not a section header
        }
        out.append(key);
        out.append('=');
        if (entry->option) {
            // A bound option appends its own text directly to out; only managed values are escaped
            // here.
            entry->option->toINIString(out);
        } else {
            String value(entry->managed_value);
            ConvertToINIString(value);
            out.append(value);
        }
        out.append('\n');
    }
    return out;
}

bool INIFactory::writeFile(const File& file) const {
    return File::WriteAtomically(file, toText(), true);
}

}  // namespace Kavro
