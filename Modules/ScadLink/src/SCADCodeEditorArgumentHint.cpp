// The argument hint of the code editor: the signature of the built-in called around the cursor.
#include "ScadLink/SCADCodeEditor.h"

#include <QTextBlock>
#include <vector>

#include "Panelkit/QtString.h"
#include "SCADStringStep.h"
#include "SCADWordChar.h"
#include "ScadLink/SCADBuiltins.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace Kavro {

void SCADCodeEditor::hideArgumentTooltip() {
    // An empty string tells listeners there is no hint.
    emit argumentInfoChangedSignal(QString());
}

void SCADCodeEditor::updateArgumentTooltipSlot() {
    // The text before the cursor, back over at most 400 lines: a call is never that long, and a
    // keystroke stays independent of the document's size.
    const QTextCursor at = textCursor();
    QTextBlock first = at.block();
    // Walks back at most 400 blocks from the cursor's block.
    for (int lines = 0; lines < 400 && first.previous().isValid(); ++lines) {
        first = first.previous();
    }
    QString text;
    // Joins the blocks with '\n' and cuts the cursor's block at the cursor, so the text ends
    // exactly at the cursor.
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b == at.block()) {
            text += b.text().left(at.positionInBlock());
            break;
        }
        text += b.text();
        text += QLatin1Char('\n');
    }
    const int cursor = int(text.size());
    // Which characters belong to string literals: read forwards, as the lexer reads them.
    std::vector<bool> quoted(size_t(cursor), false);
    bool in_string = false;
    for (int i = 0; i < cursor; ++i) {
        const int from = i;
        // Every span SCADStringStep reports as string text, from where the step began to where it
        // left i, is marked, so brackets and commas inside strings are ignored below.
        if (SCADStringStep(text, i, in_string)) {
            for (int k = from; k <= i && k < cursor; ++k) {
                quoted[size_t(k)] = true;
            }
        }
    }
    // 1. The enclosing call's "(".
    int parens = 0;
    int braces = 0;
    int open = -1;
    // Scans backwards for an unmatched "(": counted ")" and "}" let matched pairs be skipped. An
    // unmatched "{" or any ";" means the cursor is in a block or after a statement rather than in
    // a call. In "cube([1, 2" the scan passes "2", ",", "1" and "[" and stops at the "(" at index
    // 4.
    for (int i = cursor - 1; i >= 0 && open < 0; --i) {
        const QChar c = text[i];
        if (quoted[size_t(i)]) {
            continue;
        }
        if (c == u')') {
            ++parens;
        } else if (c == u'}') {
            ++braces;
        } else if (c == u'{') {
            if (braces == 0) {
                hideArgumentTooltip();
                return;
            }
            --braces;
        } else if (c == u'(') {
            if (parens == 0 && braces == 0) {
                open = i;
            } else {
                --parens;
            }
        } else if (c == u';') {
            hideArgumentTooltip();
            return;
        }
    }
    if (open < 0) {
        hideArgumentTooltip();
        return;
    }
    // 2. Argument and element.
    int arg = 0;
    int element = -1;
    int vector_arg = -1;
    int nested = 0;
    int depth = 0;
    // Counts the top-level commas after the "(" to find the argument. A "[" at top level opens a
    // vector whose depth-1 commas count elements. For "cube([1, 2" this gives arg 0 and element 1;
    // a closing "]" drops back to element -1.
    for (int i = open + 1; i < cursor; ++i) {
        const QChar c = text[i];
        if (quoted[size_t(i)]) {
            continue;
        }
        if (c == u'(') {
            ++nested;
        } else if (c == u')') {
            --nested;
        } else if (c == u'[') {
            if (nested == 0 && depth == 0) {
                vector_arg = arg;
                element = 0;
            }
            ++depth;
        } else if (c == u']') {
            --depth;
            if (nested == 0 && depth == 0) {
                element = -1;
                vector_arg = -1;
            }
        } else if (c == u',') {
            if (nested == 0 && depth == 0) {
                ++arg;
                element = -1;
                vector_arg = -1;
            } else if (nested == 0 && depth == 1 && vector_arg == arg) {
                ++element;
            }
        }
    }
    // 3. The callee's name.
    int end = open;
    // Spaces between the name and "(" are skipped, so "translate (" still finds "translate".
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    int start = end;
    while (start > 0 && IsWordChar(text[start - 1])) {
        --start;
    }
    // A "(" with no word before it, as in "= (", is a grouping and gets no hint.
    if (start == end) {
        hideArgumentTooltip();
        return;
    }
    const SCADBuiltinSpec* spec = FindSCADBuiltin(FromQString(text.mid(start, end - start)));
    // Only built-ins have a signature to show.
    if (!spec) {
        hideArgumentTooltip();
        return;
    }
    emit argumentInfoChangedSignal(renderSignatureHtml(*spec, arg, element));
}

