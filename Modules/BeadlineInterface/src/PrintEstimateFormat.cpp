/*
 * Turns slicer estimates into short display texts: print time, filament length, filament mass from
 * length and diameter at a fixed density, and a file-name stem from a model name. Each formatter
 * first screens its input with Positive and returns an empty String for anything not finite and
 * above zero, so an empty text means there is no estimate.
 */
#include "PrintEstimateFormat.h"

#include <QString>
#include <cmath>
#include <numbers>

#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

constexpr double kMaxSeconds = 1e12;
constexpr double kDensityGramsPerCm3 = 1.24;

bool Positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

String Fixed(double value, int decimals) {
    return String(QString::number(value, 'f', decimals).toUtf8().constData());
}

String Whole(i64 value) {
    String text;
    StringStream<i64>::toString(text, value);
    return text;
}

}  // namespace

String formatPrintTime(double seconds) {
    if (!Positive(seconds) || seconds > kMaxSeconds) {
        return String();
    }
    // Rounds to whole seconds: 3725.4 s gives n = 3725, h = 1, m = 2, s = 5 and "1h 2m"; 59.6 s
    // rounds to 60 and gives "1m 0s".
    const i64 n = static_cast<i64>(seconds + 0.5);
    const i64 h = n / 3600;
    const i64 m = (n % 3600) / 60;
    const i64 s = n % 60;
    if (h > 0) {
        return Whole(h) + "h " + Whole(m) + "m";
    }
    if (m == 0) {
        return Whole(s) + "s";
    }
    return Whole(m) + "m " + Whole(s) + "s";
}

String formatFilamentLength(double millimeters) {
    if (!Positive(millimeters)) {
        return String();
    }
    if (millimeters >= 10000.0) {
        return Fixed(millimeters / 1000.0, 1) + "m";
    }
    if (millimeters < 1000.0) {
        return Whole(static_cast<i64>(millimeters + 0.5)) + "mm";
    }
    return Fixed(millimeters / 1000.0, 2) + "m";
}

String formatFilamentMass(double millimeters, double diameter_mm) {
    if (!Positive(millimeters) || !Positive(diameter_mm)) {
        return String();
    }
    // Cross-section in mm² times length in mm gives mm³, and the 0.001 turns that into cm³ for the
    // density. For 1000 mm of 1.75 mm filament: 0.875² · π · 1000 · 0.001 · 1.24 ≈ 2.98 g.
    const double radius = diameter_mm * 0.5;
    const double grams =
        radius * radius * std::numbers::pi * millimeters * 0.001 * kDensityGramsPerCm3;
    // Catches a product that overflowed to infinity or underflowed to zero.
    if (!Positive(grams)) {
        return String();
    }
    if (grams >= 100.0) {
        // Rounded half up without a cast, so any finite mass has a text.
        return Fixed(std::floor(grams + 0.5), 0) + "g";
    }
    return Fixed(grams, grams >= 10.0 ? 1 : 2) + "g";
}

String SaveFileStem(StringView model_name) {
    String stem;
    for (u32 i = 0; i < model_name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(model_name[i]);
        // Bytes from 0x80 up, such as parts of UTF-8 characters, pass unchanged.
        const bool unsafe = c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
        stem += unsafe ? '_' : static_cast<char>(c);
    }
    return stem.empty() ? String("Print") : stem;
}

}  // namespace Kavro
