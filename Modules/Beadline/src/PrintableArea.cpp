/*
 * Reads a printer's bed outline from its "printable_area" extra, written as comma-separated "XxY"
 * points, and fits it to a given bed width and depth. Of keeps only the points that parse.
 * scaledTo finds the bounding box and stretches each axis on its own, leaving an axis unchanged
 * when its extent is already within 0.01 mm of the target.
 */
#include "Beadline/PrintableArea.h"

#include <algorithm>
#include <cmath>

#include "Beadline/PrinterProfile.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

constexpr double kTolerance = 0.01;  // mm

// How [low, high] is laid on a bed of `size`: a coordinate c becomes c * to / from.
struct Stretch {
    // The defaults give the identity, used whenever an axis needs no stretch.
    double to = 1, from = 1;
    double operator()(double c) const { return c * to / from; }
};

Stretch StretchOnto(double low, double high, double size) {
    const double extent = high - low;
    // A zero, negative or NaN extent, or one within tolerance, keeps the identity; the stretch
    // scales about the origin, not about low, so low 10, high 110 onto size 200 maps 10 to 20 and
    // 110 to 220.
    if (!(extent > 0) || std::abs(extent - size) <= kTolerance) {
        return {};
    }
    return {size, extent};
}

}  // namespace

PrintableArea PrintableArea::Of(const PrinterProfile& printer) {
    PrintableArea area;
    for (const auto& [key, value] : printer.extras) {
        if (key != "printable_area") {
            continue;
        }
        const StringView text = value.view();
        u32 start = 0;
        // With <= the piece after the last comma is also read; pieces without an 'x', with an
        // empty side or with a number that does not parse are skipped.
        while (start <= text.size()) {
            u32 end = text.indexOf(',', start);
            if (end == StringView::npos) {
                end = text.size();
            }
            const StringView point = text.substr(start, end - start).trimmed();
            const u32 at = point.indexOf('x');
            Point p;
            if (at != StringView::npos && at > 0 && at + 1 < point.size() &&
                StringStream<double>::fromString(point.left(at), p.x) &&
                StringStream<double>::fromString(point.substr(at + 1), p.y)) {
                area.points.push_back(p);
            }
            start = end + 1;
        }
        // Only the first "printable_area" extra is read.
        break;
    }
    return area;
}

PrintableArea PrintableArea::scaledTo(double width, double depth) const {
    if (points.empty()) {
        // An empty outline stays empty.
        return {};
    }
    double min_x = points[0].x, max_x = min_x, min_y = points[0].y, max_y = min_y;
    for (const Point& p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const Stretch sx = StretchOnto(min_x, max_x, width);
    const Stretch sy = StretchOnto(min_y, max_y, depth);
    PrintableArea scaled;
    scaled.points.reserve(points.size());
    for (const Point& p : points) {
        scaled.points.push_back({sx(p.x), sy(p.y)});
    }
    return scaled;
}

}  // namespace Kavro
