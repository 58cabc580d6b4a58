/*
 * Builds the 3D print editor: the form's numeric fields with units, enum combos, toggles and icon
 * buttons, each edit wired to a commit slot. The constructor's numbered steps rely on their order:
 * profile combos are filled before their signals are connected, fields are set up before
 * connectFields wires them, and the widget-mode layout is applied last. The fields
 * engine_settings, job_running, last_generation_succeeded, result_for_printer, output_file and
 * tabs_popped_out are shared with the dialog's other methods and decide which widgets are enabled
 * and where the settings tabs live. When the widget mode is 2, the tabs leave the dialog for a
 * separate window opened by Edit Profile, and the destructor then deletes them itself.
 */
#include "PrintDialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cmath>

#include "Beadline/PrintEnums.h"
#include "Beadline/PrintProfileCatalog.h"
#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/FileChooserDialog.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/QTResourceListener.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/ResizeVisibleAnimation.h"
#include "Panelkit/Toggle.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/FileResource.h"
#include "Plintor/UUID.h"
#include "Plintor/Unit.h"
#include "PreviewAccess.h"
#include "PrintDialogSetup.h"
#include "PrintDialogUI.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

using namespace PrintDialogSetup;

// The default is 0, the first tab; the constructor checks the stored value against the tab count
// before using it.
ApplicationOption<unsigned int>& PrintDialog::LastPrintDialogTab() {
    // Registered once, on first use (thread-safe static initialisation).
    static ApplicationOption<unsigned int> option(TR("3D Printing"), TR("Last Print Dialog Tab"),
                                                  0u);
    return option;
}

