/*
 * Tests of the print dialog's printer, print and filament preset combos. The fixture saves two
 * printers ("Mk1" from vendor "Acme", and "Plain" with two extruders) and one print profile
 * "Mine", then replaces the catalog's preset loads with hooks. Print-preset loads are answered at
 * once, or, while hold is set, queued in held_prints for the test to answer later, possibly out of
 * order and from other threads. Filament loads always answer at once with filaments. Tests choose
 * entries by key ("" for Custom..., "system:N", "saved:N", printer ids) and check
 * engineSettings(), the stored settings, the status bar and the recent-profile values. TearDown
 * clears the hooks and the catalog state again.
 */
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogAccess.h"
#include "Panelkit/QtString.h"
#include "Plintor/StringStream.h"
#include "PrintDialogFixture.h"
#include "PrinterSelectDialog.h"
#include "PrinterSelectDialogUI.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

// Saved printers and print profiles, and the catalog's preset loads answered by the test: at
// once, or held back until it answers them (from any thread).
class PresetFixture : public PrintDialogFixture {
protected:
    void SetUp() override {
        PrintDialogFixture::SetUp();
        // Reset after the base SetUp and before the saves, so the catalog index starts from this
        // test's profiles.
        PrintProfileCatalog::ResetState();
        // With a vendor, the printer combo lists it as "Acme — Mk1"; "Plain" has none and shows
        // its title alone.
        PrinterProfile acme("Mk1");
        acme.vendor = "Acme";
        PrinterProfile plain("Plain");
        // Two extruders enable the filament index combo.
        plain.machine_extruder_count = 2;
        ASSERT_TRUE(PrintProfileCatalog::SavePrinter(acme));
        ASSERT_TRUE(PrintProfileCatalog::SavePrinter(plain));
        PrintProfile mine("Mine");
        // Stored in scene units: 0.16 mm.
        mine.layer_height = 0.00016;
        ASSERT_TRUE(PrintProfileCatalog::SavePrint(mine));
        CatalogAccess::SetPresetLoadHooks(
            {[this](const PrinterIndexEntry& entry, PrintProfileCatalog::PrintsCallback done) {
                 if (hold) {
                     // held_prints keeps the requests in the order made, so index N is the (N+1)th
                     // rebuild's request.
                     held_prints.push_back(std::move(done));
                 } else {
                     done(true, printsFor(entry.title));
                 }
             },
             [this](const PrinterIndexEntry&, PrintProfileCatalog::FilamentsCallback done) {
                 done(true, filaments);
             }});
        // The filament hook reads this member only when called, so setting it after the hooks are
        // installed still takes effect for every dialog opened later.
        filaments = {Filament("Acme PLA", "Acme"), Filament("PLA Basic", "Acme"),
                     Filament("Generic", ""), Filament("acme PETG", "Acme")};
    }
    void TearDown() override {
        CatalogAccess::SetPresetLoadHooks({});
        PrintProfileCatalog::ResetState();
        PrintDialogFixture::TearDown();
    }

    // layer_mm is in millimetres: the 0.28 preset shows as "0.28" and is stored as 0.00028.
    static PrintPreset Print(const char* name, double layer_mm) {
        PrintPreset preset;
        preset.name = name;
        preset.layer_height = layer_mm;
        return preset;
    }
    static FilamentPreset Filament(const char* name, const char* vendor) {
        FilamentPreset preset;
        preset.name = name;
        preset.vendor = vendor;
        return preset;
    }
    // "Mk1" gets two presets; any other title gets one.
    static Buffer<PrintPreset> printsFor(StringView printer) {
        if (printer == StringView("Mk1")) {
            return {Print("Fine 0.12", 0.12), Print("Draft", 0.28)};
        }
        return {Print("Plain Standard", 0.2)};
    }

