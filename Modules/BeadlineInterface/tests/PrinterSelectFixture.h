#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <cstdlib>
#include <filesystem>

#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/PrinterProfile.h"
#include "Kavro/QTErrorDialog.h"
#include "OwnSettingsFolder.h"
#include "Panelkit/WidgetOptions.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

// Closes every error dialog shown.
inline void CloseErrorDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QTErrorDialog*>(window)) {
            window->close();
        }
    }
    QApplication::processEvents();
}

// A printer index made in code: library printers of two vendors (one slot left empty, one
// hidden behind a user printer of the same title) and a user printer without a vendor.
class PrinterSelectFixture : public testing::Test {
protected:
    // Declared first: the folder outlives everything the test makes.
    OwnSettingsFolder own_settings;

    void SetUp() override {
        WidgetOptions::widget_mode.reset();
        std::filesystem::remove_all(std::filesystem::path(std::getenv("KAVRO_USER_SETTINGS")) /
                                    "printer_profiles");
        PrintProfileCatalog::ResetState();
        // Where the catalog reads the library's index again after a save or delete.
        const std::filesystem::path library =
            std::filesystem::path(std::getenv("KAVRO_RESOURCES")) / "orca_profiles";
        std::filesystem::create_directories(library);
        index_file = library / "printers.idx";
        QFile index(QString::fromStdString(index_file.string()));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "0\tAcme One\tAcme\t-\n"
            "1\tAcme Mega Printer Extra Large Model X\tAcme\t-\n"
            "3\tBeta Printer\tBeta\t-\n"
            "4\tGamma Zero\tGamma\t-\n"
            "5\tAcme Two\tAcme\t-\n"
            "6\tBeta Mini\tBeta\t-\n");
        index.close();
        saveUserPrinter("Beta Printer", "Beta");
        saveUserPrinter("Home Built", "");
        PrintProfileCatalog::Rebuild(File(StringView(index_file.c_str())));
    }
    void TearDown() override {
        CloseErrorDialogs();  // the messages a test left open
        std::filesystem::remove(index_file);
        PrintProfileCatalog::ResetState();
        WidgetOptions::widget_mode.reset();
    }

    static void saveUserPrinter(const char* title, const char* vendor) {
        PrinterProfile profile;
        profile.setTitle(title);
        profile.vendor = vendor;
        profile.machine_width = 0.3;
        ASSERT_TRUE(PrintProfileCatalog::SavePrinter(profile));
    }

    std::filesystem::path index_file;
};

}  // namespace Kavro::Test
