/*
 * Builds the help shown when a SCAD model has no code or no customizer variables: headings,
 * paragraphs and small read-only, highlighted code examples. AddSCADCodeHelp and
 * AddSCADCustomizerHelp append to a caller's vertical layout and end with a stretch so the content
 * stays at the top. Each SCADExampleView takes a fixed height from its line count and a minimum
 * width from its longest line, because it neither wraps nor scrolls.
 */
#include "ScadLink/SCADExampleView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "Panelkit/QtString.h"
#include "Plintor/TranslatedString.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace Kavro {

namespace {

// Bold sets weight 700; scale multiplies the point size only when the font has one, since Qt
// reports -1 for fonts sized in pixels. A nonzero top_margin becomes a top contents margin.
QLabel* AddLabel(QVBoxLayout* layout, const QString& text, bool bold = false, double scale = 1.0,
                 int top_margin = 0) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (bold || scale != 1.0) {
        QFont font = label->font();
        if (bold) {
            font.setWeight(QFont::Weight(700));
        }
        if (scale != 1.0 && font.pointSizeF() > 0) {
            font.setPointSizeF(font.pointSizeF() * scale);
        }
        label->setFont(font);
    }
    if (top_margin) {
        label->setContentsMargins(0, top_margin, 0, 0);
    }
    layout->addWidget(label);
    return label;
}

// Translates through TR with the English text as the key, then converts to a QString.
QString Tr(const char* english) {
    return ToQString(TR(english));
}

}  // namespace

// The monospace font is set before the size calls below, because both measure with font(); the
// highlighter picks its colors from the palette's base color.
SCADExampleView::SCADExampleView(const QString& code, QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::StyledPanel);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("Consolas"));
    setFont(mono);
    m_highlighter = new SCADSyntaxHighlighter(document());
    m_highlighter->updateColorsForBackground(palette().color(QPalette::Base));
    setPlainText(code);
    // Lines are newlines plus one: "a\nb\nc" has two '\n' and gives 3 lines.
    setFixedHeight(heightForLines(int(code.count(QLatin1Char('\n'))) + 1));
    // Unwrapped and without a scroll bar: as wide as the longest line, so none is cut.
    setMinimumWidth(widthForCode(code));
}

// Each line is measured on its own; the width adds the frame on both sides, the document margin
// plus one on both sides, and the cursor width to the widest line.
int SCADExampleView::widthForCode(const QString& code) const {
    const QFontMetrics metrics(font());
    int longest = 0;
    for (const QString& line : code.split(QLatin1Char('\n'))) {
        longest = std::max(longest, metrics.horizontalAdvance(line));
    }
    return 2 * frameWidth() + longest + 2 * (int(document()->documentMargin()) + 1) + cursorWidth();
}

// Example: line spacing 16, 3 lines, frame width 1 and document margin 4 give 2 + 48 + 10 = 60
// pixels.
int SCADExampleView::heightForLines(int lines) const {
    const QFontMetrics metrics(font());
    return 2 * frameWidth() + metrics.lineSpacing() * lines +
           2 * (int(document()->documentMargin()) + 1);
}

// The caption gets a 4-pixel top margin; the view is created without a parent and is reparented
// when added to the layout.
SCADExampleView* AddSCADExample(QVBoxLayout* layout, const QString& caption, const QString& code) {
    AddLabel(layout, caption, false, 1.0, 4);
    auto* view = new SCADExampleView(code);
    layout->addWidget(view);
    return view;
}

void AddSCADCodeHelp(QVBoxLayout* layout) {
    AddLabel(layout, Tr("No code yet"), true, 1.4);
    AddLabel(layout,
             Tr("This is the OpenSCAD source for the current model. Write a script here and press "
                "Evaluate to rebuild geometry from it. OpenSCAD is a small, declarative language "
                "for describing solid models — primitives like cube, cylinder, and polyhedron are "
                "combined with transforms and boolean operations."));
    QLabel* reference =
        AddLabel(layout, Tr("Reference: ") +
                             QStringLiteral("<a href=\"https://openscad.org/documentation.html\">"
                                            "https://openscad.org/documentation.html</a>"));
    // Rich text with external links lets the reference link open in the system browser;
    // TextBrowserInteraction makes it clickable and reachable by keyboard.
    reference->setTextFormat(Qt::RichText);
    reference->setOpenExternalLinks(true);
    reference->setTextInteractionFlags(Qt::TextBrowserInteraction);
    AddLabel(layout, Tr("Kavro additions"), true, 1.0, 6);
    AddSCADExample(layout,
                   Tr("Names — every shape or operation gets a trailing comment, which becomes the "
                      "model's display name in the scene tree:"),
                   QStringLiteral("cube([10, 10, 5]); // Base plate\n"
                                  "translate([0, 0, 5])\n"
                                  "    cylinder(h = 8, r = 3); // Pin"));
    AddSCADExample(layout,
                   Tr("Materials — define realistic surface finishes in a /* @materials */ block "
                      "at the top of the file, then reference them by name with color(\"...\"):"),
                   QStringLiteral("/* @materials\n"
                                  "{\n"
                                  "  \"brushed_steel\": {\n"
                                  "    \"color\": [180, 180, 190],\n"
                                  "    \"shading\": \"phong\",\n"
                                  "    \"shininess\": 0.6\n"
                                  "  }\n"
                                  "}\n"
                                  "*/\n"
                                  "color(\"brushed_steel\") cube([10, 10, 1]); // Faceplate"));
    // The stretch takes spare height so the help sits at the top.
    layout->addStretch(1);
}

void AddSCADCustomizerHelp(QVBoxLayout* layout) {
    AddLabel(layout, Tr("No variables"), true, 1.4);
    AddLabel(layout,
             Tr("This panel exposes SCAD customizer variables as editable controls so you can "
                "tweak the model without touching the script. The current model has none declared "
                "yet."));
    AddLabel(layout, Tr("Adding variables"), true, 1.0, 6);
    AddSCADExample(layout, Tr("Plain numeric variables become number fields:"),
                   QStringLiteral("width  = 20;\nheight = 30;"));
    AddSCADExample(layout, Tr("A bracketed comment turns it into a slider — [min : step : max]:"),
                   QStringLiteral("diameter = 8; // [4:0.5:20]"));
    AddSCADExample(layout,
                   Tr("Group related variables under a section header, and constrain a value with "
                      "a dropdown list:"),
                   QStringLiteral("/* [Geometry] */\n"
                                  "shape   = \"round\"; // [round, square, hex]\n"
                                  "corners = 6;        // [3:1:12]"));
    layout->addStretch(1);
}

}  // namespace Kavro
