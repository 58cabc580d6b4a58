/*
 * Checks how process and filament profiles become PrintPreset and FilamentPreset values. The first
 * three cases feed single JSON nodes to ParseOrcaPrintProfile and ParseOrcaFilamentProfile and pin
 * down the rules for numbers, fractions, counts, pattern and material words, support flags, bed
 * temperatures and compatibility-condition tokens. The fixture cases load whole libraries, from
 * the data set or from hand-written folders. They check inherited values, which presets
 * LoadCompatiblePrints and LoadCompatibleFilaments give per printer model, and reading again after
 * MarkProfileFileDirty.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CatalogTestSupport.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// Name "P" is always added in front of the members. A failed parse records a test failure but
// still returns the preset.
PrintPreset Print(const std::string& members) {
    PrintPreset preset;
    const JSONNode node = JSONNode::FromText("{\"name\": \"P\", " + members + "}");
    EXPECT_TRUE(PrintProfileCatalog::ParseOrcaPrintProfile(node, "V", preset)) << members;
    return preset;
}

FilamentPreset Filament(const std::string& members) {
    FilamentPreset preset;
    const JSONNode node = JSONNode::FromText("{\"name\": \"F\", " + members + "}");
    EXPECT_TRUE(PrintProfileCatalog::ParseOrcaFilamentProfile(node, "V", preset)) << members;
    return preset;
}

template <class Preset>
std::set<std::string> Names(const Buffer<Preset>& presets) {
    std::set<std::string> names;
    for (const Preset& preset : presets) {
        names.insert(preset.name.toStdString());
    }
    return names;
}

template <class Preset>
const Preset* Named(const Buffer<Preset>& presets, StringView name) {
    for (const Preset& preset : presets) {
        if (preset.name == name) {
            return &preset;
        }
    }
    return nullptr;
}

}  // namespace

TEST(OrcaPresetProfilesTest, NumbersFractionsAndCounts) {
    const std::pair<const char*, double> densities[] = {
        {R"("15%")", 0.15}, {R"("15")", 0.15},    {R"("0.15")", 0.15}, {R"("1")", 1.0},
        {R"("100%")", 1.0}, {R"("0.5%")", 0.005}, {R"("abc")", 0.15},  {R"("-5")", 0.15},
    };
    // Values above 1 are percentages and up to 1 are fractions, so "15" and "15%" both give 0.15
    // and "1" gives 1.0. A "%" always divides by 100, so "0.5%" gives 0.005, and text or negative
    // values keep the default 0.15.
    for (const auto& [text, expected] : densities) {
        EXPECT_DOUBLE_EQ(Print(std::string("\"sparse_infill_density\": ") + text).infill_density,
                         expected)
            << text;
    }
    EXPECT_EQ(Print(R"("layer_height": "0.2%")").layer_height, 0.2);
    // The first layer follows the layer height read, unless it is given.
    EXPECT_EQ(Print(R"("layer_height": "0.28")").initial_layer_height, 0.28);
    EXPECT_EQ(Print(R"("layer_height": "0.28", "initial_layer_print_height": "0.3")")
                  .initial_layer_height,
              0.3);
    // Lengths and speeds that are negative or not finite keep the default.
    EXPECT_EQ(Print(R"("layer_height": "-1")").layer_height, 0.2);
    // The travel speed default is 500.
    EXPECT_EQ(Print(R"("travel_speed": "inf")").travel_speed, 500);
    // From an array only the first element is read.
    EXPECT_EQ(Print(R"("outer_wall_speed": ["80", "90"])").outer_wall_speed, 80);

    const std::pair<const char*, u32> loops[] = {
        {R"(["3"])", 3},  {R"("2.9")", 2}, {R"("-3")", 2},
        {R"("1e20")", 2}, {R"("nan")", 2}, {R"("4294967295")", 4294967295u},
    };
    // "2.9" gives 2. Negative counts, counts out of range (1e20) and nan keep the default 2, while
    // 4294967295, the largest u32, is kept.
    for (const auto& [text, expected] : loops) {
        EXPECT_EQ(Print(std::string("\"wall_loops\": ") + text).wall_count, expected) << text;
    }
}

TEST(OrcaPresetProfilesTest, PatternsSupportsAndConditionTokens) {
    const std::pair<const char*, InfillPattern> patterns[] = {
        {"grid", InfillPattern::e_grid},           {"line", InfillPattern::e_lines},
        {"triangles", InfillPattern::e_triangles}, {"cubic", InfillPattern::e_cubic},
        {"gyroid", InfillPattern::e_gyroid},       {"concentric", InfillPattern::e_concentric},
        {"zig-zag", InfillPattern::e_zigzag},      {"lightning", InfillPattern::e_grid},
        {"honeycomb", InfillPattern::e_grid},      {"Gyroid", InfillPattern::e_cubic},
        {"zigzag", InfillPattern::e_cubic},        {"rectilinear", InfillPattern::e_cubic},
    };
    for (const auto& [name, expected] : patterns) {
        PrintPreset preset;
        // Names are matched exactly by case. "lightning" and "honeycomb" map to grid, and names
        // outside the table ("Gyroid", "zigzag", "rectilinear") leave the field as it was.
        preset.infill_pattern = InfillPattern::e_cubic;  // kept by names outside the table
        PrintProfileCatalog::ParseOrcaPrintProfile(
            JSONNode::FromText(std::string(R"({"name": "P", "sparse_infill_pattern": ")") + name +
                               "\"}"),
            "V", preset);
        EXPECT_EQ(preset.infill_pattern, expected) << name;
    }

    const std::pair<const char*, bool> supports[] = {
        {"1", true}, {"0", false}, {"0.5", false}, {"true", false}, {"0.6", true}};
    // Numeric text: "0.5" counts as off and "0.6" as on. "true" is not a number and counts as off.
    for (const auto& [text, expected] : supports) {
        EXPECT_EQ(Print(std::string("\"enable_support\": \"") + text + "\"").support_enabled,
                  expected)
            << text;
    }
    // Without enable_support, support stays on.
    EXPECT_TRUE(Print(R"("layer_height": "0.2")").support_enabled);

    struct Tokens {
        const char* condition;
        Buffer<String> expected;
    };
    const Tokens tokens[] = {
        {R"(printer_model=~/.*Maker X.*/)", {"Maker X"}},
        {R"(printer_model=~/.*Maker X.*/ and nozzle=~/.*0.4.*/)", {"Maker X", "0.4"}},
        {R"(printer_model=~/.*X.*/)", {}},
        {R"(printer_model==\"Maker\")", {}},
        {"", {}},
    };
    for (const Tokens& t : tokens) {
        const PrintPreset preset =
            Print(std::string("\"compatible_printers_condition\": \"") + t.condition + "\"");
        EXPECT_EQ(preset.condition_tokens, t.expected) << t.condition;
    }
    const PrintPreset listed = Print(R"("compatible_printers": ["A", "", "B"])");
    // Empty names in compatible_printers are dropped.
    EXPECT_EQ(listed.compatible_printers, (Buffer<String>{"A", "B"}));

    PrintPreset preset;
    // A filament type, or a profile with no name, is refused.
    EXPECT_FALSE(PrintProfileCatalog::ParseOrcaPrintProfile(
        JSONNode::FromText(R"({"type": "filament", "name": "P"})"), "V", preset));
    EXPECT_FALSE(PrintProfileCatalog::ParseOrcaPrintProfile(
        JSONNode::FromText(R"({"type": "process"})"), "V", preset));
}

