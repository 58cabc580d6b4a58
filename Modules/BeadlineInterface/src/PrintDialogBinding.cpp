// The link between the print dialog's widgets and the preview's print settings.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "Beadline/SlicerBackendFactory.h"
#include "CatalogAccess.h"
#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/FileChooserDialog.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/Toggle.h"
#include "Plintor/FileResource.h"
#include "Plintor/UUID.h"
#include "PreviewAccess.h"
#include "PrintDialog.h"
#include "PrintDialogSetup.h"
#include "PrintDialogUI.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

using namespace PrintDialogSetup;

namespace {

// Caps the sanitized model-name part of the output name. The cap counts output bytes, and each
// input byte yields exactly one output byte, so at most the first 64 bytes of the model name are
// used.
constexpr u32 kMaxOutputNameBytes = 64;

// The stored value unless the user changed the field since it was pushed.
double ReadUnit(const QCustomLineEdit* edit, double stored) {
    return edit->isUserEdited() ? edit->getUnitValue(true) : stored;
}

// A printer figure for the bounds: the fallback when the key is missing, unparsable, not finite
// or not above 0.
double Figure(const PrinterProfile& printer, StringView key, double fallback) {
    const double value = printer.orcaExtraAsFloat(key, fallback);
    // A NaN or infinite value fails the finite test, and 0 or a negative value fails the second
    // test. Either way the fallback is returned, so a key set to "-1" acts as if it were missing.
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

void SetBounds(QCustomLineEdit* edit, double lower, double upper) {
    edit->customValidator()->setBounds(lower, upper);
}

// Prefers the model manager's lookup. Without a manager it falls back to the target's own lookup,
// and it returns null when there is neither a manager nor a target. Callers then skip locking or
// committing.
DesignObjectLookup* LookupOf(QTModelManager* manager,
                             const DynamicPointer<QTDesignObject>& target) {
    if (manager) {
        return manager->getLookup();
    }
    return target ? target->lookup() : nullptr;
}

// The print profile's fields that pass through a unit field unchanged, with their widgets.
struct UnitRow {
    // Pointer-to-member pairs. The same table drives both pushSettingsToWidgets and
    // commitSettingsToTargetSlot, so adding a row here binds the field in both directions at once.
    QCustomLineEdit* PrintDialogUI::*edit;
    double PrintProfile::*field;
};
// Each listed field is shown with ShowUnitValue and read back with ReadUnit. An entry only changes
// the profile when the user has edited its field.
constexpr UnitRow kUnitRows[] = {
    {&PrintDialogUI::layer_height_edit, &PrintProfile::layer_height},
    {&PrintDialogUI::initial_layer_edit, &PrintProfile::initial_layer_height},
    {&PrintDialogUI::wall_thickness_edit, &PrintProfile::wall_thickness},
    {&PrintDialogUI::top_bottom_thickness_edit, &PrintProfile::top_bottom_thickness},
    {&PrintDialogUI::infill_density_edit, &PrintProfile::infill_sparse_density},
    {&PrintDialogUI::infill_wall_overlap_edit, &PrintProfile::infill_wall_overlap},
    {&PrintDialogUI::print_speed_edit, &PrintProfile::speed_print},
    {&PrintDialogUI::infill_speed_edit, &PrintProfile::speed_infill},
    {&PrintDialogUI::wall0_speed_edit, &PrintProfile::speed_wall_0},
    {&PrintDialogUI::wallx_speed_edit, &PrintProfile::speed_wall_x},
    {&PrintDialogUI::travel_speed_edit, &PrintProfile::speed_travel},
    {&PrintDialogUI::initial_layer_speed_edit, &PrintProfile::speed_initial_layer},
    {&PrintDialogUI::support_z_gap_edit, &PrintProfile::support_z_gap},
    {&PrintDialogUI::prime_tower_size_edit, &PrintProfile::prime_tower_size},
    {&PrintDialogUI::prime_tower_x_edit, &PrintProfile::prime_tower_position_x},
    {&PrintDialogUI::prime_tower_y_edit, &PrintProfile::prime_tower_position_y},
    {&PrintDialogUI::retraction_amount_edit, &PrintProfile::retraction_amount},
    {&PrintDialogUI::retraction_speed_edit, &PrintProfile::retraction_speed},
    {&PrintDialogUI::ironing_flow_edit, &PrintProfile::ironing_flow},
};

// Integer profile fields, shown with ShowWhole and read back with ReadWhole, through the same two
// loops as the unit rows.
struct WholeRow {
    QCustomLineEdit* PrintDialogUI::*edit;
    u32 PrintProfile::*field;
};
constexpr WholeRow kWholeRows[] = {
    {&PrintDialogUI::wall_line_count_edit, &PrintProfile::wall_line_count},
    {&PrintDialogUI::top_layers_edit, &PrintProfile::top_layers},
    {&PrintDialogUI::bottom_layers_edit, &PrintProfile::bottom_layers},
};

// Unlike the line edits, toggles are copied back on every commit from isChecked(), whether or not
// the user touched them.
struct ToggleRow {
    Toggle* PrintDialogUI::*toggle;
    bool PrintProfile::*field;
};
constexpr ToggleRow kToggleRows[] = {
    {&PrintDialogUI::precise_wall_toggle, &PrintProfile::precise_wall},
    {&PrintDialogUI::only_one_wall_top_toggle, &PrintProfile::only_one_wall_top},
    {&PrintDialogUI::only_one_wall_first_layer_toggle, &PrintProfile::only_one_wall_first_layer},
    {&PrintDialogUI::support_toggle, &PrintProfile::support_enable},
    {&PrintDialogUI::prime_tower_enable_toggle, &PrintProfile::prime_tower_enable},
    {&PrintDialogUI::retraction_toggle, &PrintProfile::retraction_enable},
    {&PrintDialogUI::polyhole_toggle, &PrintProfile::polyhole_compensation},
    {&PrintDialogUI::adaptive_layer_height_toggle, &PrintProfile::adaptive_layer_height},
    {&PrintDialogUI::ironing_enable_toggle, &PrintProfile::ironing_enable},
    {&PrintDialogUI::input_shaping_toggle, &PrintProfile::input_shaping_enable},
    {&PrintDialogUI::lightning_infill_toggle, &PrintProfile::lightning_infill},
};

}  // namespace

// Bytes outside [A-Za-z0-9_-] become '_', at most 64 bytes, "print" when empty; then the model's
// id keeps two previews of one name apart.
String OutputFileName(StringView model_name, const UUID& id) {
    String name;
    for (u32 i = 0; i < model_name.size() && name.size() < kMaxOutputNameBytes; ++i) {
        const char c = model_name[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        // A multi-byte UTF-8 character turns into one '_' per byte, so "My part.v2" becomes
        // "My_part_v2", and then "My_part_v2_<id>.gcode".
        name += plain ? c : '_';
    }
    if (name.empty()) {
        name = "print";
    }
    name += '_';
    name += id.toString();
    name += ".gcode";
    return name;
}

// Base setTarget runs first even for a null target. Then the preview is completed if needed, the
// output path and settings are read under a read lock, and the widgets are rebuilt from
// engine_settings in the order below.
void PrintDialog::setTarget(const DynamicPointer<QTDesignObject>& target) {
    Editor::setTarget(target);
    if (!target) {
        return;
    }
    DesignObjectLookup* lookup = LookupOf(model_manager, target);
    {
        // Completing a preview is a change: under the write lock, released before reading.
        RLock check = lookup ? lookup->readLock() : RLock();
        const bool incomplete = PreviewAccess::NeedsCompletion(getModel());
        check.unlock();
        if (incomplete) {
            WLock lock = lookup ? lookup->writeLock() : WLock();
            PreviewAccess::Complete(getModel());
        }
    }
    {
        RLock lock = lookup ? lookup->readLock() : RLock();
        const Model model = getModel();
        const String name = model.valid() ? String(model.name().text()) : String();
        // With no valid model the name is empty, so the file becomes "print_<target id>.gcode" in
        // the program's temp folder.
        output_file = FileResource::ProgramTempPath().appendPath(
            OutputFileName(name, model.valid() ? model.id() : target->id()));
        // A G-code file left by an earlier Generate for the same name and id counts as a success
        // already on opening.
        last_generation_succeeded = output_file.exists();
        // False when this path is listed among the results made for other printers. That hides the
        // estimates and keeps Save disabled.
        result_for_printer =
            !ResultsOfOtherPrinters().contains(std::string(output_file.path().c_str()));
        // A target that is not a preview gets default-constructed settings, so the widgets show
        // defaults.
        engine_settings = PreviewAccess::IsPreview(model) ? PreviewAccess::EngineSettings(model)
                                                          : PrintSettings();
    }

    PrinterProfile& printer = engine_settings.printer;
    // Only fills gaps: a bed model or texture path already set is kept. When the catalog has no
    // printer of this title, both stay empty.
    if (!printer.title.empty() &&
        (printer.bed_model_path.empty() || printer.bed_texture_path.empty())) {
        PrinterProfile saved;
        if (CatalogAccess::LoadPrinter(printer.title, saved)) {
            if (printer.bed_model_path.empty()) {
                printer.bed_model_path = saved.bed_model_path;
            }
            if (printer.bed_texture_path.empty()) {
                printer.bed_texture_path = saved.bed_texture_path;
            }
        }
    }
    orientationController()->run(ui->main_layout, QBoxLayout::LeftToRight, QBoxLayout::TopToBottom);
    // An unknown title gives whatever id FindPrinterIdByTitle returns for no match, and that is
    // what the rebuild below selects.
    setCurrentPrinter(CatalogAccess::FindPrinterIdByTitle(printer.title));
    // Only a saved printer the combo lists is shown there; another shows "Custom...".
    rebuildPrinterProfileCombo();
    rebuildPrintProfileCombo();
    rebuildFilamentPresetCombo();
    const String& print_title = engine_settings.print.title;
    if (!print_title.empty()) {
        // The saved entries index the catalog's list as the rebuild took it (filled maybe later).
        const Buffer<PrintProfile>& saved = PrintProfileCatalog::Prints();
        // Picks the first saved entry with the same title. For a match at index 2 the combo value
        // becomes "saved:2". Without a match the combo keeps the value the rebuild gave it.
        for (u32 i = 0; i < saved.size(); ++i) {
            if (saved[i].title == print_title) {
                ui->print_profile_combo->setValue(String("saved:") +
                                                  StringStream<u32>::toString(i));
                break;
            }
        }
    }
    // Must come before pushSettingsToWidgets. The support type combo needs the backend's entries
    // before the stored type is set into it.
    applyBackendCapabilities();
    pushSettingsToWidgets();
    updateValues();
    refreshEstimatesDisplay();
    // With neither a printer title nor a recent printer, the printer chooser is opened after
    // setTarget returns. The QPointer drops the call if the dialog is destroyed first.
    if (printer.title.empty() && PrintSettings::recent_printer_profile.value().empty()) {
        QPointer<PrintDialog> self(this);
        QTTools::PostToThread(this, [self] {
            if (self) {
                self->onSelectPrinterClickedSlot();
            }
        });
    }
}

void PrintDialog::pushSettingsToWidgets() {
    // Resizes the filament list to the extruder count before the selector and filament widgets are
    // built from it.
    engine_settings.syncFilamentsToExtruderCount();
    const PrintProfile& print = engine_settings.print;
    for (const UnitRow& row : kUnitRows) {
        ShowUnitValue(ui->*row.edit, print.*row.field);
    }
    for (const WholeRow& row : kWholeRows) {
        ShowWhole(ui->*row.edit, print.*row.field);
    }
    for (const ToggleRow& row : kToggleRows) {
        (ui->*row.toggle)->setChecked(print.*row.field);
    }
    ui->seam_position_combo->setValue(EnumKey(print.seam_position));
    ui->infill_pattern_combo->setValue(EnumKey(print.infill_pattern));
    // A type the backend does not offer stays the combo's own value (no entry is current), so
    // the commit keeps this profile's type rather than the one shown before.
    ui->support_type_combo->setValue(EnumKey(print.support_type));
    ui->support_pattern_combo->setValue(EnumKey(print.support_pattern));
    ShowUnitValue(ui->support_angle_edit, print.support_angle.radians());

    rebuildFilamentSelectorCombo();
    rebuildFilamentPresetCombo();
    pushFilamentWidgetsFromSettings();

    ui->adhesion_combo->setValue(EnumKey(print.adhesion_type));
    // A NaN fan speed, kept for a printer without a fan, is shown as 0. The commit keeps the NaN
    // while the printer's fan speed is NaN.
    ShowUnitValue(ui->fan_speed_edit,
                  std::isnan(print.cool_fan_speed) ? 0.0 : print.cool_fan_speed);
    ShowNumber(ui->pressure_advance_edit, print.pressure_advance);

    // Runs after the values are shown. It then bounds the fields by the current printer's figures,
    // loads the bed assets and sets which fields are enabled.
    applyValueBounds();
    loadBedAssets();
    updateDependentFieldStates();
}

// Parses the selector's key as an index and clamps it to the last filament. With 2 filaments a key
// of "5" gives 1. An empty list gives no index, so callers do nothing.
std::optional<u32> PrintDialog::chosenFilament() const {
    const u32 count = engine_settings.filaments.size();
    if (count == 0) {
        return std::nullopt;
    }
    u32 index = 0;
    StringStream<u32>::fromString(ui->filament_index_combo->value(), index);
    return std::min(count - 1, index);
}

void PrintDialog::pushFilamentWidgetsFromSettings() {
    const std::optional<u32> k = chosenFilament();
    if (!k) {
        return;
    }
    const FilamentProfile& filament = engine_settings.filaments[*k];
    // Left alone while the user is typing in it, so a refresh during editing does not overwrite
    // the text.
    if (!ui->filament_name_edit->hasUserFocus()) {
        ui->filament_name_edit->setValue(filament.name);
    }
    ui->filament_material_combo->setValue(EnumKey(filament.material_type));
    ShowUnitValue(ui->filament_diameter_edit, filament.diameter);
    ShowUnitValue(ui->filament_print_temp_edit, filament.print_temperature);
    ShowUnitValue(ui->filament_bed_temp_edit, filament.bed_temperature);
    ShowUnitValue(ui->filament_flow_edit, filament.flow_rate);
    ShowUnitValue(ui->filament_fan_edit, filament.cool_fan_speed);
}

void PrintDialog::rebuildFilamentSelectorCombo() {
    engine_settings.syncFilamentsToExtruderCount();
    Buffer<String> keys;
    Buffer<TranslatedString> texts;
    // Keys are "0", "1", ... in list order. An unnamed second filament shows as "Extruder 2"; a
    // named one shows its name.
    for (u32 i = 0; i < engine_settings.filaments.size(); ++i) {
        keys.push_back(StringStream<u32>::toString(i));
        const String& name = engine_settings.filaments[i].name;
        texts.push_back(name.empty() ? TranslatedString::DirectString(
                                           String("Extruder ") + StringStream<u32>::toString(i + 1))
                                     : TranslatedString::DirectString(name));
    }
    // Blocks the combo's signals while it is reset, so neither setValue nor setup triggers the
    // selection handlers.
    const QSignalBlocker blocker(ui->filament_index_combo);
    // Nothing is remembered: the first extruder is chosen.
    ui->filament_index_combo->setValue(keys.empty() ? String() : keys[0]);
    ui->filament_index_combo->setup(TR("Extruder"), keys, texts);
    if (engine_settings.printer.machine_extruder_count > 1) {
        ui->multimaterial_info_label->hide();
    } else {
        ui->multimaterial_info_label->setText(
            ToQString(TR("<i>This printer is configured as single-extruder. The filament below "
                         "edits the active extruder. Multi-extruder hardware unlocks the Prime "
                         "Tower settings.</i>")));
        ui->multimaterial_info_label->show();
    }
    // With fewer than two filaments there is nothing to switch between.
    ui->filament_index_combo->setEnabled(engine_settings.filaments.size() >= 2);
}

void PrintDialog::commitFilamentSettingsSlot() {
    const std::optional<u32> k = chosenFilament();
    if (!k) {
        return;
    }
    FilamentProfile& filament = engine_settings.filaments[*k];
    // The name is taken as typed. The numeric fields below only change when the user edited them.
    filament.name = ui->filament_name_edit->getValue();
    filament.material_type = ReadEnum(ui->filament_material_combo, filament.material_type);
    filament.diameter = ReadUnit(ui->filament_diameter_edit, filament.diameter);
    filament.print_temperature = ReadUnit(ui->filament_print_temp_edit, filament.print_temperature);
    filament.bed_temperature = ReadUnit(ui->filament_bed_temp_edit, filament.bed_temperature);
    filament.flow_rate = ReadUnit(ui->filament_flow_edit, filament.flow_rate);
    filament.cool_fan_speed = ReadUnit(ui->filament_fan_edit, filament.cool_fan_speed);
    // Keeps the selector's entry text in step with the renamed filament, using the same "Extruder
    // n" fallback as the rebuild. An index beyond the combo's entries is skipped.
    if (*k < static_cast<u32>(ui->filament_index_combo->count())) {
        const QString text = filament.name.empty()
                                 ? QStringLiteral("Extruder %1").arg(*k + 1)
                                 : QString::fromUtf8(filament.name.data(),
                                                     static_cast<qsizetype>(filament.name.size()));
        ui->filament_index_combo->setItemText(static_cast<int>(*k), text);
    }
    // Every filament commit also commits the whole print profile and writes it to the preview.
    commitSettingsToTargetSlot();
}

void PrintDialog::commitSettingsToTargetSlot() {
    PrintProfile& print = engine_settings.print;
    for (const UnitRow& row : kUnitRows) {
        print.*row.field = ReadUnit(ui->*row.edit, print.*row.field);
    }
    for (const WholeRow& row : kWholeRows) {
        print.*row.field = ReadWhole(ui->*row.edit, print.*row.field);
    }
    for (const ToggleRow& row : kToggleRows) {
        print.*row.field = (ui->*row.toggle)->isChecked();
    }
    print.seam_position = ReadEnum(ui->seam_position_combo, print.seam_position);
    print.infill_pattern = ReadEnum(ui->infill_pattern_combo, print.infill_pattern);
    print.support_type = ReadEnum(ui->support_type_combo, print.support_type);
    print.support_pattern = ReadEnum(ui->support_pattern_combo, print.support_pattern);
    print.adhesion_type = ReadEnum(ui->adhesion_combo, print.adhesion_type);
    // The support angle field holds radians, shown from support_angle.radians() and read back
    // through FromRadians.
    if (ui->support_angle_edit->isUserEdited()) {
        print.support_angle =
            Angle<double>::FromRadians(ui->support_angle_edit->getUnitValue(true));
    }
    if (ui->pressure_advance_edit->isUserEdited()) {
        print.pressure_advance = ReadNumberText(ui->pressure_advance_edit, print.pressure_advance);
    }

    // The fan: NaN on a printer without one; a NaN of the print stays until the user sets it.
    if (std::isnan(engine_settings.printer.cool_fan_speed)) {
        print.cool_fan_speed = std::nan("");
    } else {
        print.cool_fan_speed = ReadUnit(ui->fan_speed_edit, print.cool_fan_speed);
    }

    // Only the first filament feeds the print's temperatures and the printer's material diameter.
    // Other extruders' values stay in their own profiles.
    if (!engine_settings.filaments.empty()) {
        const FilamentProfile& first = engine_settings.filaments[0];
        print.material_print_temperature = first.print_temperature;
        print.material_bed_temperature = first.bed_temperature;
        engine_settings.printer.material_diameter = first.diameter;
    }

    DesignObjectLookup* lookup = LookupOf(model_manager, target());
    // Without a lookup the edits stay in engine_settings alone and are not written to any model.
    if (!lookup) {
        updateDependentFieldStates();
        return;
    }
    // The write lock is held while the settings are stored into the preview. A model that is not a
    // preview is left unchanged.
    WLock lock = lookup->writeLock();
    Model model = getModel();
    if (PreviewAccess::IsPreview(model)) {
        PreviewAccess::SetEngineSettings(model, engine_settings);
    }
    updateDependentFieldStates();
}

void PrintDialog::applyValueBounds() {
    const PrinterProfile& printer = engine_settings.printer;
    // The lower of the two axis speeds, divided by 1000. With neither key present, v = min(1000,
    // 1000) / 1000 = 1.
    const double v = std::min(Figure(printer, "machine_max_speed_x", 1000.0),
                              Figure(printer, "machine_max_speed_y", 1000.0)) /
                     1000.0;
    const double e = Figure(printer, "machine_max_speed_e", 250.0) / 1000.0;
    const double l = Figure(printer, "min_layer_height", 0.05) / 1000.0;
    const double nozzle_mm = printer.machine_nozzle_size * 1000.0;
    // The layer height ceiling falls back to three quarters of the nozzle size. For a nozzle size
    // of 0.0004, nozzle_mm is 0.4, m is 0.3, and h is 0.3 / 1000 = 0.0003 when max_layer_height is
    // missing. A missing or non-positive nozzle size gives m = 1.
    const double m = std::isfinite(nozzle_mm) && nozzle_mm > 0.0 ? 0.75 * nozzle_mm : 1.0;
    const double h = Figure(printer, "max_layer_height", m) / 1000.0;
    // Unlike the other figures, the temperature ceiling is not divided by 1000.
    const double t = Figure(printer, "nozzle_max_temperature", 350.0);

    SetBounds(ui->layer_height_edit, l, h);
    // The first layer may go to one and a half times the layer height ceiling.
    SetBounds(ui->initial_layer_edit, l, 1.5 * h);
    SetBounds(ui->wall_thickness_edit, 0.0001, 0.02);
    SetBounds(ui->wall_line_count_edit, 1, 20);
    SetBounds(ui->top_layers_edit, 0, 50);
    SetBounds(ui->bottom_layers_edit, 0, 50);
    SetBounds(ui->top_bottom_thickness_edit, 0, 0.02);
    SetBounds(ui->infill_density_edit, 0, 1);
    SetBounds(ui->infill_wall_overlap_edit, 0, 1);
    for (QCustomLineEdit* edit : {ui->print_speed_edit, ui->infill_speed_edit, ui->wall0_speed_edit,
                                  ui->wallx_speed_edit, ui->travel_speed_edit}) {
        SetBounds(edit, 0.001, v);
    }
    // The first layer's speed ceiling is half of the shared speed ceiling v.
    SetBounds(ui->initial_layer_speed_edit, 0.001, 0.5 * v);
    SetBounds(ui->support_angle_edit, 0, 1.5708);
    SetBounds(ui->support_z_gap_edit, 0, 0.005);
    SetBounds(ui->prime_tower_size_edit, 0.005, 0.1);
    SetBounds(ui->prime_tower_x_edit, 0, 1);
    SetBounds(ui->prime_tower_y_edit, 0, 1);
    SetBounds(ui->retraction_amount_edit, 0, 0.02);
    // Retraction speed is bounded by the extruder's speed figure, 250 / 1000 = 0.25 when that key
    // is missing.
    SetBounds(ui->retraction_speed_edit, 0.001, e);
    SetBounds(ui->fan_speed_edit, 0, 1);
    SetBounds(ui->ironing_flow_edit, 0, 1);
    SetBounds(ui->pressure_advance_edit, 0, 2);
    SetBounds(ui->filament_diameter_edit, 0.001, 0.005);
    SetBounds(ui->filament_print_temp_edit, 50, t);
    SetBounds(ui->filament_bed_temp_edit, 0, 150);
    SetBounds(ui->filament_flow_edit, 0.5, 1.5);
    SetBounds(ui->filament_fan_edit, 0, 1);
    SetBounds(ui->effective_scale_edit, 0.001, 1000);
}

// Looks up the backend by the preview's backend id. With no id, an unknown id or a non-preview
// target it uses the default backend, and with none at all every capability takes its
// default-constructed value.
void PrintDialog::applyBackendCapabilities() {
    SlicerBackend* backend = nullptr;
    {
        DesignObjectLookup* lookup = LookupOf(model_manager, target());
        RLock lock = lookup ? lookup->readLock() : RLock();
        const Model model = getModel();
        const String id =
            PreviewAccess::IsPreview(model) ? PreviewAccess::BackendID(model) : String();
        if (!id.empty()) {
            backend = SlicerBackendFactory::getBackend(id);
        }
    }
    if (!backend) {
        backend = SlicerBackendFactory::defaultBackend();
    }
    const SlicerBackendCapabilities caps =
        backend ? backend->capabilities() : SlicerBackendCapabilities();

    // These two placements are offered by every backend; the tree types are added only when the
    // backend reports them.
    Buffer<SupportType> allowed{SupportType::e_everywhere, SupportType::e_buildplate};
    if (caps.tree_support) {
        allowed.push_back(SupportType::e_tree);
    }
    if (caps.organic_tree_support) {
        allowed.push_back(SupportType::e_tree_organic);
    }
    // A stored type the backend does not offer is not chosen: no entry is current.
    EnumComboFromList(ui->support_type_combo, TR("Support Placement"), allowed);
    const SupportType stored = engine_settings.print.support_type;
    // Only sets a stored type the backend offers. Otherwise no entry is current, and ReadEnum in
    // the commit keeps the profile's type.
    if (std::find(allowed.begin(), allowed.end(), stored) != allowed.end()) {
        ui->support_type_combo->setValue(EnumKey(stored));
    }

    const auto show = [](std::initializer_list<QWidget*> widgets, bool visible) {
        for (QWidget* widget : widgets) {
            widget->setVisible(visible);
        }
    };
    show({ui->precise_wall_label, ui->precise_wall_toggle}, caps.precise_wall);
    show({ui->polyhole_label, ui->polyhole_toggle}, caps.polyhole_compensation);
    show({ui->adaptive_layer_height_label, ui->adaptive_layer_height_toggle},
         caps.adaptive_layer_height);
    show({ui->ironing_enable_label, ui->ironing_enable_toggle, ui->ironing_flow_label,
          ui->ironing_flow_edit},
         caps.ironing);
    show({ui->pressure_advance_label, ui->pressure_advance_edit}, caps.pressure_advance);
    show({ui->input_shaping_label, ui->input_shaping_toggle}, caps.input_shaping);
    show({ui->lightning_infill_label, ui->lightning_infill_toggle}, caps.lightning_infill);
    // The group is shown when any of these six capabilities holds. The lightning infill row is
    // shown or hidden on its own above and does not count here.
    ui->orca_features_group->setVisible(caps.precise_wall || caps.polyhole_compensation ||
                                        caps.adaptive_layer_height || caps.ironing ||
                                        caps.pressure_advance || caps.input_shaping);
}

// Created on first Save. The chosen file comes back through onFileChosen.
void PrintDialog::createFileChooser() {
    file_chooser = new FileChooserDialog(FileChooserDialog::e_save, this);
    connect(file_chooser, &FileChooserDialog::onFileChosenSignal, this, &PrintDialog::onFileChosen);
}

}  // namespace Kavro
