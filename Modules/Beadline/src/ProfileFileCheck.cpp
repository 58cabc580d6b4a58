#include "ProfileFileCheck.h"

#include <type_traits>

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

}  // namespace

template <class Profile>
Buffer<String> ProfileFileProblems(StringView text) {
    Buffer<String> problems;
    // As the INI reader takes them: the last value of a key counts.
    Dictionary<String, String> values;
    INIFactory::ForEachLine(text, [&](INIFactory::Line& line) {
        if (line.key.empty()) {
            problems.push_back(String("line ") + String::Number(line.number) + ", " +
                               Quoted(line.text) +
                               ", is not \"key=value\" (the file may be cut off)");
            return;
        }
        String value(line.value);
        INIFactory::ConvertFromINIString(value);
        values.set(std::move(line.key), std::move(value));
    });
    if (values.empty() && problems.empty()) {
        problems.push_back("it holds no values (it is empty)");
    }
    Profile profile;
    profile.visitFields([&](StringView key, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        const String* value = values.get(key);
        if (!value || value->empty()) {
            return;  // absent or empty: the field keeps its value
        }
        Field parsed = field;
        if (!StringStream<Field>::fromString(*value, parsed)) {
            problems.push_back(String("the value of \"") + key + "\", " + Quoted(*value) + ", is " +
                               KindOf<Field>());
        }
    });
    if (problems.size() > kMaxNamed) {
        const u32 more = problems.size() - kMaxNamed;
        problems.resize(kMaxNamed);
        problems.push_back(String::Number(more) + " more such problems");
    }
    return problems;
}

template Buffer<String> ProfileFileProblems<PrinterProfile>(StringView);
template Buffer<String> ProfileFileProblems<PrintProfile>(StringView);

}  // namespace Kavro