    static QStringList texts(const QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) {
            list << combo->itemText(i);
        }
        return list;
    }
    // Chooses the entry of that key as the user does.
    static void choose(QCustomComboBox* combo, StringView key) {
        const int index = combo->indexOfKey(key);
        ASSERT_GE(index, 0) << key.data();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static PrintSettings onPrinter(const char* title) {
        PrintSettings settings;
        settings.printer.title = title;
        return settings;
    }

    // While true, print-preset loads wait in held_prints until the test calls their completion.
    bool hold = false;
    std::vector<PrintProfileCatalog::PrintsCallback> held_prints;
    Buffer<FilamentPreset> filaments;
};

TEST_F(PresetFixture, CombosListTheirEntries) {
    auto dialog = openDialog(addPreview(onPrinter("Mk1")));
    PrintDialogUI* ui = dialog->form();
    EXPECT_EQ(texts(ui->printer_profile_combo),
              QStringList({"Custom...", QString::fromUtf8("Acme \u2014 Mk1"), "Plain"}));
    EXPECT_EQ(texts(ui->print_profile_combo),
              QStringList({"Custom...", "Fine 0.12", "Draft", QString::fromUtf8("\u25CF Mine")}));
    // Keys point into the lists: "system:0" is "Fine 0.12" and "saved:0" is "Mine".
    EXPECT_EQ(ui->print_profile_combo->itemData(1).toString(), "system:0");
    EXPECT_EQ(ui->print_profile_combo->itemData(3).toString(), "saved:0");
    // In these expectations the vendor is appended only when the name does not start with it,
    // compared case-sensitively: "Acme PLA" has no suffix, "acme PETG" does.
    EXPECT_EQ(texts(ui->filament_preset_combo),
              QStringList({"Custom...", QString::fromUtf8("\u25CF Acme PLA"),
                           QString::fromUtf8("\u25CF PLA Basic  (Acme)"),
                           QString::fromUtf8("\u25CF Generic"),
                           QString::fromUtf8("\u25CF acme PETG  (Acme)")}));

    // A printer without a catalog entry: saved profiles only, no filament presets.
    auto unknown = openDialog(addPreview(onPrinter("Nowhere")));
    EXPECT_EQ(texts(unknown->form()->print_profile_combo),
              QStringList({"Custom...", QString::fromUtf8("\u25CF Mine")}));
    EXPECT_EQ(texts(unknown->form()->filament_preset_combo), QStringList({"Custom..."}));
}

TEST_F(PresetFixture, ChoicesReplaceWholeProfiles) {
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    const PrintSettings before = dialog->engineSettings();

    // "Custom..." changes nothing, in every preset combo.
    for (QCustomComboBox* combo :
         {ui->printer_profile_combo, ui->print_profile_combo, ui->filament_preset_combo}) {
        // The empty key is "Custom...": nothing is loaded and no status message appears.
        choose(combo, "");
    }
    EXPECT_EQ(dialog->engineSettings().print.layer_height, before.print.layer_height);
    EXPECT_EQ(dialog->engineSettings().printer.title, "Mk1");
    EXPECT_FALSE(ui->status_bar->isVisible());

    // "system:1" is "Draft" at 0.28 mm, stored as 0.00028.
    choose(ui->print_profile_combo, "system:1");
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.00028);
    EXPECT_EQ(ui->layer_height_edit->text(), "0.28");
    EXPECT_TRUE(PrintSettings::recent_print_profile.value().empty()) << "a preset is not recent";

    // Saved profiles, unlike system presets, become the recent print profile.
    choose(ui->print_profile_combo, "saved:0");
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.00016);
    EXPECT_EQ(PrintSettings::recent_print_profile.value(), "Mine");

    // The two-extruder printer: its presets, its filament rows.
    const int plain = ui->printer_profile_combo->findText("Plain");
    choose(ui->printer_profile_combo,
           ui->printer_profile_combo->itemData(plain).toString().toUtf8().constData());
    EXPECT_EQ(dialog->engineSettings().printer.title, "Plain");
    EXPECT_EQ(stored(preview).printer.title, "Plain");
    EXPECT_EQ(PrintSettings::recent_printer_profile.value(), "Plain");
    // Changing printer rebuilds the print combo from Plain's presets.
    EXPECT_EQ(ui->print_profile_combo->itemText(1), "Plain Standard");
    EXPECT_TRUE(ui->filament_index_combo->isEnabled());
    EXPECT_TRUE(ui->multimaterial_info_label->isHidden());

    // A filament preset on the second extruder: that filament and its entry, not the print's
    // temperatures.
    const double print_temperature = dialog->engineSettings().print.material_print_temperature;
    // Key "1" is the second extruder; "system:1" below is "PLA Basic".
    choose(ui->filament_index_combo, "1");
    choose(ui->filament_preset_combo, "system:1");
    EXPECT_EQ(dialog->engineSettings().filaments[1].name, "PLA Basic");
    // The extruder combo relabels its row with the filament's name.
    EXPECT_EQ(ui->filament_index_combo->itemText(1), "PLA Basic");
    EXPECT_EQ(stored(preview).filaments[1].name, "PLA Basic");
    EXPECT_EQ(dialog->engineSettings().print.material_print_temperature, print_temperature);
}

