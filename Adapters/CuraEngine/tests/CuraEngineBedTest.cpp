/*
 * Tests the shift of G-code positions and header bounds into a printer's own coordinates, and
 * BedArea's handling of the printable_area setting. ShiftMove and ShiftHeaderBound add dx and dy
 * to X and Y values, and each either returns true with the line rewritten or false with the line
 * unchanged. A comparison against GCodeLineReader checks that the mover changes exactly the values
 * the reader reads. BedArea::Of derives the origin and any non-rectangular outline from the area,
 * scaled to the saved width and depth, and overhang reports how far header bounds or extrusions
 * leave the bed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Beadline/GCodeLineReader.h"
#include "BedArea.h"
#include "GCodeShift.h"

using namespace Kavro;

namespace {

// A hexagon centred on 0,0 that spans 276 × 240 mm, from -138 to 138 in X and from -120 to 120 in
// Y.
constexpr const char* kDelta = "-69x-120,-138x0,-69x120,69x120,138x0,69x-120";

// Takes millimetres and stores metres, as PrinterProfile holds them; a null area adds no
// printable_area.
PrinterProfile Printer(double width_mm, double depth_mm, const char* area) {
    PrinterProfile printer;
    printer.machine_width = width_mm / 1000.0;
    printer.machine_depth = depth_mm / 1000.0;
    if (area) {
        printer.extras.emplace_back(String("printable_area"), String(area));
    }
    return printer;
}

// A width of 0 makes the segment a travel, which overhang does not check; 0.4 makes it an
// extrusion.
ToolpathSegment Move(double x, double y, double width) {
    ToolpathSegment s;
    s.x = x;
    s.y = y;
    s.width = width;
    return s;
}

// Every case is shifted by -138, -120. For example, X7.947 becomes -130.053, and in the packed
// "G1X10Y5E1" X10 becomes -128 and Y5 becomes -115.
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
        // The result is also true for lines that hold no position, which are kept as they were.
        EXPECT_TRUE(ShiftMove(line, -138, -120)) << in;
        EXPECT_EQ(line, out);
    }
    // Only the X and Y bounds move (MAXX 227.3 becomes 89.3); MINZ and TIME stay as they were.
    const std::pair<const char*, const char*> headers[] = {
        {";MINX:-3.9", ";MINX:-141.9"}, {";MAXX:227.3", ";MAXX:89.3"},
        {";MAXY:14.9", ";MAXY:-105.1"}, {";MINZ:0.3", ";MINZ:0.3"},
        {";TIME:43", ";TIME:43"},
    };
    for (const auto& [in, out] : headers) {
        std::string line = in;
        EXPECT_TRUE(ShiftHeaderBound(line, -138, -120)) << in;
        EXPECT_EQ(line, out);
    }
}

GCodeLine Read(const std::string& text) {
    GCodeLine line;
    ReadGCodeLine(text.data(), text.data() + text.size(), line);
    return line;
}

// The mover changes exactly the positions the G-code reader reads, by the shift, or refuses the
// line and leaves it as it was; it never writes what it did not compute.
TEST(CuraEngineBedTest, MoverAgreesWithTheReader) {
    // The rows probe the length limits: 64 nines plus 1.5 gives a number with 65 integer digits,
    // which the reader no longer reads, so that line is refused.
    const std::string digits60 = "1" + std::string(59, '0');
    const std::string digits61 = "1" + std::string(60, '0');
    const std::string nines64(64, '9');
    const std::string digits65 = "1" + std::string(64, '0');
    struct Row {
        std::string what;
        std::string line;
        bool movable;
    };
    const Row rows[] = {
        {"60 digits", "G1 X" + digits60 + " Y5 E1", true},
        {"61 digits", "G1 X" + digits61 + " Y5 E1", true},
        {"minus and 60 digits", "G1 X-" + digits60 + " Y5", true},
        {"61 digits in Y, fraction", "G0 X1 Y" + digits61 + ".5", true},
        {"an exponent is the E word", "G1 X1e70 Y2", true},
        {"a comment after ;", "G1 X5 Y6 ;X7 Y8", true},
        {"a ( ) comment is read as words", "G1 (X5) X10 Y6", true},
        {"the second X is not a position", "G1 X5 Y6 X9", true},
        {"a line number first", "N12 G1 X5 Y6*71", true},
        {"G1.0", "G1.0 X5 Y6", true},
        {"G92 sets the position", "G92 X10 Y20 E0", true},
        {"lower case", "g1x5y6", true},
        {"a word without a number", "G1 X Y6", true},
        {"more digits than the reader reads", "G1 X" + digits65 + " Y6", false},
        {"the reader's refusal, then a second X", "G1 X" + digits65 + " X5 Y6", false},
        {"two signs", "G1 X1-2 Y6", false},
        {"moved past what the reader reads", "G1 X" + nines64 + " Y6", false},
    };
    const double dx = 1.5, dy = -120;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string line = row.line;
        const bool moved = ShiftMove(line, dx, dy);
        EXPECT_EQ(moved, row.movable);
        if (!moved) {
            EXPECT_EQ(line, row.line) << "left as it was";
            continue;
        }
        // For a moved line, the reader must see the same command, the same words and the same
        // rejections, with only X and Y changed by the shift.
        const GCodeLine before = Read(row.line), after = Read(line);
        EXPECT_EQ(after.command, before.command);
        EXPECT_EQ(after.present, before.present);
        EXPECT_EQ(after.rejected, before.rejected);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (!before.has(letter)) {
                continue;
            }
            const double shift = letter == 'X' ? dx : letter == 'Y' ? dy : 0;
            const double want = before.value(letter) + shift;
            // The tolerance grows with the value, so numbers of 60 digits compare within their
            // double precision.
            EXPECT_NEAR(after.value(letter), want, std::max(0.0005, std::abs(want) * 1e-15))
                << letter << " in " << line;
        }
        EXPECT_EQ(after.commentText(), before.commentText());
        // Each byte of a rewritten line must be printable ASCII.
        EXPECT_TRUE(
            std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }))
            << "a byte no one wrote in " << line;
    }

    // In a header bound, 1e70 is refused, while in a move the e starts the E word.
    const std::pair<std::string, bool> headers[] = {
        {";MINX:" + digits60, true}, {";MAXY:-" + digits60, true}, {";MAXX:" + digits61, true},
        {";MINY: 12.5 ", true},      {";MINX:1e70", false},        {";MAXX:" + digits65, false},
        {";MINX:" + nines64, false},
    };
    for (const auto& [text, movable] : headers) {
        SCOPED_TRACE(text);
        std::string line = text;
        EXPECT_EQ(ShiftHeaderBound(line, dx, dy), movable);
        if (!movable) {
            EXPECT_EQ(line, text);
            continue;
        }
        double before = 0, after = 0;
        // Skips the six characters of ";MINX:" and trims spaces; text[4] is the X or Y of the
        // bound's name.
        std::string number = text.substr(6);
        number.erase(0, number.find_first_not_of(' '));
        number.erase(number.find_last_not_of(' ') + 1);
        ASSERT_TRUE(ReadGCodeNumber(number.data(), number.data() + number.size(), before));
        ASSERT_TRUE(ReadGCodeNumber(line.data() + 6, line.data() + line.size(), after)) << line;
        const double want = before + (text[4] == 'X' ? dx : dy);
        EXPECT_NEAR(after, want, std::max(0.0005, std::abs(want) * 1e-15));
    }
}

// A rectangular area gives no outline. A resized bed scales the origin by the new size over the
// area's size: 300 / 276 × -138 = -150. In the off-centre case, the 220 × 210 area becomes 440 ×
// 105, so the origin goes from -5, -10 to -10, -5.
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
        // Resized since: the origin keeps its place on the bed, the outline is scaled with it.
        {"delta resized", Printer(300, 300, kDelta), -150, -150, 6},
        {"delta, only its width", Printer(300, 240, kDelta), -150, -120, 6},
        {"corner origin resized", Printer(300, 200, "0x0,250x0,250x250,0x250"), 0, 0, 0},
        {"off centre resized", Printer(440, 105, "-5x-10,215x-10,215x200,-5x200"), -10, -5, 0},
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
    // Without an area the bed is the 220 × 220 rectangle: bounds at -3.5 and 227.3 are 3.5 mm and
    // 7.3 mm past its left and right edges.
    EXPECT_EQ(square.overhang({";MINX:0.2", ";MINY:0.2", ";MAXX:219.8", ";MAXY:219.8"}, none), "");
    EXPECT_EQ(square.overhang({";MINX:-3.5", ";MINY:10", ";MAXX:227.3", ";MAXY:20"}, none),
              "The print leaves the bed: 3.5 mm beyond its left edge, 7.3 mm beyond its right "
              "edge. Move the models away from the edge or make the skirt or brim smaller.");
    // Without the header's bounds, the extrusions'; travels do not count.
    const Buffer<ToolpathSegment> front = {Move(-50, -50, 0), Move(10, -2, 0), Move(20, -2, 0.4)};
    // The header bounds are empty here, so the extrusion to Y -2 is checked and reported; the
    // travel to -50, -50 is not.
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
    // The extrusion at 5, 5 lies at -133, -115, outside the hexagon's lower-left edge.
    const std::string message = delta.overhang({}, corner).toStdString();
    EXPECT_NE(message.find("beyond its left edge (at X -133, Y -115)"), std::string::npos)
        << message;
}

// A bed saved with another width or depth keeps its shape: the outline is scaled as its origin
// is, and every extrusion is checked against it.
TEST(CuraEngineBedTest, ResizedOutlineIsScaledLikeItsOrigin) {
    struct Case {
        const char* what;
        PrinterProfile printer;
        // The outline in the printer's coordinates (the area's points, scaled).
        std::vector<BedArea::Point> outline;
        BedArea::Point on, off;  // printer coordinates: on the bed, off it
    };
    // In the 300 × 300 delta, the edge from 75, 150 to 150, 0 allows x up to 150 - 110 / 150 × 75
    // = 95 at y 110, so 110, 110 is off the bed.
    const Case cases[] = {
        {"delta grown to 300 x 300",
         Printer(300, 300, kDelta),
         {{-75, -150}, {-150, 0}, {-75, 150}, {75, 150}, {150, 0}, {75, -150}},
         {-140, 5},
         {110, 110}},
        {"delta, only its width",
         Printer(300, 240, kDelta),
         {{-75, -120}, {-150, 0}, {-75, 120}, {75, 120}, {150, 0}, {75, -120}},
         {140, -5},
         {-120, -100}},
        {"delta shrunk to 138 x 120",
         Printer(138, 120, kDelta),
         {{-34.5, -60}, {-69, 0}, {-34.5, 60}, {34.5, 60}, {69, 0}, {34.5, -60}},
         {0, 55},
         {60, 40}},
        {"off-centre pentagon doubled",
         Printer(560, 400, "-20x-10,180x-10,260x90,80x190,-20x90"),
         {{-40, -20}, {360, -20}, {520, 180}, {160, 380}, {-40, 180}},
         {400, 150},
         {-30, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BedArea bed = BedArea::Of(c.printer);
        ASSERT_EQ(bed.outline.size(), c.outline.size());
        for (u32 i = 0; i < c.outline.size(); ++i) {
            EXPECT_NEAR(bed.outline[i].x + bed.origin_x, c.outline[i].x, 1e-9) << i;
            EXPECT_NEAR(bed.outline[i].y + bed.origin_y, c.outline[i].y, 1e-9) << i;
        }
        // Segments are in the volume's frame: the printer's coordinates less the origin.
        const auto extrusion = [&](BedArea::Point p) {
            // A travel to the centre, then an extrusion to the point moved into the volume's
            // frame.
            return Buffer<ToolpathSegment>{Move(bed.width / 2, bed.depth / 2, 0),
                                           Move(p.x - bed.origin_x, p.y - bed.origin_y, 0.4)};
        };
        // The header's box lies on the rectangle: only the outline can refuse.
        const Buffer<String> header = {";MINX:1", ";MINY:1", ";MAXX:2", ";MAXY:2"};
        EXPECT_EQ(bed.overhang(header, extrusion(c.on)), "");
        EXPECT_NE(bed.overhang(header, extrusion(c.off)).toStdString().find("leaves the bed"),
                  std::string::npos);
    }
    // A rectangular area stays a rectangle, bounded by the header's box.
    const BedArea square = BedArea::Of(Printer(300, 200, "-5x-10,215x-10,215x200,-5x200"));
    // With width 300, a MAXX of 301 is 1 mm past the right edge.
    EXPECT_TRUE(square.outline.empty());
    EXPECT_NE(square.overhang({";MINX:1", ";MINY:1", ";MAXX:301", ";MAXY:2"}, {})
                  .toStdString()
                  .find("1 mm beyond its right edge"),
              std::string::npos);
}

}  // namespace
