// Runs under an X server (xvfb-run, QT_QPA_PLATFORM=xcb): the print dialog is grabbed from the
// server tab by tab and its pixels checked. The pictures are kept in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <memory>

#include "../PrintDialogFixture.h"
#include "Panelkit/QCustomScrollArea.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

// Compares the summed absolute RGB channel differences, ignoring alpha: (200,200,200) against
// (180,190,200) gives 20+10+0 = 30, which is not over the default 60.
bool Differs(const QColor& a, const QColor& b, int threshold = 60) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) >
           threshold;
}

// Pixels in `area` of `image` that differ from `background`.
int InkIn(const QImage& image, const QRect& area, const QColor& background, int threshold = 60) {
    int ink = 0;
    // Clipping to the image lets callers pass rectangles that extend past the grab; an area that
    // lies fully outside counts 0.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            ink += Differs(image.pixelColor(x, y), background, threshold) ? 1 : 0;
        }
    }
    return ink;
}

QRect RectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST_F(PrintDialogFixture, ScreenshotsOfEveryTab) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb")
        << "run through xvfb-run with QT_QPA_PLATFORM=xcb";
    const Model preview = addPreview(twoExtruderSettings());
    auto dialog = openDialog(preview);
    dialog->resize(420, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    PrintDialogUI* ui = dialog->form();
    const QString folder = QStringLiteral(KAVRO_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);

    // Listed in tab order, so index `tab` of the loop must be the scroll area shown on tab `tab`;
    // the loop bound of 6 matches the six entries.
    const QCustomScrollArea* scrolls[] = {ui->quality_scroll,       ui->strength_scroll,
                                          ui->speed_scroll,         ui->support_scroll,
                                          ui->multimaterial_scroll, ui->others_scroll};
    for (int tab = 0; tab < 6; ++tab) {
        ui->settings_tabs->setCurrentIndex(tab);
        // Lets the newly selected tab paint before the grab.
        QTest::qWait(150);
        const QImage shot = dialog->screen()->grabWindow(dialog->winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        // One pixel of slack allows for rounding between the window size and the grabbed size.
        ASSERT_GE(shot.width(), dialog->width() - 1);
        shot.save(QStringLiteral("%1/print_dialog_tab_%2.png").arg(folder).arg(tab));
        const QWidget* viewport = scrolls[tab]->viewport();
        // Labels are clipped to this rectangle so captions scrolled out of view are not checked
        // for ink.
        const QRect viewport_rect = RectIn(viewport, dialog.get());
        const QColor background = dialog->palette().color(QPalette::Window);

        // Only visible labels with text are checked: each caption's text advance must fit the
        // label width, and its visible part must have at least one pixel unlike the label's own
        // Window colour.
        for (const QCustomLabel* label : scrolls[tab]->widget()->findChildren<QCustomLabel*>()) {
            if (!label->isVisibleTo(dialog.get()) || label->text().isEmpty()) {
                continue;
            }
            const QString name = label->objectName();
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << name.toStdString() << ": the caption fits its label";
            const QRect rect = RectIn(label, dialog.get()).intersected(viewport_rect);
            if (!rect.isEmpty()) {
                EXPECT_GT(InkIn(shot, rect, label->palette().color(QPalette::Window)), 0)
                    << name.toStdString() << ": the caption is painted";
            }
        }
        // Line edits, combo boxes and buttons must lie horizontally within the viewport, so none
        // spills past its right edge; vertical position is not checked because the content
        // scrolls.
        for (QWidget* field : scrolls[tab]->widget()->findChildren<QWidget*>()) {
            const bool editor = qobject_cast<QCustomLineEdit*>(field) ||
                                qobject_cast<QCustomComboBox*>(field) ||
                                qobject_cast<Button*>(field);
            if (!editor || !field->isVisibleTo(dialog.get())) {
                continue;
            }
            const QRect rect = RectIn(field, viewport);
            EXPECT_GE(rect.left(), 0) << field->objectName().toStdString();
            EXPECT_LE(rect.right(), viewport->width() - 1)
                << field->objectName().toStdString() << ": lies in the viewport";
        }

        if (tab == 0) {
            // "mm" is painted inside the layer height field, right of its number.
            const QRect field = RectIn(ui->layer_height_edit, dialog.get());
            const QColor base = ui->layer_height_edit->palette().color(QPalette::Base);
            // The unit box is inset 4 px inside the right end of the field: for a field spanning x
            // 100..299 it covers x 271..294, and more than 5 pixels there must differ from the
            // Base colour.
            const QRect suffix(field.right() - 28, field.top() + 4, 24, field.height() - 8);
            EXPECT_GT(InkIn(shot, suffix, base), 5) << "the unit symbol";
            const int number_width = ui->layer_height_edit->fontMetrics().horizontalAdvance(
                ui->layer_height_edit->text());
            // The gap starts 16 px after the number's text advance and ends 36 px before the
            // field's right edge, 8 px short of the unit box. For a field 200 px wide with a 30 px
            // number it is 118 px wide. max(1, …) keeps a narrow field from giving a negative
            // width.
            const QRect gap(field.left() + number_width + 16, field.top() + 4,
                            std::max(1, field.width() - number_width - 52), field.height() - 8);
            EXPECT_EQ(InkIn(shot, gap, base), 0) << "nothing between the number and the unit";

            // Without a backend the engine features group is hidden and paints nothing: the
            // room below the last visible group is plain background.
            EXPECT_TRUE(ui->orca_features_group->isHidden());
            const QRect last = RectIn(ui->walls_surfaces_group, dialog.get());
            // The strip is inset 2 px at each side, starts 6 px under the last visible group and
            // is at most 60 px tall, stopping 8 px above the viewport bottom; when there is no
            // room its height is not positive and the check is skipped.
            const QRect below(viewport_rect.left() + 2, last.bottom() + 6,
                              viewport_rect.width() - 4,
                              std::min(60, viewport_rect.bottom() - last.bottom() - 8));
            if (below.height() > 0) {
                // The strip's own top-left pixel serves as the background, with a stricter
                // threshold of 30, so even faint painting fails the test.
                EXPECT_EQ(InkIn(shot, below, shot.pixelColor(below.topLeft()), 30), 0)
                    << "the hidden group paints nothing";
            }
        }
        (void)background;
    }
}

}  // namespace
}  // namespace Kavro