// The output path is a fresh UUID under the program's temp folder, so each dialog writes its own
// G-code file.
PrintDialog::PrintDialog(QTModelManager* manager, QWidget* parent)
    : Editor(parent),
      ui(new PrintDialogUI()),
      model_manager(manager),
      output_file(
          FileResource::ProgramTempPath().appendPath(UUID::CreateUUID().toString() + ".gcode")) {
    // 2. The form.
    ui->setupUi(this);
    setWindowTitle(ToQString(TR("3D Print")));

    // 3. Scroll areas, estimates.
    for (QCustomScrollArea* scroll :
         {ui->quality_scroll, ui->strength_scroll, ui->speed_scroll, ui->support_scroll,
          ui->multimaterial_scroll, ui->others_scroll}) {
        scroll->setMatchViewportWidth(true);
    }
    // Starts hidden; the status bar lambda below keeps the bar horizontal while this frame is
    // visible.
    ui->estimates_frame->hide();
    for (QLabel* label : {ui->estimates_time_label, ui->estimates_material_label}) {
        QFont font = label->font();
        // The two estimate labels get fonts 1.25 times their normal size.
        QTTools::MultiplyFontSize(font, 1.25);
        label->setFont(font);
    }

    // 4. Profile combos: filled before they are connected, so filling calls no slot.
    rebuildPrinterProfileCombo();
    rebuildPrintProfileCombo();
    // The combo's keys are catalog ids, which change whenever the index is built again.
    PrintProfileCatalog::PrintersChanged().addListener(
        new QTResourceListener(ui->printer_profile_combo, [this] { followPrinterIndex(); }));
    // QComboBox::activated fires only on a user's choice, not on programmatic index changes, so
    // rebuilding or following the index never triggers these slots.
    connect(ui->printer_profile_combo, &QComboBox::activated, this,
            &PrintDialog::onPrinterProfileComboSlot);
    connect(ui->print_profile_combo, &QComboBox::activated, this,
            &PrintDialog::onPrintProfileComboSlot);

    // 5-7, 10, 11, 13: fields, combos and toggles; 15 and the other buttons.
    setupFields();
    setupButtons();
    connectFields();

    // 8. Status bar.
    QPointer<PrintDialog> self(this);
    // The lambdas capture a QPointer rather than this; it becomes null once the dialog is
    // destroyed, so a late call does nothing. The bar is vertical only when flag is set and the
    // estimates frame is hidden.
    orientationController()->run(ui->status_bar, [self](bool flag) {
        if (!self) {
            return;
        }
        self->ui->status_bar->setHorizontal(!flag || self->ui->estimates_frame->isVisible());
        self->ui->status_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    });
    ui->status_bar->setPercent(0.0);
    ui->status_bar->hide();

    // 9. The timer that hides the status bar.
    progress_hide_timer = new QTimer(this);
    // Fires once, five seconds after it is started, and animates the status bar out of view.
    progress_hide_timer->setSingleShot(true);
    progress_hide_timer->setInterval(5000);
    connect(progress_hide_timer, &QTimer::timeout, this,
            [this] { ResizeVisibleAnimation::run(ui->status_bar, false, true, -1, 0); });
    ui->main_layout->update();

    // 12. The remembered tab; only the user's choices are stored.
    ApplicationOption<unsigned int>& last_tab = LastPrintDialogTab();
    // A stored index at or past the tab count, such as 7 with only 6 tabs, is ignored, and the
    // form's own current tab stays.
    if (last_tab.value() < static_cast<unsigned int>(ui->settings_tabs->count())) {
        ui->settings_tabs->setCurrentIndex(static_cast<int>(last_tab.value()));
    }
    // The lambda captures nothing because the option is static; negative indices and unchanged
    // values cause no write.
    connect(ui->settings_tabs, &QCustomTabWidget::userChangedCurrentTabSignal, this, [](int index) {
        ApplicationOption<unsigned int>& option = LastPrintDialogTab();
        if (index >= 0 && static_cast<unsigned int>(index) != option.value()) {
            option.set(static_cast<unsigned int>(index));
        }
    });

    // 13. Scene scale and the status line.
    ui->status_bar->setShowLogMessage(true);
    ui->status_bar->setMessage(TR("Ready. Select models and click Generate."));

    // 14. Selection tracking.
    if (model_manager) {
        // Both kinds of selection change refresh the zoom and offset button labels; they are also
        // refreshed once now for the current selection.
        connect(model_manager, &QTModelManager::onSelectedSignal, this, [this] {
            updateZoomButtonLabel();
            updateOffsetButtonLabel();
        });
        connect(model_manager, &QTModelManager::onSwapSelectedSignal, this, [this] {
            updateZoomButtonLabel();
            updateOffsetButtonLabel();
        });
        updateZoomButtonLabel();
        updateOffsetButtonLabel();
        // Deleting any model lets the dialog check whether its own target went.
        connect(model_manager, &QTModelManager::onDeleteModel, this,
                [this] { closeIfTargetLeft(); });
    }

    // 16.
    setupTooltips();
    applyValueBounds();
    ui->edit_profile_button->setup(TR("Edit Profile"), "edit",
                                   [this](Button*) { onEditProfileClickedSlot(); });
    ui->edit_profile_button->setButtonState(0);
    ui->edit_profile_button->hide();

    // 17. Widget mode.
    ui->settings_tabs->installEventFilter(this);
    // Re-applies the widget mode whenever the orientation controller runs for the tabs or the
    // widget_mode option reports a change, both guarded by self.
    orientationController()->run(ui->settings_tabs, [self](bool) {
        if (self) {
            self->updateForWidgetMode();
        }
    });
    auto* listener = new QTResourceListener(ui->settings_tabs, [self] {
        if (self) {
            self->updateForWidgetMode();
        }
    });
    WidgetOptions::widget_mode.addListener(listener, true);
    // Applied once now so the starting layout matches the current mode.
    updateForWidgetMode();
}

PrintDialog::~PrintDialog() {
    // A field that still holds typed text would commit on focus-out while its window goes, into
    // a dialog half gone: an edit not finished is dropped.
    const bool detached = ui->settings_tabs && ui->settings_tabs->parentWidget() != this;
    // When detached, the tabs are not this dialog's children, so their line edits must be
    // collected separately.
    QList<QCustomLineEdit*> fields = findChildren<QCustomLineEdit*>();
    if (detached) {
        fields += ui->settings_tabs->findChildren<QCustomLineEdit*>();
    }
    for (QCustomLineEdit* field : fields) {
        // Breaks every connection from the field to this dialog, so a focus-out commit reaches no
        // slot.
        field->disconnect(this);
    }
    // Detached tabs live under the window parent for new windows: they go with the dialog.
    if (detached) {
        // Attached tabs die with the dialog as its children; detached ones would not, since their
        // parent is the new-window parent.
        delete ui->settings_tabs;
    }
    delete ui;
}

bool PrintDialog::eventFilter(QObject* watched, QEvent* event) {
    // The popped-out tabs' window closed by the user: Edit Profile shows it again.
    if (watched == ui->settings_tabs && event->type() == QEvent::Close) {
        tabs_popped_out = false;
    }
    // The Close is not consumed; Editor's filter still sees it, and its result is returned.
    return Editor::eventFilter(watched, event);
}

