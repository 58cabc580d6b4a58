/*
 * Tests the static text formatters of PrintEstimatesDialog and how setData fills its five-column
 * table and its summary label. TimeText, LengthText, MassText and ShareText are checked directly,
 * including the em dash they return for NaN, infinite and negative values. The last two tests feed
 * the three-feature list built by Stats() and read the result back as cell text and as the summary
 * label's HTML. The second of these calls setData several times on one dialog, so each call must
 * replace the earlier table and summary.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <cmath>
#include <limits>
#include <numbers>

#include "Panelkit/QCustomTableWidget.h"
#include "PrintEstimatesDialog.h"

namespace Kavro {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Every formatter returns this em dash for an unusable value; tests compare against it as a
// QString.
const QString kDash = QString::fromUtf8("\u2014");

TEST(PrintEstimatesDialogTest, TimeTexts) {
    // The table pins the rounding. 59.4 shows as 59s, while 3599.6 rounds up into the next hour as
    // 1h 0m. 90061 s shows as 25h 1m, so hours do not roll over into days. 1e300 is finite but
    // still gives the dash.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{kNaN, "\u2014"},  {-1.0, "\u2014"},  {kInf, "\u2014"},  {1e300, "\u2014"},
                 {-kInf, "\u2014"}, {0.0, "<1s"},      {0.4, "<1s"},      {59.4, "59s"},
                 {61.0, "1m 1s"},   {3599.6, "1h 0m"}, {3900.0, "1h 5m"}, {90061.0, "25h 1m"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PrintEstimatesDialog::TimeText(c.seconds), QString::fromUtf8(c.text))
            << c.seconds;
    }
}

TEST(PrintEstimatesDialogTest, LengthMassAndShareTexts) {
    // Precision depends on size: below 10 m two decimals (9.994 gives 9.99), from 10 m one decimal
    // (10.0 m).
    EXPECT_EQ(PrintEstimatesDialog::LengthText(9.994), "9.99 m");
    EXPECT_EQ(PrintEstimatesDialog::LengthText(10.0), "10.0 m");
    EXPECT_EQ(PrintEstimatesDialog::LengthText(0.0), "0.00 m");
    EXPECT_EQ(PrintEstimatesDialog::LengthText(kNaN), kDash);
    EXPECT_EQ(PrintEstimatesDialog::MassText(-0.5), kDash);
    EXPECT_EQ(PrintEstimatesDialog::MassText(12.34), "12.3 g");
    EXPECT_EQ(PrintEstimatesDialog::ShareText(0.05, 100.0), "<0.1");
    EXPECT_EQ(PrintEstimatesDialog::ShareText(0.0, 100.0), "0.0");
    EXPECT_EQ(PrintEstimatesDialog::ShareText(25.0, 100.0), "25.0");
    EXPECT_EQ(PrintEstimatesDialog::ShareText(5.0, 0.0), "0.0");
    EXPECT_EQ(PrintEstimatesDialog::ShareText(kNaN, 100.0), kDash);
    EXPECT_EQ(PrintEstimatesDialog::ShareText(-1.0, 100.0), kDash);
}

// Each entry is feature, time in seconds and volume in mm³. The value 40 is cast to PrintFeature
// so that one row has no named style and shows as "Other".
Buffer<PrintToolpath::FeatureStat> Stats() {
    Buffer<PrintToolpath::FeatureStat> stats;
    stats.push_back({PrintFeature::e_outer_wall, 90.0, 2405.28});
    stats.push_back({PrintFeature::e_infill, 0.05, 0.0});
    stats.push_back({static_cast<PrintFeature>(40), 0.0, 100.0});
    return stats;
}

// The label's rich text as a reader shows it: plain text, one line per line break.
QString RenderedText(const QLabel& label) {
    // Parsing the HTML turns the label into what a reader sees. A <br> becomes
    // QChar::LineSeparator, which is mapped to '\n' so tests can compare against plain strings.
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

QString Cell(const PrintEstimatesDialog& dialog, int row, int column) {
    return dialog.table()->item(row, column)->text();
}

TEST(PrintEstimatesDialogTest, RowsAndSummary) {
    PrintEstimatesDialog dialog;
    // 1.75 mm filament: 2.405 mm² cross-section; 2405.28 mm³ are about 1 m.
    dialog.setData(Stats(), 100.0, 1000.0, 0.00175);
    // Asserted rather than expected, so Cell below never reads an item from a row that does not
    // exist.
    ASSERT_EQ(dialog.table()->rowCount(), 3);
    EXPECT_EQ(dialog.table()->columnCount(), 5);
    EXPECT_EQ(Cell(dialog, 0, 0),
              QString::fromUtf8(PrintToolpath::StyleFor(PrintFeature::e_outer_wall).name));
    EXPECT_FALSE(dialog.table()->item(0, 0)->icon().isNull());
    EXPECT_EQ(Cell(dialog, 2, 0), "Other");
    EXPECT_EQ(Cell(dialog, 0, 1), "1m 30s");
    // 90 s of the given total of 100 s is 90.0 %. Infill's 0.05 s is 0.05 %, shown as "<0.1".
    EXPECT_EQ(Cell(dialog, 0, 2), "90.0");
    EXPECT_EQ(Cell(dialog, 1, 2), "<0.1");
    EXPECT_EQ(Cell(dialog, 2, 2), "0.0");
    // 2405.28 mm³ over the 2.405 mm² cross-section is about 1000 mm, shown as 1.00 m. The 2.98 g
    // mass for 2.405 cm³ works out to about 1.24 g per cm³.
    EXPECT_EQ(Cell(dialog, 0, 3), "1.00 m");
    EXPECT_EQ(Cell(dialog, 0, 4), "2.98 g");
    EXPECT_EQ(dialog.table()->item(0, 3)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    // The table is sized to exactly its content height, so all rows show without scrolling.
    EXPECT_EQ(dialog.table()->height(), dialog.table()->contentHeight());
    const QString summary = dialog.summaryLabel()->text();
    // The total-time argument of 100 s gives 1m 40s. The filament argument is a length in mm: 1000
    // gives 1.00 m, and with the 1.75 mm diameter a mass of 2.98 g.
    EXPECT_TRUE(summary.contains("<b>Total Time:</b> 1m 40s")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("<b>Total Filament:</b> 1.00 m (2.98 g)"))
        << summary.toStdString();
}

TEST(PrintEstimatesDialogTest, MissingTotalsAndDiameter) {
    PrintEstimatesDialog dialog;
    // No total time: the shares are of the features' sum; the summary shows the dash.
    dialog.setData(Stats(), kNaN, kNaN, 0.0);
    // Without a total time, shares are taken of the sum of feature times, 90 + 0.05 + 0 = 90.05 s.
    // 90 / 90.05 is 99.94 %, shown as "99.9".
    EXPECT_EQ(Cell(dialog, 0, 2), "99.9");
    // With diameter 0 there is no cross-section, so the length is 0.00 m. The mass still comes
    // from the volume alone.
    EXPECT_EQ(Cell(dialog, 0, 3), "0.00 m");
    EXPECT_EQ(Cell(dialog, 0, 4), "2.98 g");
    QString summary = dialog.summaryLabel()->text();
    EXPECT_TRUE(summary.contains("<b>Total Time:</b> " + kDash));
    // A NaN filament total blanks both the length and the mass.
    EXPECT_TRUE(summary.contains("<b>Total Filament:</b> " + kDash + " (" + kDash + ")"));

    // A total of 0 counts as none for the shares but shows "<1s"; a filament total without a
    // diameter has a length but no mass.
    dialog.setData(Stats(), 0.0, 1500.0, 0.0);
    EXPECT_EQ(RenderedText(*dialog.summaryLabel()),
              "Total Time: <1s\nTotal Filament: 1.50 m (" + kDash + ")");
    // An infinite total gives the dash, not a garbage number.
    dialog.setData(Stats(), kInf, 1500.0, 0.00175);
    EXPECT_TRUE(dialog.summaryLabel()->text().contains("<b>Total Time:</b> " + kDash));

    // An empty feature list clears the rows left by the earlier calls and switches the summary to
    // a placeholder.
    dialog.setData({}, kNaN, kNaN, 0.00175);
    EXPECT_EQ(dialog.table()->rowCount(), 0);
    EXPECT_TRUE(dialog.summaryLabel()->text().contains("No slice data yet"));
}

}  // namespace
}  // namespace Kavro
