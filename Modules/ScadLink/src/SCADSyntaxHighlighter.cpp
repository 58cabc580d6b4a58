/*
 * Colors OpenSCAD source one text block at a time. SCADHighlightRules::run tokenizes a block with
 * the engine's scanner and reports each range with its Format through a callback. It returns the
 * state the next block starts in: normal, inside a block comment, or inside a "@materials"
 * comment. SCADSyntaxHighlighter keeps one QTextCharFormat per Format; weights and italics are set
 * once, and foregrounds come from a light or dark color set chosen by the background's lightness.
 * Its highlightBlock hands each block to m_rules.highlight with a sink that calls setFormat,
 * stores the returned state, then draws a document-wide bold range over the part that falls in the
 * block.
 */
#include "ScadLink/SCADSyntaxHighlighter.h"

#include <QTextDocument>
#include <algorithm>
#include <string_view>

#include "ScadEngine/SCADLexer.h"
#include "ScadLink/SCADBuiltins.h"

namespace Kavro {

namespace K = SCADTokenKind;

namespace {

// Whether an identifier (ASCII letters, digits, "_" and "$") names a built-in.
bool IsBuiltin(const char16_t* units, u32 count) {
    // Built-in names fit in 32 chars, and longer identifiers return false before any copy, so the
    // loop writes at most 32 entries.
    char name[32];
    if (count > sizeof name) {
        return false;  // longer than any built-in
    }
    for (u32 i = 0; i < count; ++i) {
        // Each UTF-16 unit is narrowed to one char so the table, keyed by byte strings, can be
        // searched by exact name.
        name[i] = char(units[i]);
    }
    return FindSCADBuiltin(StringView(name, count)) != nullptr;
}

}  // namespace

SCAD_SCANNING_LOOP int SCADHighlightRules::run(const QString& text, int previous_state,
                                               void* context,
                                               void (*report)(void*, int, int, Format)) {
    const int length = int(text.size());
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const std::u16string_view line(units, size_t(length));  // short: a plain search is fastest
    // 1. An empty block keeps the previous state.
    if (length == 0) {
        // An empty line inside a block comment returns kInComment unchanged, so the comment stays
        // open across blank lines.
        return previous_state;
    }
    int start = 0;
    // 2. The block continues a block comment.
    if (previous_state == kInComment || previous_state == kInMaterials) {
        // The carried state alone picks the format, so a continued "@materials" comment keeps the
        // materials format on every line until it closes.
        const Format format = previous_state == kInMaterials ? e_materials : e_comment;
        const size_t close_at = line.find(u"*/");
        const int close = close_at == line.npos ? -1 : int(close_at);
        if (close < 0) {
            // There is no closer on this line, so the whole block is comment and the same state
            // carries on.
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
    // 4. Tokens of the rest, read as UTF-16 units: positions are the block's own. A line
    // comment outside strings ends the code.
    SCADBasicScanner<char16_t> scanner(units, u32(length), true, true);
    // Scanning starts at start, so the closed comment's tail is not read again as code.
    scanner.seek(u32(start), 1, u32(start));
    for (;;) {
        const SCADRawToken token = scanner.next();
        // Token offsets index the block's UTF-16 units, the same positions setFormat takes.
        const int at = int(token.start);
        const int count = int(token.end - token.start);
        switch (token.kind) {
            case K::e_end:
                return state;
            case K::e_line_comment:
                // Everything from "//" to the end of the block is comment, so scanning stops here.
                report(context, at, length - at, e_comment);
                return state;
            case K::e_number:
                report(context, at, count, e_number);
                break;
            case K::e_string:
                report(context, at, count, e_string);
                break;
            case K::e_identifier:
                // Only identifiers found in the built-in table get a format; other names keep the
                // default.
                if (IsBuiltin(units + at, u32(count))) {
                    report(context, at, count, e_builtin);
                }
                break;
            case K::e_true:
            case K::e_false:
                report(context, at, count, e_boolean);
                break;
            case K::e_block_comment: {
                // The materials format applies when "@materials" appears at or after the comment's
                // start on this line.
                const bool materials = line.find(u"@materials", size_t(at)) != line.npos;
                const Format format = materials ? e_materials : e_comment;
                if (token.text_end + 2 == token.end) {  // closed on this line
                    report(context, at, count, format);
                } else {
                    report(context, at, length - at, format);
                    state = materials ? kInMaterials : kInComment;
                }
                break;
            }
            default:
                // Every token kind up to e_intersection_for is painted as a keyword; later kinds
                // get no format here.
                if (token.kind <= K::e_intersection_for) {
                    report(context, at, count, e_keyword);
                }
                break;
        }
    }
}

namespace {

// Holds one color per Format, indexed by the Format value; the initializers below follow that
// order.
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

// Weights and italics are set once here, and applyColors replaces only the foreground, so they
// survive a theme change. The light set applies until a background is given.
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

// A background with lightness under 0.5 takes the dark set, and rehighlight repaints every block
// with the new colors.
void SCADSyntaxHighlighter::updateColorsForBackground(const QColor& background) {
    applyColors(background.lightnessF() < 0.5);
    rehighlight();
}

// These getters read back the current foregrounds, so they follow the last applyColors.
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

// setBoldRange repaints at once; moveBoldRange only stores the range for the next highlighting
// pass.
void SCADSyntaxHighlighter::setBoldRange(int start, int end) {
    moveBoldRange(start, end);
    rehighlight();
}

void SCADSyntaxHighlighter::moveBoldRange(int start, int end) {
    // An empty, reversed or negative range becomes [0, 0), which highlightBlock treats as no bold.
    if (end > start && start >= 0) {
        m_bold_start = u32(start);
        m_bold_end = u32(end);
    } else {
        m_bold_start = m_bold_end = 0;
    }
}

void SCADSyntaxHighlighter::highlightBlock(const QString& text) {
    auto sink = [this](int start, int count, SCADHighlightRules::Format format) {
        setFormat(start, count, m_formats[format]);
    };
    // The first block reports previous state -1, which is passed on as 0.
    setCurrentBlockState(
        m_rules.highlight(text, previousBlockState() < 0 ? 0 : previousBlockState(), sink));
    // Bold overlay.
    if (m_bold_end > m_bold_start) {
        // The bold range is in document positions, so it is clipped to this block and turned into
        // block offsets. Example: bold [10, 18) over a block at 8 of length 5 gives from 10 and to
        // 13, which are offsets 2 to 4.
        const int p = currentBlock().position();
        const int length = int(text.size());
        const int from = std::max(int(m_bold_start), p);
        const int to = std::min(int(m_bold_end), p + length);
        for (int i = from; i < to; ++i) {
            // Each character keeps its syntax format and only gains weight 700, so colors and
            // italics stay under the bold.
            QTextCharFormat f = format(i - p);
            f.setFontWeight(700);
            setFormat(i - p, 1, f);
        }
    }
}

}  // namespace Kavro
