#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BedArea.h"
#include "GCodeShift.h"

using namespace Kavro;

namespace {

constexpr const char* kDelta = "-69x-120,-138x0,-69x120,69x120,138x0,69x-120";

PrinterProfile Printer(double width_mm, double depth_mm, const char* area) {
    PrinterProfile printer;
    printer.machine_width = width_mm / 1000.0;
    printer.machine_depth = depth_mm / 1000.0;
    if (area) {
        printer.extras.emplace_back(String("printable_area"), String(area));
    }
    return printer;
}

ToolpathSegment Move(double x, double y, double width) {
    ToolpathSegment s;
    s.x = x;
    s.y = y;
    s.width = width;
    return s;
}

TEST(CuraEngineBedTest, MovesGoIntoThePrintersCoordinates) {
    const std::pair<const char*, const char*> cases[] = {
        {"G1 X-.973 Y-3.634 E0.08874", "G1 X-138.973 Y-123.634 E0.08874"},
        {"G0 F7200 X7.947 Y1.669", "G0 F7200 X-130.053 Y-118.331"},
        {"G0 X138 Y120 Z0.3 ;X5 stays", "G0 X0 Y0 Z0.3 ;X5 stays"},
        {"G1X10Y5E1", "G1X-128Y-115E1"},
        {"G1 Y130", "G1 Y10"},
        // Not a move with a position: as it was.
        {"G1 F1500 E0", "G1 F1500 E0"},
        {"G1 Z0.5", "G1 Z0.5"},
        {"G28 X0 Y0", "G28 X0 Y0"},
        {"G10", "G10"},
        {"G92 E0", "G92 E0"},
        {"M104 S200", "M104 S200"},
        {";TYPE:SKIRT", ";TYPE:SKIRT"},
    };
    for (const auto& [in, out] : cases) {
        std::string line = in;
        ShiftMove(line, -138, -120);
        EXPECT_EQ(line, out);
    }
    const std::pair<const char*, const char*> headers[] = {
        {";MINX:-3.9", ";MINX:-141.9"}, {";MAXX:227.3", ";MAXX:89.3"},
        {";MAXY:14.9", ";MAXY:-105.1"}, {";MINZ:0.3", ";MINZ:0.3"},
        {";TIME:43", ";TIME:43"},
    };
    for (const auto& [in, out] : headers) {
        std::string line = in;
        ShiftHeaderBound(line, -138, -120);
        EXPECT_EQ(line, out);
    }
}

TEST(CuraEngineBedTest, AreaGivesOriginAndOutline) {
    struct Case {
        const char* what;
        PrinterProfile printer;
        double origin_x, origin_y;
        u32 outline;
    };
    const Case cases[] = {
        {"no area: as before", Printer(220, 220, nullptr), 0, 0, 0},
        {"corner origin", Printer(250, 250, "0x0,250x0,250x250,0x250"), 0, 0, 0},
        {"off corner, off centre", Printer(220, 210, "-5x-10,215x-10,215x200,-5x200"), -5, -10, 0},
        {"delta", Printer(276, 240, kDelta), -138, -120, 6},
        // Resized since: the outline is no longer the bed, the origin stays.
        {"delta resized", Printer(300, 240, kDelta), -138, -120, 0},
        {"no point parses", Printer(220, 220, "x,1x"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const BedArea bed = BedArea::Of(c.printer);
        EXPECT_EQ(bed.origin_x, c.origin_x) << c.what;
        EXPECT_EQ(bed.origin_y, c.origin_y) << c.what;
        EXPECT_EQ(bed.outline.size(), c.outline) << c.what;
    }
}

TEST(CuraEngineBedTest, OverhangSaysWhereAndHowFar) {
    const BedArea square = BedArea::Of(Printer(220, 220, nullptr));
    const Buffer<ToolpathSegment> none;
    EXPECT_EQ(square.overhang({";MINX:0.2", ";MINY:0.2", ";MAXX:219.8", ";MAXY:219.8"}, none), "");
    EXPECT_EQ(square.overhang({";MINX:-3.5", ";MINY:10", ";MAXX:227.3", ";MAXY:20"}, none),
              "The print leaves the bed: 3.5 mm beyond its left edge, 7.3 mm beyond its right "
              "edge. Move the models away from the edge or make the skirt or brim smaller.");
    // Without the header's bounds, the extrusions'; travels do not count.
    const Buffer<ToolpathSegment> front = {Move(-50, -50, 0), Move(10, -2, 0), Move(20, -2, 0.4)};
    EXPECT_NE(square.overhang({";MINX:", ";FLAVOR:Marlin"}, front)
                  .toStdString()
                  .find("2 mm beyond its front edge"),
              std::string::npos);

    const BedArea delta = BedArea::Of(Printer(276, 240, kDelta));
    // Inside the hexagon, though the header's box reaches its corners.
    const Buffer<ToolpathSegment> centred = {Move(0, 0, 0), Move(128, 110, 0), Move(148, 130, 0.4)};
    EXPECT_EQ(delta.overhang({";MINX:0", ";MINY:0", ";MAXX:276", ";MAXY:240"}, centred), "");
    // The volume's corner is off the hexagon: named in the printer's coordinates.
    const Buffer<ToolpathSegment> corner = {Move(128, 110, 0), Move(5, 5, 0.4)};
    const std::string message = delta.overhang({}, corner).toStdString();
    EXPECT_NE(message.find("beyond its left edge (at X -133, Y -115)"), std::string::npos)
        << message;
}

}  // namespace