TranslatedString PrintDialog::customDialogTitle() const {
    return TR("3D Print");
}

StringView PrintDialog::customDialogIcon() const {
    return "3d_printer";
}

EditorShowMode PrintDialog::showMode() const {
    return EditorShowMode::e_always;
}

QSize PrintDialog::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    const QScreen* screen = QTTools::ScreenForWidget(this);
    // Without a screen the natural hint is used; otherwise it is limited by CapToHalfScreen
    // against the screen's full height.
    return screen ? CapToHalfScreen(hint, screen->geometry().height()) : hint;
}

void PrintDialog::updateValues() {
    // Save offers only the last generation's own result, never while a job writes the file.
    ui->save_button->setEnabled(!job_running && last_generation_succeeded && result_for_printer &&
                                output_file.exists());
    // The lookup comes from the manager, else from the target, else is null; with no lookup the
    // scale is read under an empty RLock.
    DesignObjectLookup* lookup =
        model_manager ? model_manager->getLookup() : (target() ? target()->lookup() : nullptr);
    std::optional<double> scale;
    {
        // The lock lives only in this block, so the widgets below are updated without holding it.
        RLock lock = lookup ? lookup->readLock() : RLock();
        scale = PreviewAccess::EffectiveScale(getModel());
    }
    // No scale, meaning the model is not a complete preview, leaves the scale field and the
    // estimates as they are.
    if (scale) {
        PrintDialogSetup::ShowUnitValue(ui->effective_scale_edit, *scale);
        refreshEstimatesDisplay();
    }
}

void PrintDialog::setupFields() {
    const Unit& mm = UnitDefinitions::Millimeters();
    const Unit& mm_s = UnitDefinitions::MillimetersPerSecond();
    const Unit& percent = UnitDefinitions::Percent();
    struct Decimal {
        QCustomLineEdit* edit;
        const char* title;
        const Unit* unit;
    };
    // Each row gives the widget, its untranslated title (passed through TR below) and an optional
    // fixed unit; Pressure Advance alone has none.
    const Decimal decimals[] = {
        {ui->layer_height_edit, "Layer Height (mm)", &mm},
        {ui->initial_layer_edit, "First Layer Height (mm)", &mm},
        {ui->wall_thickness_edit, "Wall Thickness (mm)", &mm},
        {ui->top_bottom_thickness_edit, "Top/Bottom Thickness (mm)", &mm},
        {ui->infill_density_edit, "Infill Density (%)", &percent},
        {ui->infill_wall_overlap_edit, "Infill/Wall Overlap (%)", &percent},
        {ui->ironing_flow_edit, "Ironing Flow (%)", &percent},
        {ui->pressure_advance_edit, "Pressure Advance", nullptr},
        {ui->print_speed_edit, "Print Speed (mm/s)", &mm_s},
        {ui->infill_speed_edit, "Infill Speed (mm/s)", &mm_s},
        {ui->wall0_speed_edit, "Outer Wall Speed (mm/s)", &mm_s},
        {ui->wallx_speed_edit, "Inner Wall Speed (mm/s)", &mm_s},
        {ui->travel_speed_edit, "Travel Speed (mm/s)", &mm_s},
        {ui->initial_layer_speed_edit, "First Layer Speed (mm/s)", &mm_s},
        {ui->support_angle_edit, "Overhang Angle", &UnitDefinitions::Degrees()},
        {ui->support_z_gap_edit, "Support Z Gap (mm)", &mm},
        {ui->filament_diameter_edit, "Filament Diameter (mm)", &mm},
        {ui->filament_print_temp_edit, "Print Temperature (C)", &UnitDefinitions::Celsius()},
        {ui->filament_bed_temp_edit, "Bed Temperature (C)", &UnitDefinitions::Celsius()},
        {ui->filament_flow_edit, "Flow (%)", &percent},
        {ui->filament_fan_edit, "Cooling Fan (%)", &percent},
        {ui->prime_tower_size_edit, "Prime Tower Size (mm)", &mm},
        {ui->prime_tower_x_edit, "Prime Tower Position X (mm)", &mm},
        {ui->prime_tower_y_edit, "Prime Tower Position Y (mm)", &mm},
        {ui->retraction_amount_edit, "Retraction Amount (mm)", &mm},
        {ui->retraction_speed_edit, "Retraction Speed (mm/s)", &mm_s},
        {ui->fan_speed_edit, "Cooling Fan Speed (%)", &percent},
        {ui->effective_scale_edit, "Scene Scale (%)", &percent},
    };
    for (const Decimal& field : decimals) {
        NumericField<double>(field.edit, TR(field.title));
        if (field.unit) {
            field.edit->setConstantUnit(*field.unit, 255);
        }
    }
    const std::pair<QCustomLineEdit*, const char*> wholes[] = {
        {ui->wall_line_count_edit, "Wall Loops"},
        {ui->top_layers_edit, "Top Shell Layers"},
        {ui->bottom_layers_edit, "Bottom Shell Layers"},
    };
    // Whole-number fields are typed u32 and get no fixed unit.
    for (const auto& [edit, title] : wholes) {
        NumericField<u32>(edit, TR(title));
    }
    NumericField<String>(ui->filament_name_edit, TR("Filament Name"));

    // Each combo is bound to its enum type and given a title.
    EnumCombo<SeamPosition>(ui->seam_position_combo, TR("Seam Position"));
    EnumCombo<InfillPattern>(ui->infill_pattern_combo, TR("Infill Pattern"));
    EnumCombo<SupportType>(ui->support_type_combo, TR("Support Placement"));
    EnumCombo<SupportPattern>(ui->support_pattern_combo, TR("Support Pattern"));
    EnumCombo<MaterialType>(ui->filament_material_combo, TR("Material"));
    EnumCombo<AdhesionType>(ui->adhesion_combo, TR("Adhesion Type"));

    for (Toggle* toggle :
         {ui->precise_wall_toggle, ui->only_one_wall_top_toggle,
          ui->only_one_wall_first_layer_toggle, ui->lightning_infill_toggle, ui->polyhole_toggle,
          ui->adaptive_layer_height_toggle, ui->ironing_enable_toggle, ui->input_shaping_toggle,
          ui->support_toggle, ui->prime_tower_enable_toggle, ui->retraction_toggle}) {
        // Toggles have no title or icon; every click commits through the general settings slot,
        // the same one the non-filament fields use.
        toggle->setup(TranslatedString(), "", [this](Button*) { commitSettingsToTargetSlot(); });
    }
}

