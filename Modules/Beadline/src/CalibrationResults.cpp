/*
 * Maps each calibration mode to its display name, a description of its test print and the name of
 * the setting its result writes back, all read from one table indexed by the mode's numeric value.
 * The three text lookups go through Row, which falls back to the empty first row, and Text, which
 * turns an empty text into an empty TranslatedString. Apply copies a measured result into the
 * profiles through its own switch. The modes whose field text is empty, None and the vibration
 * tower, are also the ones Apply refuses.
 */
#include "Beadline/CalibrationResults.h"

#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"

namespace Kavro {
namespace {

// One row of texts for one mode; an empty string means the mode has no such text.
struct ModeText {
    const char* name;
    const char* description;
    // The setting Apply writes for this mode, as shown to the user; empty where Apply writes
    // nothing.
    const char* field;
};

// Indexed by mode; the last row stands for None and every unknown value.
constexpr ModeText kModes[] = {
    {"None", "", ""},
    {"Pressure Advance \u2014 Line",
     "Prints rows at increasing K factors. Pick the row with the cleanest corners and the least "
     "bulging at line ends.",
     "Pressure Advance"},
    {"Pressure Advance \u2014 Pattern",
     "Prints a 2D pattern of overlapping squares at varying K. Higher resolution than the line "
     "test but takes longer.",
     "Pressure Advance"},
    {"Pressure Advance \u2014 Tower",
     "Stacks layers at progressively higher K factors. Read the K from the height where corners "
     "look cleanest.",
     "Pressure Advance"},
    {"Flow Rate",
     "Prints a hollow cube at stepped extrusion multipliers. Pick the multiplier whose wall "
     "thickness best matches the target.",
     "Flow Ratio"},
    {"Temperature Tower",
     "Stepped tower with M104 markers between layers. Inspect each band for stringing, layer "
     "adhesion, and overhang quality.",
     "Print Temperature"},
    {"Max Volumetric Speed",
     "Stepped tower at increasing volumetric flow rates. Spot the band where extrusion starts "
     "under-flowing.",
     "Max Volumetric Speed"},
    {"Retraction Tower",
     "Pillars printed at increasing retraction lengths. Pick the lowest length that still "
     "eliminates stringing.",
     "Retraction Distance"},
    {"VFA (Vibration) Tower",
     "Sidewall pattern that surfaces machine-resonance frequencies as visible ribbing.", ""},
    {"Input Shaping \u2014 Frequency",
     "X/Y frequency sweep for input-shaping resonance compensation.", "Input Shaping Frequency"},
    {"Input Shaping \u2014 Damping", "Damping factor sweep at a fixed shaper frequency.",
     "Input Shaping Damping"},
    {"Cornering", "Sweeps junction deviation / jerk so corner ringing becomes measurable.",
     "Junction Deviation"},
};

// Rows are found by the enum's numeric value, so the table must follow the enum's order. A value
// past the end, such as 200 against these twelve rows, gets row 0 and so only empty texts.
const ModeText& Row(CalibrationMode mode) {
    const u32 index = static_cast<u8>(mode);
    return index < std::size(kModes) ? kModes[index] : kModes[0];
}

// Empty English text gives an empty TranslatedString (no id).
TranslatedString Text(const char* english) {
    // An empty text never reaches TR, so it is not looked up for translation.
    return *english ? TR(english) : TranslatedString();
}

}  // namespace

TranslatedString DisplayNameForCalibrationMode(CalibrationMode mode) {
    return Text(Row(mode).name);
}

TranslatedString DescriptionForCalibrationMode(CalibrationMode mode) {
    return Text(Row(mode).description);
}

TranslatedString CalibrationResults::WritebackFieldName(CalibrationMode mode) {
    return Text(Row(mode).field);
}

// Writes result.value unchanged into the setting that the mode calibrates and returns true. For a
// mode the switch does not list, such as the vibration tower, it writes nothing and returns false.
// For example, a flow-rate result of 0.95 sets print.flow_ratio to 0.95.
bool CalibrationResults::Apply(const CalibrationResult& result, PrinterProfile& printer,
                               PrintProfile& print) {
    const double v = result.value;
    switch (result.mode) {
        // All three pressure-advance tests measure the same K factor, so they share one field.
        case CalibrationMode::e_pressure_advance_line:
        case CalibrationMode::e_pressure_advance_pattern:
        case CalibrationMode::e_pressure_advance_tower:
            print.pressure_advance = v;
            return true;
        case CalibrationMode::e_flow_rate:
            print.flow_ratio = v;
            return true;
        // The temperature goes into both profiles, so the printer's and the print's material
        // temperatures agree.
        case CalibrationMode::e_temperature_tower:
            printer.material_print_temperature = v;
            print.material_print_temperature = v;
            return true;
        case CalibrationMode::e_max_volumetric_speed:
            print.max_volumetric_speed = v;
            return true;
        case CalibrationMode::e_retraction_tower:
            print.retraction_amount = v;
            return true;
        // One frequency sweep sets both axes to the same value.
        case CalibrationMode::e_input_shaping_frequency:
            print.input_shaping_freq_x = v;
            print.input_shaping_freq_y = v;
            return true;
        case CalibrationMode::e_input_shaping_damping:
            print.input_shaping_damping = v;
            return true;
        case CalibrationMode::e_cornering:
            print.junction_deviation = v;
            return true;
        default:
            return false;
    }
}

}  // namespace Kavro
