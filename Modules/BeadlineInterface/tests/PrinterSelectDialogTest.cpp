/*
 * Tests the printer gallery dialog: its buttons and filters, title wrapping, cover pictures,
 * loading a chosen printer into the editor, and the checks and messages of Save, Delete and OK.
 * Most tests build dialogs on PrinterSelectFixture, which supplies index_file and the user
 * printers. PrinterSelectLibraryTest uses a copy of the shipped library with one printer's area
 * made huge. PrinterSelectWindowTest adds the main window, whose log panel collects the catalog's
 * warnings. PrinterGalleryFirstStartTest opens the gallery from a print window, as on a first
 * start. The free helpers read buttons by object name, visible error dialogs and folder contents
 * on disk.
 */
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStringListModel>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "BeadlineInterfaceModule.h"
#include "FieldTyping.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "OwnLibraryFolder.h"
#include "Panelkit/Button.h"
#include "Panelkit/ButtonGallery.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/Toggle.h"
#include "PrintDialogFixture.h"
#include "PrintPreviewLogic.h"
#include "PrinterSelectDialog.h"
#include "PrinterSelectDialogUI.h"
#include "PrinterSelectFixture.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/OtherUser.h"

namespace Kavro {
namespace {

using Test::AsOtherUser;
using Test::CloseErrorDialogs;
using Test::OpenToOtherUser;
using Test::PrinterSelectFixture;
using Test::PumpUntil;
using PrinterSelectDialogTest = PrinterSelectFixture;

// Buttons are named by objectName, which holds the full title; their text may be wrapped.
// isVisibleTo the gallery counts filtered-out buttons as hidden even when the dialog itself is not
// shown. The result is sorted so that comparisons do not depend on gallery order.
QStringList VisibleTitles(const PrinterSelectDialog& dialog) {
    QStringList titles;
    for (Button* button : dialog.form()->gallery->buttons()) {
        if (button->isVisibleTo(dialog.form()->gallery)) {
            titles << button->objectName();
        }
    }
    titles.sort();
    return titles;
}

Button* ButtonTitled(const PrinterSelectDialog& dialog, const char* title) {
    // The catalog id is looked up by title first; an unknown title gives whatever buttonFor
    // returns for that id.
    return dialog.buttonFor(PrintProfileCatalog::FindPrinterIdByTitle(title));
}

// Keeps gallery order, unsorted; a list with more than one title would show that more than one
// button is checked.
QStringList Checked(const PrinterSelectDialog& dialog) {
    QStringList titles;
    for (Button* button : dialog.form()->gallery->buttons()) {
        if (button->isChecked()) {
            titles << button->objectName();
        }
    }
    return titles;
}

// The texts of the error dialogs shown, one a line.
std::string ErrorTexts() {
    // Only visible error dialogs count. Sorting and joining with newlines makes "" mean none is
    // shown, and a text without '\n' mean exactly one.
    QStringList texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QTErrorDialog*>(window); box && box->isVisible()) {
            texts << box->text();
        }
    }
    texts.sort();
    return texts.join('\n').toStdString();
}

using Kavro::Test::TypeIntoField;

std::string FileText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes exact for comparison; a file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The profile folder as it is on disk: file name to content.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
    // Not recursive. The map is keyed and sorted by file name, so two snapshots are equal only
    // with the same names and contents.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        files[item.path().filename().string()] = FileText(item.path());
    }
    return files;
}

TEST(PrinterSelectDialogWrapTest, LabelWrapping) {
    const QString seven = "Abcdefg Hijklmn Opqr S Tuvw Xyza Bcde";
    // "Abcdefg Hijklmn Opqr S" is 22 characters; adding " Tuvw" would make 27, above 24, so the
    // line breaks there.
    EXPECT_EQ(PrinterSelectDialog::WrapTitle(seven, 24), "Abcdefg Hijklmn Opqr S\nTuvw Xyza Bcde");
    const QString word(30, QChar('w'));
    // A word longer than the limit is not split; it keeps a line of its own.
    EXPECT_EQ(PrinterSelectDialog::WrapTitle(word + " a", 24), word + "\na");
    const QString exact = "Exactly twenty-four char";
    ASSERT_EQ(exact.size(), 24);
    // The limit is inclusive: exactly 24 characters stay on one line.
    EXPECT_EQ(PrinterSelectDialog::WrapTitle(exact, 24), exact);
    // Runs of spaces collapse to one. "Runs of" is 7 characters and adding " spaces" would make
    // 14, above 12. "spaces here" is 11, and adding " ok" would make 14.
    EXPECT_EQ(PrinterSelectDialog::WrapTitle("Runs   of  spaces here ok", 12),
              "Runs of\nspaces here\nok");
}

TEST_F(PrinterSelectDialogTest, GalleryCompletionsAndFilters) {
    PrinterSelectDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Select Printer");
    // The hidden library entry and the empty slot give no button; the user printers do.
    EXPECT_EQ(VisibleTitles(dialog),
              QStringList({"Acme Mega Printer Extra Large Model X", "Acme One", "Acme Two",
                           "Beta Mini", "Beta Printer", "Gamma Zero", "Home Built"}));
    // The name completions list the same titles as the visible buttons.
    EXPECT_EQ(dialog.nameCompletions()->stringList(),
              QStringList({"Acme Mega Printer Extra Large Model X", "Acme One", "Acme Two",
                           "Beta Mini", "Beta Printer", "Gamma Zero", "Home Built"}));
    // Vendor completions hold each vendor once, sorted.
    EXPECT_EQ(dialog.vendorCompletions()->stringList(), QStringList({"Acme", "Beta", "Gamma"}));
    Button* home = ButtonTitled(dialog, "Home Built");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->toolTip().isEmpty());
    EXPECT_EQ(home->iconName(), "3d_printer");
    EXPECT_TRUE(home->hasFixedState());
    EXPECT_TRUE(home->isCheckable());
    EXPECT_EQ(ButtonTitled(dialog, "Acme Mega Printer Extra Large Model X")->text(),
              "Acme Mega Printer Extra\nLarge Model X");

    // Name search ignores case.
    dialog.form()->name_search->setText("ACME");
    EXPECT_EQ(VisibleTitles(dialog),
              QStringList({"Acme Mega Printer Extra Large Model X", "Acme One", "Acme Two"}));
    // Spaces around the search text are trimmed before matching.
    dialog.form()->name_search->setText("  mini ");
    EXPECT_EQ(VisibleTitles(dialog), QStringList({"Beta Mini"}));
    dialog.form()->name_search->setText("");
    // The vendor filter is trimmed too, and with the name field emptied it alone decides.
    dialog.form()->vendor_search->setText(" beta");
    EXPECT_EQ(VisibleTitles(dialog), QStringList({"Beta Mini", "Beta Printer"}));
    // Both filters apply together: a button must match the name and the vendor.
    dialog.form()->name_search->setText("printer");
    EXPECT_EQ(VisibleTitles(dialog), QStringList({"Beta Printer"}));

    // The compact widget mode wraps at 12 characters.
    WidgetOptions::widget_mode.set(2);
    PrinterSelectDialog compact;
    // At 12 characters: "Acme Mega" is 9, and adding " Printer" makes 17. "Printer Extra" would be
    // 13. "Extra Large" is exactly 11.
    EXPECT_EQ(ButtonTitled(compact, "Acme Mega Printer Extra Large Model X")->text(),
              "Acme Mega\nPrinter\nExtra Large\nModel X");
}

