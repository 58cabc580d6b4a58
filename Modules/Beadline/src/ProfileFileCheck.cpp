#include "ProfileFileCheck.h"

#include <type_traits>

#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/Dictionary.h"
#include "Plintor/INIFactory.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

// Lines quoted in a message are cut to this many bytes.
constexpr u32 kQuoteBytes = 40;
// Problems named one by one; the rest are counted.
constexpr u32 kMaxNamed = 5;

StringView TrimBlanks(StringView text) {
    u32 start = 0;
    u32 end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (end > start &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) {
        --end;
    }
    return text.substr(start, end - start);
}

String Quoted(StringView text) {
    String out("\"");
    if (text.size() > kQuoteBytes) {
        out += text.substr(0, kQuoteBytes);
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
    u32 line_number = 0;
    StringView rest = text.startsWith("\xEF\xBB\xBF") ? text.substr(3) : text;
    while (!rest.empty()) {
        ++line_number;
        const u32 nl = rest.indexOf('\n');
        const StringView line = TrimBlanks(nl == StringView::npos ? rest : rest.substr(0, nl));
        rest = nl == StringView::npos ? StringView() : rest.substr(nl + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') {
            continue;
        }
        u32 eq = StringView::npos;
        for (u32 i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == '=') {
                eq = i;
                break;
            }
        }
        String key(eq == StringView::npos ? StringView() : TrimBlanks(line.substr(0, eq)));
        INIFactory::ConvertFromINIString(key);
        if (key.empty()) {
            problems.push_back(String("line ") + String::Number(line_number) + ", " + Quoted(line) +
                               ", is not \"key=value\" (the file may be cut off)");
            continue;
        }
        String value(TrimBlanks(line.substr(eq + 1)));
        INIFactory::ConvertFromINIString(value);
        values.set(std::move(key), std::move(value));
    }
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