TEST_F(PresetFixture, BadChoicesChangeNothing) {
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    const String before = stored(preview).print.title;
    const struct {
        QCustomComboBox* combo;
        const char* key;
        const char* slot;
        const char* text;
    } cases[] = {
        {ui->print_profile_combo, "system:x", "onPrintProfileComboSlot", "Profile not found."},
        {ui->print_profile_combo, "system:9", "onPrintProfileComboSlot", "Profile not found."},
        {ui->print_profile_combo, "saved:7", "onPrintProfileComboSlot", "Profile not found."},
        {ui->print_profile_combo, "other:0", "onPrintProfileComboSlot", "Profile not found."},
        {ui->printer_profile_combo, "999", "onPrinterProfileComboSlot", "Profile not found."},
        {ui->filament_preset_combo, "system:9", "onFilamentPresetComboSlot",
         "Filament preset not found."},
    };
    for (const auto& c : cases) {
        // Cleared first, so the check sees this case's message and not a leftover.
        ui->status_bar->setMessage(TranslatedString());
        c.combo->setValue(c.key);
        // invokeMethod returns false for an unknown slot name, so a renamed slot fails here rather
        // than passing silently.
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog.get(), c.slot));
        EXPECT_EQ(ui->status_bar->message(), c.text) << c.key;
        EXPECT_TRUE(ui->status_bar->isVisible());
    }
    EXPECT_EQ(stored(preview).print.title, before);
    EXPECT_EQ(dialog->engineSettings().printer.title, "Mk1");

    // A listed printer whose saved file is gone behind the catalog's back.
    const String plain_key = FromQString(
        ui->printer_profile_combo->itemData(ui->printer_profile_combo->findText("Plain"))
            .toString());
    // Printer keys are decimal ids, hence stoul.
    const PrinterIndexEntry* plain =
        PrintProfileCatalog::FindPrinter(std::stoul(plain_key.c_str()));
    ASSERT_NE(plain, nullptr);
    // The file is removed while the catalog still lists the entry.
    ASSERT_TRUE(std::filesystem::remove(plain->profileFile.path().c_str()));
    ui->printer_profile_combo->setValue(plain_key);
    ui->status_bar->setMessage(TranslatedString());
    // Loading must fail and leave the printer as it was.
    QMetaObject::invokeMethod(dialog.get(), "onPrinterProfileComboSlot");
    EXPECT_EQ(ui->status_bar->message(), "Profile not found.");
    EXPECT_EQ(dialog->engineSettings().printer.title, "Mk1");
}

// Answers the next QInputDialog with `text` (or cancels it).
void AnswerInputDialog(const QString& text, bool accept, bool* asked) {
    // With a zero delay, the lambda runs on the next event-loop pass, i.e. inside the modal
    // dialog's exec. So it must be queued before the slot that opens the dialog. If no
    // QInputDialog is modal then, it returns and asked stays false.
    QTimer::singleShot(0, [text, accept, asked] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!input) {
            return;
        }
        *asked = true;
        input->setTextValue(text);
        // Either call ends the dialog's exec, returning control to the slot.
        accept ? input->accept() : input->reject();
    });
}

