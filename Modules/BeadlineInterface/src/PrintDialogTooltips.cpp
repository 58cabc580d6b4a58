// The rich tooltips of the print dialog's settings widgets.
#include "PrintDialogTooltips.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QtString.h"
#include "Panelkit/Toggle.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"

namespace Kavro {

namespace {

// Puts a heading in bold with a line break after it. Adjacent literals then join it to the body,
// so each entry's text is one literal. The argument must be a string literal for that joining to
// compile, and the macro is undefined right after the table.
#define TIP_HEAD(heading) "<b>" heading "</b><br>"

// Ids, widgets and English texts, in installing order.
const PrintDialogTooltip kTooltips[] = {
    {"tip_layer_height", "layer_height_edit",
     TIP_HEAD("Layer Height") "Vertical thickness of every printed layer. The single biggest "
                              "quality vs. time tradeoff. Lower = smoother, slower. Higher = "
                              "faster, visible layer lines. Typical 0.20 mm on a 0.4 mm nozzle. "
                              "Rule of thumb: keep layer height \xE2\x89\xA4 75% of the nozzle "
                              "diameter, otherwise layers will not bond cleanly."},
    {"tip_initial_layer", "initial_layer_edit",
     TIP_HEAD("Initial Layer Height") "Thickness of the first layer on the bed. A slightly "
                                      "thicker first layer (0.2-0.3 mm) forgives an uneven bed "
                                      "and sticks better."},
    {"tip_wall_thickness", "wall_thickness_edit",
     TIP_HEAD("Wall Thickness") "Total thickness of the outer walls. Usually a multiple of the "
                                "line width, e.g. 0.8 mm for two lines of a 0.4 mm nozzle."},
    {"tip_top_layers", "top_layers_edit",
     TIP_HEAD("Top Layers") "Number of solid layers that close the top of the part. 4-6 layers "
                            "give a clean top surface over sparse infill."},
    {"tip_bottom_layers", "bottom_layers_edit",
     TIP_HEAD("Bottom Layers") "Number of solid layers at the bottom of the part. 3-4 layers are "
                               "typical."},
    {"tip_infill_density", "infill_density_edit",
     TIP_HEAD("Infill Density") "How much of the inside is filled. 15-20% suits most parts; "
                                "40% and more for strong functional parts."},
    {"tip_print_temp", "filament_print_temp_edit",
     TIP_HEAD("Print Temperature") "Nozzle temperature for this filament. Typical 200-220 "
                                   "\xC2\xB0"
                                   "C for PLA, 230-250 \xC2\xB0"
                                   "C for PETG."},
    {"tip_bed_temp", "filament_bed_temp_edit",
     TIP_HEAD("Bed Temperature") "Build plate temperature for this filament. Typical 55-60 "
                                 "\xC2\xB0"
                                 "C for PLA, 70-85 \xC2\xB0"
                                 "C for PETG."},
    {"tip_filament_diameter", "filament_diameter_edit",
     TIP_HEAD("Filament Diameter") "Diameter of the filament on the spool, 1.75 mm or 2.85 mm. "
                                   "A wrong value over- or under-extrudes every line."},
    {"tip_filament_name", "filament_name_edit",
     TIP_HEAD("Filament Name") "A name for this extruder's filament, shown in the extruder list."},
    {"tip_filament_material", "filament_material_combo",
     TIP_HEAD(
         "Material") "Material class of the loaded spool. Does not change slicing \xE2\x80\x94 "
                     "it's metadata that future preset lookups (profiles, g-code comments) "
                     "can key off."},
    {"tip_filament_flow", "filament_flow_edit",
     TIP_HEAD("Flow") "Multiplier on the extruded amount for this filament. 100% is nominal; "
                      "tune by a few percent when walls come out too thin or too thick."},
    {"tip_filament_fan", "filament_fan_edit",
     TIP_HEAD("Cooling Fan") "Per-filament part-cooling fan duty cycle. Overrides the Others-tab "
                             "cooling when set per extruder."},
    {"tip_seam_position", "seam_position_combo",
     TIP_HEAD("Seam Position") "Where the layer's start/end seam falls. Aligned hides it on a "
                               "single vertical line; Nearest picks the shortest travel; Random "
                               "scatters it; Rear hides on the back of the part; Sharpest Corner "
                               "tucks it into concave geometry."},
    {"tip_precise_wall", "precise_wall_toggle",
     TIP_HEAD("Precise Wall") "Adjusts the spacing of the outer walls so the part's outside "
                              "dimensions come out more exactly."},
    {"tip_only_one_wall_top", "only_one_wall_top_toggle",
     TIP_HEAD("Only one wall on top surfaces") "Prints a single wall on top surfaces, leaving "
                                               "more room for top infill and a smoother top."},
    {"tip_only_one_wall_first_layer", "only_one_wall_first_layer_toggle",
     TIP_HEAD("Only one wall on first layer") "Prints a single wall on the first layer, so the "
                                              "bottom surface is filled with more solid lines."},
    {"tip_wall_loops", "wall_line_count_edit",
     TIP_HEAD("Wall Loops") "Number of perimeter lines around each layer. 2-3 walls are "
                            "typical; more walls make stronger parts."},
    {"tip_top_bottom_thickness", "top_bottom_thickness_edit",
     TIP_HEAD("Top/Bottom Thickness") "Absolute thickness of the solid top and bottom skin. When "
                                      "set, overrides the Top/Bottom layer-count "
                                      "multiplication."},
    {"tip_infill_wall_overlap", "infill_wall_overlap_edit",
     TIP_HEAD("Infill/Wall Overlap") "How far the infill reaches into the walls so the two bond. "
                                     "Typical 10-25%."},
    {"tip_initial_layer_speed", "initial_layer_speed_edit",
     TIP_HEAD("First Layer Speed") "Print speed of the first layer. Slower (20-30 mm/s) helps "
                                   "the first layer stick to the bed."},
    {"tip_support_pattern", "support_pattern_combo",
     TIP_HEAD("Support Pattern") "Line pattern of the support structure. Lines and Zigzag break "
                                 "away easily; Grid is sturdier."},
    {"tip_support_z_gap", "support_z_gap_edit",
     TIP_HEAD("Support Z Gap") "Vertical gap between the support and the part. Larger gaps "
                               "(0.2-0.3 mm) remove more easily; smaller gaps give cleaner "
                               "overhangs."},
    {"tip_prime_tower_enable", "prime_tower_enable_toggle",
     TIP_HEAD("Prime Tower") "A sacrificial tower printed next to the part that each extruder "
                             "wipes into when it becomes active, purging old filament. Only "
                             "applies to multi-extruder machines."},
    {"tip_prime_tower_size", "prime_tower_size_edit",
     TIP_HEAD("Prime Tower Size") "Width of the prime tower. 20-35 mm purges enough filament "
                                  "for most material changes."},
    {"tip_prime_tower_x", "prime_tower_x_edit",
     TIP_HEAD("Prime Tower Position X") "Distance of the prime tower from the left edge of the "
                                        "bed."},
    {"tip_prime_tower_y", "prime_tower_y_edit",
     TIP_HEAD("Prime Tower Position Y") "Distance of the prime tower from the front edge of the "
                                        "bed."},
    {"tip_print_speed", "print_speed_edit",
     TIP_HEAD("Print Speed") "Default speed of printing moves. Typical 50-100 mm/s; faster "
                             "printers go well beyond."},
    {"tip_infill_speed", "infill_speed_edit",
     TIP_HEAD("Infill Speed") "Speed of the sparse infill. It is hidden inside the part, so it "
                              "can usually run faster than the walls."},
    {"tip_wall0_speed", "wall0_speed_edit",
     TIP_HEAD("Outer Wall Speed") "Speed of the outermost wall. Slower outer walls (25-40 mm/s) "
                                  "give the visible surface its quality."},
    {"tip_wallx_speed", "wallx_speed_edit",
     TIP_HEAD("Inner Wall Speed") "Speed of the inner walls, between the outer wall and the "
                                  "infill."},
    {"tip_travel_speed", "travel_speed_edit",
     TIP_HEAD("Travel Speed") "Speed of moves that do not print. Fast travel (150 mm/s and more) "
                              "reduces stringing and print time."},
    {"tip_retraction_toggle", "retraction_toggle",
     TIP_HEAD("Enable Retraction") "Pulls the filament back before travel moves so it does not "
                                   "ooze and string between parts."},
    {"tip_retraction_amount", "retraction_amount_edit",
     TIP_HEAD("Retraction Amount") "How far the filament is pulled back. Typical 0.5-2 mm on "
                                   "direct drive, 4-7 mm on Bowden extruders."},
    {"tip_retraction_speed", "retraction_speed_edit",
     TIP_HEAD("Retraction Speed") "How fast the filament is pulled back. Typical 25-45 mm/s."},
    {"tip_support_toggle", "support_toggle",
     TIP_HEAD("Generate Support") "Builds support structures under overhangs that would "
                                  "otherwise print in the air."},
    {"tip_support_type", "support_type_combo",
     TIP_HEAD("Support Placement") "Touching Buildplate = from bed only (simpler, less marks). "
                                   "Everywhere = every overhang covered, more material."},
    {"tip_support_angle", "support_angle_edit",
     TIP_HEAD("Overhang Angle") "Overhangs steeper than this angle get support. 45\xC2\xB0 is "
                                "typical; higher angles use less support."},
    {"tip_adhesion", "adhesion_combo",
     TIP_HEAD("Build Plate Adhesion") "Skirt primes the nozzle; Brim adds a flat halo for warp "
                                      "resistance; Raft prints a full base under the part."},
    {"tip_effective_scale", "effective_scale_edit",
     TIP_HEAD("Scene Scale") "How the scene's size maps to the printer. 100% prints the models "
                             "at their size in the scene."},
    {"tip_fan_speed", "fan_speed_edit",
     TIP_HEAD("Cooling Fan Speed") "Part-cooling fan duty cycle. 100% suits PLA; PETG and ABS "
                                   "prefer less."},
    {"tip_printer_profile_combo", "printer_profile_combo",
     TIP_HEAD("Printer") "Pick a saved printer profile. Select Printer\xE2\x80\xA6 opens the full "
                         "editor."},
    {"tip_select_printer_button", "select_printer_button",
     TIP_HEAD("Select Printer\xE2\x80\xA6") "Opens the printer profile editor with a gallery of "
                                            "saved profiles and known Cura printers. Pick one, "
                                            "edit build volume / nozzle / capabilities, Save "
                                            "Profile."},
    {"tip_print_profile_combo", "print_profile_combo",
     TIP_HEAD("Print Profile") "Pick a saved slicing profile. Changes load into the dialog. "
                               "Custom\xE2\x80\xA6 means the current edits are not backed by a "
                               "saved file."},
    {"tip_estimates_breakdown", "estimates_breakdown_button",
     TIP_HEAD("Print Time &amp; Filament Breakdown") "Opens a per-feature breakdown of the last "
                                                     "slice \xE2\x80\x94 time, percentage, "
                                                     "length and mass of filament for each wall "
                                                     "/ infill / support / travel / skirt "
                                                     "category."},
};

#undef TIP_HEAD

}  // namespace

// The same table, read-only. The span takes its size from the array, so a new entry needs no count
// changed anywhere.
std::span<const PrintDialogTooltip> PrintDialogTooltips() {
    // The array converts to the span directly; the table has static storage, so the span stays
    // valid for the program's life.
    return kTooltips;
}

// Sets the tooltip of each widget named in kTooltips, in table order. If two entries name one
// widget, the later one wins, since each call replaces the tooltip.
void PrintDialog::setupTooltips() {
    for (const PrintDialogTooltip& tip : kTooltips) {
        // The id goes through Translator::DefaultFastID, and the English text from the table is
        // passed alongside it.
        const TranslatedString text(Translator::DefaultFastID(tip.id), tip.text);
        // The widget is found by its Qt object name among the dialog's children;
        // QObject::findChild searches recursively by default. The name in the table must match the
        // object name exactly.
        auto* widget = findChild<QWidget*>(QString::fromLatin1(tip.widget));
        if (!widget) {
            // A name with no matching child, whether misspelled or never created, leaves that
            // tooltip unset with no warning. The loop goes on with the next entry.
            continue;
        }
        // qobject_cast gives null for anything that is not a Button, so only real Buttons take
        // this branch.
        if (auto* button = qobject_cast<Button*>(widget)) {
            // Button takes the TranslatedString itself rather than a converted QString.
            button->setToolTip(text);
        } else {
            // Other widgets get plain Qt text through ToQString. Qt shows a tooltip as rich text
            // when the text looks like markup, so the bold heading from TIP_HEAD renders as bold.
            widget->setToolTip(ToQString(text));
        }
    }
}

}  // namespace Kavro
