#pragma once

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// A display unit over a stored base unit: display = stored * scale + offset. Values are stored
// in base units (metres, metres per second, radians, degrees Celsius, fractions with 1.0 for
// 100 %) and shown in the unit.
class PLINTOR_EXPORT Unit {
public:
    Unit() = default;
    Unit(StringView name, StringView symbol, double scale, double offset, u8 decimals,
         bool space_before_symbol = true)
        : m_name(name),
          m_symbol(symbol),
          m_scale(scale),
          m_offset(offset),
          m_decimals(decimals),
          m_space(space_before_symbol) {}

    const String& name() const noexcept { return m_name; }
    const String& symbol() const noexcept { return m_symbol; }
    double scale() const noexcept { return m_scale; }
    double offset() const noexcept { return m_offset; }
    // Most decimals shown; trailing zeros are dropped.
    u8 decimals() const noexcept { return m_decimals; }

    double toDisplayValue(double stored) const noexcept { return stored * m_scale + m_offset; }
    double fromDisplayValue(double display) const noexcept {
        return (display - m_offset) / m_scale;
    }

    // The display value rounded to decimals(), without the symbol ("0.2"); NaN gives "".
    String toNumberString(double stored) const;
    // The display value with the symbol ("0.2 mm", "20 %", "90°"); NaN gives "".
    String toString(double stored) const;
    // Reads a display text (with or without the symbol, blanks around allowed) back to a stored
    // value; NaN when the text is not a number.
    double fromString(StringView text) const;

    bool operator==(const Unit& other) const noexcept {
        return m_name == other.m_name && m_scale == other.m_scale && m_offset == other.m_offset;
    }

private:
    String m_name;
    String m_symbol;
    double m_scale = 1.0;
    double m_offset = 0.0;
    u8 m_decimals = 6;
    bool m_space = true;
};

// The units of the print settings.
class PLINTOR_EXPORT UnitDefinitions {
public:
    static const Unit& Millimeters();           // stored metres, shown "mm"
    static const Unit& MillimetersPerSecond();  // stored metres per second, shown "mm/s"
    static const Unit& Percent();               // stored fraction, shown "%"
    static const Unit& Degrees();               // stored radians, shown "°"
    static const Unit& Celsius();               // stored and shown in "°C"
};

}  // namespace Kavro
