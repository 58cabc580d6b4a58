// Runs under an X server (xvfb-run, QT_QPA_PLATFORM=xcb) on a small screen: the main window at
// its first size, "3D Print" pressed, and the print window grabbed. The pictures are kept in the
// build folder.
// Screen: 1024x768
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "Beadline/PrintSettings.h"
#include "BeadlineInterfaceModule.h"
#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/RibbonGroup.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"
#include "PrintPreviewLogic.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

TEST(SmallScreenScreenshotTest, WindowsOpenWithinTheScreenAndShowASettingsTabWhole) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb")
        << "run through xvfb-run with QT_QPA_PLATFORM=xcb";
    // availableGeometry leaves out panels, so both windows must fit in what remains of the 1024 x
    // 768 screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
    // A recent printer profile is set for the print window and cleared again at the end.
    PrintSettings::recent_printer_profile.set(String("Test Printer"));
    IOFactory::EnableFactory(ModelFactory::DefaultFactory());
    const fs::path dir = Kavro::Test::MakeTempDir("small-screen");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    const QString folder = QStringLiteral(KAVRO_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);

    QTModelManager models;
    QTWindowManager windows;
    models.setWindowManager(&windows);
    auto window = std::make_unique<MainWindow>(&models, &windows);
    BeadlineInterfaceSetupUIForKavro(&models, &windows);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    bool opened = false;
    // The callback reports whether exactly one model was opened; the wait gives up after 20
    // seconds.
    window->openFiles({QString::fromStdString((dir / "cube.stl").string())},
                      [&](u32 count, Buffer<UUID>) { opened = count == 1; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 20000));
    QTest::qWait(200);
    // frameGeometry includes the window decorations, not only the client area.
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
    // Window 0 grabs the whole screen, so the picture shows everything on it.
    window->screen()->grabWindow(0).save(folder + "/small_screen_main_window.png");

    Button* button = nullptr;
    // Keeps the last button labelled "3D Print"; if none matches, button stays null and the assert
    // fails.
    for (Button* b : window->ribbon()->generalHomeGroup()->buttons()) {
        button = b->text() == "3D Print" ? b : button;
    }
    ASSERT_NE(button, nullptr);
    // Clicked 8 px from the left edge, halfway down the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    QTest::qWait(300);
    // The QPointer turns null if the dialog is deleted before it is used.
    QPointer<DesignObjectDialog> popup = models.propertiesDialog();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
    window->screen()->grabWindow(0).save(folder + "/small_screen_print_window.png");
    EXPECT_TRUE(screen.contains(popup->frameGeometry()))
        << popup->frameGeometry().width() << "x" << popup->frameGeometry().height();

    // The settings tab in view shows all of its rows: nothing to scroll.
    PrintDialog* print = popup->findChild<PrintDialog*>();
    ASSERT_NE(print, nullptr);
    PrintDialogUI* ui = print->form();
    QWidget* tab = ui->settings_tabs->currentWidget();
    ASSERT_NE(tab, nullptr);
    const QCustomScrollArea* scroll = tab->findChild<QCustomScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A scroll range of 0 means the rows fit the viewport; the message gives the height needed and
    // the height available.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
        << tab->objectName().toStdString() << ": the window is " << popup->width() << "x"
        << popup->height() << ", its rows need " << scroll->widget()->minimumSizeHint().height()
        << " px in a viewport of " << scroll->viewport()->height();

    // Teardown runs in reverse: the dialog closes before the main window is destroyed, then the
    // preview and the module shut down and the profile is cleared.
    popup->close();
    window.reset();
    PrintPreviewLogic::SetEnabled(false, nullptr);
    BeadlineInterfaceOnKavroExit();
    PrintSettings::recent_printer_profile.reset();
}

}  // namespace
}  // namespace Kavro