TEST_F(PrinterSelectDialogTest, CoversReplaceThePrinterIconOnlyWhenReadable) {
    // Covers are looked up as "<vendor folder>/<title>_cover.png" beside the index file.
    const std::filesystem::path acme = index_file.parent_path() / "Acme";
    std::filesystem::create_directories(acme);
    QImage cover(40, 40, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(QString::fromStdString((acme / "Acme Two_cover.png").string())));
    {
        // The Acme One cover is written with bytes that do not make a readable image, so its
        // button must keep the generic icon.
        QFile corrupt(QString::fromStdString((acme / "Acme One_cover.png").string()));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("\x89PNG\r\n\x1a\ncut short");
    }
    PrinterSelectDialog dialog;
    EXPECT_EQ(ButtonTitled(dialog, "Acme Two")->iconName(),
              "orca_profiles/Acme/Acme Two_cover.png");
    EXPECT_EQ(ButtonTitled(dialog, "Acme One")->iconName(), "3d_printer");
    EXPECT_EQ(ButtonTitled(dialog, "Gamma Zero")->iconName(), "3d_printer");
    // The vendor folder made here is removed again.
    std::filesystem::remove_all(acme);
}

TEST_F(PrinterSelectDialogTest, ChoosingFillsTheEditorAndSelectionFollowsTheProfile) {
    PrinterSelectDialog dialog;
    Button* beta = ButtonTitled(dialog, "Beta Printer");
    ASSERT_NE(beta, nullptr);
    // A click checks only this button and fills the editor. The width field's unit value is in
    // metres: 0.3 here, which the field shows as 300 mm.
    beta->click();
    EXPECT_EQ(Checked(dialog), QStringList({"Beta Printer"}));
    EXPECT_EQ(dialog.form()->title_edit->getValue(), "Beta Printer");
    EXPECT_DOUBLE_EQ(dialog.form()->width_edit->getUnitValue(), 0.3);

    PrinterProfile gamma;
    gamma.setTitle("Gamma Zero");
    // setCurrentProfile checks the button whose title matches the profile's title.
    dialog.setCurrentProfile(gamma);
    EXPECT_EQ(Checked(dialog), QStringList({"Gamma Zero"}));
    // An empty or blank title selects nothing (not an emptied slot).
    for (const char* title : {"", "   "}) {
        PrinterProfile untitled;
        // The title is set directly instead of through setTitle, so the empty and blank strings
        // reach the dialog unchanged.
        untitled.title = title;
        dialog.setCurrentProfile(untitled);
        EXPECT_EQ(dialog.selectedPrinterID(), PrinterSelectDialog::kNoPrinter);
        EXPECT_TRUE(Checked(dialog).isEmpty()) << title;
    }
}

// Completes loads when the test says so, in any order and on any thread.
class DeferredLoadDialog : public PrinterSelectDialog {
public:
    std::vector<std::pair<u32, std::function<void(bool, const PrinterProfile&)>>> pending;

protected:
    void loadPrinter(u32 id, std::function<void(bool, const PrinterProfile&)> callback) override {
        pending.emplace_back(id, std::move(callback));
    }
};

PrinterProfile Titled(const char* title, double width) {
    PrinterProfile profile;
    profile.setTitle(title);
    profile.machine_width = width;
    return profile;
}

TEST_F(PrinterSelectDialogTest, OnlyTheChosenPrintersLoadFillsTheEditor) {
    DeferredLoadDialog dialog;
    // Acme One is pending[0] and Gamma Zero pending[1]; later clicks add 2 (Acme Two), 3 and 4
    // (Gamma twice) and 5.
    ButtonTitled(dialog, "Acme One")->click();
    ButtonTitled(dialog, "Gamma Zero")->click();
    ASSERT_EQ(dialog.pending.size(), 2u);
    // Gamma arrives first from a download thread, then Acme: Gamma stays in the editor.
    std::thread worker([&] { dialog.pending[1].second(true, Titled("Gamma Zero", 0.5)); });
    // The callback runs on another thread; the editor must not change there, only once the result
    // is delivered on the dialog's thread, which QTRY_COMPARE waits for.
    worker.join();
    EXPECT_NE(dialog.form()->title_edit->getValue(), "Gamma Zero") << "posted, not run there";
    QTRY_COMPARE(ToQString(dialog.form()->title_edit->getValue()), QString("Gamma Zero"));
    // Acme One's load arrives after Gamma was clicked, so it is dropped even though it succeeded.
    dialog.pending[0].second(true, Titled("Acme One", 0.2));
    QApplication::processEvents();
    EXPECT_EQ(dialog.form()->title_edit->getValue(), "Gamma Zero");
    EXPECT_DOUBLE_EQ(dialog.form()->width_edit->getUnitValue(), 0.5);
    // A failed load changes nothing.
    ButtonTitled(dialog, "Acme Two")->click();
    dialog.pending[2].second(false, Titled("Acme Two", 0.9));
    QApplication::processEvents();
    EXPECT_EQ(dialog.form()->title_edit->getValue(), "Gamma Zero");
    // The same printer clicked twice: only the later click's load counts.
    ButtonTitled(dialog, "Gamma Zero")->click();
    ButtonTitled(dialog, "Gamma Zero")->click();
    dialog.pending[4].second(true, Titled("Gamma Zero", 0.6));
    // pending[3] belongs to the earlier of the two Gamma clicks, so its 0.3 arrives later but is
    // ignored; 0.6 stays.
    dialog.pending[3].second(true, Titled("Gamma Zero", 0.3));
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(dialog.form()->width_edit->getUnitValue(), 0.6);
    // A profile shown afterwards wins over a load still on its way.
    ButtonTitled(dialog, "Gamma Zero")->click();
    // The profile set directly after the click outranks the load that was still pending for that
    // click.
    dialog.setCurrentProfile(Titled("Gamma Zero", 0.7));
    dialog.pending[5].second(true, Titled("Gamma Zero", 0.4));
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(dialog.form()->width_edit->getUnitValue(), 0.7);
}

TEST_F(PrinterSelectDialogTest, FanSwitchedOffRoundTripsAsNaN) {
    PrinterSelectDialog dialog;
    PrinterProfile home;
    // Home Built is a user printer whose fan starts switched on.
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter("Home Built", home));
    dialog.setCurrentProfile(home);
    EXPECT_TRUE(dialog.form()->fan_toggle->isChecked());
    EXPECT_TRUE(dialog.form()->fan_edit->isEnabled());
    dialog.form()->fan_toggle->click();
    EXPECT_FALSE(dialog.form()->fan_edit->isEnabled());
    QString saved;
    QObject::connect(&dialog, &PrinterSelectDialog::profileSavedSignal,
                     [&](const QString& title) { saved = title; });
    // Saving with the fan toggle off stores cool_fan_speed as NaN.
    dialog.onSaveClickedSlot();
    EXPECT_EQ(saved, "Home Built");

    PrinterProfile reloaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter("Home Built", reloaded));
    // NaN marks the fan as switched off; other values, such as the print temperature, come back
    // unchanged.
    EXPECT_TRUE(std::isnan(reloaded.cool_fan_speed));
    EXPECT_EQ(reloaded.material_print_temperature, home.material_print_temperature);
    PrinterSelectDialog again;
    // A new dialog given the reloaded profile turns the toggle off and disables the speed field,
    // and NaN survives the round trip through selectedProfile.
    again.setCurrentProfile(reloaded);
    EXPECT_FALSE(again.form()->fan_toggle->isChecked());
    EXPECT_FALSE(again.form()->fan_edit->isEnabled());
    EXPECT_TRUE(std::isnan(again.selectedProfile().cool_fan_speed));
    EXPECT_EQ(Checked(again), QStringList({"Home Built"}));
}

