/*
 * Tests PrintProfile and PrinterProfile: default values, how many fields they bind, INI round
 * trips through saveINIOptions and readINIOptions, title sanitizing and per-title file paths,
 * reading numbers from extras, and building profiles from presets. Bound fields are listed through
 * visitFields, and keys that are not bound are kept in the extras list of key and value pairs. On
 * save, extras with an empty key or with the name of a bound field are left out. On read, unknown
 * keys come back as extras sorted by key, and a value that does not parse leaves the field as it
 * was. Lengths and speeds in the profiles are in metres and metres per second, while presets hold
 * millimetres and millimetres per second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/FileResource.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives a path to the named file inside a temporary directory that Test::MakeTempDir creates.
File TempFile(const char* name) {
    return File(String(Kavro::Test::MakeTempDir("profile").string()) + "/" + name);
}

// Every field of a print profile, compared one by one through the binding visitor.
bool SameFields(PrintProfile& a, PrintProfile& b) {
    // Each list holds "key=value" lines in visit order, with each value written by the
    // StringStream of that field's type.
    Buffer<String> left;
    Buffer<String> right;
    const auto collect = [](Buffer<String>& out) {
        return [&out](StringView key, auto& field) {
            String text(key);
            text.append("=");
            // The field's type is deduced for each field, so every bound type needs a StringStream
            // specialisation for this to compile.
            StringStream<std::remove_cvref_t<decltype(field)>>::toString(text, field);
            out.push_back(text);
        };
    };
    a.visitFields(collect(left));
    b.visitFields(collect(right));
    // Differences are reported through EXPECT; the return value only says whether both profiles
    // listed the same number of fields.
    EXPECT_EQ(left.size(), right.size());
    for (u32 i = 0; i < left.size() && i < right.size(); ++i) {
        EXPECT_EQ(left[i], right[i]);
    }
    return left.size() == right.size();
}

String ExtraValue(const ProfileExtras& extras, StringView key) {
    // The first pair with that key counts. "<absent>" lets a test tell a missing key apart from an
    // empty value.
    for (const auto& pair : extras) {
        if (pair.first == key) {
            return pair.second;
        }
    }
    return "<absent>";
}

}  // namespace

TEST(PrintProfileTest, DefaultsAndBoundKeys) {
    PrintProfile print;
    // Lengths are stored in metres, so 0.0002 is a 0.2 mm layer. The angle's internal 8192 is 45
    // degrees, which makes 90 degrees 16384.
    EXPECT_DOUBLE_EQ(print.layer_height, 0.0002);
    EXPECT_EQ(print.support_pattern, SupportPattern::e_zigzag);
    EXPECT_EQ(print.adhesion_type, AdhesionType::e_skirt);
    EXPECT_EQ(print.support_angle.internal(), 8192.0);
    EXPECT_DOUBLE_EQ(print.input_shaping_damping, 0.1);
    u32 keys = 0;
    print.visitFields([&](StringView, auto&) { ++keys; });
    // These counts of bound fields change whenever a field is bound or unbound, so a new field
    // must update them.
    EXPECT_EQ(keys, 50u);
    EXPECT_TRUE(PrintProfile::IsBoundKey("junction_deviation"));
    // The extras list itself is not a bound key, and a print field such as layer_height is not
    // bound on a printer profile.
    EXPECT_FALSE(PrintProfile::IsBoundKey("extras"));

    PrinterProfile printer;
    keys = 0;
    printer.visitFields([&](StringView, auto&) { ++keys; });
    EXPECT_EQ(keys, 23u);
    EXPECT_EQ(printer.machine_extruder_count, 1u);
    EXPECT_DOUBLE_EQ(printer.machine_nozzle_size, 0.0004);
    EXPECT_TRUE(PrinterProfile::IsBoundKey("bed_texture_path"));
    EXPECT_FALSE(PrinterProfile::IsBoundKey("layer_height"));
}

TEST(PrintProfileTest, DefaultRoundTripWritesAnglesInDegrees) {
    const File file = TempFile("default.ini");
    PrintProfile written;
    ASSERT_TRUE(written.saveINIOptions(file, false));
    const String text = file.getText();
    // Angles are written in degrees, not in their internal units, and enums by their serial names.
    EXPECT_TRUE(text.hasSubString("support_angle=45\n")) << text.c_str();
    EXPECT_TRUE(text.hasSubString("support_pattern=e_zigzag\n")) << text.c_str();

    PrintProfile read;
    read.layer_height = 1.0;  // must be overwritten
    ASSERT_TRUE(read.readINIOptions(file));
    EXPECT_EQ(read.support_angle.internal(), 8192.0);
    EXPECT_TRUE(SameFields(written, read));
    // A file written only from bound fields reads back with no extras.
    EXPECT_TRUE(read.extras.empty());
}

TEST(PrintProfileTest, HostileValuesRoundTrip) {
    const File file = TempFile("hostile.ini");
    PrintProfile p;
    // Leading and trailing spaces, '=', ';', '#' and a backslash must all survive the round trip
    // unchanged.
    p.title = "  a=b; #c \\ d  ";
    p.support_angle = Angle<double>::FromDegrees(90.0);
    p.cool_fan_speed = kNaN;
    p.seam_position = SeamPosition(9);  // outside the table: written as nothing
    p.extras.emplace_back(String("foo"), String("bar"));
    p.extras.emplace_back(String("multi"), String("line 1\nline 2\n= x ;"));
    p.extras.emplace_back(String(""), String("never written"));
    p.extras.emplace_back(String("layer_height"), String("0.5"));  // bound: never written
    ASSERT_TRUE(p.saveINIOptions(file, false));
    const String text = file.getText();
    // Both the extra with an empty key and the extra named after the bound layer_height are left
    // out when writing.
    EXPECT_FALSE(text.hasSubString("never written"));
    EXPECT_FALSE(text.hasSubString("0.5"));

    PrintProfile r;
    r.seam_position = SeamPosition::e_rear;
    ASSERT_TRUE(r.readINIOptions(file));
    EXPECT_EQ(r.title, p.title);
    // A value written as 90 degrees reads back as internal 16384.
    EXPECT_EQ(r.support_angle.internal(), 16384.0);
    EXPECT_TRUE(std::isnan(r.cool_fan_speed));
    EXPECT_EQ(r.seam_position, SeamPosition::e_rear);  // empty value: unchanged
    // The dropped extra did not override the bound field, which reads back at its default.
    EXPECT_DOUBLE_EQ(r.layer_height, 0.0002);
    // Only "foo" and "multi" come back; the two dropped pairs are gone.
    ASSERT_EQ(r.extras.size(), 2u);
    EXPECT_EQ(ExtraValue(r.extras, "foo"), "bar");
    EXPECT_EQ(ExtraValue(r.extras, "multi"), "line 1\nline 2\n= x ;");

    // Extras read back are written again unchanged.
    const File again = TempFile("again.ini");
    // A second save and read checks that extras which were read back, newlines included, are
    // written the same way again.
    ASSERT_TRUE(r.saveINIOptions(again, false));
    PrintProfile r2;
    ASSERT_TRUE(r2.readINIOptions(again));
    EXPECT_EQ(ExtraValue(r2.extras, "multi"), "line 1\nline 2\n= x ;");
}

TEST(PrintProfileTest, ReadingHandWrittenFiles) {
    const File file = TempFile("hand.ini");
    ASSERT_TRUE(
        file.writeData("support_angle=90\n"
                       "seam_position=3\n"
                       "infill_pattern=e_gyroid\n"
                       "support_type=sideways\n"
                       "wall_line_count=-3\n"
                       "top_layers=99999999999\n"
                       "bottom_layers=nan\n"
                       "layer_height=abc\n"
                       "precise_wall=false\n"
                       "foo=bar\n"));
    PrintProfile p;
    // Set before reading so that the text "sideways", which is neither a serial name nor a number,
    // can be seen to leave the field as it was.
    p.support_type = SupportType::e_tree;
    ASSERT_TRUE(p.readINIOptions(file));
    // A hand-written 90 is taken as degrees, and "3" falls back to SeamPosition value 3, e_rear.
    EXPECT_EQ(p.support_angle.internal(), 16384.0);
    EXPECT_EQ(p.seam_position, SeamPosition::e_rear);
    EXPECT_EQ(p.infill_pattern, InfillPattern::e_gyroid);
    EXPECT_EQ(p.support_type, SupportType::e_tree);  // neither name nor number
    EXPECT_EQ(p.wall_line_count, 2u);                // negative: kept
    EXPECT_EQ(p.top_layers, 4u);                     // huge: kept
    EXPECT_EQ(p.bottom_layers, 4u);                  // NaN: kept
    EXPECT_FALSE(p.precise_wall);
    ASSERT_EQ(p.extras.size(), 1u);
    EXPECT_EQ(p.extras[0].first, "foo");
    EXPECT_EQ(p.extras[0].second, "bar");
}

TEST(PrintProfileTest, UnknownKeysAreWrittenInAStableOrder) {
    const File file = TempFile("many.ini");
    String text;
    // Keys are written in descending order, 40 down to 1, to show that reading reorders them.
    for (int i = 40; i > 0; --i) {
        text += String("orca_key_") + String::Number(i) + "=" + String::Number(i) + "\n";
    }
    ASSERT_TRUE(file.writeData(text));
    PrintProfile p;
    ASSERT_TRUE(p.readINIOptions(file));
    ASSERT_EQ(p.extras.size(), 40u);
    // Extras are sorted by plain string comparison, so "orca_key_10" comes before "orca_key_2".
    for (u32 i = 1; i < p.extras.size(); ++i) {
        EXPECT_LT(p.extras[i - 1].first, p.extras[i].first);
    }
    // Saving, reading and saving again writes the same bytes.
    const File first = TempFile("first.ini");
    const File second = TempFile("second.ini");
    ASSERT_TRUE(p.saveINIOptions(first, false));
    PrintProfile r;
    ASSERT_TRUE(r.readINIOptions(first));
    ASSERT_TRUE(r.saveINIOptions(second, false));
    // Because the order is stable, a save, read and save sequence produces byte-identical files.
    EXPECT_EQ(first.getText(), second.getText());
}

TEST(PrinterProfileTest, GcodeAndNaNRoundTrip) {
    const File file = TempFile("printer.ini");
    PrinterProfile p("My Printer");
    // The G-code mixes newlines, '=', ';', an empty line and spaces at both ends, and must come
    // back exactly.
    p.machine_start_gcode = "G28 ; home\nG1 Z5 F=3000\n\n  M104 S[temp]  ";
    p.material_bed_temperature = kNaN;
    p.machine_extruder_count = 3;
    ASSERT_TRUE(p.saveINIOptions(file, false));
    PrinterProfile r;
    ASSERT_TRUE(r.readINIOptions(file));
    // The title given to the constructor is saved in the file and restored on read.
    EXPECT_EQ(r.title, "My Printer");
    EXPECT_EQ(r.machine_start_gcode, p.machine_start_gcode);
    EXPECT_TRUE(std::isnan(r.material_bed_temperature));
    EXPECT_EQ(r.machine_extruder_count, 3u);
}

TEST(PrinterProfileTest, SanitizeTitleAndFilePath) {
    struct Case {
        const char* title;
        const char* sanitized;
    };
    const Case cases[] = {
        {"", "profile"},
        {"a.b c", "a_b_c"},
        {"My-Printer_2", "My-Printer_2"},
        {"caf\xC3\xA9", "caf__"},
        {"../../etc/passwd", "______etc_passwd"},
        {"a\\b:c", "a_b_c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Every byte other than ASCII letters, digits, '-' and '_' becomes '_': each of the two
        // non-ASCII bytes gives its own underscore, and "../../" becomes six underscores. Empty
        // text becomes "profile". Both profile types sanitize the same way.
        EXPECT_EQ(PrinterProfile::SanitizeTitle(c.title), c.sanitized);
        EXPECT_EQ(PrintProfile::SanitizeTitle(c.title), c.sanitized);
    }
    // Paths are built from the sanitized title, so titles that sanitize alike share one file.
    EXPECT_EQ(PrintProfile::FilePathForTitle("a b"), PrintProfile::FilePathForTitle("a_b"));

    // A print profile lives at the user settings folder, then "print_profiles/", then the
    // sanitized title plus ".ini".
    File expected = FileResource::PathToUserSettings();
    expected.appendPath("print_profiles/");
    expected.appendPath("PLA_0_2mm_Fine.ini");
    EXPECT_EQ(PrintProfile::FilePathForTitle("PLA 0.2mm Fine"), expected);
    EXPECT_EQ(PrinterProfile::FilePathForTitle("x").getParentDirectory(),
              PrinterProfile::UserSettingsFolder());

    PrintProfile print("PLA 0.2mm Fine");
    EXPECT_EQ(print.defaultINIFile(), expected);
    PrintProfile later;
    // A profile built without a title has no default file until setTitle gives it one.
    EXPECT_TRUE(later.defaultINIFile().empty());
    later.setTitle("PLA 0.2mm Fine");
    EXPECT_EQ(later.defaultINIFile(), expected);
    // These overloads use defaultINIFile. The title is cleared before reading to show that it is
    // restored from the file.
    ASSERT_TRUE(later.saveINIOptions(false));
    PrintProfile loaded("PLA 0.2mm Fine");
    loaded.title.clear();
    ASSERT_TRUE(loaded.readINIOptions());
    EXPECT_EQ(loaded.title, "PLA 0.2mm Fine");
}

TEST(PrinterProfileTest, OrcaExtraAsFloat) {
    PrinterProfile p;
    p.extras.emplace_back(String("machine_max_speed_x"), String("300,200"));
    p.extras.emplace_back(String("empty"), String(""));
    p.extras.emplace_back(String("word"), String("abc"));
    p.extras.emplace_back(String("min_layer_height"), String("0.08"));
    p.extras.emplace_back(String("min_layer_height"), String("9"));  // the first one counts
    p.extras.emplace_back(String("lead"), String(",5"));
    struct Case {
        const char* key;
        double expected;
    };
    const Case cases[] = {
        {"machine_max_speed_x", 300.0},
        {"empty", 500.0},
        {"word", 500.0},
        {"missing", 500.0},
        {"min_layer_height", 0.08},
        {"lead", 500.0},
        {"machine_max_speed_", 500.0},
        {"MACHINE_MAX_SPEED_X", 500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The first entry with that exact key is used, and for a comma list its first element is
        // read, so "300,200" gives 300. An empty value, text that is not a number, a leading
        // comma, a prefix of a key or another letter case all give the fallback.
        EXPECT_DOUBLE_EQ(p.orcaExtraAsFloat(c.key, 500.0), c.expected);
    }
}

TEST(PrinterProfileTest, FromPreset) {
    PrinterPreset preset;
    preset.name = "Box 220";
    preset.vendor = "Acme";
    preset.machine_width = 220;
    preset.machine_depth = 220;
    preset.machine_height = 250;
    preset.heated_bed = false;
    preset.start_gcode = "G28";
    preset.pause_gcode = "M601";
    preset.gcode_flavor = "marlin2";
    preset.bed_texture_path = "bed.png";
    preset.extras.emplace_back(String("machine_max_speed_x"), String("500"));
    preset.extras.emplace_back(String("gcode_flavor"), String("klipper"));  // bound: dropped

    // Preset millimetres become metres (220 gives 0.22), and a preset without a printer_model
    // takes its name as the model. Without a heated bed the bed temperature is NaN, and with a fan
    // the fan speed is 1.0.
    const PrinterProfile p = PrinterProfile::FromPreset(preset);
    EXPECT_EQ(p.title, "Box 220");
    EXPECT_EQ(p.vendor, "Acme");
    EXPECT_EQ(p.printer_model, "Box 220");
    EXPECT_DOUBLE_EQ(p.machine_width, 0.22);
    EXPECT_DOUBLE_EQ(p.machine_depth, 0.22);
    EXPECT_DOUBLE_EQ(p.machine_height, 0.25);
    EXPECT_DOUBLE_EQ(p.machine_nozzle_size, 0.0004);
    EXPECT_TRUE(std::isnan(p.material_bed_temperature));
    EXPECT_EQ(p.cool_fan_speed, 1.0);
    EXPECT_EQ(p.machine_start_gcode, "G28");
    EXPECT_EQ(p.machine_pause_gcode, "M601");
    EXPECT_EQ(p.gcode_flavor, "marlin2");
    EXPECT_EQ(p.bed_texture_path, "bed.png");
    EXPECT_EQ(p.material_diameter, 0.00175);
    // The extra named after the bound gcode_flavor is dropped, so the bound field keeps the
    // preset's "marlin2".
    ASSERT_EQ(p.extras.size(), 1u);
    EXPECT_EQ(p.extras[0].first, "machine_max_speed_x");
    // FromPreset gives a title but no default file.
    EXPECT_TRUE(p.defaultINIFile().empty());

    preset.fan = false;
    preset.heated_bed = true;
    preset.printer_model = "Box";
    const PrinterProfile q = PrinterProfile::FromPreset(preset);
    EXPECT_EQ(q.printer_model, "Box");
    // With a heated bed the bed temperature becomes 60; without a fan the fan speed is NaN.
    EXPECT_EQ(q.material_bed_temperature, 60.0);
    EXPECT_TRUE(std::isnan(q.cool_fan_speed));
}

TEST(PrintProfileTest, FromPreset) {
    PrintPreset preset;
    preset.name = "0.20mm Standard";
    preset.layer_height = 0.2;
    preset.initial_layer_height = 0.25;
    preset.wall_count = 3;
    preset.infill_density = 0.3;
    preset.infill_pattern = InfillPattern::e_gyroid;
    preset.inner_wall_speed = 120;
    preset.support_enabled = false;
    preset.extras.emplace_back(String("seam_position"), String("back"));  // bound: dropped
    preset.extras.emplace_back(String("support_angle"), String("30"));    // bound: dropped
    preset.extras.emplace_back(String("bridge_speed"), String("25"));

    const PrintProfile p = PrintProfile::FromPreset(preset);
    EXPECT_EQ(p.title, "0.20mm Standard");
    // Millimetres become metres and mm/s becomes m/s, so 120 gives 0.12 and the default outer wall
    // speed of 60 gives 0.06. Infill density is already a fraction and stays 0.3.
    EXPECT_DOUBLE_EQ(p.layer_height, 0.0002);
    EXPECT_DOUBLE_EQ(p.initial_layer_height, 0.00025);
    EXPECT_EQ(p.wall_line_count, 3u);
    EXPECT_EQ(p.infill_pattern, InfillPattern::e_gyroid);
    EXPECT_DOUBLE_EQ(p.infill_sparse_density, 0.3);
    EXPECT_DOUBLE_EQ(p.speed_wall_x, 0.12);
    EXPECT_EQ(p.speed_print, p.speed_wall_x);
    EXPECT_DOUBLE_EQ(p.speed_wall_0, 0.06);
    EXPECT_DOUBLE_EQ(p.speed_travel, 0.5);
    EXPECT_FALSE(p.support_enable);
    // The extras named after bound fields were dropped, so seam position and support angle keep
    // their defaults (internal 8192 being 45 degrees).
    EXPECT_EQ(p.seam_position, SeamPosition::e_aligned);
    EXPECT_EQ(p.support_angle.internal(), 8192.0);
    ASSERT_EQ(p.extras.size(), 1u);
    EXPECT_EQ(p.extras[0].first, "bridge_speed");
}

TEST(PrintProfileTest, CopiesAreDeep) {
    PrintProfile a("A");
    a.extras.emplace_back(String("k"), String("v"));
    // The copy has its own extras and title, and setTitle on it moves only the copy's default
    // file.
    PrintProfile b = a;
    b.extras[0].second = "w";
    b.setTitle("B");
    EXPECT_EQ(a.extras[0].second, "v");
    EXPECT_EQ(a.title, "A");
    EXPECT_EQ(a.defaultINIFile(), PrintProfile::FilePathForTitle("A"));
    PrintProfile c = std::move(b);
    EXPECT_EQ(c.title, "B");
    EXPECT_EQ(c.defaultINIFile(), PrintProfile::FilePathForTitle("B"));
    // A move leaves the source's extras empty.
    EXPECT_TRUE(b.extras.empty());  // NOLINT: moved-from state is specified
}
