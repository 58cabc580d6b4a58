/*
 * Builds a dialog that breaks a slice's estimate down by toolpath feature in a five-column table,
 * with a bold rich-text summary of the totals below it. The constructor lays out the table and the
 * label inside a scroll area once. Each later setData call replaces every row and the summary,
 * using the static text helpers, which return an em dash for values they cannot show. Lengths and
 * masses are derived from each feature's extruded volume through the filament cross-section and
 * kFilamentDensity.
 */
#include "PrintEstimatesDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomTableWidget.h"
#include "Panelkit/QtString.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

namespace {

const QString kDash = QString::fromUtf8("\u2014");

// Two decimals below 10, one from 10 on.
QString Amount(double value, const char* unit) {
    if (std::isnan(value) || value < 0.0) {
        return kDash;
    }
    return QString::number(value, 'f', value < 10.0 ? 2 : 1) + QLatin1Char(' ') +
           QLatin1String(unit);
}

// Numbers are right-aligned so their digits line up within a column; the table takes ownership of
// the item once it is set.
QTableWidgetItem* NumberItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

PrintEstimatesDialog::PrintEstimatesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ToQString(TR("Print Time & Filament Breakdown")));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QCustomScrollArea(this);
    scroll->setMatchViewportWidth(true);
    // A resizable widget lets the inner widget grow and shrink with the scroll area's viewport.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    m_table = new QCustomTableWidget(inner);
    m_table->setColumnCount(5);
    m_table->setHorizontalHeaderLabels({ToQString(TR("Feature")), ToQString(TR("Time")),
                                        ToQString(TR("%")), ToQString(TR("Length")),
                                        ToQString(TR("Mass"))});
    QHeaderView* header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    // The feature column takes the leftover width; the four number columns stay only as wide as
    // their texts.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 5; ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideNone);
    // With its own scroll bars off, the table depends on setData fixing its size to its contents,
    // so only the outer scroll area scrolls.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_table, 1);

    m_summary = new QLabel(inner);
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setWordWrap(true);
    QFont bold = m_summary->font();
    bold.setWeight(QFont::Bold);
    m_summary->setFont(bold);
    layout->addWidget(m_summary);

    scroll->setWidget(inner);
    resize(520, 420);
}

PrintEstimatesDialog::~PrintEstimatesDialog() = default;

QString PrintEstimatesDialog::TimeText(double seconds) {
    // Beyond this the whole seconds no longer fit the integer (and nobody prints that long).
    constexpr double kLongest = 1e15;
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds + 0.5 >= kLongest) {
        return kDash;
    }
    if (seconds < 1.0) {
        return QStringLiteral("<1s");
    }
    // Rounds to whole seconds: 3661.4 gives t = 3661, h = 1, m = 1 and "1h 1m"; 59.6 gives 60 and
    // "1m 0s".
    const auto t = static_cast<long long>(seconds + 0.5);
    const long long h = t / 3600;
    const long long m = (t % 3600) / 60;
    const long long s = t % 60;
    if (h > 0) {
        return QStringLiteral("%1h %2m").arg(h).arg(m);
    }
    if (m > 0) {
        return QStringLiteral("%1m %2s").arg(m).arg(s);
    }
    return QStringLiteral("%1s").arg(s);
}

QString PrintEstimatesDialog::LengthText(double metres) {
    return Amount(metres, "m");
}

QString PrintEstimatesDialog::MassText(double grams) {
    return Amount(grams, "g");
}

QString PrintEstimatesDialog::ShareText(double time, double reference) {
    // A reference that is 0, negative or NaN gives a share of 0 and "0.0" instead of dividing. A
    // NaN or negative time against a positive reference gives the dash. For example, 12.5 s of 100
    // s gives "12.5", and 0.05 s of 100 s gives "<0.1".
    const double share = reference > 0.0 ? time / reference : 0.0;
    if (std::isnan(share) || share < 0.0) {
        return kDash;
    }
    const double percent = share * 100.0;
    if (percent > 0.0 && percent < 0.1) {
        return QStringLiteral("<0.1");
    }
    return QString::number(percent, 'f', 1);
}