TEST_F(PrinterSelectDialogTest, SaveRefusesBadTitlesAndSizes) {
    PrinterSelectDialog dialog;
    // The user settings folder comes from this environment variable.
    const std::filesystem::path settings(std::getenv("KAVRO_USER_SETTINGS"));
    int saves = 0;
    QObject::connect(&dialog, &PrinterSelectDialog::profileSavedSignal, [&] { ++saves; });
    dialog.setCurrentProfile(Titled("Gamma Zero", 0.25));
    // An empty, a blank and a 1000-character title are each refused, so no save signal is emitted
    // for any of them.
    for (const QString& title : {QString(""), QString("   "), QString(1000, QChar('x'))}) {
        dialog.form()->title_edit->setValue(FromQString(title));
        dialog.onSaveClickedSlot();
    }
    EXPECT_EQ(saves, 0);

    // Sizes that are not numbers above 0 keep the profile's own.
    for (const char* text : {"0", "-5", "abc", "nan"}) {
        dialog.form()->width_edit->setValue(text);
        const PrinterProfile profile = dialog.selectedProfile();
        EXPECT_DOUBLE_EQ(profile.machine_width, 0.25) << text;
    }

    // Path characters and control characters never lead outside the profile folder.
    const auto files = [&settings] {
        std::set<std::filesystem::path> found;
        for (const auto& item :
             std::filesystem::recursive_directory_iterator(settings.parent_path())) {
            if (item.is_regular_file()) {
                found.insert(item.path());
            }
        }
        return found;
    };
    const auto before = files();
    // The title holds "..", both slash kinds and a control character.
    dialog.form()->title_edit->setValue("../../Evil\x01/..\\Name");
    dialog.onSaveClickedSlot();
    // Such a title is saved rather than refused: its file appears in printer_profiles, and the
    // catalog finds it under the title without its control character.
    EXPECT_EQ(saves, 1);
    for (const auto& path : files()) {
        if (!before.count(path)) {
            EXPECT_EQ(path.parent_path(), settings / "printer_profiles") << path;
        }
    }
    EXPECT_NE(PrintProfileCatalog::FindPrinterIdByTitle("../../Evil/..\\Name"),
              PrinterSelectDialog::kNoPrinter);
}

