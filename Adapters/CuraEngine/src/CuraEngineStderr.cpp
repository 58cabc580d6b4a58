#include "CuraEngineStderr.h"

#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

constexpr StringView kEchoStart = "[WARNING]  -s ";
constexpr StringView kSeparator = " -s ";

// The closing quote of a value found by scanning: a '"' at the end of the line or before the
// next " -s ". From `from`; npos when the value goes on past this line.
u32 ClosingQuote(StringView text, u32 from) {
    for (u32 i = from; i < text.size(); ++i) {
        if (text[i] == '"' && (i + 1 == text.size() || text.substr(i + 1).startsWith(kSeparator))) {
            return i;
        }
    }
    return StringView::npos;
}

}  // namespace

void CuraEngineStderr::echo(StringView text) {
    u32 i = 0;
    for (;;) {
        if (m_value_left > 0 || m_expect_quote) {
            const u64 here = text.size() - i;
            if (m_value_left > here) {
                m_value_left -= here + 1;  // the rest of the line and its line end
                m_expect_quote = true;
                return;
            }
            i += static_cast<u32>(m_value_left);
            m_value_left = 0;
            m_expect_quote = false;
            if (i >= text.size() || text[i] != '"') {
                m_in_value = true;  // not the value we passed after all: find its end
                continue;
            }
            ++i;
        } else if (m_in_value) {
            const u32 close = ClosingQuote(text, i);
            if (close == StringView::npos) {
                return;
            }
            m_in_value = false;
            i = close + 1;
        }
        if (i >= text.size()) {
            m_in_echo = false;  // the echo is one message: it ends with a value's closing quote
            return;
        }
        if (!text.substr(i).startsWith(kSeparator)) {
            m_in_echo = false;  // not the shape of the echo: read the rest as ordinary lines
            return;
        }
        i += kSeparator.size();
        const u32 eq = text.indexOf("=\"", i);
        if (eq == StringView::npos) {
            m_in_echo = false;
            return;
        }
        const StringView key = text.substr(i, eq - i);
        i = eq + 2;
        const String* known = m_job ? m_job->find(key) : nullptr;
        if (known && known->view().contains('\n')) {
            m_value_left = known->size();
            m_expect_quote = true;
        } else {
            m_in_value = true;
        }
    }
}

void CuraEngineStderr::line(StringView text) {
    if (m_in_echo) {
        echo(text);
        return;
    }
    if (text.startsWith(kEchoStart)) {
        m_in_echo = true;
        m_in_value = false;
        m_expect_quote = false;
        m_value_left = 0;
        echo(text.substr(kEchoStart.size() - kSeparator.size()));
        return;
    }
    if (m_in_header) {
        if (text == "End of gcode header.") {
            m_in_header = false;
        } else {
            m_header.push_back(String(text));
        }
        return;
    }
    if (text == "Gcode header after slicing:") {
        m_in_header = true;
        m_header.clear();
        return;
    }
    if (m_error.empty() && text.hasSubString("[ERROR]")) {
        m_error = String(text.trimmed());
        return;
    }
    if (text.startsWith("Print time (s): ")) {
        double seconds = 0;
        if (StringStream<double>::fromString(text.substr(16), seconds)) {
            m_print_time = seconds;
        }
        return;
    }
    if (progress && text.startsWith("Progress:")) {
        const u32 tab = text.indexOf('\t');
        if (tab != StringView::npos && text.back() == '%') {
            double fraction = 0;
            if (StringStream<double>::fromString(text.substr(tab + 1, text.size() - tab - 2),
                                                 fraction) &&
                fraction >= 0 && fraction <= 1) {
                progress(fraction);
            }
        }
    }
}

}  // namespace Kavro