void PrintEstimatesDialog::setData(const Buffer<PrintToolpath::FeatureStat>& stats,
                                   double totalTimeSeconds, double totalFilamentMillimetres,
                                   double filamentDiameterMetres) {
    // clearContents deletes the old items but keeps the header labels; the row count then matches
    // the new stats.
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(stats.size()));

    // The diameter arrives in metres. The cross-section is taken in mm², so a volume divided by it
    // gives mm. A diameter that is not above 0 leaves area at 0, and every length then shows "0.00
    // m".
    const double diameter_mm = filamentDiameterMetres * 1000.0;
    const double radius = diameter_mm / 2.0;
    const double area = diameter_mm > 0.0 ? std::numbers::pi * radius * radius : 0.0;

    // When the total time is NaN or not above 0, the features' own times are summed to give the
    // reference for the share column.
    double reference = totalTimeSeconds;
    if (std::isnan(reference) || !(reference > 0.0)) {
        reference = 0.0;
        for (const auto& stat : stats) {
            reference += stat.time;
        }
    }

    for (u32 i = 0; i < stats.size(); ++i) {
        const auto& stat = stats[i];
        const int row = static_cast<int>(i);
        const PrintToolpath::FeatureStyle style = PrintToolpath::StyleFor(stat.feature);
        // A 14×14 square filled with the feature's style colour serves as the row's icon.
        QPixmap swatch(14, 14);
        swatch.fill(QColor(style.color.r, style.color.g, style.color.b, style.color.a));
        m_table->setItem(row, 0,
                         new QTableWidgetItem(QIcon(swatch), QString::fromUtf8(style.name)));
        m_table->setItem(row, 1, NumberItem(TimeText(stat.time)));
        m_table->setItem(row, 2, NumberItem(ShareText(stat.time, reference)));
        const double length_mm = area > 0.0 ? stat.volume / area : 0.0;
        m_table->setItem(row, 3, NumberItem(LengthText(length_mm / 1000.0)));
        // Volume times 0.001 turns mm³ into cm³, so multiplying by the density gives grams.
        m_table->setItem(row, 4, NumberItem(MassText(stat.volume * 0.001 * kFilamentDensity)));
    }
    for (int column = 0; column < 5; ++column) {
        m_table->resizeColumnToContents(column);
    }
    // The stretched feature column ignores resizing to contents: the table's minimum width keeps
    // it at least as wide as its names, so nothing is elided.
    m_table->fixMinimumWidthToContents();
    m_table->fixHeightToContents();

    // The table has already been emptied and resized by this point, so an empty set still leaves a
    // header-only table above the hint.
    if (stats.empty()) {
        m_summary->setText(
            ToQString(TR("<i>No slice data yet. Click Generate to see the breakdown.</i>")));
        return;
    }
    // Without total filament, both the length and the mass show the dash; the mass also needs a
    // known cross-section.
    const bool has_filament = totalFilamentMillimetres > 0.0;
    TranslatedString summary(
        Translator::DefaultFastID("time estimation"),
        "<b>Total Time:</b> [time]<br><b>Total Filament:</b> [filament] ([mass])");
    // The template is rich text; the values ("<1s") are not.
    auto value = [](const QString& text) { return FromQString(text.toHtmlEscaped()); };
    summary.replace("[time]", value(TimeText(totalTimeSeconds)));
    summary.replace("[filament]",
                    value(has_filament ? LengthText(totalFilamentMillimetres / 1000.0) : kDash));
    summary.replace("[mass]",
                    value(has_filament && area > 0.0
                              ? MassText(area * totalFilamentMillimetres * 0.001 * kFilamentDensity)
                              : kDash));
    m_summary->setText(ToQString(summary));
}

}  // namespace Kavro
