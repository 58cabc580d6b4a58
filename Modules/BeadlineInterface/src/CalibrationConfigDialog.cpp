/*
 * Builds the calibration dialog on its generated form, fills both mode combos from the backend's
 * supported calibrations, and turns the two button clicks into checked CalibrationParams or
 * CalibrationResult signals. The constructor and setBackend both end in refreshModeList, which
 * repopulates the combos and then runs onGenerateModeChangedSlot for the chosen mode. That slot
 * resets start, end and step to the mode's Range, sets the validator bounds, and mirrors the mode
 * onto the apply combo. The validator bounds are what FieldValue checks against, so each slot sets
 * them before reading a field. Bad input sends a warning to the log and emits nothing.
 */
#include "CalibrationConfigDialog.h"

#include <QLabel>
#include <cmath>

#include "Beadline/CalibrationResults.h"
#include "Beadline/SlicerBackend.h"
#include "CalibrationConfigDialogUI.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

// Ids go into the combos as the enum's integer value written as text, so ParseModeID accepts only
// 0 to 11.
constexpr u8 kModeCount = 12;

// Every rejected click in this file reports through here to the shared log.
void Warn(StringView text) {
    QTTools::log().addMessage(text, 50);
}

// The validator's regex is the one StringStream<double> parses, so any text the validator accepts
// can be read back as a number.
void DecimalField(QCustomLineEdit* edit) {
    edit->customValidator()->setRegex(StringStream<double>::getValidRegex());
    edit->setValueKind(QCustomLineEdit::ValueKind::e_decimal);
    edit->updateInputMethodHints();
}

}  // namespace

// ui is allocated here and deleted in the destructor. With no backend yet, refreshModeList leaves
// both combos empty and both buttons disabled.
CalibrationConfigDialog::CalibrationConfigDialog(QWidget* parent)
    : QWidget(parent), ui(new CalibrationConfigDialogUI) {
    ui->setupUi(this);
    for (QCustomLineEdit* edit :
         {ui->start_edit, ui->end_edit, ui->step_edit, ui->measured_value_edit}) {
        DecimalField(edit);
    }
    ui->generate_button->setup(TR("Generate Calibration G-code"), "convert",
                               [this](Button*) { onGenerateClickedSlot(); });
    ui->generate_button->setButtonState(0);
    ui->apply_button->setup(TR("Apply Result to Profile"), "save",
                            [this](Button*) { onApplyClickedSlot(); });
    ui->apply_button->setButtonState(0);
    refreshModeList();
    // Opens at its preferred size, not at the form's smaller initial one.
    resize(sizeHint());
}

CalibrationConfigDialog::~CalibrationConfigDialog() {
    delete ui;
}

// Fixed preferred size, larger than the 361x244 the form first resizes the host to.
QSize CalibrationConfigDialog::sizeHint() const {
    return QSize(420, 360);
}

// A null backend is allowed: refreshModeList then offers no modes and disables both buttons.
void CalibrationConfigDialog::setBackend(SlicerBackend* backend) {
    m_backend = backend;
    refreshModeList();
}

// Fields are in declaration order: hint, start, end, step, minimum, maximum. Example: the
// temperature tower proposes 200 to 240 in steps of 5 and bounds entries to 50..350. e_none and
// any mode without a case get Range's defaults: an empty hint, 0 to 1 in steps of 0.1, and bounds
// of 0..1000000.
CalibrationConfigDialog::Range CalibrationConfigDialog::RangeFor(CalibrationMode mode) {
    switch (mode) {
        case CalibrationMode::e_pressure_advance_line:
        case CalibrationMode::e_pressure_advance_pattern:
        case CalibrationMode::e_pressure_advance_tower:
            return {TR("K factor (unitless)"), 0.0, 0.1, 0.005, 0.0, 2.0};
        case CalibrationMode::e_flow_rate:
            return {TR("Flow ratio (1.0 = nominal)"), 0.95, 1.05, 0.01, 0.5, 1.5};
        case CalibrationMode::e_temperature_tower:
            return {TR("Degrees Celsius"), 200.0, 240.0, 5.0, 50.0, 350.0};
        case CalibrationMode::e_max_volumetric_speed:
            return {TR("mm³/s"), 5.0, 25.0, 1.0, 0.1, 100.0};
        case CalibrationMode::e_retraction_tower:
            return {TR("Retraction in mm"), 0.5, 3.0, 0.2, 0.0, 20.0};
        case CalibrationMode::e_vfa_tower:
            return {TR("mm/s velocity"), 40.0, 200.0, 5.0, 1.0, 1000.0};
        case CalibrationMode::e_input_shaping_frequency:
            return {TR("Hz"), 20.0, 80.0, 2.0, 1.0, 200.0};
        case CalibrationMode::e_input_shaping_damping:
            return {TR("Damping factor"), 0.0, 0.3, 0.02, 0.0, 1.0};
        case CalibrationMode::e_cornering:
            return {TR("Junction deviation (mm)"), 0.005, 0.2, 0.005, 0.0, 2.0};
        default:
            return {};
    }
}

