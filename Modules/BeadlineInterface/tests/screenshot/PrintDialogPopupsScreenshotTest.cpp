// Under an X server: the print dialog's secondary windows open at their own sizes, beside the
// print dialog and fully on its screen, with their texts whole. The pictures are kept in the
// build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include "../PrintDialogGenerateFixture.h"
#include "CalibrationConfigDialog.h"
#include "InfillPatternHelpDialog.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomTableWidget.h"
#include "PrintEstimatesDialog.h"
#include "PrinterSelectDialog.h"

namespace Kavro {
namespace {

using Test::FakeSlicer;
using Test::GenerateFixture;

QRect GlobalRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void Click(QWidget* button) {
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

// The one window of type T the print dialog made, once it shows.
template <class T>
T* Opened(PrintDialog* dialog) {
    T* window = dialog->findChild<T*>();
    if (window) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(100);
    }
    return window;
}

void Save(QWidget* window, const char* name) {
    const QString folder = QStringLiteral(KAVRO_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    window->screen()->grabWindow(window->winId()).save(folder + "/" + name);
}

// Fully on the print dialog's screen and beside it, not over it (there is room on the right).
void ExpectBeside(const QWidget* window, const QWidget* print_dialog) {
    const QRect area = print_dialog->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->windowTitle().toStdString() << " off the screen";
    EXPECT_FALSE(window->frameGeometry().intersects(print_dialog->frameGeometry()))
        << window->windowTitle().toStdString() << " covers the print dialog";
}

TEST_F(GenerateFixture, SecondaryWindowsOpenWholeBesideThePrintDialog) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb")
        << "run through xvfb-run with QT_QPA_PLATFORM=xcb";
    FakeSlicer::Configure([](FakeSlicer::Controls& c) {
        c.print_time_seconds = 3725.0;
        c.filament_millimeters = 1000.0;
    });
    auto dialog = openDialog(addPreview(PrintSettings()));
    dialog->setGeometry(20, 20, 420, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    generate(dialog.get());
    PrintDialogUI* ui = dialog->form();

    // Estimates: their own size, every feature name whole beside its swatch.
    Click(ui->estimates_breakdown_button);
    auto* estimates = Opened<PrintEstimatesDialog>(dialog.get());
    ASSERT_NE(estimates, nullptr);
    EXPECT_EQ(estimates->size(), QSize(520, 420));
    ExpectBeside(estimates, dialog.get());
    const QCustomTableWidget* table = estimates->table();
    ASSERT_GT(table->rowCount(), 0);
    const int icon = table->iconSize().isValid() ? table->iconSize().width() : 14;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString name = table->item(row, 0)->text();
        EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(name) + icon)
            << name.toStdString();
        EXPECT_LE(table->visualItemRect(table->item(row, 0)).bottom(),
                  table->viewport()->height() - 1)
            << "row " << row << " in view";
    }
    EXPECT_TRUE(estimates->summaryLabel()->isVisible());
    EXPECT_LE(GlobalRect(estimates->summaryLabel()).bottom(), GlobalRect(estimates).bottom())
        << "the totals are in view";
    Save(estimates, "print_estimates.png");

    // Infill help: on the tab that holds its button.
    for (int tab = 0; tab < ui->settings_tabs->count(); ++tab) {
        if (ui->settings_tabs->widget(tab)->isAncestorOf(ui->infill_pattern_help_button)) {
            QTabBar* bar = ui->settings_tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        }
    }
    QTest::qWait(50);
    Click(ui->infill_pattern_help_button);
    auto* infill = Opened<InfillPatternHelpDialog>(dialog.get());
    ASSERT_NE(infill, nullptr);
    EXPECT_EQ(infill->size(), QSize(560, 540));
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(infill->frameGeometry()));
    Save(infill, "infill_help.png");
    // Each description wraps at its column and shows all its lines.
    for (const QLabel* label : infill->findChildren<QLabel*>()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().left(30).toStdString();
    }

    // Select Printer: every caption whole, the window on the screen.
    Click(ui->select_printer_button);
    auto* select = Opened<PrinterSelectDialog>(dialog.get());
    ASSERT_NE(select, nullptr);
    ExpectBeside(select, dialog.get());
    int captions = 0;
    for (const QCustomLabel* label : select->findChildren<QCustomLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            ++captions;
            EXPECT_GE(label->contentsRect().width(),
                      label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
        }
    }
    EXPECT_GE(captions, 9);
    Save(select, "select_printer.png");

    // Calibration: beside the print dialog, Save stays uncovered.
    Click(ui->calibrate_button);
    auto* calibration = Opened<CalibrationConfigDialog>(dialog.get());
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->size(), QSize(420, 360));
    ExpectBeside(calibration, dialog.get());
    EXPECT_FALSE(calibration->frameGeometry().intersects(GlobalRect(ui->save_button)));
    Save(calibration, "calibration.png");
}

}  // namespace
}  // namespace Kavro
