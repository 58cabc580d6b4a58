/*
 * Checks the calibration mode table and CalibrationResults::Apply. ModeTable casts each mode
 * number, including the unnamed 12 and 255, and compares the display name, description and
 * writeback field name with their translation ids. It then applies a result of 215.25 to default
 * profiles and compares a text snapshot of every visited field against default profiles on which
 * only the listed double fields were set, so a missed or extra write shows up. Further tests show
 * that values are stored as given, including NaN, and check CalibrationParams defaults and that
 * copies are independent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Beadline/CalibrationParams.h"
#include "Beadline/CalibrationResults.h"
#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"

using namespace Kavro;

namespace {

// The fields a calibration may write, as text, to see exactly what changed.
String Snapshot(PrinterProfile& printer, PrintProfile& print) {
    // Writes one key=value line per field, printer fields first and then print fields, each
    // formatted by the StringStream for its own type. A name present in both profiles, such as
    // material_print_temperature, appears twice, once per profile.
    String out;
    const auto add = [&out](StringView key, auto& field) {
        out.append(key);
        out.append("=");
        StringStream<std::remove_cvref_t<decltype(field)>>::toString(out, field);
        out.append("\n");
    };
    printer.visitFields(add);
    print.visitFields(add);
    return out;
}

}  // namespace

TEST(CalibrationResultsTest, ModeTable) {
    struct Row {
        u8 mode;
        const char* name;
        const char* description;
        const char* field;
        Buffer<const char*> written;  // "printer.x" / "print.x"
    };
    const Row rows[] = {
        {0, "None", "", "", {}},
        {1,
         "Pressure Advance \u2014 Line",
         "Prints rows at increasing K factors. Pick the row with the cleanest corners and the "
         "least bulging at line ends.",
         "Pressure Advance",
         {"print.pressure_advance"}},
        {2,
         "Pressure Advance \u2014 Pattern",
         "Prints a 2D pattern of overlapping squares at varying K. Higher resolution than the line "
         "test but takes longer.",
         "Pressure Advance",
         {"print.pressure_advance"}},
        {3,
         "Pressure Advance \u2014 Tower",
         "Stacks layers at progressively higher K factors. Read the K from the height where "
         "corners look cleanest.",
         "Pressure Advance",
         {"print.pressure_advance"}},
        {4,
         "Flow Rate",
         "Prints a hollow cube at stepped extrusion multipliers. Pick the multiplier whose wall "
         "thickness best matches the target.",
         "Flow Ratio",
         {"print.flow_ratio"}},
        {5,
         "Temperature Tower",
         "Stepped tower with M104 markers between layers. Inspect each band for stringing, layer "
         "adhesion, and overhang quality.",
         "Print Temperature",
         {"printer.material_print_temperature", "print.material_print_temperature"}},
        {6,
         "Max Volumetric Speed",
         "Stepped tower at increasing volumetric flow rates. Spot the band where extrusion starts "
         "under-flowing.",
         "Max Volumetric Speed",
         {"print.max_volumetric_speed"}},
        {7,
         "Retraction Tower",
         "Pillars printed at increasing retraction lengths. Pick the lowest length that still "
         "eliminates stringing.",
         "Retraction Distance",
         {"print.retraction_amount"}},
        {8,
         "VFA (Vibration) Tower",
         "Sidewall pattern that surfaces machine-resonance frequencies as visible ribbing.",
         "",
         {}},
        {9,
         "Input Shaping \u2014 Frequency",
         "X/Y frequency sweep for input-shaping resonance compensation.",
         "Input Shaping Frequency",
         {"print.input_shaping_freq_x", "print.input_shaping_freq_y"}},
        {10,
         "Input Shaping \u2014 Damping",
         "Damping factor sweep at a fixed shaper frequency.",
         "Input Shaping Damping",
         {"print.input_shaping_damping"}},
        {11,
         "Cornering",
         "Sweeps junction deviation / jerk so corner ringing becomes measurable.",
         "Junction Deviation",
         {"print.junction_deviation"}},
        {12, "None", "", "", {}},
        {255, "None", "", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.mode));
        // 12 and 255 are outside the named modes and must read as None, with an empty description
        // and no field.
        const auto mode = static_cast<CalibrationMode>(row.mode);
        const TranslatedString name = DisplayNameForCalibrationMode(mode);
        EXPECT_EQ(name.text(), row.name);
        EXPECT_EQ(name.id(), Translator::DefaultID(row.name));
        const TranslatedString description = DescriptionForCalibrationMode(mode);
        EXPECT_EQ(description.text(), row.description);
        // An empty description must equal a default TranslatedString, so it carries no id either.
        if (*row.description == '\0') {
            EXPECT_EQ(description, TranslatedString());  // no id either
        } else {
            EXPECT_EQ(description.id(), Translator::DefaultID(row.description));
        }
        const TranslatedString field = CalibrationResults::WritebackFieldName(mode);
        EXPECT_EQ(field.text(), row.field);
        if (*row.field == '\0') {
            EXPECT_EQ(field, TranslatedString());
        }

        // Apply writes exactly the listed fields, unchanged, and nothing else.
        PrinterProfile printer;
        PrintProfile print;
        const String before = Snapshot(printer, print);
        // Apply returns true only for modes that write a field, which are the rows with a
        // non-empty written list.
        const CalibrationResult result{mode, 215.25, 0};
        EXPECT_EQ(CalibrationResults::Apply(result, printer, print), !row.written.empty());
        PrinterProfile expected_printer;
        PrintProfile expected_print;
        for (const char* target : row.written) {
            const StringView t(target);
            const bool on_printer = t.startsWith("printer.");
            // Skips the prefix: 8 is the length of "printer." and 6 the length of "print.".
            const StringView key = t.substr(on_printer ? 8 : 6);
            const auto set = [&](StringView k, auto& f) {
                // Only double fields are compared against the key; fields of any other type are
                // never set in the expected profiles.
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, double>) {
                    if (k == key) {
                        f = 215.25;
                    }
                }
            };
            on_printer ? expected_printer.visitFields(set) : expected_print.visitFields(set);
        }
        EXPECT_EQ(Snapshot(printer, print), Snapshot(expected_printer, expected_print));
        if (row.written.empty()) {
            // For modes that write nothing, Apply must leave both default profiles exactly as they
            // were.
            EXPECT_EQ(Snapshot(printer, print), before);
        }
    }
}

// Apply copies the value without checking its range: the temperature lands in both profiles, and a
// NaN flow ratio is stored as NaN.
TEST(CalibrationResultsTest, ValuesAreStoredUnchecked) {
    PrinterProfile printer;
    PrintProfile print;
    CalibrationResult result;
    result.mode = CalibrationMode::e_temperature_tower;
    result.value = 215;
    EXPECT_TRUE(CalibrationResults::Apply(result, printer, print));
    EXPECT_EQ(printer.material_print_temperature, 215.0);
    EXPECT_EQ(print.material_print_temperature, 215.0);

    result.mode = CalibrationMode::e_flow_rate;
    result.value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(CalibrationResults::Apply(result, printer, print));
    EXPECT_TRUE(std::isnan(print.flow_ratio));
}

// A default mode of none, option1 of 1 and a single extruder; the copy below shows that text and
// the print title are held by value.
TEST(CalibrationResultsTest, ParamsDefaults) {
    CalibrationParams params;
    EXPECT_EQ(params.mode, CalibrationMode::e_none);
    EXPECT_EQ(params.count, 0u);
    EXPECT_EQ(params.option1, 1);
    EXPECT_EQ(params.option2, 0);
    EXPECT_EQ(params.printer.machine_extruder_count, 1u);
    params.text = "x";
    params.print.title = "P";
    CalibrationParams copy = params;
    copy.print.title = "Q";
    EXPECT_EQ(params.print.title, "P");
    EXPECT_EQ(copy.text, "x");
}
