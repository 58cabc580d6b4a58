#pragma once

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <type_traits>

#include "Plintor/Types.h"
#include "ScadLink/ScadLinkExport.h"

namespace Kavro {

// The per-line rules of SCAD highlighting, apart from Qt's document: told one block's text and
// the previous block's state, they report formatted ranges (in UTF-16 positions of the block)
// and return the block's state. A line is read in place, without allocations.
class SCADLINK_EXPORT SCADHighlightRules {
public:
    enum Format : u8 {
        e_keyword = 0,
        e_string,
        e_number,
        e_comment,
        e_builtin,
        e_boolean,
        e_materials,
        e_format_count
    };
    // Block states.
    static constexpr int kNormal = 0;
    static constexpr int kInComment = 1;
    static constexpr int kInMaterials = 2;

    template <class Sink>
    int highlight(const QString& text, int previous_state, Sink&& sink);

private:
    friend class SCADSyntaxHighlighter;
    int run(const QString& text, int previous_state, void* context,
            void (*report)(void*, int, int, Format));
};

template <class Sink>
int SCADHighlightRules::highlight(const QString& text, int previous_state, Sink&& sink) {
    return run(text, previous_state, &sink, [](void* context, int start, int count, Format format) {
        (*static_cast<std::remove_reference_t<Sink>*>(context))(start, count, format);
    });
}

// Colours SCAD source in a text document, one block at a time.
class SCADLINK_EXPORT SCADSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SCADSyntaxHighlighter(QTextDocument* document);
    ~SCADSyntaxHighlighter() override;

    // The dark colour set below lightness 0.5, else the light one; then rehighlights.
    void updateColorsForBackground(const QColor& background);
    QColor keywordColor() const;
    QColor stringColor() const;
    QColor numberColor() const;
    QColor commentColor() const;
    QColor builtinColor() const;
    QColor booleanColor() const;
    QColor materialsColor() const;
    // Document positions [start, end) drawn bold; end <= start removes it.
    void setBoldRange(int start, int end);
    // The same range moved along with an edit: only the blocks the edit touched are highlighted
    // again, as they are anyway.
    void moveBoldRange(int start, int end);
    int boldStart() const { return int(m_bold_start); }
    int boldEnd() const { return int(m_bold_end); }

protected:
    void highlightBlock(const QString& text) override;

private:
    void applyColors(bool dark);

    QTextCharFormat m_formats[SCADHighlightRules::e_format_count];
    u32 m_bold_start = 0;
    u32 m_bold_end = 0;
    SCADHighlightRules m_rules;
};

}  // namespace Kavro
