/*
 * Plans the calibration prints CuraEngine can make and rewrites its G-code for the banded towers.
 * PlanCuraCalibration checks the mode and expands the range into steps with CalibrationSteps. It
 * then lays out box meshes centred on the bed with BoxMesh, and sets either per-mesh settings (one
 * block per step) or a GCodeEdit. The edits see every output line in order: each keys on
 * ";LAYER:n" comments, maps the layer to a band with LayerBands::bandOf and applies that band's
 * value. An edit object therefore carries state through one run.
 */
#include "CuraCalibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Beadline/GCodeLineReader.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

void AppendLine(String& out, StringView text) {
    out.append(text);
    out.append('\n');
}

// Accepts only ";LAYER:" followed by a whole integer, with surrounding spaces trimmed. ";LAYER:-2"
// of a raft parses to -2; trailing text after the number fails.
bool ParseLayerIndex(StringView text, long& index) {
    if (!text.startsWith(";LAYER:")) {
        return false;
    }
    const StringView number = text.substr(7).trimmed();
    const auto result = std::from_chars(number.begin(), number.end(), index);
    return result.ec == std::errc() && result.ptr == number.end();
}

// Fixed-point text with a set number of decimals through to_chars, independent of locale:
// Fixed(3.2, 5) gives "3.20000".
String Fixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return String(StringView(buffer, static_cast<u32>(result.ptr - buffer)));
}

// Appends every key with the same value, formatted by Number.
void SetAll(CuraSettings& settings, std::initializer_list<StringView> keys, double value) {
    for (StringView key : keys) {
        settings.push_back({String(key), CuraEngineCommand::Number(value)});
    }
}

}  // namespace

// Layer n ends at top = first_layer + n x layer, and its band is floor(top / band_height). The
// 1e-6 keeps a layer that ends exactly on a boundary in the lower band. E.g. h0 0.2, h 0.2, band
// 5: layer 24 ends at 5.0 and stays in band 0, while layer 25 ends at 5.2 and is in band 1.
int LayerBands::bandOf(long layer_index) const {
    if (layer_index < 0) {
        return -1;
    }
    const double top = first_layer + double(layer_index) * layer;
    const double band = std::floor((top - 1e-6) / band_height);
    // Zero, negative and NaN results all map to band 0.
    if (!(band > 0)) {
        return 0;
    }
    // Clamped, so layers above the planned tower stay in the last band.
    return static_cast<int>(std::min<double>(band, double(bands) - 1));
}

// The ";LAYER:" line is copied first, so the M104 follows right after it. Because m_band only
// moves forward (band > m_band), band 0 keeps the temperature set in the plan and each later band
// writes M104 once.
void TemperatureTowerEdit::line(StringView text, String& out) {
    AppendLine(out, text);
    long index = 0;
    if (!ParseLayerIndex(text, index)) {
        return;
    }
    const int band = m_bands.bandOf(index);
    if (band > m_band && band < int(m_values.size())) {
        m_band = band;
        AppendLine(out, String("M104 S") + CuraEngineCommand::Number(m_values[band]));
    }
}

// Follows the extruder's E through M82/M83 (absolute or relative) and G92 resets, so the E before
// each move is known.
void RetractionTowerEdit::line(StringView text, String& out) {
    long index = 0;
    // Layer lines only change the band. Raft layers give -1, which leaves their retractions
    // untouched.
    if (ParseLayerIndex(text, index)) {
        m_band = m_bands.bandOf(index);
        AppendLine(out, text);
        return;
    }
    GCodeLine g;
    // Lines that do not read as G-code commands pass through unchanged.
    if (!ReadGCodeLine(text.begin(), text.end(), g)) {
        AppendLine(out, text);
        return;
    }
    if (g.is('M', 82) || g.is('M', 83)) {
        m_absolute_e = g.is('M', 82);
    } else if (g.is('G', 92)) {
        // A G92 without E keeps the current E.
        m_e = g.value('E', m_e);
    } else if ((g.is('G', 1) || g.is('G', 0)) && g.has('E')) {
        // The E this move reaches; in relative mode the value is added to m_e.
        const double e = m_absolute_e ? g.value('E') : m_e + g.value('E');
        const bool e_only = !g.has('X') && !g.has('Y') && !g.has('Z');
        // Only E-only moves that lower an absolute E are rewritten; relative-mode moves are copied
        // as written. The new move ends at m_e minus the band's length and keeps any F. E.g. m_e
        // 120.5, length 2 and F2400 give "G1 F2400 E118.50000". m_e is not updated here.
        if (e_only && m_absolute_e && e < m_e && m_band >= 0 && m_band < int(m_values.size())) {
            String rewritten("G1");
            if (g.has('F')) {
                rewritten.append(" F");
                rewritten.append(CuraEngineCommand::Number(g.value('F')));
            }
            rewritten.append(" E");
            rewritten.append(Fixed(m_e - m_values[m_band], 5));
            AppendLine(out, rewritten);
            // The prime that follows returns to m_e, which stays the E before the retraction.
            return;
        }
        m_e = e;
    }
    AppendLine(out, text);
}

