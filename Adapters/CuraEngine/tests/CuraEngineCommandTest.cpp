/*
 * Checks how CuraEngineCommand turns PrintSettings into CuraEngine setting keys and command-line
 * arguments, how it validates settings, and how G-code snippets get their placeholders filled.
 * Most tests start from Defaults, apply one change, build a CuraEngineJob with FromSettings and
 * compare single values as strings. Value and GlobalValue read results back out of the job. The
 * job's global, extruder and per-mesh lists are what Arguments later flattens into the command
 * line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "SnippetPlaceholders.h"

using namespace Kavro;

namespace {

// Default settings with the filament list synced to the extruder count, done before any case reads
// or writes filaments[0] by index.
PrintSettings Defaults() {
    PrintSettings s;
    s.syncFilamentsToExtruderCount();
    return s;
}

// Returns the marker "<absent>" when find gives null, so a missing key fails the comparison with a
// readable value instead of dereferencing null.
std::string Value(const CuraEngineJob& job, StringView key) {
    const String* v = job.find(key);
    return v ? v->toStdString() : "<absent>";
}

// Scans only job.global, and the first match wins, so a test can tell a key set globally apart
// from one set on the extruder; it uses the same "<absent>" marker as Value.
std::string GlobalValue(const CuraEngineJob& job, StringView key) {
    for (const CuraSetting& s : job.global) {
        if (s.key.view() == key) {
            return s.value.toStdString();
        }
    }
    return "<absent>";
}

TEST(CuraEngineCommandTest, DerivedKeysFollowTheDefinitionsFormulas) {
    struct Case {
        const char* what;
        std::function<void(PrintSettings&)> change;
        const char* key;
        const char* expected;
    };
    // Several cases repeat a label and a change but read a different key; all of them must hold
    // for the same settings.
    const Case cases[] = {
        {"fixed", nullptr, "machine_center_is_zero", "false"},
        {"fixed", nullptr, "machine_extruder_count", "1"},
        {"nozzle widths", [](PrintSettings& s) { s.printer.machine_nozzle_size = 0.0006; },
         "wall_line_width_0", "0.6"},
        {"nozzle widths", [](PrintSettings& s) { s.printer.machine_nozzle_size = 0.0006; },
         "support_bottom_line_width", "0.6"},
        {"nozzle in extruder", [](PrintSettings& s) { s.printer.machine_nozzle_size = 0.0006; },
         "machine_nozzle_size", "0.6"},
        {"filament diameter", [](PrintSettings& s) { s.filaments[0].diameter = 0.00285; },
         "material_diameter", "2.85"},
        {"infill spacing, grid", [](PrintSettings& s) { s.print.infill_sparse_density = 0.4; },
         "infill_line_distance", "2"},
        {"infill spacing, cubic",
         [](PrintSettings& s) { s.print.infill_pattern = InfillPattern::e_cubic; },
         "infill_line_distance", "6"},
        {"lightning", [](PrintSettings& s) { s.print.lightning_infill = true; }, "infill_pattern",
         "lightning"},
        {"no infill", [](PrintSettings& s) { s.print.infill_sparse_density = 0; },
         "infill_line_distance", "0"},
        {"overlap", [](PrintSettings& s) { s.print.infill_wall_overlap = 0.25; },
         "infill_overlap_mm", "0.1"},
        {"shells from thickness", [](PrintSettings& s) { s.print.top_bottom_thickness = 0.0012; },
         "top_layers", "6"},
        {"shells from count", [](PrintSettings& s) { s.print.bottom_layers = 9; },
         "initial_bottom_layers", "9"},
        {"preshrink", [](PrintSettings& s) { s.print.wall_line_count = 3; },
         "bottom_skin_preshrink", "1.2"},
        {"first layer", nullptr, "layer_height_0", "0.3"},
        {"travel on layer 0", nullptr, "speed_travel_layer_0", "60"},
        {"outer wall", nullptr, "speed_wall_0", "25"},
        {"temperature of filament 0",
         [](PrintSettings& s) { s.filaments[0].print_temperature = 215; },
         "material_print_temperature_layer_0", "215"},
        {"final temperature", [](PrintSettings& s) { s.filaments[0].print_temperature = 215; },
         "material_final_print_temperature", "200"},
        {"retract speed", nullptr, "retraction_prime_speed", "45"},
        {"flavour", [](PrintSettings& s) { s.printer.gcode_flavor = "klipper"; },
         "machine_gcode_flavor", "RepRap (Marlin/Sprinter)"},
        {"flavour", [](PrintSettings& s) { s.printer.gcode_flavor = "reprapfirmware"; },
         "machine_gcode_flavor", "RepRap (RepRap)"},
        {"flavour", [](PrintSettings& s) { s.printer.gcode_flavor = "repetier"; },
         "machine_gcode_flavor", "Repetier"},
        {"tree", [](PrintSettings& s) { s.print.support_type = SupportType::e_tree; },
         "support_structure", "tree"},
        {"tree top gap", [](PrintSettings& s) { s.print.support_type = SupportType::e_tree; },
         "support_top_distance", "0.4"},
        {"buildplate", [](PrintSettings& s) { s.print.support_type = SupportType::e_buildplate; },
         "support_bottom_distance", "0"},
        {"z gap", [](PrintSettings& s) { s.print.support_z_gap = 0.0003; }, "support_z_distance",
         "0.3"},
        {"seam aligned", nullptr, "z_seam_corner", "z_seam_corner_inner"},
        {"seam nearest", [](PrintSettings& s) { s.print.seam_position = SeamPosition::e_nearest; },
         "z_seam_type", "shortest"},
        {"seam rear", [](PrintSettings& s) { s.print.seam_position = SeamPosition::e_rear; },
         "z_seam_y", "220"},
        {"seam rear", [](PrintSettings& s) { s.print.seam_position = SeamPosition::e_rear; },
         "z_seam_x", "110"},
        {"fan", [](PrintSettings& s) { s.filaments[0].cool_fan_speed = 0.5; }, "cool_fan_speed_max",
         "50"},
        {"no fan on the printer", [](PrintSettings& s) { s.printer.cool_fan_speed = NAN; },
         "cool_fan_enabled", "false"},
        {"flow",
         [](PrintSettings& s) {
             // The expected "99" for skin_material_flow equals the product of these two values as
             // a percent: 0.9 × 1.1 = 0.99.
             s.print.flow_ratio = 0.9;
             s.filaments[0].flow_rate = 1.1;
         },
         "skin_material_flow", "99"},
        {"no heated bed", [](PrintSettings& s) { s.printer.material_bed_temperature = NAN; },
         "machine_heated_bed", "false"},
        {"heating start",
         [](PrintSettings& s) { s.printer.machine_start_gcode = "M190 S60\nM109 S210"; },
         "material_print_temp_prepend", "false"},
        {"heating start",
         [](PrintSettings& s) { s.printer.machine_start_gcode = "M190 S60\nM109 S210"; },
         "material_bed_temp_prepend", "false"},
        {"comment only",
         [](PrintSettings& s) { s.printer.machine_start_gcode = "G28 ; no M109 here"; },
         "material_print_temp_prepend", "true"},
        {"brim lines", nullptr, "brim_line_count", "20"},
        // A printer without a start G-code still homes, and CuraEngine heats before it.
        {"empty start", [](PrintSettings& s) { s.printer.machine_start_gcode = ""; },
         "machine_start_gcode", "G28"},
        {"blank start", [](PrintSettings& s) { s.printer.machine_start_gcode = " \n\t\n"; },
         "machine_start_gcode", "G28"},
        {"blank start", [](PrintSettings& s) { s.printer.machine_start_gcode = " \n"; },
         "material_print_temp_prepend", "true"},
        {"ironing", [](PrintSettings& s) { s.print.ironing_enable = true; }, "ironing_enabled",
         "true"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, so one case's change never leaks into the next.
        PrintSettings settings = Defaults();
        if (c.change) {
            c.change(settings);
        }
        // FromSettings takes a notes buffer, but this test does not inspect it.
        Buffer<LogMessage> notes;
        const CuraEngineJob job = CuraEngineCommand::FromSettings(settings, notes);
        // Streaming the label and the key names the failing case, since many cases share a key.
        EXPECT_EQ(Value(job, c.key), c.expected) << c.what << ": " << c.key;
    }
}

// The defaults yield exactly two extruder settings, the second being material_diameter at 1.75.
TEST(CuraEngineCommandTest, ExtruderCarriesNozzleAndFilamentDiameterOnly) {
    PrintSettings settings = Defaults();
    Buffer<LogMessage> notes;
    const CuraEngineJob job = CuraEngineCommand::FromSettings(settings, notes);
    // A global filament diameter would lose to the extruder definition's 2.85.
    EXPECT_EQ(GlobalValue(job, "material_diameter"), "<absent>");
    // ASSERT stops the test before extruder[1] is read if the size differs.
    ASSERT_EQ(job.extruder.size(), 2u);
    EXPECT_EQ(job.extruder[1].key.toStdString(), "material_diameter");
    EXPECT_EQ(job.extruder[1].value.toStdString(), "1.75");
}

// A width of 0.276 m and a depth of 0.24 m are expected to give -138 and -120. These are half of
// 276 mm and 240 mm, negated, with x first and then y.
TEST(CuraEngineCommandTest, MeshesKeepTheVolumesCorner) {
    // CuraEngine adds half the bed to every mesh when machine_center_is_zero is false.
    PrintSettings settings = Defaults();
    settings.printer.machine_width = 0.276;
    settings.printer.machine_depth = 0.24;
    const CuraSettings position = CuraEngineCommand::MeshPosition(settings);
    ASSERT_EQ(position.size(), 2u);
    EXPECT_EQ(position[0].key + "=" + position[0].value, "mesh_position_x=-138");
    EXPECT_EQ(position[1].key + "=" + position[1].value, "mesh_position_y=-120");
}

// Expected order: the slice verb, -v, -p, -m with the thread count, -j with the definitions file,
// the global -s pairs, -e0 and the extruder's pairs, then for each mesh -l with its path followed
// by its own pairs, and finally -o with the output. A mesh with no settings contributes only -l
// and its path.
TEST(CuraEngineCommandTest, ArgumentsInCuraEnginesOrder) {
    CuraEngineJob job;
    job.global = {{"layer_height", "0.2"}};
    job.extruder = {{"material_diameter", "1.75"}};
    job.meshes.push_back({"/t/mesh_0.stl", {{"material_flow", "95"}}});
    job.meshes.push_back({"/t/mesh_1.stl", {}});
    const Buffer<String> args = CuraEngineCommand::Arguments(job, "/defs", "/t/out.gcode", 2);
    // Each argument is followed by a space, which is why the expected string ends in one.
    std::string joined;
    for (const String& a : args) {
        joined += a.toStdString() + " ";
    }
    EXPECT_EQ(joined,
              "slice -v -p -m2 -j /defs/fdmprinter.def.json -s layer_height=0.2 -e0 -s "
              "material_diameter=1.75 -l /t/mesh_0.stl -s material_flow=95 -l /t/mesh_1.stl -o "
              "/t/out.gcode ");
    // With zero threads, index 4 holds the definitions path, one place earlier than with two
    // threads, so a zero count shortens the list. A folder given with a trailing slash still
    // yields a single slash before the file name.
    EXPECT_EQ(CuraEngineCommand::Arguments(job, "/defs/", "/o", 0)[4].toStdString(),
              "/defs/fdmprinter.def.json");
}

TEST(CuraEngineCommandTest, NumbersAreShortAndLocaleFree) {
    EXPECT_EQ(CuraEngineCommand::Number(0.2).toStdString(), "0.2");
    // 0.0002 × 1000 is not exactly 0.2 in binary, yet the short form "0.2" is expected, with no
    // trailing digits.
    EXPECT_EQ(CuraEngineCommand::Number(0.0002 * 1000.0).toStdString(), "0.2");
    EXPECT_EQ(CuraEngineCommand::Number(215).toStdString(), "215");
    EXPECT_EQ(CuraEngineCommand::Number(-1.5).toStdString(), "-1.5");
    // ThreadsFor expectations: a small first argument (12) gives 2, or 1 when the second argument
    // is 1. A large one (200000) gives the second argument, 8 or 4.
    EXPECT_EQ(CuraEngineCommand::ThreadsFor(12, 8), 2u);
    EXPECT_EQ(CuraEngineCommand::ThreadsFor(200000, 8), 8u);
    EXPECT_EQ(CuraEngineCommand::ThreadsFor(200000, 4), 4u);
    EXPECT_EQ(CuraEngineCommand::ThreadsFor(12, 1), 1u);
}

// Unsupported choices fall back instead of failing. The scarf seam becomes the inner-corner seam
// and organic tree support becomes plain tree, each with a warning, as does the unknown flavour
// "mach4". Ignored fields share a single info note.
TEST(CuraEngineCommandTest, NotesNameWhatCuraEngineIgnores) {
    PrintSettings settings = Defaults();
    settings.print.seam_position = SeamPosition::e_scarf;
    settings.print.support_type = SupportType::e_tree_organic;
    settings.print.pressure_advance = 0.04;
    settings.printer.gcode_flavor = "mach4";
    Buffer<LogMessage> notes;
    const CuraEngineJob job = CuraEngineCommand::FromSettings(settings, notes);
    EXPECT_EQ(Value(job, "z_seam_corner"), "z_seam_corner_inner");
    EXPECT_EQ(Value(job, "support_structure"), "tree");
    // Counts by adding the comparisons, each true one counting as 1.
    u32 info = 0, warnings = 0;
    for (const LogMessage& m : notes) {
        info += m.level == LogLevel::Info;
        warnings += m.level == LogLevel::Warning;
        // Only the info note is checked for field names, and it must list both pressure_advance
        // and precise_wall.
        if (m.level == LogLevel::Info) {
            EXPECT_TRUE(m.message.view().hasSubString("pressure_advance"));
            EXPECT_TRUE(m.message.view().hasSubString("precise_wall"));
        }
    }
    EXPECT_EQ(info, 1u);      // one note for every unhonoured field
    EXPECT_EQ(warnings, 3u);  // scarf, organic tree, unknown flavour
}

// Validate returns an empty string for valid settings and a message otherwise; each case only
// needs its field text to appear somewhere in that message. NaN for the printer's bed temperature,
// or for both fan speeds, counts as valid, while NaN in a required value such as speed_infill does
// not.
TEST(CuraEngineCommandTest, ValidationNamesTheField) {
    struct Case {
        std::function<void(PrintSettings&)> change;
        const char* field;  // null: valid
    };
    const Case cases[] = {
        {[](PrintSettings&) {}, nullptr},
        {[](PrintSettings& s) { s.printer.material_bed_temperature = NAN; }, nullptr},
        {[](PrintSettings& s) {
             s.printer.cool_fan_speed = NAN;
             s.print.cool_fan_speed = NAN;
         },
         nullptr},
        {[](PrintSettings& s) { s.print.speed_print = -0.005; }, "speed_print"},
        {[](PrintSettings& s) { s.print.speed_infill = NAN; }, "speed_infill"},
        {[](PrintSettings& s) { s.print.layer_height = 0; }, "layer_height"},
        {[](PrintSettings& s) { s.printer.machine_nozzle_size = INFINITY; }, "machine_nozzle_size"},
        {[](PrintSettings& s) { s.filaments[0].print_temperature = NAN; }, "print_temperature"},
        {[](PrintSettings& s) { s.filaments[0].bed_temperature = NAN; }, "bed_temperature"},
        {[](PrintSettings& s) { s.print.infill_sparse_density = 1.5; }, "infill_sparse_density"},
        {[](PrintSettings& s) { s.print.retraction_speed = 0; }, "retraction_speed"},
        {[](PrintSettings& s) { s.print.infill_pattern = InfillPattern(42); }, "infill_pattern"},
        {[](PrintSettings& s) {
             // A start G-code of 101 × 1024 bytes is expected to be rejected for its size.
             s.printer.machine_start_gcode = String(std::string(101 * 1024, 'G'));
         },
         "machine_start_gcode"},
        {[](PrintSettings& s) { s.printer.machine_end_gcode = String(std::string("M84\0", 4)); },
         "machine_end_gcode"},
        // NaN: the printer does not offer it (CuraEngine takes the filament's).
        {[](PrintSettings& s) { s.printer.material_print_temperature = NAN; }, nullptr},
        // Which profile's temperature it is.
        {[](PrintSettings& s) { s.printer.material_print_temperature = 5000; },
         "printer profile's material_print_temperature"},
        {[](PrintSettings& s) { s.print.material_print_temperature = NAN; },
         "print profile's material_print_temperature"},
        {[](PrintSettings& s) { s.print.material_bed_temperature = -300; },
         "print profile's material_bed_temperature"},
        // A placeholder that cannot be filled: named with its line.
        {[](PrintSettings& s) {
             s.printer.machine_start_gcode =
                 "G28\nSTART_PRINT CHAMBER=[chamber_temperature]\nG1 Z5";
         },
         "machine_start_gcode has the placeholder [chamber_temperature], which cannot be filled, "
         "in the line \"START_PRINT CHAMBER=[chamber_temperature]\""},
        {[](PrintSettings& s) { s.printer.machine_end_gcode = "{if x}M84{endif}"; },
         "machine_end_gcode has the placeholder {if x}"},
    };
    for (const Case& c : cases) {
        PrintSettings settings = Defaults();
        // Unlike in the first table, change is never null here, so it is called without a check.
        c.change(settings);
        const std::string message = CuraEngineCommand::Validate(settings).toStdString();
        if (!c.field) {
            EXPECT_EQ(message, "");
        } else {
            // find searches for a substring, so a case may give just a field name or a full
            // sentence that quotes the offending line.
            EXPECT_NE(message.find(c.field), std::string::npos) << c.field << ": " << message;
        }
    }
}

// PlaceholdersFor builds a table from the settings, and FillSnippet replaces both the [name] and
// {name} forms, including indexed ones such as [bed_temperature[0]]. Text after a ';' stays
// untouched, and bracketed text such as [ERROR] or [A] stays without being reported. Anything else
// it cannot fill stays in place, and the first such placeholder is written to the optional
// out-parameter.
TEST(CuraEngineCommandTest, SnippetPlaceholders) {
    PrintSettings settings = Defaults();
    // These two temperatures are the 215 and 65 that appear in the filled snippets.
    settings.filaments[0].print_temperature = 215;
    settings.filaments[0].bed_temperature = 65;
    const PlaceholderTable table = PlaceholdersFor(settings);
    struct Case {
        const char* snippet;
        const char* filled;
        const char* unfilled;  // the first placeholder left, or ""
    };
    const Case cases[] = {
        {"M109 S[nozzle_temperature_initial_layer]", "M109 S215", ""},
        {"M190 S{bed_temperature_initial_layer_single}", "M190 S65", ""},
        {"M104 S{nozzle_temperature_initial_layer[initial_extruder]}", "M104 S215", ""},
        {"START_PRINT EXTRUDER_TEMP=[nozzle_temperature] BED_TEMP=[bed_temperature[0]]",
         "START_PRINT EXTRUDER_TEMP=215 BED_TEMP=65", ""},
        // Comments stay as they are.
        {"G1 X[machine_width] ; [no placeholder here", "G1 X220 ; [no placeholder here", ""},
        {";[layer_z]\nG28", ";[layer_z]\nG28", ""},
        {"[ERROR] is text\nM117 [A]", "[ERROR] is text\nM117 [A]", ""},
        // Nothing is dropped: what cannot be filled stays and is reported.
        {"G28\nSTART_PRINT BED=[bed_temperature] CHAMBER=[chamber_temperature]\nG1 Z5",
         "G28\nSTART_PRINT BED=65 CHAMBER=[chamber_temperature]\nG1 Z5", "[chamber_temperature]"},
        {"{if bed_temperature > 60}M190 S70{endif}\nG28\n",
         "{if bed_temperature > 60}M190 S70{endif}\nG28\n", "{if bed_temperature > 60}"},
        {"M104 S{first_layer_temperature[0] + 5}", "M104 S{first_layer_temperature[0] + 5}",
         "{first_layer_temperature[0] + 5}"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // A fresh UnfilledPlaceholder per case, so an empty placeholder shows that nothing was
        // left in this snippet.
        UnfilledPlaceholder unfilled;
        EXPECT_EQ(FillSnippet(c.snippet, table, &unfilled).toStdString(), c.filled) << c.snippet;
        EXPECT_EQ(unfilled.placeholder.toStdString(), c.unfilled) << c.snippet;
    }
    settings.printer.material_bed_temperature = NAN;  // no heated bed: 0
    // Called without the out-parameter, which FillSnippet accepts being omitted.
    EXPECT_EQ(FillSnippet("M140 S[bed_temperature]", PlaceholdersFor(settings)).toStdString(),
              "M140 S0");
}

}  // namespace