// A save that cannot be done says why, naming the title and, when the title's file holds
// another printer, that printer; the other printer's file is never replaced. Saving again
// under the same title replaces the profile, as meant.
TEST_F(PrinterSelectDialogTest, ASaveThatCannotBeDoneSaysWhy) {
    namespace fs = std::filesystem;
    // Saved printers go to "printer_profiles" in the user settings folder.
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    PrinterSelectDialog dialog;
    // The dialog is shown because errors appear as dialogs, which ErrorTexts reads only while they
    // are visible.
    QTTools::ShowDialog(&dialog, PopupInfo());
    QStringList saved;
    QObject::connect(&dialog, &PrinterSelectDialog::profileSavedSignal,
                     [&](const QString& title) { saved << title; });
    PrinterSelectDialogUI* ui = dialog.form();
    // Old error dialogs are closed first, so ErrorTexts shows only this save's message. Both
    // fields are typed as a user types them, and Save is clicked.
    const auto save = [&](const QString& title, const char* width_mm) {
        CloseErrorDialogs();
        TypeIntoField(ui->title_edit, title);
        TypeIntoField(ui->width_edit, width_mm);
        QTest::mouseClick(ui->save_button, Qt::LeftButton);
    };

    const QString chinese = QString::fromUtf8("\u6253\u5370\u673A");  // three letters, 9 bytes
    for (const QString& title : {QString("a b"), chinese}) {
        // Width is typed in millimetres.
        save(title, "100");
        EXPECT_EQ(ErrorTexts(), "") << title.toStdString();
    }
    ASSERT_EQ(saved, QStringList({"a b", chinese}));
    const auto before = FolderFiles(folder);
    // The folder now holds four files, the two just saved among them.
    ASSERT_EQ(before.size(), 4u);
    // The space in "a b" becomes "_" in the file name, so "a/b", "a.b" and "a_b" below map to the
    // same a_b.ini. Each would replace "a b", so each is refused, and the message names the title
    // and the profile the file holds.
    ASSERT_NE(before.at("a_b.ini").find("title=a b\n"), std::string::npos);

    const std::string clash_a = ", holds another profile, \"a b\", which saving would replace.";
    const struct {
        QString title;
        std::vector<std::string> said;
    } refused[] = {
        {"a/b", {"\"a/b\" was not saved", "\"a_b.ini\"" + clash_a}},
        {"a.b", {"\"a.b\" was not saved", clash_a}},
        {"a_b", {"\"a_b\" was not saved", clash_a}},
        {QString::fromUtf8("\u6D4B\u8BD5\u673A"),
         {"\"\xE6\xB5\x8B\xE8\xAF\x95\xE6\x9C\xBA\" was not saved",
          "holds another profile, \"\xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA\""}},
        {"", {"was not saved: it has no title"}},
        {"   ", {"was not saved: it has no title"}},
        {QString(201, QChar('x')),
         {"\"" + std::string(60, 'x') +
          "...\" was not saved: its title is longer than 200 "
          "characters."}},
        // Under 200 letters, but 264 bytes with ".ini".
        {QString(130, QChar(0xFC)),
         {"was not saved: its file name would be 264 bytes long, and a file name may have at "
          "most 255"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.title.toStdString());
        save(c.title, "250");
        const std::string said = ErrorTexts();
        for (const std::string& part : c.said) {
            EXPECT_NE(said.find(part), std::string::npos) << said;
        }
        // Each refused save shows exactly one message and leaves the folder exactly as it was.
        EXPECT_EQ(said.find('\n'), std::string::npos) << "one message: " << said;
        EXPECT_EQ(FolderFiles(folder), before);
    }
    // Only the two saves before the refused ones emitted the save signal.
    EXPECT_EQ(saved.size(), 2);

    // The same title again on purpose replaces its profile.
    save("a b", "150");
    EXPECT_EQ(ErrorTexts(), "");
    PrinterProfile replaced;
    ASSERT_TRUE(replaced.readINIOptions(File(StringView((folder / "a_b.ini").c_str()))));
    EXPECT_EQ(replaced.title, "a b");
    EXPECT_DOUBLE_EQ(replaced.machine_width, 0.15);

    // As a user without root's rights: a folder they cannot write, a file they cannot write.
    const auto now = FolderFiles(folder);
    // The folder is opened to the other user, yet as that user a new file cannot be written in it;
    // the message gives the full path and the system's reason.
    OpenToOtherUser(folder);
    {
        AsOtherUser other;
        save("New One", "200");
    }
    EXPECT_NE(ErrorTexts().find("\"New One\" was not saved: its file, \"" +
                                (folder / "New_One.ini").string() +
                                "\", could not be written (Permission denied)."),
              std::string::npos)
        << ErrorTexts();
    // Rights to the folder are given back; then a file is made that everyone may read but nobody
    // may write.
    fs::permissions(folder, fs::perms::all);
    { std::ofstream(folder / "Locked.ini") << "title=Locked\nmachine_width=0.3\n"; }
    fs::permissions(folder / "Locked.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto protected_files = FolderFiles(folder);
    {
        AsOtherUser other;
        save("Locked", "200");
    }
    EXPECT_NE(ErrorTexts().find("\"Locked\" was not saved: its file, \"" +
                                (folder / "Locked.ini").string() +
                                "\", could not be written (Permission denied)."),
              std::string::npos)
        << ErrorTexts();
    // The refused save leaves every file as it was.
    EXPECT_EQ(FolderFiles(folder), protected_files);
    // Of all the saves in this test only three went through: the two at the start and the
    // replacement.
    EXPECT_EQ(saved.size(), 3);
}

// A printer file with values that cannot be read shows them as empty fields: Save Profile and
// OK refuse, saying which, until the user types them, so the file never gets an unknown value in
// place of what the user wrote.
TEST_F(PrinterSelectDialogTest, ADamagedValueIsNotSavedInItsPlace) {
    namespace fs = std::filesystem;
    const fs::path file =
        fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles" / "Worn.ini";
    // None of the three values is a plain number: one is letters, two carry units. The dialog
    // shows them as empty fields.
    const std::string damaged =
        "title=Worn\nmachine_width=abc\nmachine_nozzle_size=0.4mm\nmaterial_diameter=1.75 mm\n";
    std::ofstream(file, std::ios::binary) << damaged;
    // The catalog is rebuilt so that the gallery lists the new file.
    PrintProfileCatalog::Rebuild(File(StringView(index_file.c_str())));
    PrinterSelectDialog dialog;
    QTTools::ShowDialog(&dialog, PopupInfo());
    int saved = 0;
    int accepted = 0;
    QObject::connect(&dialog, &PrinterSelectDialog::profileSavedSignal, [&] { ++saved; });
    QObject::connect(&dialog, &PrinterSelectDialog::acceptedSignal, [&] { ++accepted; });
    PrinterSelectDialogUI* ui = dialog.form();
    ASSERT_NE(ButtonTitled(dialog, "Worn"), nullptr);
    QTest::mouseClick(ButtonTitled(dialog, "Worn"), Qt::LeftButton);
    ASSERT_EQ(ui->title_edit->getValue(), "Worn");
    // The nozzle size appears as an empty field.
    EXPECT_EQ(ui->nozzle_edit->text(), "");

    // Each step types one more field. Save and OK must then both refuse and name the next empty
    // field, in the order width, nozzle, filament diameter, while the file stays byte for byte as
    // written.
    const struct {
        QCustomLineEdit* field;
        const char* typed;
        std::string said;
    } steps[] = {
        {nullptr, "", "Printer \"Worn\" has no number as its build plate width"},
        {ui->width_edit, "200",
         "Printer \"Worn\" has no number above 0 as its nozzle size: type one under Nozzle Size."},
        {ui->nozzle_edit, "0.4",
         "Printer \"Worn\" has no number above 0 as its filament diameter: type one under "
         "Filament Diameter."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        if (step.field) {
            TypeIntoField(step.field, step.typed);
        }
        for (Button* button : {ui->save_button, ui->ok_button}) {
            CloseErrorDialogs();
            QTest::mouseClick(button, Qt::LeftButton);
            // Only the start of the message is compared, so later words do not matter.
            EXPECT_EQ(ErrorTexts().substr(0, step.said.size()), step.said);
            EXPECT_EQ(FileText(file), damaged);
        }
    }
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(accepted, 0);

    CloseErrorDialogs();
    // The last missing value typed, Save goes through. The typed millimetres are stored in metres:
    // 200 gives 0.2, 0.4 gives 0.0004, 1.75 gives 0.00175.
    TypeIntoField(ui->material_edit, "1.75");
    QTest::mouseClick(ui->save_button, Qt::LeftButton);
    EXPECT_EQ(ErrorTexts(), "");
    PrinterProfile typed;
    ASSERT_TRUE(typed.readINIOptions(File(StringView(file.c_str()))));
    EXPECT_DOUBLE_EQ(typed.machine_width, 0.2);
    EXPECT_DOUBLE_EQ(typed.machine_nozzle_size, 0.0004);
    EXPECT_DOUBLE_EQ(typed.material_diameter, 0.00175);
}

// Titles at the file name limit: a file name of 255 bytes is saved whenever the file system
// and the write take such a name (else the message gives the write's reason); one of 256 bytes
// is refused for its length.
TEST_F(PrinterSelectDialogTest, TitlesAtTheFileNameLimit) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    // Each letter beyond A-Z takes two bytes, and each byte becomes "_" in the file name.
    const QString at_limit = QString(125, QChar(0xFC)) + "a";  // 251 bytes + ".ini"
    const QString over = QString(126, QChar(0xFC));            // 252 bytes + ".ini"
    const fs::path file = folder / (std::string(250, '_') + "a.ini");
    String reason;
    // A 255-byte probe name shows whether this file system takes names of that length, and if not,
    // the write's reason, which the expected message quotes.
    const fs::path probe = folder / (std::string(251, 'p') + ".ini");
    const bool taken = File::WriteAtomically(File(StringView(probe.c_str())), "x", false, &reason);
    fs::remove(probe);

    PrinterSelectDialog dialog;
    QTTools::ShowDialog(&dialog, PopupInfo());
    QStringList saved;
    QObject::connect(&dialog, &PrinterSelectDialog::profileSavedSignal,
                     [&](const QString& title) { saved << title; });
    TypeIntoField(dialog.form()->title_edit, at_limit);
    QTest::mouseClick(dialog.form()->save_button, Qt::LeftButton);
    // Either outcome is right, provided the dialog reports it as the probe's write did.
    if (taken) {
        EXPECT_EQ(ErrorTexts(), "");
        EXPECT_EQ(saved, QStringList({at_limit}));
        PrinterProfile read;
        ASSERT_TRUE(read.readINIOptions(File(StringView(file.c_str()))));
        EXPECT_EQ(ToQString(read.title), at_limit);
    } else {
        EXPECT_NE(ErrorTexts().find("\" was not saved: its file, \"" + file.string() +
                                    "\", could not be written (" + reason.toStdString() + ")."),
                  std::string::npos)
            << ErrorTexts();
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_FALSE(fs::exists(file));
    }

    CloseErrorDialogs();
    TypeIntoField(dialog.form()->title_edit, over);
    QTest::mouseClick(dialog.form()->save_button, Qt::LeftButton);
    // 126 letters make 252 bytes, plus 4 for ".ini", which gives 256, so the save is refused
    // before any write.
    EXPECT_NE(ErrorTexts().find("was not saved: its file name would be 256 bytes long, and a file "
                                "name may have at most 255"),
              std::string::npos)
        << ErrorTexts();
    // Only a successful save of the title at the limit counts.
    EXPECT_EQ(saved.size(), taken ? 1 : 0);
}

TEST_F(PrinterSelectDialogTest, OnlyUserPrintersAreDeleted) {
    PrinterSelectDialog dialog;
    const size_t buttons = dialog.form()->gallery->buttons().size();
    PrinterProfile acme = Titled("Acme One", 0.2);
    // Acme One comes from the shipped library, not a user file, so Delete leaves its button and
    // its catalog entry.
    dialog.setCurrentProfile(acme);
    dialog.onDeleteClickedSlot();
    EXPECT_EQ(dialog.form()->gallery->buttons().size(), buttons);
    EXPECT_NE(PrintProfileCatalog::FindPrinterIdByTitle("Acme One"),
              PrinterSelectDialog::kNoPrinter);

    dialog.setCurrentProfile(Titled("Home Built", 0.2));
    // Home Built is a user printer: its button goes, the selection clears, and it can no longer be
    // loaded.
    dialog.onDeleteClickedSlot();
    EXPECT_EQ(dialog.form()->gallery->buttons().size(), buttons - 1);
    EXPECT_EQ(dialog.selectedPrinterID(), PrinterSelectDialog::kNoPrinter);
    PrinterProfile gone;
    EXPECT_FALSE(PrintProfileCatalog::LoadPrinter("Home Built", gone));
}

// A delete the catalog refuses says why and deletes nothing: a folder the user may not change,
// a file gone or holding another printer since the gallery was built (changed by hand); the
// gallery then shows what the folder holds. With nothing chosen, Delete does nothing.
TEST_F(PrinterSelectDialogTest, ADeleteThatCannotBeDoneSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    // Zeta is saved as a user printer before the gallery is built, so it has a button.
    saveUserPrinter("Zeta", "");
    PrinterSelectDialog dialog;
    QTTools::ShowDialog(&dialog, PopupInfo());
    QStringList deleted;
    QObject::connect(&dialog, &PrinterSelectDialog::profileDeletedSignal,
                     [&](const QString& title) { deleted << title; });
    // Closes old error dialogs, clicks the printer's picture, then Delete.
    const auto deleteChosen = [&](const char* title) {
        CloseErrorDialogs();
        Button* button = ButtonTitled(dialog, title);
        ASSERT_NE(button, nullptr) << title;
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(dialog.form()->delete_button, Qt::LeftButton);
    };

    OpenToOtherUser(folder);
    const auto files = FolderFiles(folder);
    {
        AsOtherUser other;
        // As the other user the file cannot be removed; the message gives the full path and the
        // system's reason, and nothing on disk or in the gallery changes.
        deleteChosen("Home Built");
    }
    EXPECT_EQ(ErrorTexts(), "The printer profile \"Home Built\" was not deleted: its file, \"" +
                                (folder / "Home_Built.ini").string() +
                                "\", could not be removed (Permission denied).");
    EXPECT_EQ(FolderFiles(folder), files);
    EXPECT_NE(ButtonTitled(dialog, "Home Built"), nullptr);

    // Zeta's file is removed behind the gallery's back. The message then names only the file name,
    // and the gallery, rebuilt from the folder, drops Zeta's button.
    fs::remove(folder / "Zeta.ini");
    deleteChosen("Zeta");
    EXPECT_EQ(ErrorTexts(),
              "The printer profile \"Zeta\" was not deleted: its file, \"Zeta.ini\", no longer "
              "exists.");
    EXPECT_EQ(ButtonTitled(dialog, "Zeta"), nullptr);

    const std::string other = "title=Other\nmachine_width=0.3\n";
    // Home_Built.ini is overwritten with another title. Delete refuses to remove it, and the
    // gallery shows "Other" in Home Built's place with nothing checked.
    std::ofstream(folder / "Home_Built.ini", std::ios::binary) << other;
    deleteChosen("Home Built");
    EXPECT_EQ(ErrorTexts(),
              "The printer profile \"Home Built\" was not deleted: its file, \"Home_Built.ini\", "
              "now holds another profile, \"Other\".");
    EXPECT_EQ(FileText(folder / "Home_Built.ini"), other);
    EXPECT_EQ(ButtonTitled(dialog, "Home Built"), nullptr);
    EXPECT_NE(ButtonTitled(dialog, "Other"), nullptr);
    EXPECT_TRUE(Checked(dialog).isEmpty());

    CloseErrorDialogs();
    // With nothing chosen, Delete shows no message, removes nothing and emits no signal.
    QTest::mouseClick(dialog.form()->delete_button, Qt::LeftButton);
    EXPECT_EQ(ErrorTexts(), "");
    EXPECT_EQ(FileText(folder / "Home_Built.ini"), other);
    EXPECT_TRUE(deleted.isEmpty());
}

// Two galleries open at once (two print windows): a delete in one builds the index again, and
// the other's buttons and choice follow the printers' files, so its Delete removes the printer it
// shows chosen, never the one that took its place in the list.
TEST_F(PrinterSelectDialogTest, AnOpenGalleryFollowsADeleteInAnother) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    saveUserPrinter("Alpha", "");
    saveUserPrinter("Zeta", "");
    PrinterSelectDialog first;
    PrinterSelectDialog second;
    QTTools::ShowDialog(&first, PopupInfo());
    QTTools::ShowDialog(&second, PopupInfo());
    // The second gallery chooses Home Built before the first deletes Alpha, which shifts the
    // printers after it in the list.
    QTest::mouseClick(ButtonTitled(second, "Home Built"), Qt::LeftButton);
    QTest::mouseClick(ButtonTitled(first, "Alpha"), Qt::LeftButton);
    QTest::mouseClick(first.form()->delete_button, Qt::LeftButton);
    ASSERT_FALSE(fs::exists(folder / "Alpha.ini"));

    // The second gallery shows the same buttons as the first without being shown again.
    EXPECT_EQ(VisibleTitles(second), VisibleTitles(first));
    EXPECT_FALSE(VisibleTitles(second).contains("Alpha"));
    // Its choice stays on Home Built by identity, not by list position.
    EXPECT_EQ(Checked(second), QStringList({"Home Built"}));
    // Deleting in the second gallery removes Home_Built.ini; Zeta and Beta Printer, either of
    // which could have moved into its place, stay.
    QTest::mouseClick(second.form()->delete_button, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(folder / "Home_Built.ini"));
    EXPECT_TRUE(fs::exists(folder / "Zeta.ini"));
    EXPECT_TRUE(fs::exists(folder / "Beta_Printer.ini"));
    // The first gallery follows this delete in turn.
    EXPECT_TRUE(VisibleTitles(first).contains("Zeta"));
    EXPECT_FALSE(VisibleTitles(first).contains("Home Built"));
}

TEST_F(PrinterSelectDialogTest, ShowingRebuildsAfterTheIndexChanged) {
    PrinterSelectDialog dialog;
    const size_t buttons = dialog.form()->gallery->buttons().size();
    // The printer is saved after the dialog was built; showing the dialog rebuilds its buttons
    // from the changed index.
    saveUserPrinter("Saved Elsewhere", "Acme");
    dialog.show();
    EXPECT_EQ(dialog.form()->gallery->buttons().size(), buttons + 1);
    EXPECT_NE(ButtonTitled(dialog, "Saved Elsewhere"), nullptr);
}

TEST_F(PrinterSelectDialogTest, AnEmptyCatalogIsRefreshedOnce) {
    // Log messages go to the collector for the whole test; the log is unset again at the end.
    auto [log, collector] = LogCollector::Create();
    QTTools::SetLog(log);
    // With no user printers and the index moved away, and the catalog state reset, the gallery
    // starts empty.
    std::filesystem::remove_all(std::filesystem::path(std::getenv("KAVRO_USER_SETTINGS")) /
                                "printer_profiles");
    const std::filesystem::path kept = index_file.string() + ".kept";
    std::filesystem::rename(index_file, kept);
    PrintProfileCatalog::ResetState();
    {
        PrinterSelectDialog dialog;
        EXPECT_TRUE(dialog.form()->gallery->buttons().empty());
        // The failed refresh is logged.
        QTRY_VERIFY(collector->contains("Refresh \u2014 index could not be resolved", 50));
        EXPECT_TRUE(collector->contains("Resolving orca_profiles/printers.idx", 5));
    }
    // An index that arrives before the next turn of the event loop fills the gallery.
    collector->clear();
    // A second start from the same empty state.
    PrintProfileCatalog::ResetState();
    {
        PrinterSelectDialog dialog;
        EXPECT_TRUE(dialog.form()->gallery->buttons().empty());
        // The index returns after the dialog was built, but before the event loop turns again; the
        // refresh then fills the gallery with 6 buttons and logs no failure.
        std::filesystem::rename(kept, index_file);
        QTRY_COMPARE(dialog.form()->gallery->buttons().size(), size_t(6));
        EXPECT_FALSE(collector->contains("could not be resolved"));
    }
    QTTools::SetLog(LogPtr());
}

TEST_F(PrinterSelectDialogTest, OkEmitsAndHides) {
    PrinterSelectDialog dialog;
    QTTools::ShowDialog(&dialog, PopupInfo());
    int accepted = 0;
    QObject::connect(&dialog, &PrinterSelectDialog::acceptedSignal, [&] { ++accepted; });
    // OK emits acceptedSignal once and hides the dialog.
    dialog.form()->ok_button->click();
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(dialog.isVisible());
    QTTools::ShowDialog(&dialog, PopupInfo());
    // Cancel hides it too, but the accepted count stays 1.
    dialog.form()->cancel_button->click();
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PrinterSelectDialogTest, SizeFollowsTheEditorAndTheScreen) {
    PrinterSelectDialog dialog;
    const QScreen* screen = QTTools::ScreenForWidget(&dialog);
    ASSERT_NE(screen, nullptr);
    const QSize area = screen->size();
    const int editor = dialog.form()->settings_layout->sizeHint().width();
    const QSize hint = dialog.sizeHint();
    // Width is 1.5 times the editor's width hint, but at most 70% of the screen's width; for
    // example, an editor of 600 on a 1920-wide screen gives min(900, 1344) = 900. Height is always
    // 70% of the screen's height.
    EXPECT_EQ(hint.width(), std::min(int(editor * 1.5), int(area.width() * 0.7)));
    EXPECT_EQ(hint.height(), int(area.height() * 0.7));
}

// The shipped printer library in a folder of the test's own, with the DeltaMaker 2's printable
// area edited to reach 1e70 mm.
class PrinterSelectLibraryTest : public testing::Test {
protected:
    Kavro::Test::OwnSettingsFolder own_settings;
    Kavro::Test::OwnLibraryFolder own_library;

    void SetUp() override {
        namespace fs = std::filesystem;
        const fs::path& library = own_library.library();
        // Only the copy in the test's own library folder is edited.
        const fs::path machine = library / "DeltaMaker/machine/DeltaMaker 2 0.35 nozzle.json";
        std::stringstream text;
        text << std::ifstream(machine).rdbuf();
        std::string json = text.str();
        // The replaced text runs from the "printable_area" key to the first ']' after it. If the
        // key were missing, `from` would be npos, the find from npos would give npos too, and the
        // assert would stop here.
        const size_t from = json.find("\"printable_area\"");
        const size_t to = json.find(']', from);
        ASSERT_NE(to, std::string::npos);
        // All four corners are set to 1e70 mm, which the dialog reads as 1e67 m.
        json.replace(from, to + 1 - from,
                     R"("printable_area": ["0x0", "1e70x0", "1e70x1e70", "0x1e70"])");
        std::ofstream(machine, std::ios::trunc) << json;
        // The catalog state is reset and the index rebuilt from the copied library, so the edited
        // file is what gets read.
        PrintProfileCatalog::ResetState();
        PrintProfileCatalog::Rebuild(File(StringView((library / "printers.idx").c_str())));
    }
    void TearDown() override {
        CloseErrorDialogs();
        // Error dialogs are closed and the catalog state reset, so later tests start clean.
        PrintProfileCatalog::ResetState();
    }
    std::filesystem::path userPrinters() const {
        return std::filesystem::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    }
};

// OK and Save Profile on a printer whose sizes come from such an area give a message and keep
// nothing; sizes beyond 10 m cannot be typed either.
TEST_F(PrinterSelectLibraryTest, SizesBeyondTenMetresAreNotKept) {
    PrinterSelectDialog dialog;
    QTTools::ShowDialog(&dialog, PopupInfo());
    int accepted = 0;
    int saved = 0;
    QObject::connect(&dialog, &PrinterSelectDialog::acceptedSignal, [&] { ++accepted; });
    QObject::connect(&dialog, &PrinterSelectDialog::profileSavedSignal, [&] { ++saved; });
    Button* delta = ButtonTitled(dialog, "DeltaMaker 2");
    ASSERT_NE(delta, nullptr);
    QTest::mouseClick(delta, Qt::LeftButton);
    // The load may complete later, so the test waits for the title to show.
    QTRY_COMPARE(ToQString(dialog.form()->title_edit->getValue()), QString("DeltaMaker 2"));
    ASSERT_GT(dialog.form()->width_edit->getUnitValue(), 1e60) << "as the profile reads";

    const std::string message =
        "Printer \"DeltaMaker 2\" has a build plate width of 1e+67 m: a printer's width, depth "
        "and height must be above 0 and at most 10 m.";
    // OK refuses: the dialog stays visible, emits nothing, and shows the size message.
    QTest::mouseClick(dialog.form()->ok_button, Qt::LeftButton);
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ErrorTexts(), message);
    QTest::mouseClick(dialog.form()->save_button, Qt::LeftButton);
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(std::filesystem::exists(userPrinters() / "DeltaMaker_2.ini"));
    // Save refuses with the same message and writes no file. Both dialogs are still open, so the
    // sorted texts hold the message twice.
    EXPECT_EQ(ErrorTexts(), message + "\n" + message);

    // 20 m typed is refused as it is typed; 300 mm is taken, the depth is still too large.
    TypeIntoField(dialog.form()->width_edit, "20000");
    // 20000 mm is 20 m, above 10 m, so the field rejects it as typed and keeps the old value.
    EXPECT_GT(dialog.form()->width_edit->getUnitValue(), 1e60);
    TypeIntoField(dialog.form()->width_edit, "300");
    EXPECT_DOUBLE_EQ(dialog.form()->width_edit->getUnitValue(), 0.3);
    QTest::mouseClick(dialog.form()->ok_button, Qt::LeftButton);
    EXPECT_EQ(accepted, 0);
    // With the width fixed, the depth is the next value named.
    EXPECT_NE(ErrorTexts().find("build plate depth of 1e+67 m"), std::string::npos);

    TypeIntoField(dialog.form()->depth_edit, "300");
    QTest::mouseClick(dialog.form()->save_button, Qt::LeftButton);
    // With width and depth at 300 mm, Save writes a user file, which LoadPrinter reads back as 0.3
    // m.
    EXPECT_EQ(saved, 1);
    PrinterProfile kept;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter("DeltaMaker 2", kept));
    EXPECT_DOUBLE_EQ(kept.machine_width, 0.3);
    EXPECT_DOUBLE_EQ(kept.machine_depth, 0.3);
    QTest::mouseClick(dialog.form()->ok_button, Qt::LeftButton);
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(dialog.isVisible());
}