TEST(OrcaPresetProfilesTest, MaterialWordsAndBedTemperatures) {
    const std::pair<const char*, MaterialType> materials[] = {
        {"PLA-CF", MaterialType::e_pla},   {"PETG", MaterialType::e_petg},
        {"PA-CF", MaterialType::e_nylon},  {"PCTG", MaterialType::e_pc},
        {"PA6-GF", MaterialType::e_nylon}, {"PLA PETG", MaterialType::e_pla},
        {"ASA", MaterialType::e_other},    {"pla", MaterialType::e_other},
        {"Nylon", MaterialType::e_nylon},  {"TPU 95A", MaterialType::e_tpu},
    };
    // Matching is case-sensitive ("pla" is other) and looks at the leading word ("PLA PETG" is
    // PLA). filament_type keeps the text unchanged.
    for (const auto& [text, expected] : materials) {
        FilamentPreset preset;
        preset.material = MaterialType::e_other;
        PrintProfileCatalog::ParseOrcaFilamentProfile(
            JSONNode::FromText(std::string(R"({"name": "F", "filament_type": [")") + text + "\"]}"),
            "V", preset);
        EXPECT_EQ(preset.material, expected) << text;
        EXPECT_EQ(preset.filament_type, text);
    }

    struct Bed {
        const char* members;
        double expected;
    };
    const Bed beds[] = {
        {R"("hot_plate_temp": ["x"], "textured_plate_temp": ["65"])", 65},
        {R"("eng_plate_temp": ["100"])", 100},
        {R"("nozzle_temperature": ["220"])", 60},
        // 0 is a number: a bed that is not heated.
        {R"("hot_plate_temp": ["0"], "cool_plate_temp": ["35"], "eng_plate_temp": ["90"])", 0},
        {R"("hot_plate_temp": ["0"], "textured_plate_temp": ["0"])", 0},
        {R"("hot_plate_temp": ["x"], "textured_plate_temp": ["0"], "eng_plate_temp": ["90"])", 0},
        {R"("cool_plate_temp": ["55"], "hot_plate_temp": ["70"])", 70},  // the order of the keys
    };
    // The first numeric plate value wins, and 0 counts as a value. hot_plate_temp is tried before
    // cool_plate_temp, and textured_plate_temp before eng_plate_temp. With no plate value the bed
    // is 60.
    for (const Bed& bed : beds) {
        EXPECT_EQ(Filament(bed.members).bed_temperature, bed.expected) << bed.members;
    }
    EXPECT_EQ(Filament(R"("nozzle_temperature": ["220"])").nozzle_temperature, 220);
    EXPECT_EQ(Filament(R"("filament_vendor": ["Maker"])").filament_vendor, "Maker");
}

