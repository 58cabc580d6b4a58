/*
 * Checks how PrintSettings and FilamentProfile turn into a flat JSON object and back: the key
 * order and value kinds of the default form, which fields survive a text round trip, how
 * unreadable or invalid values are skipped, and how numbered filament_N entries rebuild the
 * filament list. Most tests write with toJSONNode, pass the node through ThroughText so it is
 * serialised and parsed as stored metadata is, and read it back with fromJSONNode into a fresh
 * object. Further tests cover building a FilamentProfile from a FilamentPreset, growing or
 * shrinking the filament list to the extruder count, deep copies and moves, and the two
 * recent-profile user options.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Beadline/PrintSettings.h"

using namespace Kavro;

namespace {

// Marks fields that have no value, such as no heated bed or no fan; the round trip test checks it
// is written as JSON null and read back as NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Serialises and parses again, as the preview's metadata does.
JSONNode ThroughText(const JSONNode& node) {
    String error;
    // A parse error is written into error; the check reports it but the node is still returned, so
    // the calling test goes on and fails on its own checks.
    JSONNode parsed = JSONNode::FromText(node.toString(false), &error);
    EXPECT_TRUE(error.empty()) << error.c_str();
    return parsed;
}

// Collects member names in the order children() gives them, so tests can check the order of keys
// and not only their presence.
Buffer<String> MemberNames(const JSONNode& node) {
    Buffer<String> names;
    for (const JSONNode& child : node.children()) {
        names.push_back(child.name());
    }
    return names;
}

}  // namespace

TEST(PrintSettingsTest, DefaultJSONForm) {
    const PrintSettings settings;
    const JSONNode node = settings.toJSONNode();
    const Buffer<String> names = MemberNames(node);
    // 48 profile keys, 12 printer and 13 print keys a slice also needs, then the count.
    ASSERT_EQ(names.size(), 48u + 25u + 1u);
    // Indices 0, 8 and 47 pin the first key, one key inside the printer block and the last of the
    // 48 profile keys, so a key inserted or moved shifts at least one of them.
    EXPECT_EQ(names[0], "printer_title");
    EXPECT_EQ(names[8], "printer_material_print_temperature");
    EXPECT_EQ(names[47], "prime_tower_position_y");
    // The count comes last and reads 0; with no filaments no filament_N entry is written, and with
    // no extras there is no printer_extras node.
    EXPECT_EQ(names.back(), "filament_count");
    EXPECT_EQ(node["filament_count"].value(), "0");
    EXPECT_FALSE(node.hasNode("filament_0"));
    EXPECT_FALSE(node.hasNode("printer_extras"));

    // support_angle is written as a string of degrees, not as a number, and enums such as
    // support_pattern by their enumerator name; bools and counts keep their own JSON kinds.
    EXPECT_TRUE(node["support_angle"].isString());
    EXPECT_EQ(node["support_angle"].value(), "45");
    EXPECT_TRUE(node["seam_position"].isString());
    EXPECT_EQ(node["support_pattern"].value(), "e_zigzag");
    EXPECT_TRUE(node["precise_wall"].isBool());
    EXPECT_TRUE(node["machine_extruder_count"].isNumber());
    EXPECT_TRUE(node["printer_title"].isString());

    // Reading the default form into a default object changes nothing.
    PrintSettings read;
    // Reading the parsed text must give back an identical node, so every default value survives
    // the text form.
    read.fromJSONNode(ThroughText(node));
    EXPECT_EQ(read.toJSONNode(), node);
    // The internal value differs from the 45 degrees written, so this pins that reading the string
    // "45" restores the exact stored value.
    EXPECT_EQ(read.print.support_angle.internal(), 8192.0);
}

TEST(PrintSettingsTest, RoundTripKeepsWhatASliceNeeds) {
    PrintSettings s;
    s.printer.title = "Box";
    s.printer.machine_width = 0.3;
    s.printer.machine_extruder_count = 2;
    // The start G-code holds newlines, a semicolon and quotes, all of which must survive JSON
    // escaping unchanged.
    s.printer.machine_start_gcode = "G28\nG1 Z5 ; \"quoted\"\n";
    s.printer.machine_end_gcode = "M84";
    s.printer.before_layer_change_gcode = "; before";
    s.printer.layer_change_gcode = "; layer";
    s.printer.time_lapse_gcode = "; snap";
    s.printer.change_filament_gcode = "M600";
    s.printer.machine_pause_gcode = "M601";
    s.printer.gcode_flavor = "klipper";
    s.printer.printer_structure = "corexy";
    s.printer.printer_model = "Box Mk2";
    s.printer.bed_model_path = "bed.stl";
    s.printer.material_bed_temperature = kNaN;  // no heated bed
    s.printer.cool_fan_speed = kNaN;            // no fan
    // Extras are name and value pairs of text; this value is later read through orcaExtraAsFloat.
    s.printer.extras.emplace_back(String("machine_max_speed_x"), String("300,200"));
    s.print.title = "Fine";
    s.print.pressure_advance = 0.045;
    s.print.flow_ratio = 0.97;
    s.print.ironing_enable = true;
    s.print.polyhole_compensation = true;
    s.print.input_shaping_freq_x = 42.5;
    s.print.max_volumetric_speed = 15.0;
    s.print.junction_deviation = 0.02;
    // Set from degrees and checked below with EXPECT_DOUBLE_EQ, because it passes through the
    // internal unit and back.
    s.print.support_angle = Angle<double>::FromDegrees(60.0);
    s.print.infill_pattern = InfillPattern::e_gyroid;
    s.print.wall_line_count = 5;
    s.print.extras.emplace_back(String("bridge_speed"), String("25"));

    const JSONNode node = ThroughText(s.toJSONNode());
    EXPECT_TRUE(node["printer_material_bed_temperature"].isNull());  // still valid JSON

    PrintSettings r;
    r.fromJSONNode(node);
    EXPECT_EQ(r.printer.title, "Box");
    // Plain EXPECT_EQ on doubles: the text form must restore values such as 0.3 and 0.045 bit for
    // bit.
    EXPECT_EQ(r.printer.machine_width, 0.3);
    EXPECT_EQ(r.printer.machine_extruder_count, 2u);
    EXPECT_EQ(r.printer.machine_start_gcode, s.printer.machine_start_gcode);
    EXPECT_EQ(r.printer.machine_end_gcode, "M84");
    EXPECT_EQ(r.printer.before_layer_change_gcode, "; before");
    EXPECT_EQ(r.printer.layer_change_gcode, "; layer");
    EXPECT_EQ(r.printer.time_lapse_gcode, "; snap");
    EXPECT_EQ(r.printer.change_filament_gcode, "M600");
    EXPECT_EQ(r.printer.machine_pause_gcode, "M601");
    EXPECT_EQ(r.printer.gcode_flavor, "klipper");
    EXPECT_EQ(r.printer.printer_structure, "corexy");
    EXPECT_EQ(r.printer.printer_model, "Box Mk2");
    EXPECT_EQ(r.printer.bed_model_path, "bed.stl");
    EXPECT_TRUE(std::isnan(r.printer.material_bed_temperature));
    EXPECT_TRUE(std::isnan(r.printer.cool_fan_speed));
    ASSERT_EQ(r.printer.extras.size(), 1u);
    // Index 0 takes the first comma-separated item of the value, so "300,200" gives 300.
    EXPECT_EQ(r.printer.orcaExtraAsFloat("machine_max_speed_x", 0), 300.0);
    EXPECT_EQ(r.print.title, "Fine");
    EXPECT_EQ(r.print.pressure_advance, 0.045);
    EXPECT_EQ(r.print.flow_ratio, 0.97);
    EXPECT_TRUE(r.print.ironing_enable);
    EXPECT_TRUE(r.print.polyhole_compensation);
    EXPECT_EQ(r.print.input_shaping_freq_x, 42.5);
    EXPECT_EQ(r.print.max_volumetric_speed, 15.0);
    EXPECT_EQ(r.print.junction_deviation, 0.02);
    EXPECT_DOUBLE_EQ(r.print.support_angle.degrees(), 60.0);
    EXPECT_EQ(r.print.infill_pattern, InfillPattern::e_gyroid);
    EXPECT_EQ(r.print.wall_line_count, 5u);
    // The accessor on PrintSettings must agree with the print section after reading.
    EXPECT_EQ(r.wall_line_count(), 5u);
    ASSERT_EQ(r.print.extras.size(), 1u);
    EXPECT_EQ(r.print.extras[0].second, "25");
}

TEST(PrintSettingsTest, TextsThatAreNotUTF8KeepTheDocumentReadable) {
    // Profiles are read from files byte for byte, so a Latin-1 letter in a G-code comment or a
    // title reaches the JSON form; the stored text must still parse.
    PrintSettings s;
    s.printer.title = "Caf\xE9 printer";
    s.printer.machine_start_gcode = "G28 ; r\xE9glage\nG1 Z5";
    // Both the extra's name and its value carry a byte that is not valid UTF-8; the name is
    // checked below, and the lone value byte must simply not break parsing.
    s.printer.extras.emplace_back(String("note\xFF"), String("\xC3"));
    s.print.title = "Fine \xE2\x80\x94 0.1";  // valid UTF-8 stays as it is
    // A small value in metres checks that numbers such as 0.00012 keep their exact value through
    // the text form.
    s.print.layer_height = 0.00012;
    FilamentProfile f;
    f.name = "Rouge \xE9";
    s.filaments.push_back(f);

    String error;
    const JSONNode node = JSONNode::FromText(s.toJSONNode().toString(false), &error);
    // Parsing the serialised text must succeed even though the stored strings held invalid bytes.
    ASSERT_TRUE(error.empty()) << error.c_str();
    PrintSettings r;
    r.fromJSONNode(node);
    // Each byte that is not valid UTF-8 comes back as the same three-byte sequence, while the rest
    // of the text, and valid UTF-8 as in the print title, is kept as it was.
    EXPECT_EQ(r.printer.title, "Caf\xEF\xBF\xBD printer");
    EXPECT_EQ(r.printer.machine_start_gcode, "G28 ; r\xEF\xBF\xBDglage\nG1 Z5");
    ASSERT_EQ(r.printer.extras.size(), 1u);
    EXPECT_EQ(r.printer.extras[0].first, "note\xEF\xBF\xBD");
    EXPECT_EQ(r.print.title, s.print.title);
    EXPECT_EQ(r.print.layer_height, 0.00012);
    ASSERT_EQ(r.filaments.size(), 1u);
    EXPECT_EQ(r.filaments[0].name, "Rouge \xEF\xBF\xBD");
}

TEST(PrintSettingsTest, ReadingLeavesAbsentAndInvalidFieldsAlone) {
    PrintSettings s;
    s.print.adhesion_type = AdhesionType::e_raft;
    s.print.top_layers = 7;
    s.printer.machine_start_gcode = "G28";
    String error;
    // Each member is wrong in its own way: enum names in the wrong case, a number for an enum, a
    // negative count, a count past the u32 range, a string for a count, a string for a bool, and
    // an empty title.
    const JSONNode node = JSONNode::FromText(R"({
        "adhesion_type": "Brim", "support_type": "e_Tree", "seam_position": 3,
        "top_layers": -1, "bottom_layers": 1e12, "wall_line_count": "many",
        "precise_wall": "perhaps", "printer_title": ""
    })",
                                             &error);
    ASSERT_TRUE(error.empty());
    // Set after the parse but before reading, to show that the empty printer_title does overwrite
    // it.
    s.printer.title = "kept?";
    s.fromJSONNode(node);
    EXPECT_EQ(s.print.adhesion_type, AdhesionType::e_raft);      // capital letter
    EXPECT_EQ(s.print.support_type, SupportType::e_everywhere);  // capital letter
    EXPECT_EQ(s.print.seam_position, SeamPosition::e_aligned);   // numbers are not names
    // Invalid counts keep their earlier values: 7 as set above, and the defaults 4 and 2 for the
    // other two.
    EXPECT_EQ(s.print.top_layers, 7u);
    EXPECT_EQ(s.print.bottom_layers, 4u);
    EXPECT_EQ(s.print.wall_line_count, 2u);
    // Stays at its default true, because "perhaps" is not a bool.
    EXPECT_TRUE(s.print.precise_wall);
    EXPECT_EQ(s.printer.title, "");                   // an empty text sets an empty title
    EXPECT_EQ(s.printer.machine_start_gcode, "G28");  // absent: unchanged

    // Both the e_ prefixed name and the bare lower-case name are accepted, while "Brim" above
    // shows that this match is case-sensitive.
    for (const char* text : {"e_brim", "brim"}) {
        PrintSettings t;
        JSONNode n;
        n["adhesion_type"].setString(text);
        t.fromJSONNode(n);
        EXPECT_EQ(t.print.adhesion_type, AdhesionType::e_brim) << text;
    }
}

TEST(PrintSettingsTest, FilamentList) {
    PrintSettings s;
    FilamentProfile a;
    a.name = "Red";
    a.color_r = 200;
    a.color_g = 10;
    a.color_b = 20;
    a.color_a = 128;
    a.material_type = MaterialType::e_petg;
    a.print_temperature = 235;
    a.extras.emplace_back(String("filament_cost"), String("20"));
    s.filaments.push_back(a);
    // emplace_back() returns the new element, so its name is set in place; the second and third
    // entries keep their defaults otherwise.
    s.filaments.emplace_back().name = "Second";
    s.filaments.emplace_back().name = "Third";

    JSONNode node = ThroughText(s.toJSONNode());
    // Filaments are written as filament_0, filament_1 and so on beside filament_count; extras
    // become a nested object and are left out when empty.
    EXPECT_EQ(node["filament_count"].value(), "3");
    EXPECT_EQ(node["filament_0"]["material_type"].value(), "e_petg");
    EXPECT_EQ(node["filament_0"]["extras"]["filament_cost"].value(), "20");
    EXPECT_FALSE(node["filament_1"].hasNode("extras"));

    // A gap in the keys gives a shorter list, in index order.
    node.removeNode("filament_1");
    PrintSettings r;
    r.fromJSONNode(node);
    // filament_2 is still read although filament_1 is gone: with count 3 each index below the
    // count is looked up, and missing ones are skipped without leaving a gap.
    ASSERT_EQ(r.filaments.size(), 2u);
    EXPECT_EQ(r.filaments[0].name, "Red");
    EXPECT_EQ(r.filaments[0].color_a, 128);
    EXPECT_EQ(r.filaments[0].material_type, MaterialType::e_petg);
    EXPECT_EQ(r.filaments[0].print_temperature, 235.0);
    ASSERT_EQ(r.filaments[0].extras.size(), 1u);
    EXPECT_EQ(r.filaments[1].name, "Third");

    // Without a count the list is emptied; keys past the count or not in canonical form are
    // ignored; a huge count is harmless.
    node.removeNode("filament_count");
    r.fromJSONNode(node);
    EXPECT_TRUE(r.filaments.empty());
    JSONNode odd;
    // A count of four billion must not reserve that many entries; only keys actually present are
    // read, so filament_7 gives the one entry, while filament_05 and filament_x are not canonical
    // indices.
    odd["filament_count"].setNumber(u64(4000000000u));
    odd["filament_05"]["name"].setString("leading zero");
    odd["filament_7"]["name"].setString("seven");
    odd["filament_x"]["name"].setString("x");
    r.fromJSONNode(odd);
    ASSERT_EQ(r.filaments.size(), 1u);
    EXPECT_EQ(r.filaments[0].name, "seven");
    // With count 7, index 7 is no longer below the count, so nothing is read and the list ends up
    // empty.
    odd["filament_count"].setNumber(u64(7));
    r.fromJSONNode(odd);
    EXPECT_TRUE(r.filaments.empty());
}

TEST(FilamentProfileTest, JSONForm) {
    // Checks the exact key order of a default FilamentProfile; extras is absent because the
    // default has none, and material_type uses its enumerator name.
    const FilamentProfile f;
    const JSONNode node = f.toJSONNode();
    const Buffer<String> names = MemberNames(node);
    const char* expected[] = {"name",      "color_r",           "color_g",
                              "color_b",   "color_a",           "material_type",
                              "diameter",  "print_temperature", "bed_temperature",
                              "flow_rate", "cool_fan_speed"};
    ASSERT_EQ(names.size(), std::size(expected));
    for (u32 i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], expected[i]);
    }
    EXPECT_EQ(node["material_type"].value(), "e_pla");
    EXPECT_EQ(node["name"].value(), "Default");
}

TEST(FilamentProfileTest, ColourNeedsAllThreeChannels) {
    FilamentProfile f;
    f.color_r = 1;
    f.color_g = 2;
    f.color_b = 3;
    f.color_a = 4;
    // Red, green and blue are all present, so the colour is taken; the missing alpha becomes 255
    // rather than keeping the earlier 4.
    JSONNode without_alpha;
    without_alpha["color_r"].setNumber(u64(10));
    without_alpha["color_g"].setNumber(u64(20));
    without_alpha["color_b"].setNumber(u64(300));  // low 8 bits
    f.fromJSONNode(without_alpha);
    EXPECT_EQ(f.color_r, 10);
    EXPECT_EQ(f.color_g, 20);
    // 300 keeps only its low 8 bits: 300 - 256 = 44.
    EXPECT_EQ(f.color_b, 44);
    EXPECT_EQ(f.color_a, 255);

    JSONNode without_blue;
    without_blue["color_r"].setNumber(u64(99));
    without_blue["color_g"].setNumber(u64(99));
    without_blue["color_a"].setNumber(u64(99));
    // Without blue the whole colour is ignored, including the alpha that is present, so red stays
    // 10 and alpha stays 255.
    f.fromJSONNode(without_blue);
    EXPECT_EQ(f.color_r, 10);
    EXPECT_EQ(f.color_a, 255);

    JSONNode materials;
    materials["material_type"].setString("nylon");
    // Material names are matched here regardless of case, unlike adhesion_type above.
    f.fromJSONNode(materials);
    EXPECT_EQ(f.material_type, MaterialType::e_nylon);
    materials["material_type"].setString("Nylon");
    f.fromJSONNode(materials);
    EXPECT_EQ(f.material_type, MaterialType::e_nylon);
}

TEST(FilamentProfileTest, FromPreset) {
    FilamentPreset preset;
    preset.name = "Generic PETG";
    preset.vendor = "Generic";
    preset.material = MaterialType::e_petg;
    preset.nozzle_temperature = 240;
    preset.bed_temperature = 80;
    preset.flow_ratio = 0.95;
    preset.extras.emplace_back(String("filament_cost"), String("25"));
    // Name, material, temperatures, flow ratio and extras come from the preset; diameter, fan
    // speed and colour take fixed values: 0.00175, 1.0 and red channel 255.
    const FilamentProfile f = FilamentProfile::FromPreset(preset);
    EXPECT_EQ(f.name, "Generic PETG");
    EXPECT_EQ(f.material_type, MaterialType::e_petg);
    EXPECT_EQ(f.print_temperature, 240.0);
    EXPECT_EQ(f.bed_temperature, 80.0);
    EXPECT_EQ(f.flow_rate, 0.95);
    EXPECT_EQ(f.diameter, 0.00175);
    EXPECT_EQ(f.cool_fan_speed, 1.0);
    EXPECT_EQ(f.color_r, 255);
    ASSERT_EQ(f.extras.size(), 1u);
}

TEST(PrintSettingsTest, SyncFilamentsToExtruderCount) {
    struct Case {
        u32 existing;
        u32 extruders;
        u32 expected;
    };
    // Zero extruders still gives one filament. A shorter list grows with entries named "Extruder
    // N", counting from 1, and a longer one is cut back; kept entries keep their names. So {1, 4}
    // gives Kept 0, Extruder 2, Extruder 3 and Extruder 4, and 0xFFFFFFFF extruders is capped at
    // kMaxExtruders.
    const Case cases[] = {
        {0, 0, 1}, {0, 1, 1}, {0, 3, 3}, {1, 0, 1},
        {4, 2, 2}, {2, 2, 2}, {1, 4, 4}, {0, 0xFFFFFFFFu, PrintSettings::kMaxExtruders}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.existing << " -> " << c.extruders);
        PrintSettings s;
        s.printer.machine_extruder_count = c.extruders;
        for (u32 i = 0; i < c.existing; ++i) {
            s.filaments.emplace_back().name = "Kept " + String::Number(i);
        }
        s.syncFilamentsToExtruderCount();
        ASSERT_EQ(s.filaments.size(), c.expected);
        for (u32 i = 0; i < s.filaments.size(); ++i) {
            const String expected_name =
                i < c.existing ? "Kept " + String::Number(i) : "Extruder " + String::Number(i + 1);
            EXPECT_EQ(s.filaments[i].name, expected_name);
        }
    }
}

TEST(PrintSettingsTest, SyncCopiesTheFirstFilament) {
    PrintSettings s;
    s.printer.machine_extruder_count = 3;
    // With no filament yet, the first one is built from the printer's diameter and the print's
    // temperatures; the NaN fan speed gives 1.0 instead.
    s.printer.material_diameter = 0.00285;
    s.print.material_print_temperature = 215;
    s.print.material_bed_temperature = 55;
    s.print.cool_fan_speed = kNaN;
    s.syncFilamentsToExtruderCount();
    ASSERT_EQ(s.filaments.size(), 3u);
    EXPECT_EQ(s.filaments[0].name, "Extruder 1");
    EXPECT_EQ(s.filaments[0].diameter, 0.00285);
    EXPECT_EQ(s.filaments[0].print_temperature, 215.0);
    EXPECT_EQ(s.filaments[0].bed_temperature, 55.0);
    EXPECT_EQ(s.filaments[0].cool_fan_speed, 1.0);
    EXPECT_EQ(s.filaments[2].name, "Extruder 3");
    EXPECT_EQ(s.filaments[2].diameter, 0.00285);

    // Changes to the first entry are copied, extras included, into entries added later, which
    // still get their own "Extruder N" names; entries 1 and 2 keep what they had.
    s.filaments[0].color_r = 7;
    s.filaments[0].extras.emplace_back(String("k"), String("v"));
    s.printer.machine_extruder_count = 5;
    s.syncFilamentsToExtruderCount();
    EXPECT_EQ(s.filaments[1].color_r, 255);  // entries that stay keep their values
    EXPECT_EQ(s.filaments[3].name, "Extruder 4");
    EXPECT_EQ(s.filaments[4].color_r, 7);
    EXPECT_EQ(s.filaments[4].extras.size(), 1u);
}

TEST(PrintSettingsTest, CopiesAreDeep) {
    PrintSettings a;
    a.printer.machine_start_gcode = "G28";
    a.filaments.emplace_back().name = "A";
    // A copy shares no text and no filament with its source; after the move the source's filament
    // list is empty.
    PrintSettings b = a;
    b.printer.machine_start_gcode.append(" X");
    b.filaments[0].name = "B";
    EXPECT_EQ(a.printer.machine_start_gcode, "G28");
    EXPECT_EQ(a.filaments[0].name, "A");
    PrintSettings c = std::move(b);
    EXPECT_EQ(c.filaments[0].name, "B");
    EXPECT_TRUE(b.filaments.empty());  // NOLINT: moved-from state is specified
}

TEST(PrintSettingsTest, RecentProfileOptions) {
    PrintSettings::RegisterUserOptions();
    PrintSettings::RegisterUserOptions();  // once only
    // Both options are registered under the "3D Printing" group, and findOption must return the
    // static members themselves.
    ApplicationOptions& options = ApplicationOptions::UserOptions();
    EXPECT_EQ(options.findOption("3D Printing/Recent Printer Profile"),
              static_cast<ApplicationOptionBase*>(&PrintSettings::recent_printer_profile));
    EXPECT_EQ(options.findOption("3D Printing/Recent Print Profile"),
              static_cast<ApplicationOptionBase*>(&PrintSettings::recent_print_profile));
    EXPECT_EQ(PrintSettings::recent_printer_profile.value(), "");
    EXPECT_EQ(PrintSettings::recent_print_profile.value(), "");

    int calls = 0;
    // Setting the same value twice fires the listener once, because only a change notifies.
    const auto id = PrintSettings::recent_print_profile.addListener([&] { ++calls; });
    PrintSettings::recent_print_profile.set("Fine");
    PrintSettings::recent_print_profile.set("Fine");
    EXPECT_EQ(calls, 1);
    PrintSettings::recent_print_profile.removeListener(id);
    // The listener is removed first, then the value is reset so later tests see the empty default.
    PrintSettings::recent_print_profile.set("");
}
