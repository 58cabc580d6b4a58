/*
 * Checks three readers of CuraEngine's output. CuraEngineStderr reads stderr line by line and
 * keeps the error line, the print time, the G-code header and progress fractions, while skipping
 * echoes of the job's own setting values. CuraGCodeSegments turns G-code lines into
 * ToolpathSegments with feature, width, speed and layer height, plus layer, time and filament
 * totals. The calibration tests pass G-code through GCodeEdit line by line and check
 * PlanCuraCalibration's meshes, settings and errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "CuraCalibration.h"
#include "CuraEngineStderr.h"
#include "CuraGCodeSegments.h"

using namespace Kavro;

namespace {

// getline strips each newline, so the scanner receives lines without terminators; a last line
// without a newline is still fed.
void Feed(CuraEngineStderr& scanner, const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        scanner.line(StringView(line));
    }
}

// The job lets the scanner recognise echoed values that span lines. The "[ERROR]" and "Print time
// (s): 999" inside machine_start_gcode must count for nothing, so the time comes from the final
// line, 2595. The header keeps only the three lines between its start and end markers.
TEST(CuraEngineStderrTest, SettingsEchoIsSkippedWhole) {
    CuraEngineJob job;
    job.global = {{"machine_start_gcode", "G28\n[ERROR] not an error\nPrint time (s): 999\n"},
                  {"machine_end_gcode", "M84\n\" -s looks=\"like the end"}};
    CuraEngineStderr scanner(&job);
    Feed(scanner,
         "[WARNING] Unrecognized data type in JSON setting machine_disallowed_areas\n"
         "[WARNING]  -s layer_height=\"0.2\" -s machine_start_gcode=\"G28\n"
         "[ERROR] not an error\n"
         "Print time (s): 999\n"
         "\" -s machine_end_gcode=\"M84\n"
         "\" -s looks=\"like the end\" -s speed_print=\"50\"\n"
         "Progress: start accomplished in 0.000s\n"
         "Gcode header after slicing:\n"
         ";FLAVOR:Marlin\n"
         ";TIME:2595\n"
         ";Filament used: 0.71392m\n"
         "End of gcode header.\n"
         "Print time (s): 2595\n");
    EXPECT_EQ(scanner.error().toStdString(), "");
    EXPECT_EQ(scanner.printTimeSeconds(), 2595);
    ASSERT_EQ(scanner.header().size(), 3u);
    EXPECT_EQ(scanner.header()[1].toStdString(), ";TIME:2595");
}

// An error is the whole line that holds "[ERROR]", even when progress text comes first on the same
// line; warnings alone leave the error empty.
TEST(CuraEngineStderrTest, ErrorsAnywhereInALineCount) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[ERROR] Layer height 0 is disallowed.\n", "[ERROR] Layer height 0 is disallowed."},
        {"Progress:inset+skin:3:10 \t0.2%[ERROR] Failed to load mesh\n",
         "Progress:inset+skin:3:10 \t0.2%[ERROR] Failed to load mesh"},
        {"[WARNING] something\nall good\n", ""},
        // An echo of an unknown multi-line value ends at a quote before " -s " or the line end.
        {"[WARNING]  -s a=\"x\ny [ERROR] z\" -s b=\"1\"\n[ERROR] real\n", "[ERROR] real"},
    };
    for (const Case& c : cases) {
        // No job is given here, so the last case relies on the quote rule alone to end the echo.
        CuraEngineStderr scanner;
        Feed(scanner, c.text);
        EXPECT_EQ(scanner.error().toStdString(), c.error) << c.text;
    }
}

// The number before '%' is passed on as given, 0.969438, not divided by 100, and it is still the
// last value after the "accomplished" line.
TEST(CuraEngineStderrTest, ProgressFractions) {
    CuraEngineStderr scanner;
    double last = -1;
    scanner.progress = [&](double f) { last = f; };
    Feed(scanner, "Progress:export:187:198 \t0.969438%\nProgress: export accomplished in 2.930s\n");
    EXPECT_DOUBLE_EQ(last, 0.969438);
}

// A small piece of CuraEngine's G-code.
constexpr const char* kGCode = R"(;FLAVOR:Marlin
;TIME:100
;Filament used: 1.5m
;Layer height: 0.2
M82 ;absolute extrusion mode
G28
G1 X5 Y5 Z5 F3000
G92 E0
;LAYER_COUNT:2
;LAYER:0
M107
G0 F6000 X10 Y10 Z0.3
;TYPE:WALL-OUTER
G1 F1200 X20 Y10 E0.49887
;TYPE:FILL
G1 X20 Y20 E0.99774
G1 F2400 E-0.5
G0 F6000 X30 Y20
G1 F2400 E0.99774
;TYPE:SKIN
G1 F1200 X30 Y30 E1.5
;TIME_ELAPSED:12.5
;LAYER:1
G0 X30 Y30 Z0.5
;TYPE:WALL-INNER
G1 X40 Y30 E1.83258
;TYPE:SUPPORT-INTERFACE
G1 X40 Y31 E2
;TYPE:MYSTERY
G1 X40 Y32 E2.2
;TIME_ELAPSED:20.25
G1 X0 Y0 Z10
)";

// Width is the extruded filament volume divided by the move's length times the layer height.
// Segment 2 runs 10 mm at height 0.3 with E 0.49887, giving 0.49887 × area / 3. Speeds are F in
// mm/min turned into mm/s: 6000 gives 100 and 1200 gives 20. The count of eleven shows that E-only
// lines, G28, G92 and M lines add no segment.
TEST(CuraGCodeSegmentsTest, FeaturesWidthsLayersAndEstimates) {
    Buffer<ToolpathSegment> out;
    CuraGCodeSegments reader(0.4, 1.75, out);
    std::istringstream in(kGCode);
    std::string line;
    while (std::getline(in, line)) {
        reader.line(StringView(line));
    }
    EXPECT_EQ(reader.layers(), 2u);
    // The print time is the last ;TIME_ELAPSED value, 20.25, not the header's ;TIME:100.
    EXPECT_DOUBLE_EQ(reader.printTimeSeconds(), 20.25);
    EXPECT_DOUBLE_EQ(reader.filamentMillimeters(), 1500);
    ASSERT_EQ(out.size(), 11u);
    // The filament's cross-section in mm²: π × 1.75² / 4, about 2.405.
    const double area = M_PI * 1.75 * 1.75 / 4;

    // Moves before ;LAYER:0 and moves after the last layer's ;TIME_ELAPSED belong to the start and
    // end G-code and carry a NaN width.
    EXPECT_TRUE(std::isnan(out[0].width));  // start G-code move
    EXPECT_EQ(out[1].feature, PrintFeature::e_travel_combing);
    EXPECT_EQ(out[1].width, 0.0);
    EXPECT_DOUBLE_EQ(out[1].layer_height, 0.3);
    EXPECT_DOUBLE_EQ(out[1].speed, 100.0);
    EXPECT_EQ(out[2].feature, PrintFeature::e_outer_wall);
    EXPECT_NEAR(out[2].width, 0.49887 * area / (10 * 0.3), 1e-9);
    EXPECT_DOUBLE_EQ(out[2].speed, 20.0);
    EXPECT_EQ(out[3].feature, PrintFeature::e_infill);
    EXPECT_EQ(out[4].feature, PrintFeature::e_travel_retract);  // after the retraction
    EXPECT_EQ(out[5].feature, PrintFeature::e_skin);
    EXPECT_DOUBLE_EQ(out[6].layer_height, 0.2);  // from the layer's own height
    EXPECT_EQ(out[7].feature, PrintFeature::e_inner_wall);
    EXPECT_EQ(out[8].feature, PrintFeature::e_support_interface);
    // 0.17 mm of filament on 1 mm is wider than three nozzles: capped.
    EXPECT_DOUBLE_EQ(out[8].width, 1.2);
    EXPECT_EQ(out[9].feature, PrintFeature::e_other);  // unknown type
    EXPECT_TRUE(std::isnan(out[10].width));            // end G-code move
}

// Even when only one layer has begun, a move after that layer's ;TIME_ELAPSED is treated as end
// G-code and gets a NaN width.
TEST(CuraGCodeSegmentsTest, EndGCodeAfterTheLastLayerIsNotDrawn) {
    Buffer<ToolpathSegment> out;
    CuraGCodeSegments reader(0.4, 1.75, out);
    for (StringView line : {";LAYER:0", "G0 X1 Y1 Z0.2", ";TIME_ELAPSED:1", "G1 X5 Y5 E1"}) {
        reader.line(line);
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::isnan(out[1].width));
    EXPECT_EQ(CuraGCodeSegments::FeatureForType("SKIRT"), PrintFeature::e_skirt_brim);
    EXPECT_EQ(CuraGCodeSegments::FeatureForType("PRIME-TOWER"), PrintFeature::e_prime_tower);
    EXPECT_EQ(CuraGCodeSegments::FeatureForType("SUPPORT"), PrintFeature::e_support);
}

// Runs every line of text through edit, which appends its output to one String.
std::string Edit(GCodeEdit& edit, const std::string& text) {
    String out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        edit.line(StringView(line), out);
    }
    return out.toStdString();
}

// The first band's 230 is never written as an M104. Only a change of band inserts a line right
// after the layer marker, which gives exactly two extra lines.
TEST(CuraCalibrationTest, TemperatureTowerSetsEachBandsTemperature) {
    // Layers 0.3 + n x 0.2; bands of 1 mm: layer 4 (top 1.1) opens band 1, layer 9 (2.1) band 2.
    TemperatureTowerEdit edit(LayerBands{0.3, 0.2, 1.0, 3}, {230, 225, 220});
    std::string in;
    for (int n = 0; n < 12; ++n) {
        in += ";LAYER:" + std::to_string(n) + "\nG1 X1 E1\n";
    }
    const std::string out = Edit(edit, in);
    EXPECT_NE(out.find(";LAYER:4\nM104 S225\n"), std::string::npos) << out;
    EXPECT_NE(out.find(";LAYER:9\nM104 S220\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("M104 S230"), std::string::npos);
    EXPECT_EQ(out.size(), in.size() + 2 * std::string("M104 S225\n").size());
}

TEST(CuraCalibrationTest, RetractionTowerRewritesRetractionsPerBand) {
    // With layers of 0.2 and bands of 0.4 mm, layer 2 (top 0.6) is in band 1. Each retraction
    // keeps its start and takes the band's length: E10 to E8.5 becomes E9.50000 for 0.5, and E12
    // to E10.5 becomes E10.00000 for 2.0. Primes, and the retraction before the first ;LAYER, stay
    // unchanged.
    RetractionTowerEdit edit(LayerBands{0.2, 0.2, 0.4, 2}, {0.5, 2.0});
    const std::string out = Edit(edit,
                                 "M82\nG92 E0\nG1 F1500 E-6.5\n"  // start G-code: kept
                                 ";LAYER:0\nG1 X1 Y1 E10\nG1 F2700 E8.5\nG0 X5\nG1 F2700 E10\n"
                                 ";LAYER:2\nG1 X9 E12\nG1 F2700 E10.5\nG1 F2700 E12\n");
    EXPECT_NE(out.find("G1 F1500 E-6.5\n"), std::string::npos);
    EXPECT_NE(out.find("G1 F2700 E9.50000\nG0 X5\nG1 F2700 E10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("G1 F2700 E10.00000\nG1 F2700 E12\n"), std::string::npos) << out;
}

TEST(CuraCalibrationTest, PlansAndRanges) {
    CalibrationParams params;
    params.mode = CalibrationMode::e_flow_rate;
    params.start = 0.95;
    params.end = 1.05;
    params.step = 0.01;
    CuraCalibrationPlan plan;
    String error;
    ASSERT_TRUE(PlanCuraCalibration(params, plan, error)) << error.toStdString();
    // 11 = (1.05 − 0.95) / 0.01 + 1, and the last block's flow is expected as the percentage
    // "105".
    ASSERT_EQ(plan.meshes.size(), 11u);
    EXPECT_EQ(plan.mesh_settings[10][0].key.toStdString(), "material_flow");
    EXPECT_EQ(plan.mesh_settings[10][0].value.toStdString(), "105");
    // Centred: the blocks' bounds are symmetric about the bed's middle.
    double lo = 1e9, hi = -1e9;
    for (const MeshDefinition& m : plan.meshes) {
        EXPECT_TRUE(m.isValid() && m.isUsable());
        for (const Vector3d& v : m.vertices) {
            lo = std::min(lo, v[0]);
            hi = std::max(hi, v[0]);
        }
    }
    // Symmetric about the middle of a 220 mm wide bed, so lo + hi = 2 × 110.
    EXPECT_NEAR(lo + hi, 220.0, 1e-9);

    params.mode = CalibrationMode::e_max_volumetric_speed;
    params.start = 8;
    params.end = 8;
    ASSERT_TRUE(PlanCuraCalibration(params, plan, error));
    // 8 mm³/s through 0.2 mm layers of 0.4 mm lines.
    EXPECT_EQ(plan.mesh_settings[0][0].value.toStdString(), "100");
    EXPECT_EQ(plan.global[0].key.toStdString(), "cool_min_layer_time");

    params.mode = CalibrationMode::e_retraction_tower;
    params.start = 0.5;
    params.end = 3.0;
    params.step = 0.2;
    ASSERT_TRUE(PlanCuraCalibration(params, plan, error));
    // The retraction tower plans two meshes and also sets a G-code edit.
    EXPECT_EQ(plan.meshes.size(), 2u);
    EXPECT_TRUE(plan.edit != nullptr);

    struct Bad {
        CalibrationMode mode;
        double start, end, step;
    } bad[] = {
        {CalibrationMode::e_pressure_advance_line, 0, 0.1, 0.005},  // needs firmware commands
        {CalibrationMode::e_temperature_tower, 200, 260, 1},        // 61 steps
        {CalibrationMode::e_temperature_tower, 260, 200, 1},        // 61 steps down
        {CalibrationMode::e_temperature_tower, 240, 200, 0},
        {CalibrationMode::e_flow_rate, 0.9, 1.1, 0},
        {CalibrationMode::e_flow_rate, NAN, 1.1, 0.1},
        {CalibrationMode::e_temperature_tower, 200, 450, 5},  // 51 bands: too tall as well
    };
    // A tower from hot to cold: every step, the first at the bottom.
    params.mode = CalibrationMode::e_temperature_tower;
    params.start = 230;
    params.end = 210;
    params.step = 5;
    // A start above the end counts down, with the start first and the end included.
    EXPECT_EQ(CalibrationSteps(params, error), Buffer<double>({230, 225, 220, 215, 210}));
    ASSERT_TRUE(PlanCuraCalibration(params, plan, error)) << error.toStdString();
    ASSERT_EQ(plan.meshes.size(), 1u);
    double top = 0;
    for (const Vector3d& v : plan.meshes[0].vertices) {
        top = std::max(top, v[2]);
    }
    // Five steps of one 5 mm band each: 5 × 5 = 25.
    EXPECT_EQ(top, 25.0) << "five bands of 5 mm";
    // The print profile starts at the first step, 230.
    EXPECT_EQ(plan.settings.print.material_print_temperature, 230.0);

    for (const Bad& b : bad) {
        params.mode = b.mode;
        params.start = b.start;
        params.end = b.end;
        params.step = b.step;
        // error is cleared before each call, so a non-empty message shows that this call wrote it.
        error.clear();
        EXPECT_FALSE(PlanCuraCalibration(params, plan, error)) << int(b.mode) << " " << b.start;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
