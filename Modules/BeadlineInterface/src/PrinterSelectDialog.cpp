/*
 * Shows every titled printer of the catalog's index as a checkable button in a gallery filtered by
 * title and vendor, and edits the chosen printer's sizes and optional temperatures and fan speed.
 * Clicking a button records the selection, then loads the profile asynchronously and fills the
 * editor only if no newer click or profile has arrived, tracked by `printer_click`.
 * `widgetsToProfile` builds a profile on top of `current_profile`, so fields the editor lacks
 * carry over. Save and delete go through the catalog. The gallery is rebuilt when the index
 * changes, and the selection follows the saved file it was read from.
 */
#include "PrinterSelectDialog.h"

#include <QCompleter>
#include <QLineEdit>
#include <QScreen>
#include <QStringListModel>
#include <QTimer>
#include <cmath>
#include <functional>

#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/PrinterLimits.h"
#include "CatalogAccess.h"
#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/QTErrorDialog.h"
#include "Panelkit/Button.h"
#include "Panelkit/ButtonGallery.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QTResourceListener.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/Toggle.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ResourceResolver.h"
#include "Plintor/StringStream.h"
#include "PrinterSelectDialogUI.h"

namespace Kavro {

namespace {

// Marks an optional figure, a temperature or fan speed, that the printer does not offer;
// `applyProfileToWidgets` and `widgetsToProfile` both read NaN as "toggle off".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Machine sizes, nozzle and filament diameters, in metres (machine sizes at most
// PrinterLimits::kLargestSize).
constexpr double kSmallestLength = 1e-6;
constexpr double kLargestLength = 100.0;

// Sets up a free-text field: title, string validator regex and text input hints.
void TextField(QCustomLineEdit* edit, const TranslatedString& title) {
    edit->setTitle(title);
    edit->customValidator()->setRegex(StringStream<String>::getValidRegex());
    edit->setValueKind(QCustomLineEdit::ValueKind::e_text);
    edit->updateInputMethodHints();
}

// Sets up a numeric field in a fixed unit whose validator accepts only values within [`lower`,
// `upper`].
void DecimalField(QCustomLineEdit* edit, const TranslatedString& title, const Unit& unit,
                  double lower, double upper) {
    edit->setTitle(title);
    edit->customValidator()->setRegex(StringStream<double>::getValidRegex());
    edit->setValueKind(QCustomLineEdit::ValueKind::e_decimal);
    edit->setConstantUnit(unit, QCustomLineEdit::kUnitDecimals);
    edit->customValidator()->setBounds(lower, upper);
    edit->updateInputMethodHints();
}

// The field's value when it is a usable number, else `fallback` (never NaN for a size).
double PositiveValue(const QCustomLineEdit* edit, double fallback) {
    // NaN, infinity, zero and negatives all yield `fallback`; for example an emptied width field
    // gives the profile's previous width.
    const double value = edit->getUnitValue(true);
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

// The title as it may be saved: trimmed, without control characters.
QString CleanTitle(const QString& text) {
    // Drops every control character and DEL (0x7F) wherever it appears, not only at the ends,
    // before trimming whitespace.
    QString clean;
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control && c != QChar(0x7F)) {
            clean += c;
        }
    }
    return clean.trimmed();
}

// A title as a message quotes it: a long one cut short.
QString ShownTitle(const QString& title) {
    constexpr int kShown = 60;
    if (title.size() <= kShown) {
        return title;
    }
    // If the 60th code unit starts a surrogate pair, the cut moves one unit earlier so the pair is
    // not split; a 70-unit title becomes its first 59 or 60 units followed by "...".
    const int cut = title.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    return title.left(cut) + QStringLiteral("...");
}

}  // namespace