TEST_F(PresetFixture, SavingAndDeletingPrintProfiles) {
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    const QString ready = ui->status_bar->message();

    // No title: asked; a blank answer or a cancel saves nothing and says nothing.
    for (const bool accept : {true, false}) {
        bool asked = false;
        // A whitespace-only answer counts as blank.
        AnswerInputDialog("   ", accept, &asked);
        QMetaObject::invokeMethod(dialog.get(), "onSavePrintProfileClickedSlot");
        EXPECT_TRUE(asked);
        // Only "Mine", from SetUp, exists.
        EXPECT_EQ(PrintProfileCatalog::Prints().size(), 1u);
        EXPECT_EQ(ui->status_bar->message(), ready);
    }

    bool asked = false;
    AnswerInputDialog("Strong", true, &asked);
    // Typed before saving, so the file holds 0.24 mm, i.e. 0.00024.
    typeAndReturn(ui->layer_height_edit, "0.24");
    QMetaObject::invokeMethod(dialog.get(), "onSavePrintProfileClickedSlot");
    EXPECT_TRUE(asked);
    EXPECT_EQ(ui->status_bar->message(), "Print profile saved.");
    EXPECT_EQ(PrintSettings::recent_print_profile.value(), "Strong");
    EXPECT_EQ(ui->print_profile_combo->currentText(), QString::fromUtf8("\u25CF Strong"));
    PrintProfile saved;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrint("Strong", saved));
    EXPECT_DOUBLE_EQ(saved.layer_height, 0.00024);

    // Saved again under its title without asking.
    asked = false;
    AnswerInputDialog("unused", true, &asked);
    QMetaObject::invokeMethod(dialog.get(), "onSavePrintProfileClickedSlot");
    // The title is now "Strong", so no dialog opens. The queued lambda runs here, finds no modal
    // dialog, and cannot leak into a later step.
    QApplication::processEvents();
    EXPECT_FALSE(asked);

    // Deleting the used profile empties the settings' title; the next save asks.
    QMetaObject::invokeMethod(dialog.get(), "onDeletePrintProfileClickedSlot");
    EXPECT_EQ(ui->status_bar->message(), "Print profile deleted.");
    EXPECT_TRUE(dialog->engineSettings().print.title.empty());
    EXPECT_EQ(ui->print_profile_combo->findText(QString::fromUtf8("\u25CF Strong")), -1);
    // The title was emptied by the first delete, so the second has nothing to delete.
    QMetaObject::invokeMethod(dialog.get(), "onDeletePrintProfileClickedSlot");
    EXPECT_EQ(ui->status_bar->message(), "No print profile selected.");

    // A title whose file holds another profile: refused, the other file intact.
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(*std::make_unique<PrintProfile>("a_b")));
    AnswerInputDialog("a b", true, &asked);
    QMetaObject::invokeMethod(dialog.get(), "onSavePrintProfileClickedSlot");
    EXPECT_EQ(ui->status_bar->message(), "Save failed. See log for details.");
    EXPECT_TRUE(dialog->engineSettings().print.title.empty()) << "the refused title is not kept";
    EXPECT_TRUE(PrintProfileCatalog::LoadPrint("a_b", saved));
    // The user's profiles are shared by the tests of this process.
    EXPECT_TRUE(PrintProfileCatalog::DeletePrint("a_b"));
}