class OrcaPresetLibraryTest : public CatalogFixture {};

TEST_F(OrcaPresetLibraryTest, DataSetProcessPresets) {
    CopyDataSet();
    const Buffer<PrintPreset> prints = PrintProfileCatalog::LoadPrintPresets();
    EXPECT_EQ(Names(prints),
              (std::set<std::string>{"0.12mm Fine @DeltaMaker", "0.18mm Standard @DeltaMaker",
                                     "0.25mm Draft @DeltaMaker",
                                     "cubicon default @Cubicon xCeler-I 0.4 nozzle"}));
    const std::pair<const char*, double> heights[] = {{"0.12mm Fine @DeltaMaker", 0.12},
                                                      {"0.18mm Standard @DeltaMaker", 0.18},
                                                      {"0.25mm Draft @DeltaMaker", 0.25}};
    for (const auto& [name, height] : heights) {
        const PrintPreset& preset = *Named(prints, name);
        EXPECT_EQ(preset.layer_height, height);
        // Each of the three presets inherits 0.25 rather than following its own layer height.
        EXPECT_EQ(preset.initial_layer_height, 0.25);  // inherited
        EXPECT_DOUBLE_EQ(preset.infill_density, 0.15);
        EXPECT_EQ(preset.infill_pattern, InfillPattern::e_grid);  // "rectilinear" is not ours
        EXPECT_EQ(preset.vendor, "DeltaMaker");
        // All three DeltaMaker models are compatible with every DeltaMaker process preset.
        EXPECT_EQ(preset.compatible_printer_models,
                  (Buffer<String>{"DeltaMaker 2", "DeltaMaker 2T", "DeltaMaker 2XT"}));
        EXPECT_EQ(Extra(preset.extras, "inherits"), "<absent>");
    }
    const PrintPreset& cubicon = *Named(prints, "cubicon default @Cubicon xCeler-I 0.4 nozzle");
    EXPECT_DOUBLE_EQ(cubicon.infill_density, 0.15);  // "15" through "cubicon common"
    EXPECT_EQ(cubicon.compatible_printer_models, Buffer<String>{"Cubicon xCeler-I"});

    // Each model gets its vendor's three presets, not the others'.
    EXPECT_EQ(PrintProfileCatalog::LoadCompatiblePrints("DeltaMaker 2").size(), 3u);
    EXPECT_EQ(Names(PrintProfileCatalog::LoadCompatiblePrints("Cubicon xCeler-I")),
              std::set<std::string>{"cubicon default @Cubicon xCeler-I 0.4 nozzle"});
    // An empty model name gets no prints.
    EXPECT_TRUE(PrintProfileCatalog::LoadCompatiblePrints("").empty());
}

