// The print dialog's profile and preset combos, and saving and deleting print profiles.
#include <QInputDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogAccess.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"

namespace Kavro {

namespace {

// Combo keys: "system:" plus an index into the loaded presets, or "saved:" plus an index into
// print_profiles. The empty key is the "Custom..." entry that leads every list.
constexpr StringView kSystemPrefix = "system:";
constexpr StringView kSavedPrefix = "saved:";

// Appends the decimal index to the prefix. For example, Key(kSavedPrefix, 3) gives "saved:3", and
// IndexOf(key, kSavedPrefix) reads 3 back.
String Key(StringView prefix, u32 index) {
    String key(prefix);
    StringStream<u32>::toString(key, index);
    return key;
}

// The index after the prefix; nothing for another prefix or a text that is not a whole number.
std::optional<u32> IndexOf(StringView key, StringView prefix) {
    if (!key.startsWith(prefix)) {
        return std::nullopt;
    }
    u32 index = 0;
    // For example, "saved:" alone or "saved:x" gives nothing, so a caller's later range check only
    // ever sees parsed numbers.
    if (!StringStream<u32>::fromString(key.substr(prefix.size()), index)) {
        return std::nullopt;
    }
    return index;
}

// The key to show again after a refill: the current one when its entry reads the same in the new
// list (an index may now name another preset), or when it was set after the old list was made
// and the new list has it; else "Custom..." (the empty key).
String KeyToKeep(const QCustomComboBox* combo, const Buffer<String>& keys,
                 const Buffer<TranslatedString>& texts) {
    const String current = combo->value();
    // "Custom..." stays "Custom..." whatever the new list holds.
    if (current.empty()) {
        return current;
    }
    const auto found = std::find(keys.begin(), keys.end(), current);
    // The new list no longer has the key (the list shrank, e.g. "saved:4" with four saved profiles
    // left), so the combo falls back to "Custom...".
    if (found == keys.end()) {
        return String();
    }
    const int old_index = combo->indexOfKey(current);
    // The old items lack the key: it was set by setValue after the old list was filled (the save
    // slot does this), and the new list has it, so it is kept.
    if (old_index < 0) {
        return current;
    }
    // Same index, compared by shown text. If "saved:2" read "● A" before and "● B" now, the index
    // names another preset and "Custom..." is shown instead.
    const TranslatedString& text = texts[static_cast<u32>(found - keys.begin())];
    return combo->itemText(old_index) == ToQString(text) ? current : String();
}

void Fill(QCustomComboBox* combo, const TranslatedString& title, const Buffer<String>& keys,
          const Buffer<TranslatedString>& texts) {
    // Computed before clear(), since KeyToKeep reads the old items' texts through indexOfKey and
    // itemText.
    const String kept = KeyToKeep(combo, keys, texts);
    // Blocked so clearing and refilling do not fire the combo's change slots, which would load a
    // preset or report "Profile not found." on their own.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->setValue(kept);
    combo->setup(title, keys, texts);
}

// True for empty text or text made only of spaces. Each byte is tested on its own, not each
// character.
bool Blank(StringView text) {
    for (u32 i = 0; i < text.size(); ++i) {
        if (!QChar::isSpace(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The filament fields show one extruder at a time, so a new index reloads them from
// engine_settings.
void PrintDialog::onFilamentIndexChangedSlot() {
    pushFilamentWidgetsFromSettings();
}

String PrintDialog::PrinterComboText(const PrinterIndexEntry& entry) {
    // With an empty vendor only the title shows; otherwise the vendor and title are joined by a
    // separator. onPrinterProfileComboSlot compares this same text against the shown item.
    return entry.vendor.empty() ? entry.title : entry.vendor + " \xE2\x80\x94 " + entry.title;
}

void PrintDialog::rebuildPrinterProfileCombo() {
    QCustomComboBox* combo = ui->printer_profile_combo;
    // Ids change whenever the index is built again: the working printer is found by its file.
    String shown;
    // Entry 0 is "Custom...". It stays selected (shown empty) when no listed profile was read from
    // current_printer_file.
    Buffer<String> keys{String()};
    Buffer<TranslatedString> texts{TR("Custom...")};
    for (const PrinterIndexEntry& entry : PrintProfileCatalog::Printers()) {
        // Only user profiles with a title are listed; other catalog entries are skipped.
        if (!entry.userProfile || entry.title.empty()) {
            continue;
        }
        keys.push_back(StringStream<u32>::toString(entry.id));
        texts.push_back(TranslatedString::DirectString(PrinterComboText(entry)));
        // The first entry read from the working file is selected. Later entries from the same file
        // are still listed but not chosen.
        if (shown.empty() && !current_printer_file.empty() &&
            entry.profileFile == current_printer_file) {
            shown = keys.back();
        }
    }
    // Blocked so setting the value and items does not re-enter onPrinterProfileComboSlot and
    // reload the printer.
    const QSignalBlocker blocker(combo);
    combo->setValue(shown);
    combo->setup(TR("Printer"), keys, texts);
}

template <class Preset, class Load, class Extra>
void PrintDialog::rebuildPresets(u64 PrintDialog::*counter, Buffer<Preset> PrintDialog::*list,
                                 void (PrintDialog::*fill)(), Load load, Extra extra) {
    // Each rebuild takes a new number. An answer carrying an older number is dropped, so when
    // loads overlap only the latest request fills the combo.
    const u64 number = ++(this->*counter);
    const PrinterIndexEntry* entry = PrintProfileCatalog::FindPrinter(current_printer_id);
    // With no current printer nothing is loaded: the list is emptied, extra still runs, and the
    // combo is filled at once with only "Custom...".
    if (!entry) {
        (this->*list).clear();
        extra(*this);
        (this->*fill)();
        return;
    }
    // A QPointer becomes null if the dialog is destroyed before the catalog answers; the queued
    // task then does nothing.
    QPointer<PrintDialog> self(this);
    // The success flag is not read. The answer is copied by value into the UI-thread task.
    load(*entry, [self, number, counter, list, fill, extra](bool, const Buffer<Preset>& answer) {
        // The catalog may answer on a worker thread: the combos are touched on ours only.
        QTTools::RunOnUIThread([self, number, counter, list, fill, extra, presets = answer] {
            // Dropped if the dialog is gone, or if a newer rebuild started after this one.
            if (!self || self.data()->*counter != number) {
                return;
            }
            // The list, then extra, then the fill: fill reads the list and, for print profiles,
            // the print_profiles that extra sets.
            self.data()->*list = presets;
            extra(*self.data());
            (self.data()->*fill)();
        });
    });
}

void PrintDialog::rebuildPrintProfileCombo() {
    // The saved profiles as they are now, swapped in with the fill so that the combo's entries
    // and the list they index always go together.
    rebuildPresets(&PrintDialog::print_preset_rebuild, &PrintDialog::print_presets,
                   &PrintDialog::fillPrintProfileCombo, &CatalogAccess::LoadCompatibleWith,
                   [saved = PrintProfileCatalog::Prints()](PrintDialog& dialog) {
                       // Runs only for the answer that is not stale, so print_profiles changes
                       // together with the fill and never alone.
                       dialog.print_profiles = saved;
                   });
}

void PrintDialog::fillPrintProfileCombo() {
    Buffer<String> keys{String()};
    Buffer<TranslatedString> texts{TR("Custom...")};
    // System presets come first, then saved profiles marked by a leading symbol. For example, two
    // presets and one saved profile give the keys "", "system:0", "system:1", "saved:0".
    for (u32 i = 0; i < print_presets.size(); ++i) {
        keys.push_back(Key(kSystemPrefix, i));
        texts.push_back(TranslatedString::DirectString(print_presets[i].name));
    }
    for (u32 j = 0; j < print_profiles.size(); ++j) {
        keys.push_back(Key(kSavedPrefix, j));
        texts.push_back(
            TranslatedString::DirectString(String("\xE2\x97\x8F ") + print_profiles[j].title));
    }
    Fill(ui->print_profile_combo, TR("Print Profile"), keys, texts);
}

void PrintDialog::rebuildFilamentPresetCombo() {
    // Filament presets have no second list, so extra does nothing.
    rebuildPresets(&PrintDialog::filament_preset_rebuild, &PrintDialog::filament_presets,
                   &PrintDialog::fillFilamentPresetCombo, &CatalogAccess::LoadFilamentsFor,
                   [](PrintDialog&) {});
}

void PrintDialog::fillFilamentPresetCombo() {
    Buffer<String> keys{String()};
    Buffer<TranslatedString> texts{TR("Custom...")};
    for (u32 i = 0; i < filament_presets.size(); ++i) {
        const FilamentPreset& preset = filament_presets[i];
        String text = String("\xE2\x97\x8F ") + preset.name;
        // The vendor is added in parentheses unless it is empty or already in the name. For
        // example, name "X PLA" with vendor "X" gets no suffix.
        if (!preset.vendor.empty() && !preset.name.hasSubString(preset.vendor, false)) {
            text += "  (" + preset.vendor + ")";
        }
        keys.push_back(Key(kSystemPrefix, i));
        texts.push_back(TranslatedString::DirectString(text));
    }
    Fill(ui->filament_preset_combo, TR("Preset"), keys, texts);
}

void PrintDialog::onPrinterProfileComboSlot() {
    const String key = ui->printer_profile_combo->value();
    // "Custom..." picked: the working printer is left as it is.
    if (key.empty()) {
        return;
    }
    u32 id = PrinterIndexEntry::kNoID;
    const PrinterIndexEntry* entry =
        StringStream<u32>::fromString(key, id) ? PrintProfileCatalog::FindPrinter(id) : nullptr;
    // The id may name another printer, or none, since the combo was filled.
    const QCustomComboBox* combo = ui->printer_profile_combo;
    // The index may have been rebuilt since the fill. A shown text that differs from the entry's
    // text means the id moved, so the combo is refreshed instead of loading another printer.
    if (combo->currentIndex() >= 0 &&
        (!entry || ToQString(PrinterComboText(*entry)) != combo->itemText(combo->currentIndex()))) {
        rebuildPrinterProfileCombo();
        showStatus(TR("Profile not found."));
        return;
    }
    // The file this entry was read from: two files may hold one title.
    PrinterProfile profile;
    if (!entry || !CatalogAccess::LoadPrinter(*entry, profile)) {
        showStatus(TR("Profile not found."));
        return;
    }
    // Kept so forgetResultIfOtherPrinter can compare the old printer with the new one once the
    // switch is done.
    const PrinterProfile previous = engine_settings.printer;
    engine_settings.printer = profile;
    // Must run before the two rebuilds: rebuildPresets looks the printer up by current_printer_id.
    setCurrentPrinter(id);
    PrintSettings::recent_printer_profile.set(profile.title);
    rebuildPrintProfileCombo();
    rebuildFilamentPresetCombo();
    pushSettingsToWidgets();
    commitSettingsToTargetSlot();
    forgetResultIfOtherPrinter(previous);
}

void PrintDialog::onPrintProfileComboSlot() {
    const String key = ui->print_profile_combo->value();
    if (key.empty()) {
        return;
    }
    // Each index is checked against its list. For example, "saved:5" with three saved profiles
    // falls to "Profile not found.".
    if (const std::optional<u32> i = IndexOf(key, kSystemPrefix); i && *i < print_presets.size()) {
        // System presets are converted through FromPreset and are not remembered as recent; only
        // saved profiles are.
        engine_settings.print = PrintProfile::FromPreset(print_presets[*i]);
    } else if (const std::optional<u32> j = IndexOf(key, kSavedPrefix);
               j && *j < print_profiles.size()) {
        engine_settings.print = print_profiles[*j];
        PrintSettings::recent_print_profile.set(engine_settings.print.title);
    } else {
        showStatus(TR("Profile not found."));
        return;
    }
    pushSettingsToWidgets();
    commitSettingsToTargetSlot();
}

void PrintDialog::onFilamentPresetComboSlot() {
    const String key = ui->filament_preset_combo->value();
    // "Custom..." or a key without the system prefix is ignored without a message.
    if (key.empty() || !key.view().startsWith(kSystemPrefix)) {
        return;
    }
    const std::optional<u32> i = IndexOf(key, kSystemPrefix);
    if (!i || *i >= filament_presets.size()) {
        showStatus(TR("Filament preset not found."));
        return;
    }
    // No chosen extruder means there is nothing to overwrite, so the preset is not applied.
    const std::optional<u32> k = chosenFilament();
    if (!k) {
        return;
    }
    FilamentProfile& filament = engine_settings.filaments[*k];
    filament = FilamentProfile::FromPreset(filament_presets[*i]);
    // The first extruder's temperatures are also copied into the print settings' material
    // temperatures.
    if (*k == 0) {
        engine_settings.print.material_print_temperature = filament.print_temperature;
        engine_settings.print.material_bed_temperature = filament.bed_temperature;
    }
    pushFilamentWidgetsFromSettings();
    // Renames the index combo's item for this extruder if it has one. An empty name shows a
    // one-based label, e.g. k = 1 gives "Extruder 2".
    if (*k < static_cast<u32>(ui->filament_index_combo->count())) {
        const String& name = engine_settings.filaments[*k].name;
        ui->filament_index_combo->setItemText(
            static_cast<int>(*k),
            name.empty() ? QStringLiteral("Extruder %1").arg(*k + 1) : ToQString(name));
    }
    commitSettingsToTargetSlot();
}

void PrintDialog::onSavePrintProfileClickedSlot() {
    // Commits the widgets first so the saved profile holds the edits now on screen.
    commitSettingsToTargetSlot();
    String title = engine_settings.print.title;
    // A non-blank existing title is saved under without asking.
    if (Blank(title)) {
        bool answered = false;
        const QString answer = QInputDialog::getText(this, ToQString(TR("Save Print Profile")),
                                                     ToQString(TR("Profile title:")),
                                                     QLineEdit::Normal, QString(), &answered);
        // A blank answer is no title: nothing is saved, nothing said.
        title = String(answer.toUtf8().constData());
        // Cancel, or an answer that is only spaces, ends the save here.
        if (!answered || Blank(title)) {
            return;
        }
    }
    PrintProfile& print = engine_settings.print;
    const PrintProfile before = print;
    print.setTitle(title);
    if (!PrintProfileCatalog::SavePrint(print)) {
        // A refused title is not kept: the next save asks again.
        print = before;
        showStatus(TR("Save failed. See log for details."));
        return;
    }
    // Set only after SavePrint succeeds.
    PrintSettings::recent_print_profile.set(title);
    showStatusForAWhile(TR("Print profile saved."));
    rebuildPrintProfileCombo();
    // The combo may be filled later; its saved entries will index the catalog's list as it is now.
    const Buffer<PrintProfile>& saved = PrintProfileCatalog::Prints();
    for (u32 j = 0; j < saved.size(); ++j) {
        // The first saved profile with this title is selected. The rebuild's fill keeps that key
        // if it is new to the combo, or if its entry reads the same.
        if (saved[j].title == title) {
            ui->print_profile_combo->setValue(Key(kSavedPrefix, j));
            break;
        }
    }
}

void PrintDialog::onDeletePrintProfileClickedSlot() {
    // Only a saved profile can be deleted; a system preset or "Custom..." gets the status below.
    const std::optional<u32> j = IndexOf(ui->print_profile_combo->value(), kSavedPrefix);
    if (!j || *j >= print_profiles.size()) {
        showStatus(TR("No print profile selected."));
        return;
    }
    // Copied, since the rebuild below swaps print_profiles.
    const String title = print_profiles[*j].title;
    if (!PrintProfileCatalog::DeletePrint(title)) {
        showStatus(TR("Delete failed."));
        return;
    }
    showStatusForAWhile(TR("Print profile deleted."));
    // The working settings lose the deleted title, so the next save asks for one through the Blank
    // check.
    if (engine_settings.print.title == title) {
        engine_settings.print.title = String();
    }
    rebuildPrintProfileCombo();
}

}  // namespace Kavro