TEST_F(PresetFixture, LateCompletionsFillOnlyTheLatestRebuild) {
    // Set before opening, so the first rebuild's load is queued.
    hold = true;
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    ASSERT_EQ(held_prints.size(), 1u);
    EXPECT_EQ(texts(ui->print_profile_combo),
              QStringList({"Custom...", QString::fromUtf8("\u25CF Mine")}))
        << "filled later";

    // The user moves to the other printer before the first answer comes.
    const int plain = ui->printer_profile_combo->findText("Plain");
    choose(ui->printer_profile_combo,
           ui->printer_profile_combo->itemData(plain).toString().toUtf8().constData());
    // The printer change made a second request while the first is still pending.
    ASSERT_EQ(held_prints.size(), 2u);
    // Answers out of order, from worker threads.
    std::thread([&] { held_prints[1](true, printsFor("Plain")); }).join();
    std::thread([&] { held_prints[0](true, printsFor("Mk1")); }).join();
    QApplication::processEvents();
    // Only the latest request (Plain) fills the combo; the stale Mk1 answer is dropped.
    EXPECT_EQ(texts(ui->print_profile_combo),
              QStringList({"Custom...", "Plain Standard", QString::fromUtf8("\u25CF Mine")}));

    // A remembered preset comes back only when the same preset stands at its index.
    choose(ui->print_profile_combo, "system:0");
    // Saving the preset's profile (under its name) rebuilds the combo.
    QMetaObject::invokeMethod(dialog.get(), "onSavePrintProfileClickedSlot");
    // The save rebuilt the combo, making a third request.
    ASSERT_EQ(held_prints.size(), 3u);
    ui->print_profile_combo->setValue("system:0");
    // Same preset at index 0, so the remembered "system:0" is kept.
    held_prints[2](true, {Print("Plain Standard", 0.2)});
    EXPECT_EQ(ui->print_profile_combo->value(), "system:0");
    // setTarget rebuilds again, making a fourth request.
    dialog->setTarget(QTDesignObject::Create(manager.get(), preview.id()));
    ASSERT_EQ(held_prints.size(), 4u);
    ui->print_profile_combo->setValue("system:0");
    // A different preset now sits at index 0, so the choice is cleared.
    held_prints[3](true, {Print("Something Else", 0.2)});
    EXPECT_EQ(ui->print_profile_combo->value(), "") << "another preset at that index";

    // A dialog gone before the answer: nothing happens.
    dialog->setTarget(QTDesignObject::Create(manager.get(), preview.id()));
    ASSERT_EQ(held_prints.size(), 5u);
    // The dialog is destroyed while request 5 is pending; the test only needs the late answer to
    // run without touching it.
    dialog.reset();
    std::thread([&] { held_prints[4](true, printsFor("Plain")); }).join();
    QApplication::processEvents();
}

}  // namespace
}  // namespace Kavro

namespace Kavro {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
    // Binary mode, so the comparison below is byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PresetFixture, APrinterPickedIsThePrinterShown) {
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
        PrinterProfile printer(title);
        ASSERT_TRUE(PrintProfileCatalog::SavePrinter(printer));
    }
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();

    // Deleting a printer gives the others new ids: the combo follows.
    ASSERT_TRUE(PrintProfileCatalog::DeletePrinter("Alpha"));
    EXPECT_EQ(ui->printer_profile_combo->findText("Alpha"), -1);
    pick(ui->printer_profile_combo, "Beta");
    EXPECT_EQ(dialog->engineSettings().printer.title, "Beta");
    EXPECT_EQ(stored(preview).printer.title, "Beta");

    // The index built again without a word (a file gone behind the catalog's back): the entry
    // no longer reads as shown, so nothing is loaded and the combo is filled again.
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    for (const auto& file : fs::directory_iterator(folder)) {
        if (FileText(file.path()).find("Beta") != std::string::npos) {
            fs::remove(file.path());
        }
    }
    // After the reset the rebuilt ids no longer match the combo's keys. The Gamma pick fails with
    // "Profile not found.", keeps Beta, and refills the combo; the second pick then works.
    PrintProfileCatalog::ResetState();
    pick(ui->printer_profile_combo, "Gamma");
    EXPECT_EQ(ui->status_bar->message(), "Profile not found.");
    EXPECT_EQ(dialog->engineSettings().printer.title, "Beta");
    EXPECT_EQ(ui->printer_profile_combo->findText("Beta"), -1) << "filled again";
    pick(ui->printer_profile_combo, "Gamma");
    EXPECT_EQ(dialog->engineSettings().printer.title, "Gamma");
}

