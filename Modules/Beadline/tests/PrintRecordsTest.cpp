/*
 * Checks the default values of the plain preset, segment, capability, calibration and index
 * records, and that copying them is deep while moving empties the source. Unlike the profiles,
 * these presets hold millimetres and millimetres per second, as in 0.4 for the nozzle and 0.2 for
 * the layer height.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Beadline/CalibrationResult.h"
#include "Beadline/FilamentPreset.h"
#include "Beadline/PrintPreset.h"
#include "Beadline/PrinterIndexEntry.h"
#include "Beadline/PrinterPreset.h"
#include "Beadline/SlicerBackendCapabilities.h"
#include "Beadline/ToolpathSegment.h"

using namespace Kavro;

TEST(PrintRecordsTest, Defaults) {
    const PrinterPreset printer;
    EXPECT_DOUBLE_EQ(printer.nozzle_diameter, 0.4);
    EXPECT_TRUE(printer.heated_bed);
    EXPECT_TRUE(printer.fan);
    // Machine dimensions default to zero.
    EXPECT_EQ(printer.machine_width, 0.0);
    EXPECT_EQ(printer.machine_depth, 0.0);
    EXPECT_EQ(printer.machine_height, 0.0);

    const PrintPreset print;
    EXPECT_DOUBLE_EQ(print.layer_height, 0.2);
    EXPECT_DOUBLE_EQ(print.initial_layer_height, 0.2);
    EXPECT_EQ(print.wall_count, 2u);
    EXPECT_EQ(print.top_shell_layers, 4u);
    EXPECT_EQ(print.bottom_shell_layers, 4u);
    EXPECT_DOUBLE_EQ(print.infill_density, 0.15);
    EXPECT_EQ(print.infill_pattern, InfillPattern::e_grid);
    // Speeds are in mm/s. These are the values that PrintProfile::FromPreset turns into m/s.
    EXPECT_EQ(print.outer_wall_speed, 60.0);
    EXPECT_EQ(print.inner_wall_speed, 150.0);
    EXPECT_EQ(print.infill_speed, 250.0);
    EXPECT_EQ(print.travel_speed, 500.0);
    EXPECT_EQ(print.initial_layer_speed, 30.0);
    EXPECT_TRUE(print.support_enabled);

    const FilamentPreset filament;
    EXPECT_EQ(filament.material, MaterialType::e_pla);
    EXPECT_EQ(filament.nozzle_temperature, 210.0);
    EXPECT_EQ(filament.bed_temperature, 60.0);
    EXPECT_EQ(filament.flow_ratio, 1.0);

    const ToolpathSegment segment;
    EXPECT_EQ(segment.feature, PrintFeature(0));
    EXPECT_EQ(segment.width, 0.0);
    // A default segment's width is a real zero, not NaN.
    EXPECT_FALSE(std::isnan(segment.width));

    const SlicerBackendCapabilities caps;
    // Every capability flag starts false, and the preferred enums start at their zero values.
    EXPECT_FALSE(caps.tree_support || caps.organic_tree_support || caps.reserved ||
                 caps.precise_wall || caps.polyhole_compensation || caps.pressure_advance ||
                 caps.input_shaping || caps.lightning_infill || caps.adaptive_layer_height ||
                 caps.ironing);
    EXPECT_EQ(static_cast<u32>(caps.preferred_support_type), 0u);
    EXPECT_EQ(static_cast<u32>(caps.preferred_seam_position), 0u);

    const CalibrationResult result;
    EXPECT_EQ(result.mode, CalibrationMode::e_none);
    EXPECT_EQ(result.value, 0.0);
    EXPECT_EQ(result.extra, 0u);
}

TEST(PrintRecordsTest, CopiesAreDeepAndMovesEmptyTheSource) {
    PrinterPreset printer;
    printer.name = "Printer";
    printer.start_gcode = "G28\nG1 Z5";
    printer.extras.emplace_back(String("machine_max_speed_x"), String("300"));

    // Changing the copy's name and extras must not reach the original; the start G-code is
    // compared to show that copying keeps it.
    PrinterPreset copy = printer;
    copy.name.append(" copy");
    copy.extras[0].second = "100";
    EXPECT_EQ(printer.name, "Printer");
    EXPECT_EQ(printer.extras[0].second, "300");
    EXPECT_EQ(copy.start_gcode, printer.start_gcode);

    // After the move the source's name and extras are empty, while the new object has them.
    PrinterPreset moved = std::move(printer);
    EXPECT_EQ(moved.name, "Printer");
    EXPECT_EQ(moved.extras.size(), 1u);
    EXPECT_TRUE(printer.name.empty());    // NOLINT: moved-from state is specified
    EXPECT_TRUE(printer.extras.empty());  // NOLINT

    FilamentPreset filament;
    filament.compatible_printers.push_back("A");
    FilamentPreset assigned;
    // Copy assignment is deep too: changing the assigned list leaves the source's list as it was.
    assigned = filament;
    assigned.compatible_printers[0] = "B";
    EXPECT_EQ(filament.compatible_printers[0], "A");

    PrintPreset print;
    print.condition_tokens.push_back("nozzle_diameter[0]==0.4");
    PrintPreset print_moved;
    // Move assignment leaves the source's condition tokens empty.
    print_moved = std::move(print);
    EXPECT_EQ(print_moved.condition_tokens.size(), 1u);
    EXPECT_TRUE(print.condition_tokens.empty());  // NOLINT
}

TEST(PrintRecordsTest, IndexEntryDefaults) {
    const PrinterIndexEntry entry;
    // Both ids default to the largest u32 value, 4294967295.
    EXPECT_EQ(entry.id, 4294967295u);
    EXPECT_EQ(entry.libraryId, 4294967295u);
    EXPECT_TRUE(entry.title.empty());
    EXPECT_FALSE(entry.userProfile);
    EXPECT_TRUE(entry.profileFile.empty());
    // The profile file is copied, so setting it on the copy leaves the original empty.
    PrinterIndexEntry copy = entry;
    copy.profileFile = File("/a/b.ini");
    EXPECT_TRUE(entry.profileFile.empty());
}