// The shipped library under the main window, whose log panel shows the catalog's messages.
class PrinterSelectWindowTest : public PrinterSelectLibraryTest {
protected:
    void SetUp() override {
        PrinterSelectLibraryTest::SetUp();
        // The window is built on top of the edited library, so its log panel receives the
        // catalog's messages.
        models.setWindowManager(&windows);
        window = std::make_unique<MainWindow>(&models, &windows);
        BeadlineInterfaceSetupUIForKavro(&models, &windows);
        window->show();
    }
    void TearDown() override {
        window->setDiscardQuestion([] { return true; });
        window.reset();
        PrintPreviewLogic::SetEnabled(false, nullptr);
        BeadlineInterfaceOnKavroExit();
        PrinterSelectLibraryTest::TearDown();
    }
    // Counts occurrences of the text in the log panel.
    int shown(const std::string& text) const {
        return window->logPanel()->toPlainText().count(QString::fromStdString(text));
    }

    QTModelManager models;
    QTWindowManager windows;
    std::unique_ptr<MainWindow> window;
};

// A saved printer whose file got more unknown keys than a profile keeps (distinct ones, or ones
// that share a hash): choosing it in the gallery names the keys not kept in the window's log,
// once, as the file's damage; Save Profile then writes the printer without them, and the saved
// file is named no more.
TEST_F(PrinterSelectWindowTest, KeysNotKeptAreNamedBeforeASaveLeavesThemOut) {
    namespace fs = std::filesystem;
    const fs::path file = userPrinters() / "DeltaMaker_2T.ini";
    // Matches a mention of the file's path in the log; the count of such mentions shows whether a
    // choice named the file again.
    const std::string named = "/DeltaMaker_2T.ini\"";
    // Counts newlines, which is the number of key lines in the file.
    const auto lines = [&] {
        const std::string text = FileText(file);
        return int(std::count(text.begin(), text.end(), '\n'));
    };
    const struct {
        const char* shape;
        // Each case makes its i-th key with `key`, appends `keys` of them, and says whether all of
        // them share one hash.
        std::string (*key)(int);
        int keys;
        bool one_hash;  // of keys that share a hash, 256 are kept
    } cases[] = {
        {"distinct", [](int i) { return "k" + std::to_string(i); }, 20000, false},
        // A zero byte and six digits: the hash stops at the zero byte.
        {"one hash",
         [](int i) { return std::string(1, '\0') + std::to_string(1000000 + i).substr(1); }, 200000,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        PrinterSelectDialog dialog;
        QTTools::ShowDialog(&dialog, PopupInfo());
        PrinterSelectDialogUI* ui = dialog.form();
        const auto choose = [&] {
            QTest::mouseClick(ButtonTitled(dialog, "DeltaMaker 2T"), Qt::LeftButton);
        };
        // The shipped printer saved as the user's own, with the library's keys as extras.
        choose();
        QTRY_COMPARE(ToQString(ui->title_edit->getValue()), QString("DeltaMaker 2T"));
        QTest::mouseClick(ui->save_button, Qt::LeftButton);
        ASSERT_EQ(ErrorTexts(), "");
        // The saved file has 23 lines for the editor's own fields; the remaining lines are extra
        // keys from the library.
        const int fields = 23;
        const int extras = lines() - fields;
        ASSERT_GT(extras, 0);
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            for (int i = 0; i < c.keys; ++i) {
                out << c.key(i) << "=1\n";
            }
            // The last line is a known key, after all the added ones. The editor showing 0.123
            // proves the file was read again, and read to its end.
            out << "machine_width=0.123\n";  // shows that the file was read again
        }
        // The first keys are kept: the library's, then the added ones up to the limit.
        const int kept = c.one_hash ? extras + 256 : 8192;
        const std::string message =
            "Warning: The profile file \"" + file.string() +
            "\" is damaged: " + std::to_string(extras + c.keys - kept) +
            " keys are not kept: a profile keeps only so many keys that it does not use, and a "
            "save writes the profile without them. The rest of it is used; the file is left as "
            "it is";
        // Earlier mentions of the file, kept so that only new ones are counted.
        const int before = shown(named);

        // Chosen twice: named once.
        choose();
        QTRY_VERIFY(std::abs(ui->width_edit->getUnitValue() - 0.123) < 1e-9);
        choose();
        // Choosing twice must log the warning once, and mention the file once more in total.
        PumpUntil([&] { return shown(message) > 0; });
        QApplication::processEvents();
        EXPECT_EQ(shown(message), 1) << window->logPanel()->toPlainText().toStdString();
        EXPECT_EQ(shown(named), before + 1);

        QTest::mouseClick(ui->save_button, Qt::LeftButton);
        ASSERT_EQ(ErrorTexts(), "");
        // The save writes the fields plus only the kept keys.
        EXPECT_EQ(lines(), fields + kept);
        // The saved file holds what was kept: chosen and saved again, it is not named.
        choose();
        QTest::mouseClick(ui->save_button, Qt::LeftButton);
        QApplication::processEvents();
        // The file saved without the dropped keys is not damaged, so choosing and saving it again
        // adds no mention.
        EXPECT_EQ(lines(), fields + kept);
        EXPECT_EQ(shown(named), before + 1);
        // Deleting the user printer lets the next case start from the shipped one.
        ASSERT_TRUE(PrintProfileCatalog::DeletePrinter("DeltaMaker 2T"));
    }
}

