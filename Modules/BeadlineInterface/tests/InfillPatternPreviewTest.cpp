#include <gtest/gtest.h>

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "InfillPatternHelpDialog.h"
#include "InfillPatternPreview.h"

namespace Kavro {
namespace {

const QColor kBackground(245, 245, 240);
const QColor kBorder(180, 180, 180);  // border pen

QImage Render(int pattern) {
    QImage image(72, 72, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    InfillPatternPreview::Paint(painter, image.rect(), pattern);
    return image;
}

bool IsInk(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() + c.green() + c.blue() < 600;  // darker than the light background
}

// Centres of the dark runs along row y (or column x).
std::vector<double> RunCentres(const QImage& image, bool along_row, int at) {
    std::vector<double> centres;
    int start = -1;
    for (int i = 6; i <= 66; ++i) {
        const bool ink = along_row ? IsInk(image, i, at) : IsInk(image, at, i);
        if (ink && start < 0) {
            start = i;
        } else if (!ink && start >= 0) {
            centres.push_back((start + i - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

// Centres of the groups of inner rows (or columns) that are inked across nearly the whole inner
// square: the straight lines of one direction.
std::vector<double> FullLineCentres(const QImage& image, bool rows) {
    std::vector<double> centres;
    int start = -1;
    for (int i = 6; i <= 66; ++i) {
        int ink = 0;
        for (int j = 6; j < 66 && i < 66; ++j) {
            ink += (rows ? IsInk(image, j, i) : IsInk(image, i, j)) ? 1 : 0;
        }
        const bool full = ink >= 54;
        if (full && start < 0) {
            start = i;
        } else if (!full && start >= 0) {
            centres.push_back((start + i - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

TEST(InfillPatternPreviewTest, SizeAndFrameOfEveryDrawing) {
    EXPECT_EQ(InfillPatternPreview(0).sizeHint(), QSize(72, 72));
    for (int pattern = 0; pattern <= 7; ++pattern) {
        const QImage image = Render(pattern);
        // The antialiased grey border lies on the outer pixels, one pixel in at right and bottom.
        for (const QPoint at : {QPoint(0, 35), QPoint(35, 0), QPoint(70, 35), QPoint(35, 70)}) {
            const QColor c = image.pixelColor(at);
            EXPECT_LT(c.red(), kBackground.red()) << pattern;
            EXPECT_GE(c.red(), kBorder.red()) << pattern;
        }
        EXPECT_EQ(image.pixelColor(3, 3), kBackground) << pattern;
        int ink = 0;
        for (int y = 6; y < 66; ++y) {
            for (int x = 6; x < 66; ++x) {
                ink += IsInk(image, x, y) ? 1 : 0;
            }
        }
        if (pattern == 7) {
            EXPECT_EQ(ink, 0) << "an unknown code draws the border only";
        } else {
            EXPECT_GT(ink, 100) << pattern;
        }
    }
}

TEST(InfillPatternPreviewTest, LineSpacings) {
    // Grid: seven lines each way, 7.5 apart inside the 60 x 60 inner square.
    const QImage grid = Render(0);
    for (const bool along_row : {true, false}) {
        const auto centres = RunCentres(grid, along_row, 10);
        ASSERT_EQ(centres.size(), 7u);
        for (size_t k = 0; k < centres.size(); ++k) {
            EXPECT_NEAR(centres[k], 6 + (k + 1) * 7.5 - 0.5, 0.6) << k;
        }
    }
    // Lines: six horizontal lines, 60 / 7 apart, none vertical.
    const QImage lines = Render(1);
    const auto rows = RunCentres(lines, false, 36);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_NEAR(rows[1] - rows[0], 60.0 / 7.0, 0.6);
    // Triangles: horizontal lines (the 0 degree family) 10 apart through the centre; cubic:
    // vertical lines (the 90 degree family) 12 apart. The crossing diagonals ink a row or column
    // only in short runs.
    const struct {
        int pattern;
        bool rows;
        double spacing;
    } families[] = {{2, true, 10.0}, {3, false, 12.0}};
    for (const auto& f : families) {
        const auto lines = FullLineCentres(Render(f.pattern), f.rows);
        ASSERT_GE(lines.size(), 4u) << f.pattern;
        for (size_t k = 1; k < lines.size(); ++k) {
            EXPECT_NEAR(lines[k] - lines[k - 1], f.spacing, 0.6) << f.pattern << " line " << k;
        }
        const bool through_centre = std::any_of(lines.begin(), lines.end(),
                                                [](double c) { return std::abs(c - 35.5) <= 0.6; });
        EXPECT_TRUE(through_centre) << f.pattern;
    }
    // Zig zag: the first run goes to the right across the whole inner width.
    const QImage zigzag = Render(6);
    for (int x = 8; x < 64; ++x) {
        EXPECT_TRUE(IsInk(zigzag, x, 10)) << x;
    }
}

TEST(InfillPatternPreviewTest, ClippedPatternsStayInside) {
    for (const int pattern : {2, 3, 4}) {
        const QImage image = Render(pattern);
        for (int y = 1; y < 71; ++y) {
            for (int x = 1; x < 71; ++x) {
                const bool inside = x >= 6 && x < 66 && y >= 6 && y < 66;
                if (!inside && !(x == 70 || y == 70)) {
                    ASSERT_EQ(image.pixelColor(x, y), kBackground)
                        << "pattern " << pattern << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(InfillPatternPreviewTest, HelpDialogListsSevenPatterns) {
    InfillPatternHelpDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Infill Pattern Guide");
    EXPECT_EQ(dialog.size(), QSize(560, 540));
    const auto previews = dialog.findChildren<InfillPatternPreview*>();
    ASSERT_EQ(previews.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(previews[i]->pattern(), i);
    }
    int described = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        described += label->text().startsWith("<b>Gyroid</b><br>A continuous wavy") ? 1 : 0;
        described += label->text().startsWith("<b>Zig Zag</b><br>") ? 1 : 0;
    }
    EXPECT_EQ(described, 2);
    dialog.show();
    auto* close = dialog.findChild<QPushButton*>("close_button");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    close->click();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace Kavro