PrinterSelectDialog::PrinterSelectDialog(QWidget* parent)
    : QWidget(parent),
      ui(new PrinterSelectDialogUI),
      name_completions(nullptr),
      vendor_completions(nullptr) {
    ui->setupUi(this);
    name_completions = new QStringListModel(this);
    vendor_completions = new QStringListModel(this);
    // Each search field gets a case-insensitive popup completer that matches anywhere in the text,
    // and every edit re-filters the gallery.
    for (auto [search, model] : {std::pair{ui->name_search, name_completions},
                                 std::pair{ui->vendor_search, vendor_completions}}) {
        auto* completer = new QCompleter(model, search);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setFilterMode(Qt::MatchContains);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        search->setCompleter(completer);
        connect(search, &QLineEdit::textChanged, this, [this] { applySearchFilter(); });
    }

    TextField(ui->title_edit, TR("Title"));
    TextField(ui->vendor_edit, TR("Vendor"));
    const double huge = std::numeric_limits<double>::max();
    DecimalField(ui->nozzle_edit, TR("Nozzle Size (mm)"), UnitDefinitions::Millimeters(),
                 kSmallestLength, kLargestLength);
    DecimalField(ui->width_edit, TR("Build Plate Width (mm)"), UnitDefinitions::Millimeters(),
                 kSmallestLength, PrinterLimits::kLargestSize);
    DecimalField(ui->depth_edit, TR("Build Plate Depth (mm)"), UnitDefinitions::Millimeters(),
                 kSmallestLength, PrinterLimits::kLargestSize);
    DecimalField(ui->height_edit, TR("Build Plate Height (mm)"), UnitDefinitions::Millimeters(),
                 kSmallestLength, PrinterLimits::kLargestSize);
    DecimalField(ui->material_edit, TR("Filament Diameter (mm)"), UnitDefinitions::Millimeters(),
                 kSmallestLength, kLargestLength);
    DecimalField(ui->print_temp_edit, TR("Print Temperature (C)"), UnitDefinitions::Celsius(), 0.0,
                 huge);
    DecimalField(ui->bed_temp_edit, TR("Bed Temperature (C)"), UnitDefinitions::Celsius(), 0.0,
                 huge);
    // The fan field accepts unit values from 0 to 1, while the temperatures are bounded only
    // below, at 0.
    DecimalField(ui->fan_edit, TR("Cooling Fan Speed (%)"), UnitDefinitions::Percent(), 0.0, 1.0);
    ui->scroll_area->setMatchViewportWidth(true);

    for (Toggle* toggle : {ui->print_temp_toggle, ui->bed_temp_toggle, ui->fan_toggle}) {
        // Switching a capability on or off enables or disables its value field.
        toggle->setup(TR("Supported"), "", [this](Button*) { updateCapabilityEnables(); });
    }
    ui->save_button->setup(TR("Save Profile"), "save", [this](Button*) { onSaveClickedSlot(); });
    ui->delete_button->setup(TR("Delete Profile"), "delete",
                             [this](Button*) { onDeleteClickedSlot(); });
    ui->cancel_button->setup(TR("Cancel"), "",
                             [this](Button*) { QTTools::HideDialog(this, PopupInfo()); });
    // Refuses to close while a size is out of limits. The dialog is tracked through a QPointer
    // because a receiver of `acceptedSignal` may destroy it, and hiding a destroyed dialog must be
    // skipped.
    ui->ok_button->setup(TR("OK"), "", [this](Button*) {
        if (!sizesAcceptable()) {
            return;
        }
        QPointer<PrinterSelectDialog> self(this);
        emit acceptedSignal();
        if (self) {
            QTTools::HideDialog(this, PopupInfo());
        }
    });

    // Builds the gallery before the capability fields are enabled, and before the listener and
    // deferred refresh below can rebuild it.
    rebuildGallery();
    updateCapabilityEnables();
    // Ids name other printers once the index is built again (a save or delete elsewhere).
    PrintProfileCatalog::PrintersChanged().addListener(
        new QTResourceListener(this, [this] { followPrinterIndex(); }));
    // With an empty index, the refresh runs after the constructor returns. It checks again and is
    // skipped if the gallery was filled or the dialog destroyed in the meantime.
    if (gallery_entries.empty()) {
        QPointer<PrinterSelectDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->gallery_entries.empty()) {
                self->onRefreshClickedSlot();
            }
        });
    }
    // The two settings grids sit side by side or stacked, following the interface orientation.
    InterfaceOrientationController::Default()->run(ui->settings_layout, QBoxLayout::LeftToRight,
                                                   QBoxLayout::TopToBottom);
}

PrinterSelectDialog::~PrinterSelectDialog() {
    delete ui;
}