// ---- signature rendering ---------------------------------------------------------------------

namespace {

bool IsWordCharAt(const QString& s, int i) {
    // Bounds-checked, so positions before the start or past the end count as non-word characters.
    return i >= 0 && i < s.size() && IsWordChar(s[i]);
}

// Index of the first whole-word occurrence of `word` in `text` from `from`, or -1.
int FindWord(const QString& text, const QString& word, int from = 0) {
    if (word.isEmpty()) {
        return -1;
    }
    for (int at = int(text.indexOf(word, from)); at >= 0; at = int(text.indexOf(word, at + 1))) {
        // A match counts only when no word character touches it on either side, so "r" is not
        // found inside "radius".
        if (!IsWordCharAt(text, at - 1) && !IsWordCharAt(text, at + int(word.size()))) {
            return at;
        }
    }
    return -1;
}

QString Hex(const QColor& c) {
    // Only RGB goes into the hex string; alpha is dropped.
    return QString::asprintf("#%02x%02x%02x", c.red(), c.green(), c.blue());
}

}  // namespace

// Builds HTML for the signature, colouring it like the highlighter and underlining the pieces for
// the argument at argIndex. When elementIndex is 0 or more, the word at that element of the marked
// vector is also emphasised. The description follows on its own line.
QString SCADCodeEditor::renderSignatureHtml(const SCADBuiltinSpec& spec, int argIndex,
                                            int elementIndex) const {
    // 1. Colours.
    QString builtin = QStringLiteral("#880088"), number = QStringLiteral("#008080"),
            string = QStringLiteral("#a31515"), boolean = QStringLiteral("#0000b4"),
            comment = QStringLiteral("#008000"), keyword = QStringLiteral("#0000b4");
    // Without a highlighter, fixed default colours are used.
    if (m_highlighter) {
        builtin = Hex(m_highlighter->builtinColor());
        number = Hex(m_highlighter->numberColor());
        string = Hex(m_highlighter->stringColor());
        boolean = Hex(m_highlighter->booleanColor());
        comment = Hex(m_highlighter->commentColor());
        keyword = Hex(m_highlighter->keywordColor());
    }
    const QString signature = ToQString(spec.signature);
    // 2. Alternatives of each entry.
    std::vector<QStringList> entries;
    for (StringView param : spec.params) {
        // Each parameter lists alternative names separated by "|"; empty names are dropped.
        QStringList alternatives = ToQString(param).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        entries.push_back(alternatives);
    }
    // 3. The active name.
    QString active;
    // The active name is the first alternative that occurs as a whole word in the signature, else
    // the first one. An index past the parameters leaves it empty, and nothing is marked.
    if (argIndex >= 0 && argIndex < int(entries.size()) && !entries[argIndex].isEmpty()) {
        active = entries[argIndex].front();
        for (const QString& alternative : entries[argIndex]) {
            if (FindWord(signature, alternative) >= 0) {
                active = alternative;
                break;
            }
        }
    }
    // 4. Marked pieces.
    std::vector<std::pair<int, int>> marked;
    const int p = FindWord(signature, active);
    if (p >= 0) {
        int depth = 0;
        int segment_end = int(signature.size());
        // Finds where the active parameter's text ends: at the first "," or ")" outside brackets
        // after it.
        for (int i = p; i < signature.size(); ++i) {
            const QChar c = signature[i];
            if (c == u'(' || c == u'[') {
                ++depth;
            } else if ((c == u')' || c == u']') && depth > 0) {
                --depth;
            } else if ((c == u',' || c == u')') && depth == 0) {
                segment_end = i;
                break;
            }
            if (c == u')' && depth == 0) {
                segment_end = i;
                break;
            }
        }
        std::vector<std::pair<int, int>> pieces;
        depth = 0;
        int piece_start = p;
        // Splits that text at top-level "|" into pieces, the alternative spellings written in the
        // signature.
        for (int i = p; i < segment_end; ++i) {
            const QChar c = signature[i];
            if (c == u'(' || c == u'[') {
                ++depth;
            } else if ((c == u')' || c == u']') && depth > 0) {
                --depth;
            } else if (c == u'|' && depth == 0) {
                pieces.emplace_back(piece_start, i);
                piece_start = i + 1;
            }
        }
        pieces.emplace_back(piece_start, segment_end);
        auto contains_word = [&](const std::pair<int, int>& piece, const QString& word) {
            return FindWord(signature.mid(piece.first, piece.second - piece.first), word) >= 0;
        };
        // A piece is marked when it names the active parameter, or names no other parameter, and
        // contains "[" exactly when the cursor is inside a vector. Typing inside brackets thus
        // marks the vector form, and otherwise the scalar form.
        for (const auto& piece : pieces) {
            bool other = false;
            for (const QStringList& entry : entries) {
                for (const QString& alternative : entry) {
                    other = other || (alternative != active && contains_word(piece, alternative));
                }
            }
            const bool has_bracket =
                signature.mid(piece.first, piece.second - piece.first).contains(QLatin1Char('['));
            if ((contains_word(piece, active) || !other) && has_bracket == (elementIndex >= 0)) {
                marked.push_back(piece);
            }
        }
        // When no piece fits the bracket rule, every piece naming the active parameter is marked
        // anyway.
        if (marked.empty()) {
            for (const auto& piece : pieces) {
                if (contains_word(piece, active)) {
                    marked.push_back(piece);
                }
            }
        }
    }
    // 5. The walk.
    const QString mark_open =
        QStringLiteral("<span style=\"font-weight:bold;text-decoration:underline\">");
    const QString close = QStringLiteral("</span>");
    const QString color_open = QStringLiteral("<span style=\"color:");
    auto colored = [&](const QString& color, const QString& end, const QString& text) {
        return color_open + color + end + text.toHtmlEscaped() + close;
    };
    const QString plain_end = QStringLiteral("\">");
    const QString bold_end = QStringLiteral(";font-weight:bold\">");
    const QString italic_end = QStringLiteral(";font-style:italic\">");
    QString out;
    bool mark = false;
    int bracket_depth = 0;
    int element_counter = 0;
    bool name_written = false;
    const QString name = ToQString(spec.name);
    int i = 0;
    const int n = int(signature.size());
    // Runs up to n inclusive, so a mark ending at the signature's end is still closed.
    while (i <= n) {
        for (const auto& piece : marked) {
            if (i == piece.first && !mark) {
                out += mark_open;
                mark = true;
                // Element counting restarts at each mark, so only brackets inside the marked piece
                // count.
                bracket_depth = 0;
                element_counter = 0;
            } else if (i == piece.second && mark) {
                out += close;
                mark = false;
            }
        }
        if (i == n) {
            break;
        }
        const QChar c = signature[i];
        if (c.isLetter() || c == u'_' || c == u'$') {
            int j = i + 1;
            while (j < n && IsWordChar(signature[j])) {
                ++j;
            }
            const QString word = signature.mid(i, j - i);
            // Only the first occurrence of the built-in's own name is coloured as the name.
            if (word == name && !name_written) {
                name_written = true;
                out += colored(builtin, bold_end, word);
            } else if (word == QLatin1String("true") || word == QLatin1String("false")) {
                out += colored(boolean, bold_end, word);
            } else if (mark && bracket_depth == 1 && element_counter == elementIndex) {
                out += colored(builtin, bold_end, word);
            } else {
                out += word.toHtmlEscaped();
            }
            i = j;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && signature[i + 1].isDigit())) {
            int j = i + 1;
            while (j < n && (signature[j].isDigit() || signature[j] == u'.')) {
                ++j;
            }
            out += colored(number, plain_end, signature.mid(i, j - i));
            i = j;
        } else if (c == u'<' && signature.indexOf(QLatin1Char('>'), i) > i) {
            const int j = int(signature.indexOf(QLatin1Char('>'), i)) + 1;
            out += colored(number, italic_end, signature.mid(i, j - i));
            i = j;
        } else if (mark && (c == u'[' || c == u']' || (c == u',' && bracket_depth == 1))) {
            if (c == u'[') {
                if (bracket_depth++ == 0) {
                    element_counter = 0;
                }
            } else if (c == u']') {
                --bracket_depth;
            } else {
                ++element_counter;
            }
            out += QString(c).toHtmlEscaped();
            ++i;
        } else if (c == u'"') {
            // An unclosed quote runs to the end of the signature.
            int j = int(signature.indexOf(QLatin1Char('"'), i + 1));
            j = j < 0 ? n : j + 1;
            out += colored(string, plain_end, signature.mid(i, j - i));
            i = j;
        } else if (c == u'|') {
            out += color_open + keyword + QStringLiteral(";font-weight:bold\">|</span>");
            ++i;
        } else {
            out += QString(c).toHtmlEscaped();
            ++i;
        }
    }
    // Closes a mark that no piece end closed.
    if (mark) {
        out += close;
    }
    // 6. The description.
    if (!spec.description.empty()) {
        out += QStringLiteral("<br/><span style=\"color:") + comment + italic_end +
               ToQString(spec.description).toHtmlEscaped() + close;
    }
    return out;
}

}  // namespace Kavro