void PrintDialog::setupButtons() {
    struct Entry {
        Button* button;
        const char* title;
        const char* icon;
        void (PrintDialog::*slot)();
        u8 state;
    };
    // Each row names the button, its untranslated title, its icon, the member slot its click calls
    // and its initial button state.
    const Entry entries[] = {
        {ui->select_printer_button, "Select…", "", &PrintDialog::onSelectPrinterClickedSlot, 1},
        {ui->infill_pattern_help_button, "", "information",
         &PrintDialog::onShowInfillPatternHelpSlot, 3},
        {ui->scale_scene_button, "Fit", "custom_size", &PrintDialog::onZoomClickedSlot, 1},
        {ui->offset_scene_to_center, "Center", "center", &PrintDialog::onOffsetClickedSlot, 1},
        {ui->generate_button, "Generate", "convert", &PrintDialog::onGenerateClickedSlot, 0},
        {ui->calibrate_button, "Calibrate", "settings", &PrintDialog::onCalibrateClickedSlot, 0},
        {ui->save_button, "Save", "save", &PrintDialog::onSaveClickedSlot, 0},
        {ui->estimates_breakdown_button, "", "information",
         &PrintDialog::onShowEstimatesBreakdownSlot, 3},
    };
    for (const Entry& entry : entries) {
        // An empty title, as on the two information buttons, leaves the button without text.
        const TranslatedString title = *entry.title ? TR(entry.title) : TranslatedString();
        // The member pointer is copied so the lambda holds it by value; entries is a local array
        // that is gone once this function returns.
        auto slot = entry.slot;
        entry.button->setup(title, entry.icon, [this, slot](Button*) { (this->*slot)(); });
        entry.button->setButtonState(entry.state);
    }
    ui->scale_scene_button->setToolTip(
        TR("Resizes and repositions the printer build volume so the selected models (or all "
           "visible models, if nothing is selected) exactly fill it. The build volume is "
           "uniformly scaled to the largest axis ratio, centered on the target in X and Y, and "
           "dropped so its bed sits at the lowest point of the target. The models themselves are "
           "not moved or scaled \xE2\x80\x94 only the printer."));
    ui->offset_scene_to_center->setToolTip(
        TR("Repositions the printer build volume so its bed is centered under the selected "
           "models (or all visible models, if nothing is selected). The printer's current scale "
           "and rotation are preserved \xE2\x80\x94 only its translation changes, so the X/Y "
           "center of the (scaled) build volume matches the target center and its bed sits at "
           "the lowest point of the target. The models themselves are not moved."));
    // Save starts disabled; updateValues enables it once a finished result exists.
    ui->save_button->setEnabled(false);
    ui->estimates_breakdown_button->setFlat(true);
}