Buffer<CalibrationMode> CuraCalibrationModes() {
    return {CalibrationMode::e_flow_rate, CalibrationMode::e_temperature_tower,
            CalibrationMode::e_max_volumetric_speed, CalibrationMode::e_retraction_tower,
            CalibrationMode::e_vfa_tower};
}

Buffer<double> CalibrationSteps(const CalibrationParams& params, String& error) {
    Buffer<double> steps;
    const double start = params.start, end = params.end, step = params.step;
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step)) {
        error = "The calibration range must be numbers.";
        return steps;
    }
    // A range may run downwards (a tower from hot to cold): the steps then go down from start.
    const double span = std::fabs(end - start);
    // A zero span needs no step, so start == end gives one value whatever the step is.
    if (step <= 0 && span > 0) {
        error = "The calibration step must be greater than 0.";
        return steps;
    }
    // span / step may come out a hair under a whole number when the range divides evenly; the 1e-9
    // keeps the last step. E.g. 0.9 to 1.1 by 0.05 counts 5 steps. An uneven range stops short of
    // end: 0 to 1 by 0.3 gives 0, 0.3, 0.6 and 0.9.
    const double count = span > 0 ? std::floor(span / step + 1e-9) + 1 : 1;
    if (count > kMaxCalibrationSteps) {
        error = String("The calibration range has ") + CuraEngineCommand::Number(count) +
                " steps; at most 50 are printed.";
        return steps;
    }
    // Steps go from start toward end, so 230 to 200 by 5 gives 230, 225, ..., 200.
    const double direction = end < start ? -1.0 : 1.0;
    for (u32 k = 0; k < static_cast<u32>(count); ++k) {
        steps.push_back(start + direction * k * step);
    }
    return steps;
}

