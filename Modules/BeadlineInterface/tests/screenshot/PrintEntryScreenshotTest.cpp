// Runs under an X server (xvfb-run, QT_QPA_PLATFORM=xcb): the main window with a cube opened
// from an STL file, "3D Print" pressed, the window grabbed with its viewport and its pixels
// checked. The picture is kept in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintSettings.h"
#include "BeadlineInterfaceModule.h"
#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/ViewportWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "PrintPreviewLogic.h"
#include "PrintRibbonGroup.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

// An ASCII STL of an axis-aligned cube of `size` millimetres.
void WriteCube(const fs::path& path, int size) {
    const int v[8][3] = {{0, 0, 0},    {size, 0, 0},    {size, size, 0},    {0, size, 0},
                         {0, 0, size}, {size, 0, size}, {size, size, size}, {0, size, size}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(path);
    out << "solid cube\n";
    for (const auto& face : faces) {
        out << " facet normal 0 0 0\n  outer loop\n";
        for (int corner : face) {
            out << "   vertex " << v[corner][0] << ' ' << v[corner][1] << ' ' << v[corner][2]
                << '\n';
        }
        out << "  endloop\n endfacet\n";
    }
    out << "endsolid cube\n";
}

int Difference(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

TEST(PrintEntryScreenshotTest, ThreeDPrintDrawsThePrintVolumeAroundTheCube) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb")
        << "run through xvfb-run with QT_QPA_PLATFORM=xcb";
    // A printer was chosen before: the print dialog opens no gallery on its own.
    PrintSettings::recent_printer_profile.set(String("Test Printer"));
    IOFactory::EnableFactory(ModelFactory::DefaultFactory());
    const fs::path dir = Kavro::Test::MakeTempDir("print-entry");
    WriteCube(dir / "cube.stl", 30);

    QTModelManager models;
    QTWindowManager windows;
    models.setWindowManager(&windows);
    auto window = std::make_unique<MainWindow>(&models, &windows);
    BeadlineInterfaceSetupUIForKavro(&models, &windows);
    window->resize(1100, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ViewportWidget* viewport = window->viewport();
    if (!viewport) {
        GTEST_SKIP() << "no OpenGL widget on this X server";
    }
    bool opened = false;
    window->openFiles({QString::fromStdString((dir / "cube.stl").string())},
                      [&](u32 count, Buffer<UUID>) { opened = count == 1; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 20000)) << "the cube opens";
    QTest::qWait(300);
    if (!viewport->isValid() || viewport->rendererName().isEmpty()) {
        GTEST_SKIP() << "no usable OpenGL on this X server";
    }
    const QImage before = viewport->grabFramebuffer();

    Button* button = nullptr;
    for (Button* b : window->ribbon()->generalHomeGroup()->buttons()) {
        button = b->text() == "3D Print" ? b : button;
    }
    ASSERT_NE(button, nullptr) << "the button is in the Home group";
    EXPECT_EQ(window->ribbon()->generalHomeGroup()->buttons().front(), button);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    QTest::qWait(300);
    ASSERT_EQ(PrintRibbonGroup::FindExistingPrinters(&models).size(), 1u);

    // The window as the user sees it: the widgets with the viewport's picture in its place.
    QImage shot = window->grab().toImage();
    const QImage after = viewport->grabFramebuffer();
    const QPoint origin = viewport->mapTo(window.get(), QPoint(0, 0));
    {
        QPainter painter(&shot);
        painter.drawImage(origin, after);
    }
    const QString folder = QStringLiteral(KAVRO_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    shot.save(folder + "/print_entry_3d_print.png");
    ASSERT_EQ(before.size(), after.size());

    // The icon: the module's own picture (orange print head, blue bed), not a drawn letter.
    const int h = button->height();
    const QRect icon(button->mapTo(window.get(), QPoint(0, 0)),
                     QSize(std::min(h, button->width()), h));
    int orange = 0, blue = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            orange += Difference(c, qRgb(0xF5, 0x9E, 0x0B)) < 60 ? 1 : 0;
            blue += Difference(c, qRgb(0x3B, 0x82, 0xF6)) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(orange, 3) << "the print head of the icon";
    EXPECT_GT(blue, 3) << "the bed of the icon";

    // The cube, as drawn before: the pixels that differ from the background.
    const QRgb background = before.pixel(2, 2);
    QRect cube;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (Difference(before.pixel(x, y), background) > 30) {
                cube |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_GT(cube.width() * cube.height(), before.width() * before.height() / 50)
        << "the cube fills a good part of the view";
    // Still visible through the volume: its middle keeps its colour, not the background's.
    const QPoint middle = cube.center();
    EXPECT_GT(Difference(after.pixel(middle), background), 30);
    EXPECT_LT(Difference(after.pixel(middle), before.pixel(middle)), 60);
    // The volume around it: background pixels next to the cube took on colour, on every side.
    const int margin = std::max(cube.width(), cube.height()) / 4;
    const QRect around = cube.adjusted(-margin, -margin, margin, margin).intersected(after.rect());
    int left = 0, right = 0, changed = 0;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            if (Difference(before.pixel(x, y), background) <= 30 &&
                Difference(after.pixel(x, y), before.pixel(x, y)) > 6) {
                ++changed;
                left += x < cube.center().x() ? 1 : 0;
                right += x > cube.center().x() ? 1 : 0;
            }
        }
    }
    EXPECT_GT(changed, 200) << "the print volume shows around the cube";
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);

    // The "3D Print" window: owned by the main window (it stays above it), on its screen; "3D
    // Print" again brings the same window forward rather than a second one.
    QPointer<DesignObjectDialog> popup = models.propertiesDialog();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isWindow());
    EXPECT_EQ(popup->parentWidget(), window.get());
    EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->frameGeometry()));
    popup->grab().save(folder + "/print_window.png");
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    QTest::qWait(300);
    EXPECT_EQ(PrintRibbonGroup::FindExistingPrinters(&models).size(), 1u);
    EXPECT_EQ(models.propertiesDialog(), popup.data());
    EXPECT_TRUE(popup->isVisible());

    window.reset();
    PrintPreviewLogic::SetEnabled(false, nullptr);
    BeadlineInterfaceOnKavroExit();
    PrintSettings::recent_printer_profile.reset();
}

}  // namespace
}  // namespace Kavro