// Two printer files of one title (a copy the user made by hand): each entry of the printer combo
// loads the file it was read from, and the gallery's Delete Profile removes that file only.
TEST_F(PresetFixture, TwoPrintersOfOneTitleAreEachTheirOwnFile) {
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    const std::string dup = "title=Dup\nmachine_width=0.1\nmachine_depth=0.1\n";
    // Each temporary ofstream is flushed and closed at the end of its statement, before the
    // catalog reads the files.
    std::ofstream(folder / "Dup.ini", std::ios::binary) << dup;
    std::ofstream(folder / "Dup_backup.ini", std::ios::binary)
        << "title=Dup\nmachine_width=0.2\nmachine_depth=0.2\n";
    // The catalog rereads the folder and sees both files.
    PrintProfileCatalog::ResetState();
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    QCustomComboBox* combo = dialog->form()->printer_profile_combo;
    std::vector<int> dups;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == "Dup") {
            dups.push_back(i);
        }
    }
    ASSERT_EQ(dups.size(), 2u);
    const struct {
        int entry;
        double width;
    } picks[] = {{1, 0.2}, {0, 0.1}, {1, 0.2}, {0, 0.1}};
    for (const auto& p : picks) {
        pickAt(combo, dups[p.entry]);
        EXPECT_DOUBLE_EQ(dialog->engineSettings().printer.machine_width, p.width) << p.entry;
        EXPECT_DOUBLE_EQ(stored(preview).printer.machine_depth, p.width) << p.entry;
    }

    // The gallery shows the copy's figures and deletes the copy.
    QTest::mouseClick(dialog->form()->select_printer_button, Qt::LeftButton);
    PrinterSelectDialog* gallery = dialog->printerSelectDialog();
    ASSERT_NE(gallery, nullptr);
    // The copy's id is found by its file name, since both entries share the title.
    u32 copy = PrinterIndexEntry::kNoID;
    for (const PrinterIndexEntry& entry : PrintProfileCatalog::Printers()) {
        if (entry.profileFile.name() == StringView("Dup_backup.ini")) {
            copy = entry.id;
        }
    }
    ASSERT_NE(gallery->buttonFor(copy), nullptr);
    QTest::mouseClick(gallery->buttonFor(copy), Qt::LeftButton);
    // QTRY_COMPARE polls until the gallery shows the copy's 0.2, or gives up at its timeout.
    QTRY_COMPARE(gallery->form()->width_edit->getUnitValue(), 0.2);
    QTest::mouseClick(gallery->form()->delete_button, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(folder / "Dup_backup.ini"));
    // Dup.ini must be byte-identical after the copy is deleted.
    EXPECT_EQ(FileText(folder / "Dup.ini"), dup);
    QTest::mouseClick(gallery->form()->cancel_button, Qt::LeftButton);
    EXPECT_EQ(combo->currentText(), "Dup");
    EXPECT_EQ(combo->findText("Dup"), combo->currentIndex());
    // With the copy gone, the window holds the remaining Dup at 0.1.
    EXPECT_DOUBLE_EQ(stored(preview).printer.machine_width, 0.1);
}

