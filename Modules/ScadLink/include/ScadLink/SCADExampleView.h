#pragma once

#include <QPlainTextEdit>

#include "ScadLink/ScadLinkExport.h"

class QVBoxLayout;

namespace Kavro {

class SCADSyntaxHighlighter;

// A read-only, highlighted view of a few lines of SCAD code, exactly as high as its lines
// and at least as wide as its longest line.
class SCADLINK_EXPORT SCADExampleView : public QPlainTextEdit {
    Q_OBJECT
public:
    SCADExampleView(const QString& code, QWidget* parent = nullptr);
    SCADSyntaxHighlighter* highlighter() const { return m_highlighter; }
    // Height for `lines` lines: 2 x frame + line spacing x lines + 2 x (document margin + 1).
    int heightForLines(int lines) const;
    // Width that shows the longest line of `code` whole.
    int widthForCode(const QString& code) const;

private:
    SCADSyntaxHighlighter* m_highlighter;
};

// Appends a caption (word-wrapped, top margin 4) and the code's view to the layout.
SCADLINK_EXPORT SCADExampleView* AddSCADExample(QVBoxLayout* layout, const QString& caption,
                                                const QString& code);

// The help columns of the SCAD pages: the code page's "No code yet" column and the customizer
// page's "No variables" column.
SCADLINK_EXPORT void AddSCADCodeHelp(QVBoxLayout* layout);
SCADLINK_EXPORT void AddSCADCustomizerHelp(QVBoxLayout* layout);

}  // namespace Kavro