// The program's first start: the shipped printer library, no printer saved or chosen yet. The
// print window opens the gallery on its own, as a window of its own beside it.
class PrinterGalleryFirstStartTest : public Test::PrintDialogFixture {
protected:
    void TearDown() override {
        // The print dialog is destroyed before the base fixture's TearDown runs.
        dialog.reset();
        CloseErrorDialogs();
        PrintProfileCatalog::ResetState();
        PrintDialogFixture::TearDown();
    }

    // A first start again: no printers saved, none chosen; the print window on a new preview,
    // and the gallery it opened.
    PrinterSelectDialog* startFirstTime() {
        // The previous print dialog is destroyed, the user printers, the recent printer and the
        // catalog state are cleared, and a print window opens on a new preview. The gallery then
        // opens on its own, and the wait allows up to 5 s for it.
        dialog.reset();
        CloseErrorDialogs();
        std::filesystem::remove_all(userPrinters());
        PrintSettings::recent_printer_profile.reset();
        PrintProfileCatalog::ResetState();
        dialog = openDialog(addPreview(PrintSettings()));
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                return dialog->printerSelectDialog() && dialog->printerSelectDialog()->isVisible();
            },
            5000));
        QApplication::processEvents();
        return dialog->printerSelectDialog();
    }
    static std::filesystem::path userPrinters() {
        return std::filesystem::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    }
    // The saved printers' files as their text reads: file name to keys and values.
    static std::map<std::string, std::map<std::string, std::string>> savedPrinters() {
        std::map<std::string, std::map<std::string, std::string>> printers;
        if (!std::filesystem::exists(userPrinters())) {
            return printers;
        }
        for (const auto& [name, text] : FolderFiles(userPrinters())) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                if (const size_t equals = line.find('='); equals != std::string::npos) {
                    printers[name][line.substr(0, equals)] = line.substr(equals + 1);
                }
            }
        }
        return printers;
    }
    // Clicks a printer's picture and waits for the editor to show it.
    static void choose(PrinterSelectDialog* gallery, const char* title) {
        // Clicks the picture, then waits up to 5 s for the loaded title to show in the editor.
        Button* picture = ButtonTitled(*gallery, title);
        ASSERT_NE(picture, nullptr) << title;
        QTest::mouseClick(picture, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return gallery->form()->title_edit->text() == QString(title); }, 5000));
    }

    std::unique_ptr<PrintDialog> dialog;
    Kavro::Test::OwnLibraryFolder own_library;
};

