/*
 * Checks how machine profiles in JSON become PrinterPreset values through PrintProfileCatalog. The
 * profiles are either copied from the data set or written by hand under library/<vendor>/machine.
 * The fixture writes the files and parses one vendor folder, while single profiles go straight to
 * ParseOrcaPrinterProfile. The cases cover the bed extent taken from printable_area, values
 * inherited along "inherits", the choice of one variant per model, vendor naming, and bed and
 * cover file lookup. They also cover skipping broken files with warnings counted in the fixture's
 * log, and reading files again once they change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "CatalogTestSupport.h"

using namespace Kavro;
using namespace Kavro::Test;
using Access = PrintProfileCatalogTestAccess;

namespace {

// A 200 by 200 area with a corner at the origin, for cases that need a valid extent but don't
// check it.
const char* kSquare = R"("printable_area": ["0x0", "200x0", "200x200", "0x200"])";

// A machine profile with the given extra members (JSON text without braces).
std::string Machine(const std::string& name, const std::string& members) {
    // The name is pasted in without escaping, so it must hold no quote or backslash. For example,
    // Machine("P", "") gives {"type": "machine", "name": "P"}, and a non-empty members string is
    // added after ", ".
    return "{\"type\": \"machine\", \"name\": \"" + name + "\"" +
           (members.empty() ? "" : ", " + members) + "}";
}

// A set, so comparisons ignore the order of the presets and merge repeated names.
std::set<std::string> Names(const Buffer<PrinterPreset>& presets) {
    std::set<std::string> names;
    for (const PrinterPreset& preset : presets) {
        names.insert(preset.name.toStdString());
    }
    return names;
}

class OrcaMachineProfilesTest : public CatalogFixture {
protected:
    // `library` comes from CatalogFixture, and each vendor's machine profiles sit in its "machine"
    // subfolder.
    fs::path Folder(const std::string& vendor) { return library / vendor / "machine"; }
    void Write(const std::string& vendor, const std::string& file, const std::string& text) {
        WriteText(Folder(vendor) / file, text);
    }
    Buffer<PrinterPreset> Parse(const std::string& vendor) {
        // The empty last component makes the path string end in a separator. The vendor argument
        // is the folder name, which only sometimes becomes the preset's vendor (see the Acme and
        // Solo cases).
        return PrintProfileCatalog::ParseOrcaPrinterFolder(
            File(String((Folder(vendor) / "").string())), String(vendor));
    }
};

}  // namespace

TEST_F(OrcaMachineProfilesTest, DataSetGivesFourPrintersWithRealSizes) {
    CopyDataSet();
    // Loads from the whole catalog, here the copied data set, rather than from one folder.
    const Buffer<PrinterPreset> presets = PrintProfileCatalog::LoadPrinterPresets();
    EXPECT_EQ(Names(presets), (std::set<std::string>{"Cubicon xCeler-I", "DeltaMaker 2",
                                                     "DeltaMaker 2T", "DeltaMaker 2XT"}));
    struct Expected {
        const char* name;
        const char* vendor;
        double width, depth, height, nozzle;
    };
    const Expected expected[] = {
        {"DeltaMaker 2", "DeltaMaker", 276, 240, 260, 0.35},
        {"DeltaMaker 2T", "DeltaMaker", 276, 240, 460, 0.5},
        {"DeltaMaker 2XT", "DeltaMaker", 276, 240, 565, 0.5},
        {"Cubicon xCeler-I", "Cubicon", 250, 250, 290, 0.4},
    };
    for (const Expected& e : expected) {
        const PrinterPreset* preset = Find(presets, e.name);
        ASSERT_NE(preset, nullptr) << e.name;
        // For every data-set printer, id, printer_model and name are the same text.
        EXPECT_EQ(preset->id, e.name);
        EXPECT_EQ(preset->printer_model, e.name);
        EXPECT_EQ(preset->vendor, e.vendor);
        EXPECT_EQ(preset->machine_width, e.width) << e.name;
        EXPECT_EQ(preset->machine_depth, e.depth) << e.name;
        EXPECT_EQ(preset->machine_height, e.height) << e.name;
        EXPECT_EQ(preset->nozzle_diameter, e.nozzle) << e.name;
        // The variants say "klipper" over Cubicon's base "marlin".
        EXPECT_EQ(preset->gcode_flavor, "klipper") << e.name;
        EXPECT_TRUE(preset->heated_bed);
        // No bed file of the data set is present.
        EXPECT_EQ(preset->bed_model_path, "");
        EXPECT_EQ(preset->bed_texture_path, "");
        EXPECT_EQ(preset->icon_file_path, "");
    }
    const PrinterPreset& delta = *Find(presets, "DeltaMaker 2");
    // The start G-code keeps its [placeholder] text unexpanded.
    EXPECT_TRUE(delta.start_gcode.view().startsWith("M104 S[nozzle_temperature_initial_layer]"));
    EXPECT_EQ(delta.end_gcode, "G28\nM104 S0\nM84 ; disable motors");
    // Extras: the variant's value wins and comes first, then the base's, then the model's.
    EXPECT_EQ(Extra(delta.extras, "default_print_profile"), "0.18mm Standard @DeltaMaker");
    EXPECT_EQ(Extra(delta.extras, "default_filament_profile"),
              "DeltaMaker Brand PLA,DeltaMaker Generic PLA");
    EXPECT_EQ(Extra(delta.extras, "silent_mode"), "1");
    EXPECT_EQ(Extra(delta.extras, "model_id"), "deltamaker-2");
    // Extra gives "<absent>" for a missing key, so "inherits" is dropped from the extras once the
    // chain is resolved.
    EXPECT_EQ(Extra(delta.extras, "inherits"), "<absent>");
    // The area's points stay beside the extent: the bed is a hexagon centred on 0,0.
    EXPECT_EQ(delta.machine_width, 276);
    EXPECT_EQ(delta.machine_depth, 240);
    // printable_area is the first extra, with its points joined by commas. The extent comes from
    // them: 138 - (-138) = 276 wide and 120 - (-120) = 240 deep.
    EXPECT_EQ(delta.extras[0].first, "printable_area");
    EXPECT_EQ(delta.extras[0].second, "-69x-120,-138x0,-69x120,69x120,138x0,69x-120");
    EXPECT_EQ(delta.extras[1].first, "default_print_profile");
    const PrinterPreset& cubicon = *Find(presets, "Cubicon xCeler-I");
    EXPECT_EQ(cubicon.pause_gcode, "PAUSE");
    EXPECT_EQ(cubicon.end_gcode, "END_PRINT");
    // The variant's 30 overrides the base's 40, as with the G-code fields above.
    EXPECT_EQ(Extra(cubicon.extras, "deretraction_speed"), "30");  // the base says 40
    // The whole data set loads without one warning.
    EXPECT_EQ(log->count(LogLevel::Warning), 0);
}

TEST_F(OrcaMachineProfilesTest, BedFilesAndCoversAreFoundOnceTheyExist) {
    CopyDataSet();
    // These files exist only from here on; the test above saw empty paths without them.
    WriteText(library / "DeltaMaker/deltamaker_2_buildplate_model.stl", "solid x\nendsolid x\n");
    WriteText(library / "DeltaMaker/deltamaker_2_buildplate_texture.png", "png");
    WriteText(library / "DeltaMaker/fdm_machine_common_cover.png", "png");  // the base's
    WriteText(library / "DeltaMaker/DeltaMaker 2XT_cover.png", "png");      // the model's own
    WriteText(library / "Cubicon/Cubicon xCeler-I_bed_texture.svg", "<svg/>");

    const Buffer<PrinterPreset> delta = Parse("DeltaMaker");
    // Bed and cover files are looked up in the vendor folder, not in its "machine" subfolder, and
    // paths are built as folder + "/" + file name.
    const std::string vendor = (library / "DeltaMaker").string() + "/";
    const PrinterPreset& two = *Find(delta, "DeltaMaker 2");
    EXPECT_EQ(two.bed_model_path, vendor + "deltamaker_2_buildplate_model.stl");
    EXPECT_EQ(two.bed_texture_path, "");  // DeltaMaker 2 names an .svg
    // DeltaMaker 2 has no cover of its own, so the one its base names is used, while 2XT's own
    // cover is found below.
    EXPECT_EQ(two.icon_file_path, vendor + "fdm_machine_common_cover.png");
    const PrinterPreset& two_t = *Find(delta, "DeltaMaker 2T");
    EXPECT_EQ(two_t.bed_texture_path, vendor + "deltamaker_2_buildplate_texture.png");
    EXPECT_EQ(Find(delta, "DeltaMaker 2XT")->icon_file_path, vendor + "DeltaMaker 2XT_cover.png");

    const Buffer<PrinterPreset> cubicon = Parse("Cubicon");
    ASSERT_EQ(cubicon.size(), 1u);
    // An .svg texture is accepted when the named file exists.
    EXPECT_EQ(cubicon[0].bed_texture_path,
              (library / "Cubicon").string() + "/Cubicon xCeler-I_bed_texture.svg");
}

TEST_F(OrcaMachineProfilesTest, ProfileTable) {
    // `ok` is the expected return value. The sizes are checked even when parsing fails, because
    // fields are filled before the result is known.
    struct Case {
        const char* members;
        bool ok;
        double width, depth, height, nozzle;
    };
    // In the second case the extent is 215 - (-5) = 220 wide and 200 - (-10) = 210 deep.
    const Case cases[] = {
        {R"("printable_area": ["0x0","220x0","220x220","0x220"], "printable_height": "250")", true,
         220, 220, 250, 0.4},
        // The extent, not the largest coordinate.
        {R"("printable_area": ["-5x-10","215x-10","215x200"], "printable_height": "100")", true,
         220, 210, 100, 0.4},
        // A nozzle that is not a number, zero or infinite is the common 0.4.
        {R"("nozzle_diameter": ["abc"], "printable_area": ["0x0","9x9"], "printable_height": "9")",
         true, 9, 9, 9, 0.4},
        {R"("nozzle_diameter": ["0"], "printable_area": ["0x0","9x9"], "printable_height": "9")",
         true, 9, 9, 9, 0.4},
        {R"("nozzle_diameter": ["1e999"], "printable_area": ["0x0","9x9"], "printable_height": "9")",
         true, 9, 9, 9, 0.4},
        {R"("nozzle_diameter": "0.6", "printable_area": ["0x0","9x9"], "printable_height": "9")",
         true, 9, 9, 9, 0.4},  // only an array's first element counts
        // Points that are not finite are ignored.
        {R"("printable_area": ["0x0","1e999x220","220x220"], "printable_height": "9")", true, 220,
         220, 9, 0.4},
        {R"("printable_area": ["0x0","220x220"], "printable_height": "inf")", false, 220, 220, 0,
         0.4},
        {R"("printable_area": ["0x0","220x220"])", false, 220, 220, 0, 0.4},
        {R"("printable_area": ["bad"], "printable_height": "9")", false, 0, 0, 9, 0.4},
    };
    for (const Case& c : cases) {
        const JSONNode profile = JSONNode::FromText(Machine("P", c.members));
        PrinterPreset preset;
        EXPECT_EQ(PrintProfileCatalog::ParseOrcaPrinterProfile(profile, "V", preset), c.ok)
            << c.members;
        EXPECT_EQ(preset.machine_width, c.width) << c.members;
        EXPECT_EQ(preset.machine_depth, c.depth) << c.members;
        // A failed parse may leave the height non-finite, and then it is not compared.
        if (std::isfinite(preset.machine_height)) {
            EXPECT_EQ(preset.machine_height, c.height) << c.members;
        }
        EXPECT_EQ(preset.nozzle_diameter, c.nozzle) << c.members;
    }
    // The area's points are kept as they are, beside the extent.
    PrinterPreset off_corner;
    // cases[1] is parsed again to see its raw points kept in the extras.
    PrintProfileCatalog::ParseOrcaPrinterProfile(JSONNode::FromText(Machine("P", cases[1].members)),
                                                 "V", off_corner);
    EXPECT_EQ(Extra(off_corner.extras, "printable_area"), "-5x-10,215x-10,215x200");
    PrinterPreset preset;
    // Only "machine" is accepted: a machine_model profile is refused even with a name, and so is
    // an empty name.
    EXPECT_FALSE(PrintProfileCatalog::ParseOrcaPrinterProfile(
        JSONNode::FromText(R"({"type": "machine_model", "name": "P"})"), "V", preset));
    EXPECT_FALSE(PrintProfileCatalog::ParseOrcaPrinterProfile(
        JSONNode::FromText(R"({"type": "machine", "name": ""})"), "V", preset));
    // An empty default_bed_type turns heated_bed off, while the parse still succeeds.
    const JSONNode bedless = JSONNode::FromText(Machine(
        "P", std::string(kSquare) + R"(, "printable_height": "9", "default_bed_type": "")"));
    EXPECT_TRUE(PrintProfileCatalog::ParseOrcaPrinterProfile(bedless, "V", preset));
    EXPECT_FALSE(preset.heated_bed);
    // The vendor is taken from the argument as given.
    EXPECT_EQ(preset.vendor, "V");
}

TEST_F(OrcaMachineProfilesTest, FolderSkipsWhatIsNotAnInstantiableMachine) {
    const std::string volume = std::string(kSquare) + R"(, "printable_height": "200")";
    // The base can be inherited from but gives no preset of its own.
    Write("Acme", "base.json", Machine("acme_common", R"("instantiation": "false", )" + volume));
    Write("Acme", "one.json", Machine("Acme One 0.4 nozzle", volume));
    // No "type" of its own: taken along "inherits".
    Write("Acme", "two.json", R"({"name": "Acme Two 0.4 nozzle", "inherits": "acme_common"})");
    // No "type" anywhere in its chain.
    Write("Acme", "three.json", "{\"name\": \"Acme Three 0.4 nozzle\", " + volume + "}");
    // Only the exact text "false" stops instantiation.
    Write("Acme", "four.json",
          Machine("Acme Four 0.4 nozzle", R"("instantiation": "False", )" + volume));
    // Its model profile names the technology SLA, so this variant is skipped.
    Write("Acme", "resin.json",
          Machine("Acme Resin 0.4 nozzle", R"("printer_model": "Acme Resin", )" + volume));
    Write("Acme", "resin_model.json",
          R"({"type": "machine_model", "name": "Acme Resin", "machine_tech": "SLA"})");
    // Dropping the nozzle suffix leaves no model name, so this profile is skipped.
    Write("Acme", "nameless.json", Machine("0.4 nozzle", volume));
    const Buffer<PrinterPreset> presets = Parse("Acme");
    // Presets are named by model, with the " 0.4 nozzle" suffix removed; Three is missing because
    // no profile in its chain says "machine".
    EXPECT_EQ(Names(presets), (std::set<std::string>{"Acme One", "Acme Two", "Acme Four"}));
    // No vendor file: the models' common first word.
    EXPECT_EQ(presets[0].vendor, "Acme");
    EXPECT_EQ(log->count(LogLevel::Warning), 0);

    // One model and no vendor file: the folder's name.
    Write("Solo", "solo.json", Machine("Lonely 0.4 nozzle", volume));
    const Buffer<PrinterPreset> solo = Parse("Solo");
    ASSERT_EQ(solo.size(), 1u);
    EXPECT_EQ(solo[0].vendor, "Solo");
}

TEST_F(OrcaMachineProfilesTest, FirstFileOfANameWinsAndDefaultVariantIsTheFourTenth) {
    Write("Dup", "a.json",
          Machine("Dup 0.4 nozzle", std::string(kSquare) + R"(, "printable_height": "100")"));
    Write("Dup", "b.json",
          Machine("Dup 0.4 nozzle", std::string(kSquare) + R"(, "printable_height": "300")"));
    // Both files have the same profile name, and a.json wins.
    EXPECT_EQ(Parse("Dup")[0].machine_height, 100);
    Write("Dup", "b.json",
          Machine("Dup 0.4 nozzle", std::string(kSquare) + R"(, "printable_height": "333")"));
    // Rewriting b.json doesn't let it replace the profile already taken from a.json.
    EXPECT_EQ(Parse("Dup")[0].machine_height, 100);

    // Every variant shares printer_model "Model", so the folder yields one preset. A null nozzle
    // leaves nozzle_diameter out, and the variant then gets it only from "base".
    const auto variant = [&](const char* file, const char* nozzle, const char* height) {
        Write(
            "Var", file,
            Machine(std::string("V ") + file,
                    std::string(R"("printer_model": "Model", )") +
                        (nozzle ? std::string("\"nozzle_diameter\": [\"") + nozzle + "\"], " : "") +
                        R"("inherits": "base", "printable_height": ")" + height + "\""));
    };
    Write("Var", "0base.json",
          Machine("base", std::string(R"("instantiation": "false", "nozzle_diameter": ["0.4"], )") +
                              kSquare));
    variant("a.json", "0.2", "20");
    variant("b.json", nullptr, "99");  // 0.4 only through its parent: not the 0.4 variant
    // "0.40" counts as the 0.4 variant, so the nozzle is compared as a number, not as text.
    variant("c.json", "0.40", "40");
    variant("d.json", "0.6", "60");
    Buffer<PrinterPreset> presets = Parse("Var");
    ASSERT_EQ(presets.size(), 1u);
    // The 0.4 variant c.json is chosen over a.json, which comes earlier.
    EXPECT_EQ(presets[0].machine_height, 40);
    EXPECT_EQ(presets[0].nozzle_diameter, 0.4);

    fs::remove(Folder("Var") / "c.json");
    presets = Parse("Var");
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].machine_height, 20);  // no 0.4 variant: the first met
}

TEST(OrcaMachineNamesTest, ModelNamesVendorPrefixesAndVariants) {
    const std::pair<const char*, const char*> models[] = {
        {"Maker X1 0.4 nozzle", "Maker X1"},
        {"Maker X2 0.4 nozzle", "Maker X2"},
        {"Maker Box 0.6 nozzle", "Maker Box"},
        {"Maker Box (0.4 nozzle)", "Maker Box"},
        {"Maker Box  0.4  nozzle", "Maker Box"},
        {"0.4 nozzle", ""},
        {"Maker Box", "Maker Box"},
        {" nozzle", " nozzle"},
        {"MakerX0.4 nozzle", "MakerX0.4 nozzle"},
        {"Maker Box nozzle", "Maker Box nozzle"},
    };
    for (const auto& [name, model] : models) {
        // Strips a trailing "<number> nozzle", with or without brackets and extra spaces. A name
        // that is only the suffix gives "". Without a space before the number, or without a
        // number, the name stays as it is.
        EXPECT_EQ(Access::ModelNameFromProfileName(name), model) << name;
    }

    struct Prefix {
        Buffer<String> names;
        const char* expected;
    };
    const Prefix prefixes[] = {
        {{}, ""},
        {{"Maker One"}, ""},
        {{"Maker Box 2", "Maker Box"}, "Maker"},
        {{"Maker Box 2", "Maker Cube"}, "Maker"},
        {{"Maker One", "Maker Two", "Maker Three"}, "Maker"},
        {{"Big Maker A", "Big Maker B"}, "Big Maker"},
        {{"Alpha", "Beta"}, ""},
        {{"MakerOne", "MakerTwo"}, ""},
        {{"Maker A", "Maker A"}, "Maker A"},
    };
    for (const Prefix& p : prefixes) {
        // Whole words only: one name, or names with no shared word, give "". "MakerOne" and
        // "MakerTwo" share no whole word, identical names give the whole name, and the table fixes
        // the "Maker Box 2" / "Maker Box" case at "Maker".
        EXPECT_EQ(Access::CommonVendorPrefix(p.names), p.expected);
    }

    const JSONNode a = JSONNode::FromText(R"({"nozzle_diameter": ["0.6"]})");
    const JSONNode b = JSONNode::FromText(R"({"nozzle_diameter": "0.4"})");  // not an array
    const JSONNode c = JSONNode::FromText(R"({"nozzle_diameter": ["0.4", "0.6"]})");
    EXPECT_EQ(Access::PickDefaultVariant({}), nullptr);
    // Takes the first node whose nozzle_diameter array starts with 0.4. b's plain string doesn't
    // count, so c wins; with no match it falls back to the first node, and with no nodes it gives
    // nullptr.
    EXPECT_EQ(Access::PickDefaultVariant({&a, &b, &c}), &c);
    EXPECT_EQ(Access::PickDefaultVariant({&a, &b}), &a);
}

TEST_F(OrcaMachineProfilesTest, HostileFilesAreSkippedWithOneWarningEach) {
    const std::string volume = std::string(kSquare) + R"(, "printable_height": "200")";
    Write("Bad", "good.json", Machine("Good 0.4 nozzle", volume));
    Write("Bad", "malformed.json", "{\"type\": \"machine\", \"name\": ");
    // Byte 0xE9 on its own is not valid UTF-8.
    Write("Bad", "latin1.json", "{\"type\": \"machine\", \"name\": \"Caf\xe9 0.4 nozzle\"}");
    Write("Bad", "numbername.json", R"({"type": "machine", "name": 5})");
    Write("Bad", "noname.json", R"({"type": "machine"})");
    Write("Bad", "array.json", R"([1, 2])");
    // 17u << 20 is 17,825,792 bytes of padding.
    Write("Bad", "huge.json",
          "{\"name\": \"Huge\", \"pad\": \"" + std::string(17u << 20, 'a') + "\"}");
    // Loop A and Loop B inherit from each other.
    Write("Bad", "loop_a.json", Machine("Loop A 0.4 nozzle", R"("inherits": "Loop B", )" + volume));
    Write("Bad", "loop_b.json",
          R"({"name": "Loop B", "instantiation": "false", "inherits": "Loop A 0.4 nozzle"})");
    Write("Bad", "orphan.json",
          Machine("Orphan 0.4 nozzle", R"("inherits": "nowhere", )" + volume));
    std::string deep_chain = Machine("Deep 0.4 nozzle", R"("inherits": "d1", )" + volume);
    Write("Bad", "deep.json", deep_chain);
    // Deep inherits from d1, each dN from dN+1, and d17 ends the chain.
    for (int i = 1; i <= 17; ++i) {
        Write("Bad", "d" + std::to_string(i) + ".json",
              "{\"name\": \"d" + std::to_string(i) + "\"" +
                  (i < 17 ? ", \"inherits\": \"d" + std::to_string(i + 1) + "\"" : "") + "}");
    }
    Write(
        "Bad", "escape.json",
        Machine("Escape 0.4 nozzle",
                R"("bed_model": "../../../etc/passwd", "bed_texture": "/etc/passwd", )" + volume));
    WriteText(library / "etc" / "passwd", "root");
    std::string many = "[";
    // 300000 points, all but the first at 1x1, so the extent is 1 wide.
    for (int i = 0; i < 300000; ++i) {
        many += i ? ",\"1x1\"" : "\"0x0\"";
    }
    Write("Bad", "points.json",
          Machine("Points 0.4 nozzle",
                  "\"printable_area\": " + many + "], \"printable_height\": \"5\""));

    const Buffer<PrinterPreset> presets = Parse("Bad");
    EXPECT_EQ(Names(presets),
              (std::set<std::string>{"Good", "Loop A", "Orphan", "Deep", "Escape", "Points"}));
    const PrinterPreset& escape = *Find(presets, "Escape");
    EXPECT_EQ(escape.bed_model_path, "");
    EXPECT_EQ(escape.bed_texture_path, "");
    EXPECT_EQ(Find(presets, "Points")->machine_width, 1);
    // Each broken file gives exactly one warning. The huge point list is read without a warning.
    for (const char* file : {"malformed.json", "latin1.json", "numbername.json", "noname.json",
                             "array.json", "huge.json", "points.json"}) {
        EXPECT_EQ(log->count(LogLevel::Warning, file), file == std::string("points.json") ? 0 : 1)
            << file;
    }
    // A kept preset whose "inherits" loops, names no profile or goes too deep is not reported.
    for (const char* file : {"loop_a.json", "orphan.json", "deep.json"}) {
        EXPECT_EQ(log->count(LogLevel::Warning, file), 0) << file;
    }
    // One for each refused bed file.
    EXPECT_EQ(log->count(LogLevel::Warning, "escape.json"), 2);
    EXPECT_EQ(log->count(LogLevel::Warning, "good.json"), 0);

    // Unchanged bad files are not read or reported again.
    log->clear();
    // The files are unchanged, so the bad ones are neither parsed nor reported a second time.
    Parse("Bad");
    EXPECT_EQ(log->count(LogLevel::Warning, "malformed.json"), 0);
    EXPECT_EQ(log->count(LogLevel::Warning, "huge.json"), 0);
}

TEST_F(OrcaMachineProfilesTest, ChangedFilesAreReadAgain) {
    const std::string volume = std::string(kSquare) + R"(, "printable_height": "200")";
    Write("Edit", "p.json", Machine("Edit 0.4 nozzle", volume));
    EXPECT_EQ(Names(Parse("Edit")), std::set<std::string>{"Edit"});
    // Longer content: the size changed, so the cached profile is not used.
    Write("Edit", "p.json", Machine("Edited 0.4 nozzle", volume + R"(, "x": "padding")"));
    EXPECT_EQ(Names(Parse("Edit")), std::set<std::string>{"Edited"});
    // A file that lost its name no longer counts.
    Write("Edit", "p.json", R"({"type": "machine"})");
    // The only file no longer yields a preset.
    EXPECT_TRUE(Parse("Edit").empty());
}