// Two printer files of one title, and the window on the copy: the gallery opens on that copy,
// and Save Profile, OK and Delete Profile act on its file; the other file stays as it was.
TEST_F(PresetFixture, TheGalleryKeepsToTheCopyTheWindowUses) {
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    const fs::path copy = folder / "Dup_backup.ini";
    const std::string dup = "title=Dup\nmachine_width=0.1\nmachine_depth=0.1\n";
    std::ofstream(folder / "Dup.ini", std::ios::binary) << dup;
    std::ofstream(copy, std::ios::binary) << "title=Dup\nmachine_width=0.2\nmachine_depth=0.2\n";
    PrintProfileCatalog::ResetState();
    const Model preview = addPreview(onPrinter("Mk1"));
    auto dialog = openDialog(preview);
    QCustomComboBox* combo = dialog->form()->printer_profile_combo;
    // Looked up fresh each call, since ids change when the catalog rebuilds. Returns an empty
    // string when the copy is gone.
    const auto copyKey = [] {
        for (const PrinterIndexEntry& entry : PrintProfileCatalog::Printers()) {
            if (entry.profileFile.name() == StringView("Dup_backup.ini")) {
                return StringStream<u32>::toString(entry.id);
            }
        }
        return String();
    };
    pickAt(combo, combo->indexOfKey(copyKey()));
    ASSERT_DOUBLE_EQ(dialog->engineSettings().printer.machine_width, 0.2);
    // Reads the copy file directly, apart from the catalog.
    const auto widthOfCopy = [&] {
        PrinterProfile read;
        EXPECT_TRUE(read.readINIOptions(File(StringView(copy.c_str()))));
        return read.machine_width;
    };

    QTest::mouseClick(dialog->form()->select_printer_button, Qt::LeftButton);
    PrinterSelectDialog* gallery = dialog->printerSelectDialog();
    ASSERT_NE(gallery, nullptr);
    PrinterSelectDialogUI* ui = gallery->form();
    EXPECT_DOUBLE_EQ(ui->width_edit->getUnitValue(), 0.2);
    // Typed 250 becomes 0.25: the field's typed figures are 1000 times the stored value.
    typeAndReturn(ui->width_edit, "250");
    QTest::mouseClick(ui->save_button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(widthOfCopy(), 0.25);
    EXPECT_EQ(FileText(folder / "Dup.ini"), dup);
    typeAndReturn(ui->width_edit, "260");
    // OK writes the copy again and also applies it to the window, keeping the combo on the copy's
    // key.
    QTest::mouseClick(ui->ok_button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(widthOfCopy(), 0.26);
    EXPECT_EQ(FileText(folder / "Dup.ini"), dup);
    EXPECT_DOUBLE_EQ(stored(preview).printer.machine_width, 0.26);
    EXPECT_EQ(combo->value(), copyKey());

    // The same gallery and form are shown again, now holding 0.26.
    QTest::mouseClick(dialog->form()->select_printer_button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(ui->width_edit->getUnitValue(), 0.26);
    QTest::mouseClick(ui->delete_button, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(FileText(folder / "Dup.ini"), dup);
    // The window's printer is gone: it takes the recent printer, "Dup", from the file left.
    EXPECT_DOUBLE_EQ(stored(preview).printer.machine_width, 0.1);
    EXPECT_EQ(combo->currentText(), "Dup");
}

TEST_F(PresetFixture, ASavedProfilePickedIsTheProfileShown) {
    PrintProfile organic("Organic");
    // Saved before hold is set, so only the dialog's own loads are queued.
    organic.support_type = SupportType::e_tree_organic;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(organic));
    hold = true;
    PrintSettings settings = onPrinter("Mk1");
    settings.print.support_type = SupportType::e_buildplate;
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    ASSERT_EQ(held_prints.size(), 1u);
    // Answered on the main thread, filling the Mk1 presets.
    held_prints[0](true, printsFor("Mk1"));

    // A profile the backend cannot support the way it asks keeps its own support type.
    pick(ui->print_profile_combo, QString::fromUtf8("\u25CF Organic"));
    EXPECT_EQ(stored(preview).print.support_type, SupportType::e_tree_organic);

    // Another profile saved meanwhile moves the saved entries; the combo fills later.
    PrintProfile aye("Aye");
    aye.layer_height = 0.0003;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(aye));
    // Choosing the printer again rebuilds the combo; its load stays pending.
    pick(ui->printer_profile_combo, QString::fromUtf8("Acme \u2014 Mk1"));
    ASSERT_EQ(held_prints.size(), 2u);
    // Chosen before the rebuild finishes: the shown "Mine" must load even though the old keys now
    // point elsewhere.
    pick(ui->print_profile_combo, QString::fromUtf8("\u25CF Mine"));
    EXPECT_EQ(stored(preview).print.title, "Mine");
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.00016);
    held_prints[1](true, printsFor("Mk1"));
    // After the refill, "Aye" is listed and loads its 0.3 mm.
    pick(ui->print_profile_combo, QString::fromUtf8("\u25CF Aye"));
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.0003);
}

}  // namespace
}  // namespace Kavro
