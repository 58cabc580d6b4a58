#include "ScadLink/SCADSyntaxHighlighter.h"

#include <QTextDocument>
#include <algorithm>

#include "SCADStringStep.h"
#include "ScadEngine/SCADLexer.h"
#include "ScadLink/SCADBuiltins.h"

namespace Kavro {

namespace K = SCADTokenKind;

void SCADHighlightRules::toUtf8(const QString& text, int from, int to) {
    m_utf8.clear();
    m_map.clear();
    m_from = from;
    m_ascii = true;
    const QChar* chars = text.constData();
    for (int i = from; i < to; ++i) {
        if (chars[i].unicode() >= 0x80) {
            m_ascii = false;
            break;
        }
    }
    if (m_ascii) {
        m_utf8.resize(size_t(to - from));
        for (int i = from; i < to; ++i) {
            m_utf8[size_t(i - from)] = char(chars[i].unicode());
        }
        return;
    }
    for (int i = from; i < to; ++i) {
        char32_t c = chars[i].unicode();
        int units = 1;
        if (chars[i].isHighSurrogate() && i + 1 < to && chars[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
            units = 2;
        } else if (chars[i].isSurrogate()) {
            c = 0xFFFD;
        }
        char bytes[4];
        int n = 0;
        if (c < 0x80) {
            bytes[n++] = char(c);
        } else if (c < 0x800) {
            bytes[n++] = char(0xC0 | (c >> 6));
            bytes[n++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = char(0xE0 | (c >> 12));
            bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = char(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = char(0xF0 | (c >> 18));
            bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = char(0x80 | (c & 0x3F));
        }
        for (int k = 0; k < n; ++k) {
            m_utf8.push_back(bytes[k]);
            m_map.push_back(i);
        }
        i += units - 1;
    }
    m_map.push_back(to);  // the end
}

int SCADHighlightRules::position(u32 byte) const {
    if (m_ascii) {
        return m_from + int(byte);
    }
    return byte < m_map.size() ? m_map[byte] : m_map.back();
}

int SCADHighlightRules::run(const QString& text, int previous_state, void* context,
                            void (*report)(void*, int, int, Format)) {
    const int length = int(text.size());
    // 1. An empty block keeps the previous state.
    if (length == 0) {
        return previous_state;
    }
    int start = 0;
    // 2. The block continues a block comment.
    if (previous_state == kInComment || previous_state == kInMaterials) {
        const Format format = previous_state == kInMaterials ? e_materials : e_comment;
        const int close = int(text.indexOf(QLatin1String("*/")));
        if (close < 0) {
            report(context, 0, length, format);
            return previous_state;
        }
        report(context, 0, close + 2, format);
        start = close + 2;
    }
    // 3.
    int state = kNormal;
    if (start >= length) {
        return state;
    }
    // 4. A line comment outside strings ends the code part.
    int code_end = length;
    {
        bool in_string = false;
        for (int i = start; i < length - 1; ++i) {
            if (SCADStringStep(text, i, in_string)) {
                continue;
            }
            const QChar c = text[i];
            if (c == u'/' && text[i + 1] == u'*') {
                break;
            } else if (c == u'/' && text[i + 1] == u'/') {
                report(context, i, length - i, e_comment);
                code_end = i;
                break;
            }
        }
    }
    // 5. Tokens of the code part.
    toUtf8(text, start, code_end);
    const StringView code(m_utf8.data(), u32(m_utf8.size()));
    SCADScanner scanner(code);
    for (;;) {
        const SCADRawToken token = scanner.next();
        const u32 kind = token.kind;
        if (kind == K::e_end) {
            break;
        }
        if (kind > K::e_end) {
            continue;
        }
        const int at = position(token.start);
        switch (kind) {
            case K::e_number:
                report(context, at, position(token.end) - at, e_number);
                break;
            case K::e_string:
                report(context, at, position(token.end) - at, e_string);
                break;
            case K::e_identifier:
                if (FindSCADBuiltin(code.substr(token.start, token.end - token.start))) {
                    report(context, at, position(token.end) - at, e_builtin);
                }
                break;
            case K::e_true:
            case K::e_false:
                report(context, at, position(token.end) - at, e_boolean);
                break;
            case K::e_block_comment: {
                if (at + 1 >= length || text[at] != u'/' || text[at + 1] != u'*') {
                    break;
                }
                const bool materials = text.indexOf(QLatin1String("@materials"), at) >= 0;
                const Format format = materials ? e_materials : e_comment;
                const int close = int(text.indexOf(QLatin1String("*/"), at + 2));
                if (close < 0) {
                    report(context, at, length - at, format);
                    state = materials ? kInMaterials : kInComment;
                } else {
                    report(context, at, close + 2 - at, format);
                }
                break;
            }
            default:
                if (kind <= K::e_intersection_for) {
                    report(context, at, position(token.end) - at, e_keyword);
                }
                break;
        }
    }
    // A "//" after a block comment on the line: the scanner skipped it as a comment.
    if (scanner.comment_line != 0 && code_end == length) {
        const int at = position(scanner.comment_start) - 2;
        report(context, at, length - at, e_comment);
    }
    return state;
}

namespace {

struct ColorSet {
    QColor colors[SCADHighlightRules::e_format_count];
};

const ColorSet kDark{{QColor(86, 156, 255), QColor(206, 145, 120), QColor(100, 210, 210),
                      QColor(106, 153, 85), QColor(197, 134, 192), QColor(86, 156, 255),
                      QColor(100, 210, 210)}};
const ColorSet kLight{{QColor(0, 0, 180), QColor(163, 21, 21), QColor(0, 128, 128),
                       QColor(0, 128, 0), QColor(136, 0, 136), QColor(0, 0, 180),
                       QColor(0, 128, 128)}};

}  // namespace

SCADSyntaxHighlighter::SCADSyntaxHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document) {
    m_formats[SCADHighlightRules::e_keyword].setFontWeight(700);
    m_formats[SCADHighlightRules::e_comment].setFontItalic(true);
    m_formats[SCADHighlightRules::e_boolean].setFontWeight(700);
    m_formats[SCADHighlightRules::e_materials].setFontWeight(700);
    m_formats[SCADHighlightRules::e_materials].setFontItalic(true);
    applyColors(false);
}

SCADSyntaxHighlighter::~SCADSyntaxHighlighter() = default;

void SCADSyntaxHighlighter::applyColors(bool dark) {
    const ColorSet& set = dark ? kDark : kLight;
    for (int f = 0; f < SCADHighlightRules::e_format_count; ++f) {
        m_formats[f].setForeground(QBrush(set.colors[f], Qt::SolidPattern));
    }
}

void SCADSyntaxHighlighter::updateColorsForBackground(const QColor& background) {
    applyColors(background.lightnessF() < 0.5);
    rehighlight();
}

QColor SCADSyntaxHighlighter::keywordColor() const {
    return m_formats[SCADHighlightRules::e_keyword].foreground().color();
}
QColor SCADSyntaxHighlighter::stringColor() const {
    return m_formats[SCADHighlightRules::e_string].foreground().color();
}
QColor SCADSyntaxHighlighter::numberColor() const {
    return m_formats[SCADHighlightRules::e_number].foreground().color();
}
QColor SCADSyntaxHighlighter::commentColor() const {
    return m_formats[SCADHighlightRules::e_comment].foreground().color();
}
QColor SCADSyntaxHighlighter::builtinColor() const {
    return m_formats[SCADHighlightRules::e_builtin].foreground().color();
}
QColor SCADSyntaxHighlighter::booleanColor() const {
    return m_formats[SCADHighlightRules::e_boolean].foreground().color();
}
QColor SCADSyntaxHighlighter::materialsColor() const {
    return m_formats[SCADHighlightRules::e_materials].foreground().color();
}

void SCADSyntaxHighlighter::setBoldRange(int start, int end) {
    if (end > start && start >= 0) {
        m_bold_start = u32(start);
        m_bold_end = u32(end);
    } else {
        m_bold_start = m_bold_end = 0;
    }
    rehighlight();
}

void SCADSyntaxHighlighter::highlightBlock(const QString& text) {
    auto sink = [this](int start, int count, SCADHighlightRules::Format format) {
        setFormat(start, count, m_formats[format]);
    };
    setCurrentBlockState(
        m_rules.highlight(text, previousBlockState() < 0 ? 0 : previousBlockState(), sink));
    // Bold overlay.
    if (m_bold_end > m_bold_start) {
        const int p = currentBlock().position();
        const int length = int(text.size());
        const int from = std::max(int(m_bold_start), p);
        const int to = std::min(int(m_bold_end), p + length);
        for (int i = from; i < to; ++i) {
            QTextCharFormat f = format(i - p);
            f.setFontWeight(700);
            setFormat(i - p, 1, f);
        }
    }
}

}  // namespace Kavro
