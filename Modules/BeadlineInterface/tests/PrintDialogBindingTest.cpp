/*
 * Tests how the print dialog's widgets bind to the preview's PrintSettings. Stored values are
 * shown in display units, and typed text is parsed back to stored units on Return. Bad text is
 * refused and the old text restored, and values the user did not touch survive a commit bit for
 * bit. Validator bounds come from the printer's nozzle size and extra keys, backend capabilities
 * choose which controls appear, and per-filament fields write only their own filament. Hostile
 * profiles show without crashing, and empty bed paths are filled from a saved printer of the same
 * title. The fixture's typeAndReturn and chooseNext commit a widget, and stored(preview) reads the
 * settings back.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Beadline/PrintProfileCatalog.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/Toggle.h"
#include "PrintDialogFixture.h"

namespace Kavro {
namespace {

using Test::CapabilityBackend;
using Test::PrintDialogFixture;

// Compares object bytes rather than values, so a value that came back through display units even
// one ULP different, or a NaN, is caught; EXPECT_DOUBLE_EQ would allow a few ULPs.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Stored-to-shown scaling seen here: layer height 0.0002 shows as 0.2, density 0.2 as 20, speed
// 0.06 as 60. The 215 and 1.75 filament values come from twoExtruderSettings.
TEST_F(PrintDialogFixture, ShowsTheSettingsInDisplayUnits) {
    PrintSettings settings = twoExtruderSettings();
    settings.print.layer_height = 0.0002;
    settings.print.infill_sparse_density = 0.2;
    settings.print.support_angle = Angle<double>::FromInternal(8192.0);
    settings.print.speed_print = 0.06;
    settings.print.wall_line_count = 3;
    settings.print.pressure_advance = 0.04;
    settings.print.adhesion_type = AdhesionType::e_brim;
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    const std::pair<QCustomLineEdit*, const char*> shown[] = {
        {ui->layer_height_edit, "0.2"},        {ui->infill_density_edit, "20"},
        {ui->support_angle_edit, "45"},        {ui->print_speed_edit, "60"},
        {ui->filament_print_temp_edit, "215"}, {ui->wall_line_count_edit, "3"},
        {ui->pressure_advance_edit, "0.04"},   {ui->filament_diameter_edit, "1.75"},
    };
    for (const auto& [edit, text] : shown) {
        EXPECT_EQ(edit->text(), text) << edit->objectName().toStdString();
    }
    EXPECT_EQ(ui->adhesion_combo->currentText(), "Brim");
    EXPECT_EQ(ui->filament_name_edit->text(), "PLA Basic");
    EXPECT_EQ(ui->filament_index_combo->count(), 2);

    // Typed values reach the preview after Return, in stored units.
    typeAndReturn(ui->layer_height_edit, "0.25");
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.00025);
    // The parser accepts a trailing unit sign, with or without a space: "30°" and "35 %".
    typeAndReturn(ui->support_angle_edit, "30°");
    EXPECT_NEAR(stored(preview).print.support_angle.degrees(), 30.0, 1e-9);
    typeAndReturn(ui->infill_density_edit, "35 %");
    EXPECT_DOUBLE_EQ(stored(preview).print.infill_sparse_density, 0.35);
    typeAndReturn(ui->wall_line_count_edit, "4");
    EXPECT_EQ(stored(preview).print.wall_line_count, 4u);
    // The combo follows brim with raft, so one step from Brim stores e_raft.
    chooseNext(ui->adhesion_combo);
    EXPECT_EQ(stored(preview).print.adhesion_type, AdhesionType::e_raft);
    // Turning retraction off is stored at once and disables the retraction amount edit.
    ui->retraction_toggle->click();
    EXPECT_FALSE(stored(preview).print.retraction_enable);
    EXPECT_FALSE(ui->retraction_amount_edit->isEnabled());

    // Refused input changes nothing.
    const PrintSettings before = stored(preview);
    // Refused cases: empty text, a word, a comma decimal, nan, inf, an overflowing exponent, a
    // foreign unit and 9, a plain number still refused. Each must restore "0.25".
    for (const char* bad : {"", "abc", "1,5", "nan", "inf", "1e999", "2 cm", "9"}) {
        typeAndReturn(ui->layer_height_edit, bad);
        EXPECT_EQ(ui->layer_height_edit->text(), "0.25") << bad;
    }
    // The count edit refuses fractions, negatives, exponent form, 2^32 (one past the u32 range)
    // and 21.
    for (const char* bad : {"2.5", "-1", "1e3", "4294967296", "21"}) {
        typeAndReturn(ui->wall_line_count_edit, bad);
        EXPECT_EQ(ui->wall_line_count_edit->text(), "4") << bad;
    }
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, before.print.layer_height);
    EXPECT_EQ(stored(preview).print.wall_line_count, 4u);
}

// An angle nobody edited keeps its internal value exactly across another field's commit. Typing 60
// stores 60 degrees, and the INI writer saves the angle in degrees: the internal 8192 the dialog
// shows as 45 is written as support_angle=45.
TEST_F(PrintDialogFixture, OverhangAngleIsSavedInDegrees) {
    PrintSettings settings;
    settings.print.support_angle = Angle<double>::FromInternal(8192.0);
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    EXPECT_EQ(dialog->form()->support_angle_edit->text(), "45");
    typeAndReturn(dialog->form()->retraction_amount_edit, "4");  // a commit of another field
    PrintProfile print = stored(preview).print;
    EXPECT_EQ(print.support_angle.internal(), 8192.0) << "untouched, bit for bit";
    typeAndReturn(dialog->form()->support_angle_edit, "60");
    print = stored(preview).print;
    EXPECT_NEAR(print.support_angle.degrees(), 60.0, 1e-9);
    print.support_angle = Angle<double>::FromInternal(8192.0);
    const File file = FileResource::ProgramTempPath().appendPath("angle.ini");
    ASSERT_TRUE(print.saveINIOptions(file, false));
    std::ifstream in(file.path().c_str());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("support_angle=45"), std::string::npos) << text.str();
}

// Only edited fields are written back, so values with more digits than the edits show are not
// rounded to their displayed text. A NaN fan speed shows as 0 but stays NaN until the fan edit
// itself is committed.
TEST_F(PrintDialogFixture, UntouchedValuesSurviveACommitBitForBit) {
    PrintSettings settings;
    settings.print.speed_print = 0.0333333;
    settings.print.layer_height = 0.00012345678;
    settings.print.pressure_advance = 0.0123456789012345;
    settings.print.cool_fan_speed = std::nan("");
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    EXPECT_EQ(ui->fan_speed_edit->text(), "0") << "NaN shows as 0";
    typeAndReturn(ui->wall_thickness_edit, "1.2");
    const PrintProfile print = stored(preview).print;
    EXPECT_DOUBLE_EQ(print.wall_thickness, 0.0012);
    EXPECT_TRUE(SameBits(print.speed_print, 0.0333333));
    EXPECT_TRUE(SameBits(print.layer_height, 0.00012345678));
    EXPECT_TRUE(SameBits(print.pressure_advance, 0.0123456789012345));
    EXPECT_TRUE(std::isnan(print.cool_fan_speed)) << "the fan stays unset until edited";

    typeAndReturn(ui->fan_speed_edit, "50");
    EXPECT_DOUBLE_EQ(stored(preview).print.cool_fan_speed, 0.5);
}

// A printer with NaN fan and temperatures disables those edits but leaves their labels enabled. A
// value forced into the disabled fan edit must not be stored when another field commits.
TEST_F(PrintDialogFixture, APrinterWithoutFanStoresNoFanSpeed) {
    PrintSettings settings;
    settings.printer.cool_fan_speed = std::nan("");
    settings.printer.material_print_temperature = std::nan("");
    settings.printer.material_bed_temperature = std::nan("");
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    EXPECT_FALSE(ui->fan_speed_edit->isEnabled());
    EXPECT_FALSE(ui->filament_index_combo->isEnabled()) << "one extruder";
    EXPECT_FALSE(ui->multimaterial_info_label->isHidden());
    EXPECT_TRUE(ui->multimaterial_info_label->text().contains("single-extruder"));
    EXPECT_FALSE(ui->filament_print_temp_edit->isEnabled());
    EXPECT_TRUE(ui->filament_print_temp_label->isEnabled());
    ui->fan_speed_edit->setUnitValue(0.7);
    typeAndReturn(ui->layer_height_edit, "0.3");
    EXPECT_TRUE(std::isnan(stored(preview).print.cool_fan_speed));
}

// Worked numbers: with no nozzle the layer range is 0.00005 to 0.001, and a 0.0004 nozzle caps
// layers at 0.0003 (three quarters of it). Max speeds of 500 and 300 cap print speed at the
// smaller, 0.3. The orca keys give 0.08 and 0.32 layers as 0.00008 and 0.00032, speed_e 120 as
// retraction 0.12, and a 300 nozzle limit. The initial layer caps at 1.5 times the layer cap and
// the initial speed at half the speed cap. NaN, negative, zero, inf and overflowing figures fall
// back to the defaults.
TEST_F(PrintDialogFixture, BoundsFollowThePrinter) {
    struct Case {
        const char* name;
        double nozzle;
        std::vector<std::pair<const char*, const char*>> extras;
        double layer_low, layer_high, speed_high, retraction_high, temp_high;
    };
    const Case cases[] = {
        {"nozzle 0, no keys", 0.0, {}, 0.00005, 0.001, 1.0, 0.25, 350},
        {"0.4 mm nozzle", 0.0004, {}, 0.00005, 0.0003, 1.0, 0.25, 350},
        {"speeds",
         0.0004,
         {{"machine_max_speed_x", "500"}, {"machine_max_speed_y", "300"}},
         0.00005,
         0.0003,
         0.3,
         0.25,
         350},
        {"orca figures",
         0.0004,
         {{"min_layer_height", "0.08"},
          {"max_layer_height", "0.32"},
          {"machine_max_speed_e", "120"},
          {"nozzle_max_temperature", "300"}},
         0.00008,
         0.00032,
         1.0,
         0.12,
         300},
        {"hostile figures",
         std::nan(""),
         {{"machine_max_speed_x", "-5"},
          {"machine_max_speed_y", "0"},
          {"min_layer_height", "nan"},
          {"machine_max_speed_e", "inf"},
          {"nozzle_max_temperature", "1e999"}},
         0.00005,
         0.001,
         1.0,
         0.25,
         350},
    };
    for (const Case& c : cases) {
        PrintSettings settings;
        settings.printer.machine_nozzle_size = c.nozzle;
        for (const auto& [key, value] : c.extras) {
            settings.printer.extras.push_back({String(key), String(value)});
        }
        const Model preview = addPreview(settings);
        auto dialog = openDialog(preview);
        PrintDialogUI* ui = dialog->form();
        const QCustomValidator* layer = ui->layer_height_edit->customValidator();
        EXPECT_NEAR(layer->lowerBound(), c.layer_low, 1e-15) << c.name;
        EXPECT_NEAR(layer->upperBound(), c.layer_high, 1e-15) << c.name;
        EXPECT_NEAR(ui->initial_layer_edit->customValidator()->upperBound(), 1.5 * c.layer_high,
                    1e-15)
            << c.name;
        EXPECT_NEAR(ui->print_speed_edit->customValidator()->upperBound(), c.speed_high, 1e-15)
            << c.name;
        EXPECT_NEAR(ui->initial_layer_speed_edit->customValidator()->upperBound(),
                    0.5 * c.speed_high, 1e-15)
            << c.name;
        EXPECT_NEAR(ui->retraction_speed_edit->customValidator()->upperBound(), c.retraction_high,
                    1e-15)
            << c.name;
        EXPECT_EQ(ui->filament_print_temp_edit->customValidator()->upperBound(), c.temp_high)
            << c.name;
    }

    // A maximum layer height below the minimum keeps only the minimum.
    PrintSettings inverted;
    inverted.printer.extras.push_back({String("min_layer_height"), String("0.3")});
    inverted.printer.extras.push_back({String("max_layer_height"), String("0.1")});
    auto dialog = openDialog(addPreview(inverted));
    EXPECT_EQ(dialog->form()->layer_height_edit->customValidator()->lowerBound(), 0.0003);
    EXPECT_TRUE(std::isnan(dialog->form()->layer_height_edit->customValidator()->upperBound()));
    typeAndReturn(dialog->form()->layer_height_edit, "0.35");
    EXPECT_EQ(dialog->form()->layer_height_edit->text(), "0.35");
}

// Without a backend the support combo has two entries and none matches e_tree, so it shows no
// entry but a commit still stores e_tree. Registering a backend with lightning infill shows only
// that control. Selecting a backend with tree, organic, ironing and pressure advance gives four
// support types and the orca group, while controls it lacks stay hidden.
TEST_F(PrintDialogFixture, BackendCapabilitiesChooseTheControls) {
    PrintSettings settings;
    settings.print.support_type = SupportType::e_tree;
    const Model preview = addPreview(settings);
    {
        auto dialog = openDialog(preview);
        PrintDialogUI* ui = dialog->form();
        EXPECT_EQ(ui->support_type_combo->count(), 2) << "no backend";
        EXPECT_EQ(ui->support_type_combo->currentIndex(), -1) << "no entry is the stored type";
        EXPECT_TRUE(ui->orca_features_group->isHidden());
        EXPECT_TRUE(ui->lightning_infill_toggle->isHidden());
        typeAndReturn(ui->layer_height_edit, "0.2");
        EXPECT_EQ(stored(preview).print.support_type, SupportType::e_tree)
            << "the combo keeps the key it was given, and the commit reads it back";
    }
    SlicerBackendCapabilities lightning;
    lightning.lightning_infill = true;
    SlicerBackendFactory::registerBackend(new CapabilityBackend("lightning", lightning));
    {
        auto dialog = openDialog(preview);
        PrintDialogUI* ui = dialog->form();
        EXPECT_FALSE(ui->lightning_infill_label->isHidden());
        EXPECT_FALSE(ui->lightning_infill_toggle->isHidden());
        EXPECT_TRUE(ui->orca_features_group->isHidden()) << "lightning infill does not count";
    }
    SlicerBackendCapabilities rich;
    rich.tree_support = rich.organic_tree_support = rich.ironing = rich.pressure_advance = true;
    SlicerBackendFactory::registerBackend(new CapabilityBackend("rich", rich));
    {
        auto lock = manager->lookup().writeLock();
        BeadlinePreview(preview).setBackendID("rich");
    }
    PrintSettings tree = stored(preview);
    tree.print.support_type = SupportType::e_tree;
    {
        auto lock = manager->lookup().writeLock();
        PreviewAccess::SetEngineSettings(preview, tree);
    }
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    EXPECT_EQ(ui->support_type_combo->count(), 4);
    EXPECT_EQ(ui->support_type_combo->value(), "e_tree");
    EXPECT_EQ(ui->support_type_combo->itemText(3), "Tree (Organic)");
    EXPECT_FALSE(ui->orca_features_group->isHidden());
    EXPECT_FALSE(ui->ironing_flow_edit->isHidden());
    EXPECT_FALSE(ui->pressure_advance_label->isHidden());
    EXPECT_TRUE(ui->polyhole_toggle->isHidden());
    EXPECT_TRUE(ui->lightning_infill_toggle->isHidden());
}

// The filament combo lists filament names, and picking the second loads its fields. Clearing its
// name falls back to "Extruder 2" in the combo, and its temperature edit writes filaments[1] only.
// The print and printer profiles keep the first filament's 215, 55 and 0.00175.
TEST_F(PrintDialogFixture, TwoFilaments) {
    const Model preview = addPreview(twoExtruderSettings());
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    ASSERT_EQ(ui->filament_index_combo->count(), 2);
    EXPECT_EQ(ui->filament_index_combo->itemText(1), "PETG");
    EXPECT_TRUE(ui->filament_index_combo->isEnabled());
    EXPECT_TRUE(ui->multimaterial_info_label->isHidden());
    chooseNext(ui->filament_index_combo);
    EXPECT_EQ(ui->filament_name_edit->text(), "PETG");
    EXPECT_EQ(ui->filament_print_temp_edit->text(), "240");
    EXPECT_EQ(ui->filament_material_combo->currentText(), "PETG");

    typeAndReturn(ui->filament_name_edit, "");
    EXPECT_EQ(ui->filament_index_combo->itemText(1), "Extruder 2");
    typeAndReturn(ui->filament_print_temp_edit, "250");
    PrintSettings settings = stored(preview);
    ASSERT_EQ(settings.filaments.size(), 2u);
    EXPECT_EQ(settings.filaments[1].name, "");
    EXPECT_EQ(settings.filaments[1].print_temperature, 250.0);
    EXPECT_EQ(settings.filaments[0].name, "PLA Basic");
    // Only the first filament reaches the print and printer profiles.
    EXPECT_EQ(settings.print.material_print_temperature, 215.0);
    EXPECT_EQ(settings.print.material_bed_temperature, 55.0);
    EXPECT_EQ(settings.printer.material_diameter, 0.00175);
    chooseNext(ui->filament_material_combo);
    EXPECT_EQ(stored(preview).filaments[1].material_type, MaterialType::e_abs);
}

// An extruder count of four billion lists only kMaxExtruders filaments, a NaN temperature shows as
// empty, and a layer height of -1 shows as -1000. A commit of an unrelated field keeps every
// hostile value unchanged.
TEST_F(PrintDialogFixture, HostileProfilesAreShownAndKept) {
    PrintSettings settings;
    settings.printer.machine_extruder_count = 4000000000u;
    settings.printer.material_print_temperature = std::nan("");
    // Filament entries are sized from the extruder count before the loop overwrites their
    // temperatures.
    settings.syncFilamentsToExtruderCount();
    for (FilamentProfile& filament : settings.filaments) {
        filament.print_temperature = std::nan("");
        filament.bed_temperature = 1e300;
    }
    settings.print.layer_height = -1.0;
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    EXPECT_EQ(ui->filament_index_combo->count(), static_cast<int>(PrintSettings::kMaxExtruders));
    EXPECT_TRUE(ui->filament_print_temp_edit->text().isEmpty());
    EXPECT_EQ(ui->layer_height_edit->text(), "-1000");
    typeAndReturn(ui->top_layers_edit, "5");
    const PrintSettings after = stored(preview);
    EXPECT_EQ(after.print.top_layers, 5u);
    EXPECT_EQ(after.print.layer_height, -1.0);
    EXPECT_TRUE(std::isnan(after.filaments[0].print_temperature));
    EXPECT_EQ(after.filaments[0].bed_temperature, 1e300);
}

}  // namespace
}  // namespace Kavro

namespace Kavro {
namespace {

// A preview whose printer has the title of a saved printer gets the saved bed model path when its
// own is empty, but keeps its own texture path. The saved printer is listed, chosen and becomes
// the current ID, after a first "Custom..." entry. A title the catalog does not know leaves the
// bed path empty.
TEST_F(PrintDialogFixture, EmptyBedPathsComeFromTheSavedPrinter) {
    PrinterProfile saved;
    saved.setTitle("Test Printer");
    saved.bed_model_path = "bed.stl";
    saved.bed_texture_path = "saved.png";
    saved.vendor = "Acme";
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(saved));

    PrintSettings settings;
    settings.printer.title = "Test Printer";
    settings.printer.bed_texture_path = "mine.png";
    auto dialog = openDialog(addPreview(settings));
    EXPECT_EQ(dialog->engineSettings().printer.bed_model_path, "bed.stl");
    EXPECT_EQ(dialog->engineSettings().printer.bed_texture_path, "mine.png") << "a set path stays";
    // The saved printer is listed and chosen.
    const u32 id = PrintProfileCatalog::FindPrinterIdByTitle("Test Printer");
    ASSERT_NE(id, PrinterIndexEntry::kNoID);
    EXPECT_EQ(dialog->currentPrinterID(), id);
    EXPECT_EQ(dialog->form()->printer_profile_combo->currentText(),
              QString::fromUtf8("Acme \xE2\x80\x94 Test Printer"));
    EXPECT_EQ(dialog->form()->printer_profile_combo->itemText(0), "Custom...");

    settings.printer.title = "Nobody's Printer";
    auto other = openDialog(addPreview(settings));
    EXPECT_TRUE(other->engineSettings().printer.bed_model_path.empty());
    // The user's printers are shared by the tests of this process.
    EXPECT_TRUE(PrintProfileCatalog::DeletePrinter("Test Printer"));
}

}  // namespace
}  // namespace Kavro
