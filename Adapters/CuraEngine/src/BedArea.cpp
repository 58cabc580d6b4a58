/*
 * Builds the bed that a printer's printable area describes and checks a sliced print against it.
 * Of takes the area scaled to the present width and depth, keeps its lower corner as the origin in
 * printer coordinates, and stores an outline relative to that corner only when the area is not a
 * plain rectangle. overhang then takes one of two paths. With an outline, it measures extrusion
 * points with an even-odd inside test and the distance to the nearest edge. Without one, it
 * compares the header's four bounds (or the extrusions' own bounds) with 0..width and 0..depth,
 * and words each excess as a message.
 */
#include "BedArea.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "GCodeShift.h"

namespace Kavro {

namespace {

constexpr double kTolerance = 0.01;  // mm; CuraEngine writes micrometres
constexpr double kInf = std::numeric_limits<double>::infinity();

// Even-odd ray cast: a ray from (x, y) toward +x flips `inside` at each edge it crosses. The
// half-open test (a.y > y) != (b.y > y) counts a vertex shared by two edges once and skips
// horizontal edges, so the division never sees b.y == a.y. The outline must not be empty: j starts
// at its last point, which closes the polygon.
bool Inside(const Buffer<BedArea::Point>& outline, double x, double y) {
    bool inside = false;
    for (u32 i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const BedArea::Point& a = outline[i];
        const BedArea::Point& b = outline[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// Shortest distance from (x, y) to any edge j→i. The point is projected onto each edge, and t
// clamped to 0..1 keeps it on the segment; a zero-length edge uses its end point. E.g. edge
// (0,0)→(10,0) and point (15,3): t = 1.5 is clamped to 1, so the distance is hypot(5, 3) ≈ 5.83.
double DistanceToOutline(const Buffer<BedArea::Point>& outline, double x, double y) {
    double best = kInf;
    for (u32 i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const BedArea::Point& a = outline[j];
        const BedArea::Point& b = outline[i];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length2 = ex * ex + ey * ey;
        const double t =
            length2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / length2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - (a.x + t * ex), y - (a.y + t * ey)));
    }
    return best;
}

// Rounds to hundredths before formatting: 1.2345 becomes "1.23 mm".
String Millimetres(double value) {
    return CuraEngineCommand::Number(std::round(value * 100.0) / 100.0) + " mm";
}

// One side the print leaves, and how far past it in mm.
struct Excess {
    const char* side;
    double by;
};

// Joins the excesses as "<n> mm beyond its <side> edge" clauses, then `where` (a position, or
// empty), then the advice. E.g. left 1.5 and back 0.25 give "...: 1.5 mm beyond its left edge,
// 0.25 mm beyond its back edge. Move ...".
String Message(const Buffer<Excess>& excess, StringView where) {
    String text("The print leaves the bed: ");
    for (u32 i = 0; i < excess.size(); ++i) {
        text += String(i == 0 ? "" : ", ") + Millimetres(excess[i].by) + " beyond its " +
                excess[i].side + " edge";
    }
    text += where;
    text += ". Move the models away from the edge or make the skirt or brim smaller.";
    return text;
}

// The extrusions' end points (and the points they start from): true for each until `visit`
// returns false.
template <class Visit>
void ForEachExtrusionPoint(const Buffer<ToolpathSegment>& segments, Visit&& visit) {
    for (u32 i = 0; i < segments.size(); ++i) {
        // Travels (width not above 0, NaN included) are skipped. The point a travel ends at is
        // visited only when an extrusion follows, as that extrusion's start.
        if (!(segments[i].width > 0)) {
            continue;
        }
        if (i > 0 && !(segments[i - 1].width > 0)) {
            visit(segments[i - 1].x, segments[i - 1].y);
        }
        visit(segments[i].x, segments[i].y);
    }
}

}  // namespace

BedArea BedArea::Of(const PrinterProfile& printer) {
    BedArea bed;
    // Profile lengths are multiplied by 1000 into mm.
    bed.width = printer.machine_width * 1000.0;
    bed.depth = printer.machine_depth * 1000.0;
    // Laid on the printer's present width and depth: a size changed since keeps the origin where
    // it was relative to the bed, and the outline stretches with it.
    const PrintableArea area = PrintableArea::Of(printer).scaledTo(bed.width, bed.depth);
    // No area: the origin stays 0,0 and the bed is the plain rectangle.
    if (area.points.empty()) {
        return bed;
    }
    // The area's bounding box. Its lower corner becomes the origin, so an area from -100 to 100 on
    // both axes gives origin -100, -100.
    double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
    for (const Point& p : area.points) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
    bed.origin_x = min_x;
    bed.origin_y = min_y;
    // Fewer than three points, or a flat area, outline nothing: the bed is the rectangle.
    if (area.points.size() < 3 || !(max_x > min_x) || !(max_y > min_y)) {
        return bed;
    }
    // When every point sits on a corner of the bounding box, the area is that box, which width and
    // depth already describe. Only other shapes keep an outline, moved by the origin into the
    // volume's frame.
    const bool rectangle = std::all_of(area.points.begin(), area.points.end(), [&](const Point& p) {
        return (p.x == min_x || p.x == max_x) && (p.y == min_y || p.y == max_y);
    });
    if (!rectangle) {
        for (const Point& p : area.points) {
            bed.outline.push_back({p.x - min_x, p.y - min_y});
        }
    }
    return bed;
}

String BedArea::overhang(const Buffer<String>& header,
                         const Buffer<ToolpathSegment>& segments) const {
    if (!outline.empty()) {
        double worst = 0, worst_x = 0, worst_y = 0;
        // Each extrusion point outside the outline is measured to its nearest edge; the farthest
        // one is reported.
        ForEachExtrusionPoint(segments, [&](double x, double y) {
            if (Inside(outline, x, y)) {
                return;
            }
            const double by = DistanceToOutline(outline, x, y);
            if (by > worst) {
                worst = by;
                worst_x = x;
                worst_y = y;
            }
        });
        if (worst <= kTolerance) {
            return {};
        }
        // The side comes from the worst point's offset from the bed centre, along the larger of
        // the two axes. On a 200 x 200 bed, a point at (205, 120) gives dx 105 and dy 20, so
        // "right".
        const double dx = worst_x - width / 2, dy = worst_y - depth / 2;
        const char* side = std::abs(dx) >= std::abs(dy) ? (dx < 0 ? "left" : "right")
                                                        : (dy < 0 ? "front" : "back");
        // The position is reported in printer coordinates by adding the origin back.
        return Message({{side, worst}}, String(" (at X ") +
                                            CuraEngineCommand::Number(worst_x + origin_x) + ", Y " +
                                            CuraEngineCommand::Number(worst_y + origin_y) + ")");
    }

    // CuraEngine's bounds of the extrusions; the segments' when the header lacks one.
    double bounds[4] = {kInf, kInf, -kInf, -kInf};  // min x, min y, max x, max y
    // Counts the readable header bounds; ReadHeaderBound's non-negative result is the slot in
    // `bounds`.
    u32 found = 0;
    for (const String& line : header) {
        double value = 0;
        bool readable = false;
        const int k = ReadHeaderBound(std::string_view(line.data(), line.size()), value, readable);
        if (k >= 0 && readable) {
            bounds[k] = value;
            ++found;
        }
    }
    // If any bound is missing, all four are recomputed from the extrusion points, so header and
    // segment values never mix.
    if (found < 4) {
        std::fill(bounds, bounds + 2, kInf);
        std::fill(bounds + 2, bounds + 4, -kInf);
        ForEachExtrusionPoint(segments, [&](double x, double y) {
            bounds[0] = std::min(bounds[0], x);
            bounds[1] = std::min(bounds[1], y);
            bounds[2] = std::max(bounds[2], x);
            bounds[3] = std::max(bounds[3], y);
        });
        // With no extrusion, min stays +inf above max at -inf: there is nothing to check.
        if (!(bounds[0] <= bounds[2])) {
            return {};
        }
    }
    Buffer<Excess> excess;
    // Each excess is positive when the print passes that side. X from -1.2 to 201 on a 200 mm bed
    // gives left 1.2 and right 1, and both are reported.
    const Excess sides[4] = {{"left", -bounds[0]},
                             {"right", bounds[2] - width},
                             {"front", -bounds[1]},
                             {"back", bounds[3] - depth}};
    for (const Excess& e : sides) {
        if (e.by > kTolerance) {
            excess.push_back(e);
        }
    }
    return excess.empty() ? String() : Message(excess, "");
}

}  // namespace Kavro