TEST_F(OrcaPresetLibraryTest, DataSetFilamentPresets) {
    CopyDataSet();
    const Buffer<FilamentPreset> filaments = PrintProfileCatalog::LoadFilamentPresets();
    const FilamentPreset& tpu = *Named(filaments, "DeltaMaker Generic TPU");
    EXPECT_TRUE(tpu.compatible_printer_models.empty());  // lists only an unknown printer
    const FilamentPreset& pla = *Named(filaments, "DeltaMaker Generic PLA");
    EXPECT_EQ(pla.bed_temperature, 0);  // every plate is 0: the bed is not heated
    EXPECT_EQ(pla.material, MaterialType::e_pla);

    const Buffer<FilamentPreset> cubicon =
        PrintProfileCatalog::LoadCompatibleFilaments("Cubicon xCeler-I");
    // Every compatible filament for the Cubicon comes from its own vendor.
    EXPECT_EQ(cubicon.size(), 9u);
    for (const FilamentPreset& preset : cubicon) {
        EXPECT_EQ(preset.vendor, "Cubicon");
    }
    const Buffer<FilamentPreset> delta =
        PrintProfileCatalog::LoadCompatibleFilaments("DeltaMaker 2");
    EXPECT_EQ(Names(delta),
              (std::set<std::string>{"DeltaMaker Brand PLA", "DeltaMaker Generic PETG",
                                     "DeltaMaker Generic PLA"}));
    for (const FilamentPreset& preset : filaments) {
        // Neither id field is kept among the extras.
        EXPECT_EQ(Extra(preset.extras, "filament_id"), "<absent>");
        EXPECT_EQ(Extra(preset.extras, "setting_id"), "<absent>");
    }
}

TEST_F(OrcaPresetLibraryTest, ModelsMatchWholeNamesAndFilesAreReadAgainWhenChanged) {
    const auto machine = [&](const std::string& model) {
        // Each model gets a file named after it, with the profile name "<model> 0.4 nozzle".
        WriteText(library / "M/machine" / (model + ".json"),
                  "{\"type\": \"machine\", \"name\": \"" + model + " 0.4 nozzle\", " +
                      R"("printable_area": ["0x0", "9x9"], "printable_height": "9"})");
    };
    machine("Maker 2");
    machine("Maker 2T");
    const fs::path only_t = library / "M/process/t.json";
    WriteText(
        only_t,
        R"j({"type": "process", "name": "For 2T", "compatible_printers": ["Maker 2T 0.4 nozzle", "Maker 2T(0.6)"]})j");
    WriteText(
        library / "M/process/base.json",
        R"({"type": "process", "name": "base", "instantiation": "false", "wall_loops": "5", "seam": "back"})");
    WriteText(
        library / "M/process/child.json",
        R"({"name": "Child", "inherits": "base", "seam": "front", "compatible_printers_condition": "printer_model=~/.*Maker 2.*/"})");
    Buffer<PrintPreset> prints = PrintProfileCatalog::LoadPrintPresets();
    // "Maker 2T(0.6)" is not "Maker 2T" plus a spaced suffix, so only the first entry maps to a
    // model.
    EXPECT_EQ(Named(prints, "For 2T")->compatible_printer_models, Buffer<String>{"Maker 2T"});
    const PrintPreset& child = *Named(prints, "Child");  // "type" only from its parent
    EXPECT_EQ(child.wall_count, 5u);
    EXPECT_EQ(Extra(child.extras, "seam"), "front");
    // Condition tokens stay substrings, as their expressions mean.
    EXPECT_EQ(child.compatible_printer_models, (Buffer<String>{"Maker 2", "Maker 2T"}));
    // "For 2T" is left out even though "Maker 2T" begins with "Maker 2", because listed printers
    // match whole model names.
    EXPECT_EQ(Names(PrintProfileCatalog::LoadCompatiblePrints("Maker 2")),
              std::set<std::string>{"Child"});

    // An invalidated file is read again; one that lost its name drops out.
    WriteText(only_t, R"({"type": "process", "compatible_printers": []})");
    // The path is relative to the library, and marking it makes the next load read the file again.
    PrintProfileCatalog::MarkProfileFileDirty("M/process/t.json");
    prints = PrintProfileCatalog::LoadPrintPresets();
    EXPECT_EQ(Named(prints, "For 2T"), nullptr);
    // The nameless file gives one warning and no preset.
    EXPECT_EQ(log->count(LogLevel::Warning, "t.json"), 1);
}