// "3" gives mode 3. "12", or text that does not parse as a u32, gives e_none.
CalibrationMode CalibrationConfigDialog::ParseModeID(StringView id) {
    u32 value = 0;
    if (!StringStream<u32>::fromString(id, value) || value >= kModeCount) {
        return CalibrationMode::e_none;
    }
    return static_cast<CalibrationMode>(value);
}

// Worked case: 200 to 240 step 5 gives floor(40/5)+1 = 9 bands, and 240 to 200 gives the same. The
// 1e-9 matters for 0 to 0.3 step 0.1: 0.3/0.1 evaluates just under 3, which would floor to 2
// without it, and gives 4 bands with it. start == end gives 1. Any usable range therefore gives at
// least 1, which is why callers treat a result below 1 as unusable.
double CalibrationConfigDialog::BandCount(double start, double end, double step) {
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) || step <= 0.0) {
        return 0.0;
    }
    // A range may run downwards; a step that lands on the end within rounding counts the end as
    // a band.
    return std::floor(std::fabs(end - start) / step + 1e-9) + 1.0;
}

// The current item's key is preferred. The combo's value text is the fallback when no item is
// current. Both go through ParseModeID, so unparseable text becomes e_none.
CalibrationMode CalibrationConfigDialog::ComboMode(const QCustomComboBox* combo) {
    String id = combo->currentKey();
    if (id.empty()) {
        id = combo->value();
    }
    return ParseModeID(id);
}

// Three checks must all pass: the field is not flagged invalid, its unit value is finite, and the
// validator accepts the text. The validator holds the mode's bounds, so an out-of-range number
// also yields nothing.
std::optional<double> CalibrationConfigDialog::FieldValue(const QCustomLineEdit* edit) {
    if (edit->isMarkedInvalid()) {
        return std::nullopt;
    }
    const double value = edit->getUnitValue(true);
    if (!std::isfinite(value) || !edit->customValidator()->accepts(edit->text())) {
        return std::nullopt;
    }
    return value;
}

// With a null backend, modes stays empty and every list below is empty.
void CalibrationConfigDialog::refreshModeList() {
    Buffer<CalibrationMode> modes;
    if (m_backend) {
        modes = m_backend->supportedCalibrations();
    }
    Buffer<String> ids;
    Buffer<TranslatedString> names;
    for (const CalibrationMode mode : modes) {
        ids.push_back(StringStream<u32>::toString(static_cast<u32>(mode)));
        names.push_back(DisplayNameForCalibrationMode(mode));
    }
    // connect runs on every refresh. Disconnecting first keeps each slot attached once; without
    // it, each setBackend would add another connection and the slots would run repeatedly per
    // activation.
    disconnect(ui->generate_mode_combo, nullptr, this, nullptr);
    disconnect(ui->apply_mode_combo, nullptr, this, nullptr);
    for (QCustomComboBox* combo : {ui->generate_mode_combo, ui->apply_mode_combo}) {
        combo->setup(TR("Calibration"), ids, names);
        // The mode chosen before stays chosen while the backend offers it; else the first, and
        // with no modes nothing (not the old id as the combo's own text).
        if (combo->currentIndex() < 0) {
            combo->setValue(ids.empty() ? String() : ids[0]);
        }
    }
    // Both buttons are usable only while at least one mode is offered.
    const bool any = !modes.empty();
    ui->generate_button->setEnabled(any);
    ui->apply_button->setEnabled(any);
    connect(ui->generate_mode_combo, &QComboBox::activated, this,
            &CalibrationConfigDialog::onGenerateModeChangedSlot);
    connect(ui->apply_mode_combo, &QComboBox::activated, this,
            &CalibrationConfigDialog::updateApplyTarget);
    if (any) {
        onGenerateModeChangedSlot();
    } else {
        ui->generate_description->setText(
            ToQString(TR("No calibration modes are supported by the active slicer backend.")));
        ui->generate_units_hint->clear();
        ui->apply_target_label->clear();
    }
}

