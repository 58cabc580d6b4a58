#include "ProfileFileCheck.h"

#include <type_traits>
#include <utility>

#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/Dictionary.h"
#include "Plintor/INIFactory.h"
#include "Plintor/StringStream.h"
#include "Plintor/UTF8.h"

namespace Kavro {

namespace {

// Lines quoted in a message are cut to at most this many bytes, between characters.
constexpr u32 kQuoteBytes = 40;
// Problems named one by one; the rest are counted.
constexpr u32 kMaxNamed = 5;

String Quoted(StringView text) {
    String out("\"");
    if (text.size() > kQuoteBytes) {
        out += UTF8Prefix(text, kQuoteBytes);
        out += "...";
    } else {
        out += text;
    }
    out += '"';
    return out;
}

template <class T>
const char* KindOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return "neither true nor false";
    } else if constexpr (std::is_enum_v<T>) {
        return "not one of its names";
    } else {
        return "not a number";
    }
}

// The first kMaxNamed problems in words, and how many more there are: a message is built only
// for a problem that is named.
class Problems {
public:
    template <class Describe>
    void add(Describe&& describe) {
        if (m_named.size() < kMaxNamed) {
            m_named.push_back(describe());
        } else {
            ++m_more;
        }
    }
    bool empty() const { return m_named.empty(); }
    Buffer<String> take() {
        if (m_more > 0) {
            m_named.push_back(String::Number(m_more) +
                              (m_more == 1 ? " more such problem" : " more such problems"));
        }
        return std::move(m_named);
    }

private:
    Buffer<String> m_named;
    u64 m_more = 0;
};

// Whether the reader keeps a value that the profile can hold: text that parses as the field's
// kind and, for an enumeration, a value that has a name (a number beyond the names is read,
// and written back as nothing).
template <class Field>
bool Holds(StringView text, const Field& current) {
    Field parsed = current;
    if (!StringStream<Field>::fromString(text, parsed)) {
        return false;
    }
    if constexpr (std::is_enum_v<Field>) {
        String name;
        StringStream<Field>::toString(name, parsed);
        return !name.empty();
    }
    return true;
}

// Keys the reader did not keep: the next save writes the profile without them.
String DroppedKeys(u32 count) {
    const bool one = count == 1;
    return String::Number(u64(count)) + (one ? " key is" : " keys are") +
           " not kept: a profile keeps only so many keys that it does not use, and a save "
           "writes the profile without " +
           (one ? "it" : "them");
}

}  // namespace

template <class Profile>
Buffer<String> ProfileFileProblems(StringView text, u32 dropped_keys) {
    Profile profile;
    // Only the keys the profile has fields for are kept: a table that file content cannot grow.
    Dictionary<String, u32> slots;
    profile.visitFields(
        [&](StringView key, auto&) { slots.insert(String(key), u32(slots.size())); });
    // Per field the last value that is not empty, as written: the one the reader keeps (an
    // empty value changes nothing; a value that is not empty never unescapes to empty).
    Buffer<StringView> kept(u32(slots.size()));

    Problems problems;
    u64 key_lines = 0;
    INIFactory::ForEachLine(text, [&](INIFactory::Line& line) {
        if (line.key.empty()) {
            problems.add([&] {
                return String("line ") + String::Number(line.number) + ", " + Quoted(line.text) +
                       ", is not \"key=value\" (the file may be cut off)";
            });
            return;
        }
        ++key_lines;
        if (line.value.empty()) {
            return;
        }
        if (const u32* slot = slots.get(line.key)) {
            kept[*slot] = line.value;
        }
    });
    if (key_lines == 0 && problems.empty()) {
        problems.add([] { return String("it holds no values (it is empty)"); });
    }
    u32 slot = 0;
    profile.visitFields([&](StringView key, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        const StringView written = kept[slot++];
        if constexpr (!std::is_same_v<Field, String>) {  // a text field takes any text
            if (written.empty()) {
                return;  // absent or empty: the field keeps its value
            }
            String value(written);
            INIFactory::ConvertFromINIString(value);
            if (!Holds(value, field)) {
                problems.add([&] {
                    return String("the value of \"") + key + "\", " + Quoted(value) + ", is " +
                           KindOf<Field>();
                });
            }
        }
    });
    Buffer<String> named = problems.take();
    if (dropped_keys > 0) {
        named.push_back(DroppedKeys(dropped_keys));
    }
    return named;
}

template Buffer<String> ProfileFileProblems<PrinterProfile>(StringView, u32);
template Buffer<String> ProfileFileProblems<PrintProfile>(StringView, u32);

}  // namespace Kavro