void PrintDialog::connectFields() {
    // Every general print-setting field commits when editing finishes; the filament fields and the
    // scene scale field are wired separately below.
    for (QCustomLineEdit* edit : {ui->layer_height_edit,
                                  ui->initial_layer_edit,
                                  ui->wall_thickness_edit,
                                  ui->wall_line_count_edit,
                                  ui->top_layers_edit,
                                  ui->bottom_layers_edit,
                                  ui->top_bottom_thickness_edit,
                                  ui->infill_density_edit,
                                  ui->infill_wall_overlap_edit,
                                  ui->ironing_flow_edit,
                                  ui->pressure_advance_edit,
                                  ui->print_speed_edit,
                                  ui->infill_speed_edit,
                                  ui->wall0_speed_edit,
                                  ui->wallx_speed_edit,
                                  ui->travel_speed_edit,
                                  ui->initial_layer_speed_edit,
                                  ui->support_angle_edit,
                                  ui->support_z_gap_edit,
                                  ui->prime_tower_size_edit,
                                  ui->prime_tower_x_edit,
                                  ui->prime_tower_y_edit,
                                  ui->retraction_amount_edit,
                                  ui->retraction_speed_edit,
                                  ui->fan_speed_edit}) {
        connect(edit, &QCustomLineEdit::editingFinishedSignal, this,
                &PrintDialog::commitSettingsToTargetSlot);
    }
    for (QCustomComboBox* combo :
         {ui->seam_position_combo, ui->infill_pattern_combo, ui->support_type_combo,
          ui->support_pattern_combo, ui->adhesion_combo}) {
        connect(combo, &QCustomComboBox::edited, this, &PrintDialog::commitSettingsToTargetSlot);
    }
    // Material goes through the filament slot, unlike the other combos.
    connect(ui->filament_material_combo, &QCustomComboBox::edited, this,
            &PrintDialog::commitFilamentSettingsSlot);
    for (QCustomLineEdit* edit :
         {ui->filament_name_edit, ui->filament_diameter_edit, ui->filament_print_temp_edit,
          ui->filament_bed_temp_edit, ui->filament_flow_edit, ui->filament_fan_edit}) {
        connect(edit, &QCustomLineEdit::editingFinishedSignal, this,
                &PrintDialog::commitFilamentSettingsSlot);
    }
    // Choosing another filament index only refreshes the widgets from the stored settings; nothing
    // is committed.
    connect(ui->filament_index_combo, &QComboBox::activated, this,
            &PrintDialog::pushFilamentWidgetsFromSettings);
    connect(ui->filament_preset_combo, &QComboBox::activated, this,
            &PrintDialog::onFilamentPresetComboSlot);
    // The scene scale edit has a slot of its own.
    connect(ui->effective_scale_edit, &QCustomLineEdit::editingFinishedSignal, this,
            &PrintDialog::onEffectiveScaleEditedSlot);
}

// Field states and widget mode.