// Typed start, end and step values are replaced by the mode's defaults whenever the mode changes.
// Step is bounded to 0..(maximum-minimum), for example 0..300 for the temperature tower. The apply
// combo is set by setValue rather than through activation.
void CalibrationConfigDialog::onGenerateModeChangedSlot() {
    const CalibrationMode mode = ComboMode(ui->generate_mode_combo);
    const Range range = RangeFor(mode);
    ui->generate_description->setText(ToQString(DescriptionForCalibrationMode(mode)));
    TranslatedString hint(Translator::DefaultFastID("calibration units hint"), "Units: [unit]");
    hint.replace("[unit]", range.unit_hint.text());
    ui->generate_units_hint->setText(ToQString(hint));
    ui->start_edit->customValidator()->setBounds(range.minimum, range.maximum);
    ui->end_edit->customValidator()->setBounds(range.minimum, range.maximum);
    // A step of 0 passes this validator. onGenerateClickedSlot rejects it through BandCount
    // instead.
    ui->step_edit->customValidator()->setBounds(0.0, range.maximum - range.minimum);
    ui->measured_value_edit->customValidator()->setBounds(range.minimum, range.maximum);
    ui->start_edit->setUnitValue(range.start);
    ui->end_edit->setUnitValue(range.end);
    ui->step_edit->setUnitValue(range.step);
    ui->apply_mode_combo->setValue(StringStream<u32>::toString(static_cast<u32>(mode)));
}

// Connected only to the apply combo's activation. It rebinds the measured value's bounds and shows
// where a result for that mode is written.
void CalibrationConfigDialog::updateApplyTarget() {
    const CalibrationMode mode = ComboMode(ui->apply_mode_combo);
    // The measured value is bounded by the mode it is recorded for.
    const Range range = RangeFor(mode);
    ui->measured_value_edit->customValidator()->setBounds(range.minimum, range.maximum);
    const TranslatedString field = CalibrationResults::WritebackFieldName(mode);
    // An empty writeback field name selects the message that nothing is saved automatically.
    if (!field.empty()) {
        TranslatedString target(Translator::DefaultFastID("calibration apply target"),
                                "Will be saved to: [field]");
        target.replace("[field]", field.text());
        ui->apply_target_label->setText(ToQString(target));
    } else {
        ui->apply_target_label->setText(
            ToQString(TR("This mode has no automatic writeback target \u2014 the measured value "
                         "will be shown but not saved to a profile field.")));
    }
}

// Order of checks: all three fields parse, the range gives at least one band, and the band count
// is within kMaxBands. Example: a pressure advance range of 0 to 0.1 with step 0.005 gives 21
// bands and is sent. A step of 0.001 gives 101 bands and is refused.
void CalibrationConfigDialog::onGenerateClickedSlot() {
    const auto start = FieldValue(ui->start_edit);
    const auto end = FieldValue(ui->end_edit);
    const auto step = FieldValue(ui->step_edit);
    if (!start || !end || !step) {
        Warn("Calibration not requested: start, end and step must be numbers in the mode's range.");
        return;
    }
    const double bands = BandCount(*start, *end, *step);
    if (bands < 1.0) {
        Warn("Calibration not requested: the step must be above 0.");
        return;
    }
    if (bands > kMaxBands) {
        Warn(
            "Calibration not requested: the range gives more than 50 bands; choose a larger "
            "step.");
        return;
    }
    CalibrationParams params;
    // The mode is read from the combo again at click time, not cached from the last mode change.
    params.mode = ComboMode(ui->generate_mode_combo);
    params.start = *start;
    params.end = *end;
    params.step = *step;
    emit generateRequestedSignal(params);
}

// The bounds are set again from the apply combo's mode before reading, so the value is checked
// against the mode it is recorded for. Otherwise the last generate-mode change would decide the
// bounds.
void CalibrationConfigDialog::onApplyClickedSlot() {
    const CalibrationMode mode = ComboMode(ui->apply_mode_combo);
    const Range range = RangeFor(mode);
    ui->measured_value_edit->customValidator()->setBounds(range.minimum, range.maximum);
    const auto value = FieldValue(ui->measured_value_edit);
    if (!value) {
        Warn(
            "Calibration result not applied: the best value must be a number in the mode's "
            "range.");
        return;
    }
    CalibrationResult result;
    result.mode = mode;
    result.value = *value;
    // The result carries the profile field's unit: retraction is typed in millimetres and stored
    // in metres.
    if (result.mode == CalibrationMode::e_retraction_tower) {
        // Example: 0.8 typed gives 0.0008 in the emitted result.
        result.value *= 0.001;
    }
    emit applyResultRequestedSignal(result);
}

}  // namespace Kavro
