// Under an X server: after a generation the dialog paints its estimates and the status line,
// and a disabled field paints unlike an enabled one.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "../PrintDialogGenerateFixture.h"

namespace Kavro {
namespace {

using Test::FakeSlicer;
using Test::GenerateFixture;

// Maps the widget's top-left into the ancestor's coordinates and keeps the widget's size, so the
// rectangle can index pixels of a grab of the ancestor window.
QRect RectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Pixels of `area` that differ between the two pictures.
int Changed(const QImage& a, const QImage& b, const QRect& area) {
    // Counts pixel by pixel over the inclusive bounds of `area`, which must lie inside both images
    // because nothing is clipped here.
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return changed;
}

// Pixels of `area` unlike its first pixel (the background).
int Ink(const QImage& image, const QRect& area) {
    // The top-left pixel is taken as the background, so the count is only meaningful when that
    // corner is empty; for a 100x20 label with 30 text pixels the result is 30.
    const QRgb background = image.pixel(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink += image.pixel(x, y) != background ? 1 : 0;
        }
    }
    return ink;
}

TEST_F(GenerateFixture, EstimatesAndStatusArePainted) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb")
        << "run through xvfb-run with QT_QPA_PLATFORM=xcb";
    // Set before the dialog opens so the generation reports these figures: 3725 s is 1 h 2 min 5
    // s, which the dialog shows as "1h 2m" with the seconds dropped, and 1000 mm shows as "1.00m".
    FakeSlicer::Configure([](FakeSlicer::Controls& c) {
        c.print_time_seconds = 3725.0;
        c.filament_millimeters = 1000.0;
    });
    auto dialog = openDialog(addPreview(PrintSettings()));
    // A fixed size makes the layout comparisons below independent of the default window size.
    dialog->resize(420, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    generate(dialog.get());
    // Gives the repaint that follows the generation time to reach the X server before the grab.
    QTest::qWait(150);
    PrintDialogUI* ui = dialog->form();
    // The picture is taken from the server, so it shows what was really painted on screen rather
    // than a render of the widget tree.
    const QImage shot = dialog->screen()->grabWindow(dialog->winId()).toImage();
    shot.save(QStringLiteral(KAVRO_TEST_BINARY_DIR "/screenshots/print_dialog_estimates.png"));

    ASSERT_TRUE(ui->estimates_frame->isVisible());
    EXPECT_EQ(ui->estimates_time_label->text(), "<b>1h 2m</b>");
    EXPECT_EQ(ui->estimates_material_label->text(), "<b>1.00m (2.98g)</b>");
    const QRect frame = RectIn(ui->estimates_frame, dialog.get());
    // GE and LE let the frame touch the tabs and the action row without failing.
    EXPECT_GE(frame.top(), RectIn(ui->settings_tabs, dialog.get()).bottom())
        << "below the settings tabs";
    EXPECT_LE(frame.bottom(), RectIn(ui->generate_button, dialog.get()).top())
        << "above the action row";
    // More than 20 pixels unlike the label's corner means text was drawn, not just an empty label
    // area.
    EXPECT_GT(Ink(shot, RectIn(ui->estimates_time_label, dialog.get())), 20);
    EXPECT_GT(Ink(shot, RectIn(ui->estimates_material_label, dialog.get())), 20);

    EXPECT_EQ(ui->status_bar->message(), "Generated. Click Save to export.");
    // The status line shows its whole text, not cut at the bar.
    const QLabel* message = ui->status_bar->findChild<QLabel*>("progress_message");
    ASSERT_NE(message, nullptr);
    // The line is whole exactly when eliding it to the label's content width leaves it unchanged.
    EXPECT_EQ(message->fontMetrics().elidedText(message->text(), Qt::ElideRight,
                                                message->contentsRect().width()),
              message->text());
    ASSERT_TRUE(ui->status_bar->isVisible());
    EXPECT_GT(Ink(shot, RectIn(ui->status_bar, dialog.get())), 20);

    // The same field, enabled and disabled.
    ui->settings_tabs->setCurrentIndex(0);
    // The tab switch must be painted before the enabled picture is taken.
    QTest::qWait(100);
    const QRect field = RectIn(ui->layer_height_edit, dialog.get());
    const QImage enabled = dialog->screen()->grabWindow(dialog->winId()).toImage();
    ui->layer_height_edit->setEnabled(false);
    QTest::qWait(100);
    const QImage disabled = dialog->screen()->grabWindow(dialog->winId()).toImage();
    // The rectangle is shrunk by one pixel on each side so only the inside of the field is
    // compared; more than 20 changed pixels counts as a visibly different disabled look.
    EXPECT_GT(Changed(enabled, disabled, field.adjusted(1, 1, -1, -1)), 20);
}

}  // namespace
}  // namespace Kavro