void PrintDialog::updateDependentFieldStates() {
    // Mixes two sources: the retraction, support and prime tower switches are read from the
    // widgets, while wall count and printer capabilities come from engine_settings, so the stored
    // settings must be current when this runs.
    const bool retraction = ui->retraction_toggle->isChecked();
    ui->retraction_amount_edit->setEnabled(retraction);
    ui->retraction_speed_edit->setEnabled(retraction);
    const bool support = ui->support_toggle->isChecked();
    for (QWidget* widget : {static_cast<QWidget*>(ui->support_type_combo),
                            static_cast<QWidget*>(ui->support_pattern_combo),
                            static_cast<QWidget*>(ui->support_angle_edit),
                            static_cast<QWidget*>(ui->support_z_gap_edit)}) {
        widget->setEnabled(support);
    }
    // Fewer than two wall loops, such as 1, disables the two only-one-wall toggles.
    const bool walls = engine_settings.print.wall_line_count >= 2;
    ui->only_one_wall_top_toggle->setEnabled(walls);
    ui->only_one_wall_first_layer_toggle->setEnabled(walls);
    const PrinterProfile& printer = engine_settings.printer;
    // A NaN in the printer profile disables the matching field; a profile with no bed temperature,
    // for example, greys out Bed Temperature.
    ui->filament_print_temp_edit->setEnabled(!std::isnan(printer.material_print_temperature));
    ui->filament_bed_temp_edit->setEnabled(!std::isnan(printer.material_bed_temperature));
    const bool fan = !std::isnan(printer.cool_fan_speed);
    ui->filament_fan_edit->setEnabled(fan);
    ui->fan_speed_edit->setEnabled(fan);
    const bool several = printer.machine_extruder_count >= 2;
    ui->prime_tower_enable_toggle->setEnabled(several);
    // Tower fields need both two or more extruders and the tower switch on; a checked switch on a
    // single-extruder printer still leaves them disabled.
    const bool tower = several && ui->prime_tower_enable_toggle->isChecked();
    ui->prime_tower_size_edit->setEnabled(tower);
    ui->prime_tower_x_edit->setEnabled(tower);
    ui->prime_tower_y_edit->setEnabled(tower);
}

void PrintDialog::updateForWidgetMode() {
    // Only the value 2 counts as detached.
    const bool detached_mode = WidgetOptions::widget_mode.value() == 2;
    // If the tabs are already popped out and the mode is still detached, the open window is left
    // alone.
    if (tabs_popped_out && detached_mode) {
        return;
    }
    if (detached_mode) {
        ui->main_layout->removeWidget(ui->settings_tabs);
        // The tabs are reparented to the shared new-window parent, hidden until Edit Profile shows
        // them, and given tabs on the west side.
        ui->settings_tabs->setParent(WidgetOptions::new_window_parent.data());
        ui->settings_tabs->hide();
        ui->settings_tabs->setTabPosition(QTabWidget::West);
        ui->edit_profile_button->show();
    } else {
        // Puts the tabs back if they were detached; when they already sit in the layout this does
        // nothing.
        restoreSettingsTabsToLayout();
        ui->edit_profile_button->hide();
        ui->settings_tabs->setTabPosition(QTabWidget::North);
        ui->settings_tabs->show();
    }
    // In detached mode the spacer expands vertically to take the room the tabs left.
    ui->scene_scale_spacer->changeSize(0, 0, QSizePolicy::Minimum,
                                       detached_mode ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    ui->main_layout->invalidate();
}

void PrintDialog::restoreSettingsTabsToLayout() {
    // Already in the layout means nothing to do, which also ends the call back into
    // updateForWidgetMode below.
    if (ui->main_layout->indexOf(ui->settings_tabs) >= 0) {
        return;
    }
    // Closing the floating window counts as no longer popped out.
    tabs_popped_out = false;
    if (ui->settings_tabs->isVisible()) {
        QTTools::HideDialog(ui->settings_tabs, PopupInfo());
    }
    // Qt::Widget turns the tabs back into a plain child widget rather than a window.
    ui->settings_tabs->setParent(this, Qt::Widget);
    // Index 1 with stretch 1 puts the tabs back second in the main layout, taking spare space.
    ui->main_layout->insertWidget(1, ui->settings_tabs, 1);
    // Re-entering is safe: the tabs are now in the layout, so the restore call made from there
    // returns at once.
    updateForWidgetMode();
}

void PrintDialog::onEditProfileClickedSlot() {
    // Acts only in detached mode, and only while the tabs window is not already shown.
    if (tabs_popped_out || WidgetOptions::widget_mode.value() != 2) {
        return;
    }
    // Set before showing; cleared again by eventFilter on Close or by restoreSettingsTabsToLayout.
    tabs_popped_out = true;
    QTTools::ShowDialog(ui->settings_tabs, PopupInfo(ui->edit_profile_button));
}

void PrintDialog::updateZoomButtonLabel() {}

void PrintDialog::updateOffsetButtonLabel() {}

// Generate, save and estimates are in PrintDialogGenerate.cpp, the profile combos in
// PrintDialogPresets.cpp, the tooltips in PrintDialogTooltips.cpp; the view actions, the printer
// choice, calibration prints and results, the bed and the openers in PrintDialogActions.cpp.

}  // namespace Kavro