// Types as on a desktop that gives focus by pointer: the user clicks into the field, the pointer
// passes over another window (`active`, or none of the program's) and comes back. The keys then
// reach the window under the pointer, and there the field it keeps as its focus widget, though
// the application has another active window, or none.
void TypeByPointer(QCustomLineEdit* field, QWidget* active, const QString& text) {
    // The field's window is active for the click, so the field becomes its window's focus widget.
    QApplication::setActiveWindow(field->window());
    QTest::mouseClick(field, Qt::LeftButton);
    // Then another window, or none, becomes active before the keys are sent directly to the field.
    QApplication::setActiveWindow(active);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    // The end state the test relies on: the application's focus is elsewhere, but the field is
    // still its window's focus widget and shows the typed text.
    ASSERT_NE(QApplication::focusWidget(), field);
    ASSERT_EQ(field->window()->focusWidget(), field);
    ASSERT_EQ(field->text(), text);
}

// Each button acts on what the fields show, also where the click leaves the focus in the field
// and the gallery is not the active window: typed text is taken as Return takes it, refused text
// is taken back first.
TEST_F(PrinterGalleryFirstStartTest, ButtonsActOnWhatTheFieldsShow) {
    using UI = PrinterSelectDialogUI;
    using Gallery = PrinterSelectDialog;
    // Turns a pointer to a button member of the form into a function that returns that button for
    // a given gallery.
    const auto member = [](Button* UI::*button) {
        return [button](Gallery* gallery) { return gallery->form()->*button; };
    };
    struct Row {
        const char* name;
        std::function<void(Gallery*)> prepare;
        QCustomLineEdit* UI::*field;
        const char* typed;
        // Typed after Tab moved on to the next field (Build Plate Width), if any.
        const char* next_typed;
        std::function<Button*(Gallery*)> button;
        // Checks with the text the field showed before the typing.
        std::function<void(Gallery*, const QString&)> check;
    };
    const Row rows[] = {
        {"a title, Save Profile twice", nullptr, &UI::title_edit, "MyPrinter", nullptr,
         member(&UI::save_button),
         [&](Gallery* gallery, const QString&) {
             EXPECT_EQ(ErrorTexts(), "");
             auto saved = savedPrinters();
             ASSERT_EQ(saved.size(), 1u);
             EXPECT_EQ(saved["MyPrinter.ini"]["title"], "MyPrinter");
             const auto files = FolderFiles(userPrinters());
             // A second Save of the unchanged profile shows no message and leaves the folder's
             // files byte for byte alike.
             QTest::mouseClick(gallery->form()->save_button, Qt::LeftButton);
             EXPECT_EQ(ErrorTexts(), "") << "the same profile saved again";
             EXPECT_EQ(FolderFiles(userPrinters()), files);
         }},
        {"a title, Tab, a width, Save Profile", nullptr, &UI::title_edit, "MyPrinter", "250",
         member(&UI::save_button),
         [&](Gallery*, const QString&) {
             EXPECT_EQ(ErrorTexts(), "");
             auto saved = savedPrinters();
             ASSERT_EQ(saved.size(), 1u);
             EXPECT_EQ(saved["MyPrinter.ini"]["title"], "MyPrinter");
             // The width typed after Tab is saved as well: 250 mm becomes 0.25.
             EXPECT_EQ(saved["MyPrinter.ini"]["machine_width"], "0.25");
         }},
        {"a shipped printer's width, Save Profile",
         [](Gallery* gallery) { choose(gallery, "DeltaMaker 2"); }, &UI::width_edit, "250", nullptr,
         member(&UI::save_button),
         [&](Gallery*, const QString& shown) {
             EXPECT_EQ(ErrorTexts(), "");
             auto saved = savedPrinters();
             ASSERT_EQ(saved.size(), 1u);
             auto& file = saved["DeltaMaker_2.ini"];
             EXPECT_EQ(file["title"], "DeltaMaker 2");
             // The shipped width shown before differs from 250, so the saved 0.25 comes from the
             // typing.
             EXPECT_NE(shown, "250");
             EXPECT_EQ(file["machine_width"], "0.25");
         }},
        {"a letter in the width, Save Profile",
         [](Gallery* gallery) { choose(gallery, "DeltaMaker 2"); }, &UI::width_edit, "25x", nullptr,
         member(&UI::save_button),
         [&](Gallery* gallery, const QString& shown) {
             EXPECT_EQ(ErrorTexts(), "");
             // "25x" is refused: the field goes back to the text shown before and is not left
             // marked invalid. The save writes that width in metres, which times 1000 equals the
             // millimetres shown.
             EXPECT_EQ(gallery->form()->width_edit->text(), shown) << "taken back";
             EXPECT_FALSE(gallery->form()->width_edit->isMarkedInvalid());
             auto saved = savedPrinters();
             ASSERT_EQ(saved.size(), 1u);
             EXPECT_NEAR(std::stod(saved["DeltaMaker_2.ini"]["machine_width"]) * 1000.0,
                         shown.toDouble(), 1e-6);
         }},
        {"a title, OK", nullptr, &UI::title_edit, "MyPrinter", nullptr, member(&UI::ok_button),
         [&](Gallery* gallery, const QString&) {
             EXPECT_EQ(ErrorTexts(), "");
             EXPECT_FALSE(gallery->isVisible());
             // OK saves the printer and also hands it to the print window's settings.
             EXPECT_EQ(dialog->engineSettings().printer.title, "MyPrinter");
             EXPECT_EQ(savedPrinters()["MyPrinter.ini"]["title"], "MyPrinter");
         }},
        {"a title on a saved printer, Delete Profile",
         [](Gallery* gallery) {
             choose(gallery, "DeltaMaker 2");
             QTest::mouseClick(gallery->form()->save_button, Qt::LeftButton);
             // The shipped printer is saved first, so Delete has a user file to remove.
             ASSERT_EQ(savedPrinters().size(), 1u);
         },
         &UI::title_edit, "Renamed", nullptr, member(&UI::delete_button),
         [&](Gallery*, const QString&) {
             EXPECT_EQ(ErrorTexts(), "");
             // The typed new title is not saved; Delete removes the chosen printer's file.
             EXPECT_TRUE(savedPrinters().empty()) << "the chosen printer deleted, nothing saved";
         }},
        {"a title, Cancel", nullptr, &UI::title_edit, "MyPrinter", nullptr,
         member(&UI::cancel_button),
         [&](Gallery* gallery, const QString&) {
             EXPECT_FALSE(gallery->isVisible());
             EXPECT_TRUE(savedPrinters().empty());
             // Cancel discards the typed title: nothing is saved, and the print window keeps an
             // empty printer title. Opening the gallery again shows that empty title.
             EXPECT_EQ(dialog->engineSettings().printer.title, "");
             QTest::mouseClick(dialog->form()->select_printer_button, Qt::LeftButton);
             EXPECT_EQ(gallery->form()->title_edit->text(), "") << "the print window's printer";
         }},
        {"a title, a printer's picture", nullptr, &UI::title_edit, "MyPrinter", nullptr,
         [](Gallery* gallery) { return ButtonTitled(*gallery, "DeltaMaker 2"); },
         [&](Gallery* gallery, const QString&) {
             // Clicking a picture replaces the typed title with the picture's printer, and nothing
             // is saved.
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] { return gallery->form()->title_edit->text() == "DeltaMaker 2"; }, 5000));
             EXPECT_EQ(gallery->form()->title_edit->getValue(), "DeltaMaker 2");
             EXPECT_TRUE(savedPrinters().empty());
         }},
    };
    for (const Row& row : rows) {
        // Each row runs twice, with the print window active or no window of the program active.
        // startFirstTime resets everything before each run.
        for (const bool print_window_active : {false, true}) {
            SCOPED_TRACE(std::string(row.name) +
                         (print_window_active ? ", the print window active" : ", none active"));
            PrinterSelectDialog* gallery = startFirstTime();
            ASSERT_NE(gallery, nullptr);
            if (row.prepare) {
                ASSERT_NO_FATAL_FAILURE(row.prepare(gallery));
            }
            // The field is read through the row's pointer to member.
            QCustomLineEdit* field = gallery->form()->*row.field;
            // The text shown before typing goes to `check`, which some rows use to see that
            // refused text was taken back.
            const QString shown = field->text();
            ASSERT_NO_FATAL_FAILURE(
                TypeByPointer(field, print_window_active ? dialog.get() : nullptr, row.typed));
            if (row.next_typed) {
                // Tab must move the focus to the width field, which then gets the second text.
                QTest::keyClick(field, Qt::Key_Tab);
                QCustomLineEdit* next = gallery->form()->width_edit;
                ASSERT_EQ(gallery->focusWidget(), next);
                QTest::keyClick(next, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(next, row.next_typed);
            }
            // The button is clicked without activating the gallery first, so it acts on the fields
            // as they were left.
            QTest::mouseClick(row.button(gallery), Qt::LeftButton);
            row.check(gallery, shown);
        }
    }
}

}  // namespace
}  // namespace Kavro
