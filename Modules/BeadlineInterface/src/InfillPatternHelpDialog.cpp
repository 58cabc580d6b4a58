/*
 * Shows a scrollable guide to infill patterns: an intro, then one grid row per kPatterns entry,
 * then a Close button. Each row has a drawn preview on the left and, on the right, the name with
 * its translated description. Descriptions are looked up by the row's key, with the English text
 * as the fallback. The row index is passed to the preview, so the table's order decides which
 * drawing each description sits beside.
 */
#include "InfillPatternHelpDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "InfillPatternPreview.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

namespace {

// key is the translation id for the description. name is shown as-is, untranslated. description is
// rich text written with HTML entities.
struct PatternRow {
    const char* key;
    const char* name;
    const char* description;
};

// Row = InfillPattern value.
constexpr PatternRow kPatterns[] = {
    {"infill_pattern_grid", "Grid",
     "Two perpendicular sets of straight lines crossing at right angles &mdash; effectively two "
     "layers of <i>Lines</i> stacked at 90&deg;. <b>Strong in two directions</b>, fast to print, "
     "very predictable. <b>Best general-purpose default</b> &mdash; pick this if you don&apos;t "
     "have a specific reason to choose something else."},
    {"infill_pattern_lines", "Lines",
     "A single set of parallel straight lines per layer, with each layer rotated 90&deg; from "
     "the one below. <b>Fastest to print</b> and uses the least filament for a given density. "
     "Strong in one direction per layer, weaker than Grid overall &mdash; pick this for "
     "prototypes, throwaway parts, or anywhere print speed matters more than strength."},
    {"infill_pattern_triangles", "Triangles",
     "Three sets of straight lines crossing at 60&deg; to form a triangular mesh. <b>Equally "
     "strong in three directions</b> &mdash; the most isotropic of the straight-line patterns. "
     "Slower than Grid because the head changes direction more often. <b>Pick this for parts "
     "that get loaded from many angles</b>, e.g. brackets, mounts, structural fixtures."},
    {"infill_pattern_cubic", "Cubic",
     "A 3D pattern made of stacked, tilted cubes &mdash; each layer slices through the cubes at "
     "a slightly different angle so the infill is genuinely three-dimensional rather than just "
     "stacked 2D layers. <b>Best strength-to-weight ratio for most functional parts</b>, "
     "particularly good at resisting impact and torsional loads. Slower to print than Grid."},
    {"infill_pattern_gyroid", "Gyroid",
     "A continuous wavy 3D surface based on the mathematical gyroid &mdash; no sharp corners, no "
     "straight lines. <b>Highest strength-per-gram of any infill</b>, equally strong in all "
     "three axes, and the lattice is fully interconnected (great for resin-infused or "
     "epoxy-filled parts). Distinctive smooth printing sound. <b>Slowest of the common "
     "patterns</b> &mdash; lots of curved travel &mdash; and very demanding on cooling and "
     "acceleration tuning."},
    {"infill_pattern_concentric", "Concentric",
     "Lines that follow the outline of the part, nested inward layer-after-layer like tree "
     "rings. <b>Looks beautiful through translucent materials</b> and is the only common option "
     "for printing flexible parts (TPU) without making them feel rigid. <b>Mechanically "
     "weak</b> &mdash; the rings don&apos;t bond to each other well &mdash; so don&apos;t use "
     "this for load-bearing parts."},
    {"infill_pattern_zigzag", "Zig Zag",
     "A single continuous back-and-forth line per layer, like Lines but the head never lifts. "
     "<b>No retractions inside the infill</b>, so prints faster and cleaner than Lines on "
     "machines that string easily. Mechanical strength is essentially identical to Lines "
     "&mdash; pick this if Lines is giving you stringing or oozing artefacts."},
};

}  // namespace

// Every widget created here is parented to the dialog or its content widget, so Qt deletes them
// with the dialog.
InfillPatternHelpDialog::InfillPatternHelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ToQString(TR("Infill Pattern Guide")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* intro = new QLabel(this);
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    intro->setText(ToQString(
        TR("<b>How to choose an infill pattern</b><br>Infill is the structure inside your part. "
           "Different patterns trade off <b>strength</b>, <b>print speed</b>, <b>material "
           "use</b>, and <b>how the part looks</b> if it is translucent. The list below explains "
           "when each pattern is the right choice.")));
    layout->addWidget(intro);

    // A resizable scroll widget makes the content follow the viewport's width. The labels then
    // wrap to that width instead of scrolling sideways.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    // The preview column keeps its own width, and the description column takes all extra width.
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const PatternRow& pattern : kPatterns) {
        // The row index doubles as the preview's pattern number. Reordering kPatterns without
        // matching the enum would pair descriptions with the wrong drawings.
        auto* preview = new InfillPatternPreview(row, content);
        // Turns off the styled-background attribute for the preview.
        preview->setAttribute(Qt::WA_StyledBackground, false);
        grid->addWidget(preview, row, 0, Qt::AlignLeft | Qt::AlignTop);
        const TranslatedString description(Translator::DefaultFastID(pattern.key),
                                           pattern.description);
        auto* label = new QLabel(content);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The bold name is followed by a line break and the translated description.
        label->setText(QStringLiteral("<b>%1</b><br>%2")
                           .arg(QString::fromUtf8(pattern.name), ToQString(description)));
        // The text is aligned left and top; the label itself fills the column, so that the text
        // wraps at the column's width (a cell aligned left would keep the label at its preferred
        // width and cut the wrapped lines).
        grid->addWidget(label, row, 1, Qt::AlignTop);
        ++row;
    }
    // The stretch row after the last pattern collects leftover height, so the rows stay packed at
    // the top.
    grid->setRowStretch(row, 1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(ToQString(TR("Close")), this);
    close->setObjectName(QStringLiteral("close_button"));
    // Close goes through QTTools::HideDialog with a default PopupInfo rather than QDialog's own
    // close or reject.
    connect(close, &QPushButton::clicked, this, [this] { QTTools::HideDialog(this, PopupInfo()); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The scroll area was added with stretch 1, so it absorbs any change from this starting size.
    resize(560, 540);
}

// Child widgets are released by Qt parenting, so the defaulted destructor is enough.
InfillPatternHelpDialog::~InfillPatternHelpDialog() = default;

}  // namespace Kavro
