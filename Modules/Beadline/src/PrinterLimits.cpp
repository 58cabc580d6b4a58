/*
 * Decides whether a printer profile can be accepted, returning a translated message for the first
 * problem found, or an empty string when there is none. Refusal checks the printable area's points
 * against a distance bound, then the plate sizes through SizeRefusal, then the area again scaled
 * to the plate in millimetres. Shown formats the numbers that the messages quote.
 */
#include "Beadline/PrinterLimits.h"

#include <charconv>
#include <cmath>

#include "Beadline/PrintableArea.h"
#include "Beadline/PrinterProfile.h"

namespace Kavro {

namespace {

// Sizes are kept in metres and area points in millimetres, so the bound is converted once here.
constexpr double kFarthest = PrinterLimits::kLargestSize * 1000.0;  // mm

// True when every point lies within kFarthest of the origin (NaN and infinity do not).
bool Near(const PrintableArea& area) {
    for (const PrintableArea::Point& p : area.points) {
        if (!(std::abs(p.x) <= kFarthest && std::abs(p.y) <= kFarthest)) {
            return false;
        }
    }
    return true;
}

// A size as a message shows it: at most 12 significant digits ("1e+67", "300").
String Shown(double value) {
    char buffer[32];
    // The 32-byte buffer holds 12 significant digits plus the sign, point and exponent.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    return String(StringView(buffer, static_cast<u32>(result.ptr - buffer)));
}

}  // namespace

TranslatedString PrinterLimits::SizeRefusal(const PrinterProfile& printer) {
    const struct {
        TranslatedString name;
        double value;
    } sizes[] = {
        {TR("build plate width"), printer.machine_width},
        {TR("build plate depth"), printer.machine_depth},
        {TR("build plate height"), printer.machine_height},
    };
    // Width, depth and height are checked in that order, and only the first bad one is reported.
    for (const auto& size : sizes) {
        // NaN gets its own message because the range test below would also reject it, but would
        // quote it as "nan".
        if (std::isnan(size.value)) {
            return TR("Printer \"[name]\" has no number as its [size]: a printer's width, depth "
                      "and height must be above 0 and at most 10 m.")
                .replace("[size]", size.name.text())
                .replace("[name]", printer.title);
        }
        if (!(size.value > 0 && size.value <= kLargestSize)) {
            return TR("Printer \"[name]\" has a [size] of [value] m: a printer's width, depth and "
                      "height must be above 0 and at most 10 m.")
                .replace("[size]", size.name.text())
                .replace("[value]", Shown(size.value))
                .replace("[name]", printer.title);
        }
    }
    return {};
}

TranslatedString PrinterLimits::Refusal(const PrinterProfile& printer) {
    const PrintableArea area = PrintableArea::Of(printer);
    if (!Near(area)) {
        return TR("The printable area of printer \"[name]\" reaches more than 10 m from its "
                  "origin: correct its printable_area.")
            .replace("[name]", printer.title);
    }
    if (TranslatedString size = SizeRefusal(printer); !size.empty()) {
        return size;
    }
    // This runs only after SizeRefusal, so the factors are finite and positive; a width of 0.3 m
    // gives 300 mm.
    if (!Near(area.scaledTo(printer.machine_width * 1000.0, printer.machine_depth * 1000.0))) {
        return TR("The printable area of printer \"[name]\" reaches more than 10 m from its "
                  "origin on its build plate of [width] x [depth] mm: correct its "
                  "printable_area or its width and depth.")
            .replace("[width]", Shown(printer.machine_width * 1000.0))
            .replace("[depth]", Shown(printer.machine_depth * 1000.0))
            .replace("[name]", printer.title);
    }
    return {};
}

}  // namespace Kavro