MeshDefinition BoxMesh(double x0, double y0, double z0, double x1, double y1, double z1) {
    MeshDefinition mesh;
    // The 8 corners are indexed by bits: bit 0 picks x1, bit 1 y1 and bit 2 z1, so vertex 7 is
    // (x1, y1, z1).
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back(Vector3d{(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0});
    }
    // Two triangles per face, wound so (b - a) x (c - a) points outward. For example, 0,2,1 on the
    // bottom face faces -z.
    static constexpr u32 kTriangles[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                              {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                              {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& t : kTriangles) {
        mesh.triangles.push_back(Vector<3, u32>{t[0], t[1], t[2]});
    }
    return mesh;
}

bool PlanCuraCalibration(const CalibrationParams& params, CuraCalibrationPlan& plan,
                         String& error) {
    bool offered = false;
    // The mode must be one that CuraCalibrationModes lists.
    for (CalibrationMode mode : CuraCalibrationModes()) {
        offered = offered || mode == params.mode;
    }
    if (!offered) {
        error = "CuraEngine cannot print this calibration.";
        return false;
    }
    const Buffer<double> steps = CalibrationSteps(params, error);
    if (steps.empty()) {
        return false;
    }
    // The plan is reset, then the caller's profiles are copied. Adaptive layers are turned off so
    // that layer n keeps ending at h0 + n x h, which LayerBands assumes.
    plan = CuraCalibrationPlan();
    plan.settings.printer = params.printer;
    plan.settings.print = params.print;
    PrintProfile& print = plan.settings.print;
    print.adaptive_layer_height = false;
    const double w = params.printer.machine_width * 1000.0;
    const double d = params.printer.machine_depth * 1000.0;
    const double machine_height = params.printer.machine_height * 1000.0;
    const double h0 = print.initial_layer_height * 1000.0;
    const double h = print.layer_height * 1000.0;
    const double nozzle = params.printer.machine_nozzle_size * 1000.0;
    const u32 n = steps.size();

    // Blocks in rows, or one tower, centred on the bed.
    double bx = 20, by = 20, bz = 5, gap = 5;
    u32 columns = 1, rows = 1;
    bool pillars = false;
    LayerBands bands{h0, h, 5, n};
    // Temperature tower: one 20 x 20 block, 5 mm per step. Retraction tower: two 8 x 8 pillars in
    // 3 mm bands. Others: 20 x 20 blocks, 5 mm tall for flow rate and 10 mm otherwise, in a
    // near-square grid; 7 steps give 3 columns and 3 rows.
    switch (params.mode) {
        case CalibrationMode::e_temperature_tower:
            bz = 5.0 * n;
            break;
        case CalibrationMode::e_retraction_tower:
            bx = by = 8;
            bands.band_height = 3;
            bz = 3.0 * n;
            pillars = true;
            break;
        default:
            bz = params.mode == CalibrationMode::e_flow_rate ? 5 : 10;
            columns = static_cast<u32>(std::ceil(std::sqrt(double(n))));
            rows = (n + columns - 1) / columns;
            break;
    }
    // The pillars span 40 mm between their left edges plus one pillar width, i.e. 48 mm. The print
    // needs 10 mm to spare in x and in y (5 mm per side once centred), and must be no taller than
    // the machine.
    const double total_x = pillars ? 40 + bx : columns * bx + (columns - 1) * gap;
    const double total_y = rows * by + (rows - 1) * gap;
    if (total_x + 10 > w || total_y + 10 > d || bz > machine_height) {
        error = String("The calibration print (") + CuraEngineCommand::Number(total_x) + " x " +
                CuraEngineCommand::Number(total_y) + " x " + CuraEngineCommand::Number(bz) +
                " mm) does not fit the printer.";
        return false;
    }
    const double x0 = (w - total_x) / 2, y0 = (d - total_y) / 2;
    if (pillars) {
        plan.meshes.push_back(BoxMesh(x0, y0, 0, x0 + bx, y0 + by, bz));
        plan.meshes.push_back(BoxMesh(x0 + 40, y0, 0, x0 + 40 + bx, y0 + by, bz));
        // Pillars and the tower take their values from the edit, but each mesh still needs its own
        // empty settings list.
        plan.mesh_settings.resize(2);
    } else if (params.mode == CalibrationMode::e_temperature_tower) {
        plan.meshes.push_back(BoxMesh(x0, y0, 0, x0 + bx, y0 + by, bz));
        plan.mesh_settings.resize(1);
    } else {
        for (u32 k = 0; k < n; ++k) {
            const double x = x0 + (k % columns) * (bx + gap);
            // The first step in the front row.
            const double y = y0 + (k / columns) * (by + gap);
            plan.meshes.push_back(BoxMesh(x, y, 0, x + bx, y + by, bz));
            plan.mesh_settings.push_back({});
        }
    }

    switch (params.mode) {
        case CalibrationMode::e_flow_rate:
            // Steps are factors and are written as percent: a step of 0.95 writes 95 to every flow
            // key.
            for (u32 k = 0; k < n; ++k) {
                SetAll(plan.mesh_settings[k],
                       {"material_flow", "wall_material_flow", "wall_0_material_flow",
                        "wall_x_material_flow", "skin_material_flow", "roofing_material_flow",
                        "infill_material_flow", "skirt_brim_material_flow"},
                       steps[k] * 100.0);
            }
            break;
        case CalibrationMode::e_max_volumetric_speed:
            for (u32 k = 0; k < n; ++k) {
                // The speed comes from a volumetric rate: mm³/s divided by layer height times
                // nozzle width, e.g. 12 / (0.2 x 0.4) = 150 mm/s. Setting cool_min_layer_time to 0
                // stops the minimum layer time from slowing the blocks below their set speed.
                SetAll(plan.mesh_settings[k],
                       {"speed_print", "speed_infill", "speed_wall", "speed_wall_0", "speed_wall_x",
                        "speed_topbottom", "speed_roofing"},
                       steps[k] / (h * nozzle));
            }
            plan.global.push_back({String("cool_min_layer_time"), String("0")});
            break;
        case CalibrationMode::e_vfa_tower:
            for (u32 k = 0; k < n; ++k) {
                SetAll(plan.mesh_settings[k], {"speed_wall_0"}, steps[k]);
            }
            break;
        case CalibrationMode::e_temperature_tower:
            // The print starts at the first step's temperature, set in both profiles; the edit
            // changes it at each later band.
            print.material_print_temperature = steps[0];
            plan.settings.printer.material_print_temperature = steps[0];
            plan.edit = std::make_unique<TemperatureTowerEdit>(bands, steps);
            break;
        case CalibrationMode::e_retraction_tower:
            print.retraction_enable = true;
            // CuraEngine writes retractions only with a length; the edit sets each band's.
            print.retraction_amount =
                std::max(*std::max_element(steps.begin(), steps.end()), 0.1) / 1000.0;
            plan.edit = std::make_unique<RetractionTowerEdit>(bands, steps);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace Kavro