// Only words are rearranged; a title no longer than `width` is returned unchanged. For example,
// "Big Delta Printer Max" at width 12 gives "Big Delta" (9), then "Printer" would reach 17, so it
// starts a line and "Printer Max" (11) fits: "Big Delta\nPrinter Max". Runs of spaces collapse to
// one.
QString PrinterSelectDialog::WrapTitle(const QString& title, int width) {
    if (title.size() <= width) {
        return title;
    }
    QStringList lines;
    QString line;
    for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (line.isEmpty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= width) {
            line += QLatin1Char(' ') + word;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty()) {
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

bool PrinterSelectDialog::matchesFilters(const QString& title, const QString& vendor) const {
    // Both filters are trimmed; an empty filter matches everything, and a printer must pass both,
    // each as a case-insensitive substring.
    const QString name_filter = ui->name_search->text().trimmed();
    const QString vendor_filter = ui->vendor_search->text().trimmed();
    return (name_filter.isEmpty() || title.contains(name_filter, Qt::CaseInsensitive)) &&
           (vendor_filter.isEmpty() || vendor.contains(vendor_filter, Qt::CaseInsensitive));
}

size_t PrinterSelectDialog::IndexDigest() {
    size_t digest = 0;
    const auto mix = [&digest](size_t value) {
        // Combines each hash into the running digest in entry order, so reordering entries also
        // changes the result.
        digest ^= value + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
    };
    for (const PrinterIndexEntry& entry : PrintProfileCatalog::Printers()) {
        mix(std::hash<std::string_view>()(
            std::string_view(entry.title.data(), entry.title.size())));
        mix(std::hash<std::string_view>()(
            std::string_view(entry.vendor.data(), entry.vendor.size())));
        // Includes whether the entry is a user profile, so a title turning into a saved profile
        // changes the digest even when titles and vendors stay the same.
        mix(entry.userProfile ? 1 : 2);
    }
    return digest;
}

Button* PrinterSelectDialog::buttonFor(u32 printer_id) const {
    // Returns the first live button with that id; a button destroyed with the gallery is skipped.
    for (const GalleryEntry& entry : gallery_entries) {
        if (entry.id == printer_id && entry.button) {
            return entry.button;
        }
    }
    return nullptr;
}

void PrinterSelectDialog::rebuildGallery() {
    ui->gallery->clear();
    gallery_entries.clear();
    // Labels wrap at 12 characters when `widget_mode` is 2, otherwise at 24.
    const int width = WidgetOptions::widget_mode.value() == 2 ? 12 : 24;
    // Covers arrive later and capture copies: nothing here builds the index again meanwhile.
    const Buffer<PrinterIndexEntry>& printers = PrintProfileCatalog::Printers();
    // The digest is taken from the same index the buttons are built from, so `showEvent` rebuilds
    // only after a later change.
    gallery_digest = IndexDigest();
    QStringList names;
    QStringList vendors;
    for (const PrinterIndexEntry& entry : printers) {
        // Entries without a title get no button and are left out of completions.
        if (entry.title.empty()) {
            continue;
        }
        const QString title = ToQString(entry.title);
        const QString vendor = ToQString(entry.vendor);
        auto* button =
            new Button(TranslatedString::DirectString(FromQString(WrapTitle(title, width))),
                       "3d_printer", nullptr);
        button->setObjectName(title);
        button->setToolTip(vendor);
        button->setCheckable(true);
        button->requestFixedState(true);
        const u32 id = entry.id;
        gallery_entries.push_back({QPointer<Button>(button), id});
        QPointer<PrinterSelectDialog> self(this);
        // The callback captures the id and a QPointer to the dialog instead of the entry, so it
        // stays valid after the index or the dialog is rebuilt or destroyed.
        button->setFunction([self, id](Button* pressed) {
            if (self) {
                self->choosePrinter(pressed, id);
            }
        });
        if (const String cover = PrintProfileCatalog::IconResourcePath(entry); !cover.empty()) {
            QPointer<Button> target(button);
            // The cover arrives asynchronously; the QPointer drops it if a later rebuild has
            // destroyed this button, and a null icon leaves the default picture.
            QTIconManager::GetIconResource(
                [target, cover](const QIcon& icon) {
                    if (!icon.isNull() && target) {
                        target->setIconName(cover);
                    }
                },
                cover, 0);
        }
        ui->gallery->addButton(button);
        // New buttons respect whatever search text is already typed.
        button->setVisible(matchesFilters(title, vendor));
        names << title;
        // Vendors are deduplicated by exact text, so spellings differing only in case both appear.
        if (!vendor.isEmpty() && !vendors.contains(vendor)) {
            vendors << vendor;
        }
    }
    ui->gallery->sortButtons();
    ui->gallery->updateGalleryLayout();
    names.sort(Qt::CaseInsensitive);
    vendors.sort(Qt::CaseInsensitive);
    name_completions->setStringList(names);
    vendor_completions->setStringList(vendors);
    // Restores the check mark on the selected printer's new button after rebuilding.
    if (selected_printer_id != kNoPrinter) {
        updateSelectedButton();
    }
}

void PrinterSelectDialog::applySearchFilter() {
    bool changed = false;
    for (const GalleryEntry& entry : gallery_entries) {
        // Titles and vendors are read from the current index by id; destroyed buttons and ids
        // missing from the index keep their visibility.
        const PrinterIndexEntry* printer = PrintProfileCatalog::FindPrinter(entry.id);
        if (!entry.button || !printer || printer->title.empty()) {
            continue;
        }
        const bool visible = matchesFilters(ToQString(printer->title), ToQString(printer->vendor));
        // Relayout happens only when at least one button's visibility actually flipped.
        if (entry.button->isVisibleTo(ui->gallery) != visible) {
            entry.button->setVisible(visible);
            changed = true;
        }
    }
    if (changed) {
        ui->gallery->updateGalleryLayout();
    }
}

void PrinterSelectDialog::updateSelectedButton() {
    Button* last_checked = nullptr;
    for (const GalleryEntry& entry : gallery_entries) {
        if (!entry.button) {
            continue;
        }
        // Every button whose id matches is checked and all others are unchecked; with `kNoPrinter`
        // nothing is checked. The view scrolls to the last match.
        const bool checked = entry.id == selected_printer_id;
        entry.button->setChecked(checked);
        if (checked) {
            last_checked = entry.button;
        }
    }
    if (last_checked) {
        ui->gallery->ensureButtonVisible(last_checked);
    }
}

void PrinterSelectDialog::choosePrinter(Button* pressed, u32 id) {
    // Checks only the pressed button at once, without waiting for the load.
    for (Button* button : ui->gallery->buttons()) {
        if (button) {
            button->setChecked(button == pressed);
        }
    }
    selectPrinter(id);
    // Each click gets a new number; any older load that finishes later is ignored.
    const u64 click = ++printer_click;
    QPointer<PrinterSelectDialog> self(this);
    loadPrinter(id, [self, click](bool ok, const PrinterProfile& profile) {
        // A failed load leaves the editor as it was, while the selection already points to the new
        // id.
        if (!ok) {
            return;
        }
        // Downloads complete on a worker thread; the editor is filled on the interface thread,
        // and only for the latest click (loads may finish out of order).
        QTTools::RunOnUIThread([self, click, profile] {
            if (self && self->printer_click == click) {
                self->applyProfileToWidgets(profile);
            }
        });
    });
}

void PrinterSelectDialog::loadPrinter(u32 id,
                                      std::function<void(bool, const PrinterProfile&)> callback) {
    PrintProfileCatalog::LoadPrinter(id, std::move(callback));
}

void PrinterSelectDialog::applyProfileToWidgets(const PrinterProfile& profile) {
    // Stored first: it is the base that `widgetsToProfile` builds on and the fallback for unusable
    // sizes.
    current_profile = profile;
    ui->title_edit->setValue(profile.title);
    ui->vendor_edit->setValue(profile.vendor);
    ui->nozzle_edit->setUnitValue(profile.machine_nozzle_size);
    ui->width_edit->setUnitValue(profile.machine_width);
    ui->depth_edit->setUnitValue(profile.machine_depth);
    ui->height_edit->setUnitValue(profile.machine_height);
    ui->material_edit->setUnitValue(profile.material_diameter);
    const struct {
        Toggle* toggle;
        QCustomLineEdit* edit;
        double value;
    } capabilities[] = {
        {ui->print_temp_toggle, ui->print_temp_edit, profile.material_print_temperature},
        {ui->bed_temp_toggle, ui->bed_temp_edit, profile.material_bed_temperature},
        {ui->fan_toggle, ui->fan_edit, profile.cool_fan_speed},
    };
    for (const auto& capability : capabilities) {
        // A NaN value switches the toggle off and leaves the field's old text, which
        // `updateCapabilityEnables` then disables.
        const bool offered = !std::isnan(capability.value);
        capability.toggle->setChecked(offered);
        if (offered) {
            capability.edit->setUnitValue(capability.value);
        }
    }
    updateCapabilityEnables();
}

PrinterProfile PrinterSelectDialog::widgetsToProfile() const {
    // Starting from `current_profile` keeps every profile field the editor does not show.
    PrinterProfile profile = current_profile;
    profile.title = ui->title_edit->getValue();
    profile.vendor = ui->vendor_edit->getValue();
    // A size that is not a number above 0 keeps the profile's own: never a NaN or empty volume.
    profile.machine_nozzle_size =
        PositiveValue(ui->nozzle_edit, current_profile.machine_nozzle_size);
    profile.machine_width = PositiveValue(ui->width_edit, current_profile.machine_width);
    profile.machine_depth = PositiveValue(ui->depth_edit, current_profile.machine_depth);
    profile.machine_height = PositiveValue(ui->height_edit, current_profile.machine_height);
    profile.material_diameter = PositiveValue(ui->material_edit, current_profile.material_diameter);
    // Unchecked toggles and non-numeric fields both give NaN, which `applyProfileToWidgets` reads
    // back as "not offered".
    const auto capability = [](const Toggle* toggle, const QCustomLineEdit* edit) {
        const double value = edit->getUnitValue(true);
        return toggle->isChecked() && std::isfinite(value) ? value : kNaN;
    };
    profile.material_print_temperature = capability(ui->print_temp_toggle, ui->print_temp_edit);
    profile.material_bed_temperature = capability(ui->bed_temp_toggle, ui->bed_temp_edit);
    profile.cool_fan_speed = capability(ui->fan_toggle, ui->fan_edit);
    return profile;
}

bool PrinterSelectDialog::sizesAcceptable() const {
    // A size the editor was given (an edited library profile) may lie beyond what can be typed.
    const PrinterProfile profile = widgetsToProfile();
    TranslatedString refusal = PrinterLimits::SizeRefusal(profile);
    // A value a damaged file held (shown as an empty field) is never saved in its place.
    const struct {
        TranslatedString name;
        TranslatedString field;
        double value;
    } lengths[] = {
        {TR("nozzle size"), TR("Nozzle Size"), profile.machine_nozzle_size},
        {TR("filament diameter"), TR("Filament Diameter"), profile.material_diameter},
    };
    for (const auto& length : lengths) {
        // Only the first problem is reported. A limits refusal takes priority, and for example a
        // nozzle size of 0 is named before the filament diameter is checked.
        if (refusal.empty() && !(std::isfinite(length.value) && length.value > 0.0)) {
            refusal = TR("Printer \"[name]\" has no number above 0 as its [size]: type one under "
                         "[field].")
                          .replace("[size]", length.name.text())
                          .replace("[field]", length.field.text())
                          .replace("[name]", profile.title);
        }
    }
    if (refusal.empty()) {
        return true;
    }
    QTErrorDialog::CreateErrorDialog(refusal, QTTools::log());
    return false;
}

void PrinterSelectDialog::updateCapabilityEnables() {
    ui->print_temp_edit->setEnabled(ui->print_temp_toggle->isChecked());
    ui->bed_temp_edit->setEnabled(ui->bed_temp_toggle->isChecked());
    ui->fan_edit->setEnabled(ui->fan_toggle->isChecked());
}

void PrinterSelectDialog::setCurrentProfile(const PrinterProfile& profile) {
    // Runs before the widgets are filled so a click's load arriving later cannot overwrite this
    // profile.
    ++printer_click;  // a load still on its way is older than this profile
    applyProfileToWidgets(profile);
    const QString title = ToQString(profile.title).trimmed();
    // The file the profile was read from: two files may hold one title.
    selectPrinter(title.isEmpty() ? kNoPrinter : CatalogAccess::FindPrinterIdOf(profile));
    updateSelectedButton();
}

void PrinterSelectDialog::selectPrinter(u32 id) {
    selected_printer_id = id;
    const PrinterIndexEntry* entry = PrintProfileCatalog::FindPrinter(id);
    // The file and title are kept only for user profiles found in the index; other selections
    // clear them, so `followPrinterIndex` leaves their id untouched.
    const bool saved = entry && entry->userProfile;
    selected_file = saved ? entry->profileFile : File();
    selected_title = saved ? entry->title : String();
}

void PrinterSelectDialog::followPrinterIndex() {
    // A saved selection is re-found by its file under the new index. It keeps the new id only if
    // the title is unchanged, otherwise the selection is cleared.
    if (!selected_file.empty()) {
        // The same file under another title is another printer.
        const PrinterIndexEntry* entry =
            PrintProfileCatalog::FindPrinter(CatalogAccess::FindPrinterIdByFile(selected_file));
        selectPrinter(entry && entry->title == selected_title ? entry->id : kNoPrinter);
    }
    rebuildGallery();
}

void PrinterSelectDialog::onSaveClickedSlot() {
    PrinterProfile profile = widgetsToProfile();
    // Cleaning comes before both checks, so a title of only spaces or control characters counts as
    // empty. The length limit counts UTF-16 code units.
    const QString title = CleanTitle(ToQString(profile.title));
    if (title.isEmpty()) {
        QTErrorDialog::CreateErrorDialog(
            TR("The printer profile was not saved: it has no title. Type one under Title."),
            QTTools::log());
        return;
    }
    if (title.size() > kMaxTitleLength) {
        QTErrorDialog::CreateErrorDialog(
            TR("The printer profile \"[title]\" was not saved: its title is longer than [count] "
               "characters.")
                .replace("[title]", FromQString(ShownTitle(title)))
                .replace("[count]", String::Number(kMaxTitleLength)),
            QTTools::log());
        return;
    }
    // The catalog writes the file the profile was read from while that holds this title.
    profile.title = FromQString(title);
    if (!sizesAcceptable()) {
        return;
    }
    String failure;
    // On failure the catalog's reason is quoted and the editor and selection stay as they were.
    if (!PrintProfileCatalog::SavePrinter(profile, failure)) {
        QTErrorDialog::CreateErrorDialog(
            TR("The printer profile \"[title]\" was not saved: [reason].")
                .replace("[title]", FromQString(ShownTitle(title)))
                .replace("[reason]", failure),
            QTTools::log());
        return;
    }
    current_profile = profile;
    ui->title_edit->setValue(profile.title);
    // The index was built again and the gallery with it: the saved file is selected.
    selectPrinter(CatalogAccess::FindPrinterIdOf(profile));
    updateSelectedButton();
    emit profileSavedSignal(title);
}

void PrinterSelectDialog::onDeleteClickedSlot() {
    const PrinterIndexEntry* entry = PrintProfileCatalog::FindPrinter(selected_printer_id);
    // Only titled user profiles can be deleted; a library printer or no selection does nothing.
    if (!entry || entry->title.empty() || !entry->userProfile) {
        return;
    }
    // The file this entry was read from: two files may hold one title.
    const PrinterIndexEntry chosen = *entry;
    String failure;
    if (!PrintProfileCatalog::DeletePrinter(chosen, failure)) {
        QTErrorDialog::CreateErrorDialog(
            TR("The printer profile \"[title]\" was not deleted: [reason].")
                .replace("[title]", FromQString(ShownTitle(ToQString(chosen.title))))
                .replace("[reason]", failure),
            QTTools::log());
        return;
    }
    // After deletion nothing is selected; the editor keeps showing the deleted profile.
    selectPrinter(kNoPrinter);
    updateSelectedButton();
    emit profileDeletedSignal(ToQString(chosen.title));
}

void PrinterSelectDialog::onRefreshClickedSlot() {
    String path("orca_profiles/");
    path += "printers.idx";
    String message("Resolving ");
    message += path;
    QTTools::log().addMessage(message, 5);
    QPointer<PrinterSelectDialog> self(this);
    // The resolved path is copied into an owned String before the result moves to the interface
    // thread. A dialog destroyed by then drops the result; success rebuilds the catalog and this
    // gallery.
    ResourceResolver::ResolveResource(
        path,
        [self](bool ok, StringView local_path) {
            String resolved(local_path);
            QTTools::RunOnUIThread([self, ok, resolved] {
                if (!self) {
                    return;
                }
                if (ok && !resolved.empty()) {
                    PrintProfileCatalog::Rebuild(File(resolved));
                    self->rebuildGallery();
                } else {
                    QTTools::log().addMessage(
                        StringView("Refresh \u2014 index could not be resolved"), 50);
                }
            });
        },
        true);
}

void PrinterSelectDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A save elsewhere (the print dialog saves the chosen printer) changes the index.
    if (IndexDigest() != gallery_digest) {
        rebuildGallery();
    }
}

QSize PrinterSelectDialog::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    const QScreen* screen = QTTools::ScreenForWidget(this);
    if (!screen) {
        return hint;
    }
    const QSize area = screen->size();
    // Width is 1.5 times the settings' natural width but at most 70% of the screen, and height is
    // 70% of the screen; a 600-pixel layout on a 1920×1080 screen gives 900×756.
    hint.setWidth(std::min(static_cast<int>(ui->settings_layout->sizeHint().width() * 1.5),
                           static_cast<int>(area.width() * 0.7)));
    hint.setHeight(static_cast<int>(area.height() * 0.7));
    return hint;
}

}  // namespace Kavro
