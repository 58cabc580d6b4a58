/*
 * Converts CuraEngine's G-code, fed one line at a time in file order, into ToolpathSegment records
 * appended to the caller's buffer. Each call updates state that carries over between lines:
 * position, feed rate, the XYZ and E modes, retraction, the current feature and whether a layer is
 * open. Comment lines change only that state and the layer, time and filament readings. Each G0 or
 * G1 move with a nonzero length adds one segment.
 */
#include "CuraGCodeSegments.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "Beadline/GCodeLineReader.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// Arguments are in millimetres: a 0.4 nozzle caps widths at 1.2, and a 1.75 filament gives an area
// of about 2.405 mm².
CuraGCodeSegments::CuraGCodeSegments(double nozzle_mm, double filament_diameter_mm,
                                     Buffer<ToolpathSegment>& out)
    : m_out(out),
      m_max_width(3.0 * nozzle_mm),
      m_filament_area(std::numbers::pi * filament_diameter_mm * filament_diameter_mm / 4.0),
      m_time(kNaN),
      m_filament(kNaN) {}

// The match is exact, so "SUPPORT-INTERFACE" never falls to "SUPPORT"; any name not in the table
// gives e_other.
PrintFeature CuraGCodeSegments::FeatureForType(StringView type) {
    struct Entry {
        StringView name;
        PrintFeature feature;
    };
    static constexpr Entry kTypes[] = {
        {"WALL-OUTER", PrintFeature::e_outer_wall},
        {"WALL-INNER", PrintFeature::e_inner_wall},
        {"SKIN", PrintFeature::e_skin},
        {"SUPPORT", PrintFeature::e_support},
        {"SKIRT", PrintFeature::e_skirt_brim},
        {"FILL", PrintFeature::e_infill},
        {"SUPPORT-INTERFACE", PrintFeature::e_support_interface},
        {"PRIME-TOWER", PrintFeature::e_prime_tower},
    };
    const StringView name = type.trimmed();
    for (const Entry& e : kTypes) {
        if (e.name == name) {
            return e.feature;
        }
    }
    return PrintFeature::e_other;
}

void CuraGCodeSegments::line(StringView text) {
    GCodeLine g;
    const bool command = ReadGCodeLine(text.begin(), text.end(), g);
    if (!command) {
        if (!g.hasComment()) {
            return;
        }
        const StringView comment = g.commentText();
        double value = 0;
        if (comment.startsWith("TYPE:")) {
            m_feature = FeatureForType(comment.substr(5));
        } else if (comment.startsWith("LAYER:")) {
            m_in_layer = true;
            m_layer_z_known = false;
            // Counts every LAYER comment, raft layers included, and forgets the layer's height so
            // the next move with a Z word measures it.
            ++m_layers;
        } else if (comment.startsWith("TIME_ELAPSED:")) {
            if (StringStream<double>::fromString(comment.substr(13), value)) {
                m_time = value;
            }
            // Each TIME_ELAPSED overwrites the last, and closing the layer here keeps the end
            // G-code out of the drawn features.
            m_in_layer = false;
        } else if (comment.startsWith("Filament used:")) {
            StringView rest = comment.substr(14).trimmed();
            // For "1.23456m" the first 'm' is at 7, so "1.23456" is read and stored as 1234.56 mm.
            const u32 unit = rest.indexOf('m');
            if (unit != StringView::npos &&
                StringStream<double>::fromString(rest.left(unit), value)) {
                m_filament = value * 1000.0;
            }
        }
        return;
    }
    if (g.command == 'M' && g.has_code) {
        if (g.code == 82) {
            m_absolute_e = true;
        } else if (g.code == 83) {
            m_absolute_e = false;
        }
        return;
    }
    if (g.command != 'G' || !g.has_code) {
        return;
    }
    // G90 and G91 switch only X, Y and Z; E keeps the mode set by M82 or M83.
    if (g.code == 90 || g.code == 91) {
        m_absolute = g.code == 90;
        return;
    }
    if (g.code == 92) {
        m_x = g.value('X', m_x);
        m_y = g.value('Y', m_y);
        m_z = g.value('Z', m_z);
        m_e = g.value('E', m_e);
        return;
    }
    if (g.code == 28) {
        m_x = m_y = m_z = 0;
        return;
    }
    if (g.code != 0 && g.code != 1) {
        return;
    }
    const auto axis = [&](char letter, double current) {
        if (!g.has(letter)) {
            return current;
        }
        return m_absolute ? g.value(letter) : current + g.value(letter);
    };
    const double x = axis('X', m_x);
    const double y = axis('Y', m_y);
    const double z = axis('Z', m_z);
    // In relative E mode with m_e at 5, E0.3 gives 5.3; in absolute mode E5.3 gives the same, so
    // de is 0.3 either way.
    const double e = g.has('E') ? (m_absolute_e ? g.value('E') : m_e + g.value('E')) : m_e;
    if (g.has('F')) {
        m_f = g.value('F');
    }
    const double de = e - m_e;
    const double dx = x - m_x, dy = y - m_y, dz = z - m_z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_x = x;
    m_y = y;
    m_z = z;
    m_e = e;
    if (m_in_layer && g.has('Z') && !m_layer_z_known) {
        m_layer_z_known = true;
        // With the last layer at 0.2, Z0.4 gives 0.2; a drop from 0.4 to Z0.3 falls back to Z
        // itself, 0.3, and a Z not above 0 gives 0.
        m_layer_height = z - m_last_layer_z;
        if (!(m_layer_height > 0)) {
            m_layer_height = z > 0 ? z : 0;
        }
        m_last_layer_z = z;
    }
    // A move without length draws nothing; only its E direction counts, so G1 E-5 makes the next
    // travel e_travel_retract.
    if (length <= 0) {
        if (de < 0) {
            m_retracted = true;
        } else if (de > 0) {
            m_retracted = false;
        }
        return;
    }
    ToolpathSegment s;
    s.x = x;
    s.y = y;
    s.z = z;
    // F is in mm/min and stays in force across moves: F1800 gives 30 mm/s.
    s.speed = m_f / 60.0;
    s.layer_height = m_layer_height;
    if (!m_in_layer) {
        s.feature = PrintFeature::e_other;
        s.width = kNaN;
    } else if (de > 0) {
        m_retracted = false;
        s.feature = m_feature;
        // With dE 0.333, area 2.405, length 10 and layer 0.2: 0.801 / 2 gives about 0.40 mm.
        const double width =
            m_layer_height > 0 ? de * m_filament_area / (length * m_layer_height) : 0.0;
        s.width = std::min(width, m_max_width);
    } else {
        s.feature = m_retracted ? PrintFeature::e_travel_retract : PrintFeature::e_travel_combing;
        s.width = 0.0;
    }
    m_out.push_back(s);
}

}  // namespace Kavro
