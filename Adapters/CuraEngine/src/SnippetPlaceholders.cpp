/*
 * Replaces placeholders in G-code snippets with the job's values. PlaceholdersFor turns the print
 * settings, through CuraValues, into key and number pairs, several keys sharing each value.
 * FillSnippet splits a snippet at line ends and passes each line to FillLine, which substitutes
 * "[key]" or "{key}" (optionally with one index) before the comment. Unknown keys and expressions
 * stay as written, and the first such text is reported with its line.
 */
#include "SnippetPlaceholders.h"

#include <cmath>

#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "CuraEngineValues.h"

namespace Kavro {

namespace {

// Profile keys are lower case: "[ERROR]" or "[A]" in a snippet is text, not a placeholder.
bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Linear search; with a duplicate key the first entry would win.
const String* Lookup(const PlaceholderTable& table, StringView key) {
    for (const auto& [k, v] : table) {
        if (k.view() == key) {
            return &v;
        }
    }
    return nullptr;
}

// The placeholder that starts at `open` ('[' or '{'): its key and its length, or length 0 when
// the text there is no placeholder ("[" in a comment, "{" of an expression is one with an
// unknown key).
struct Placeholder {
    StringView key;
    u32 length = 0;
};

// "[bed_temperature]" gives that key and length 17; "{nozzle_temperature[0]}" gives key
// nozzle_temperature and length 23, the index being checked but not kept, so every index finds the
// same value.
Placeholder ParsePlaceholder(StringView line, u32 open) {
    const char close = line[open] == '[' ? ']' : '}';
    u32 i = open + 1;
    while (i < line.size() && IsKeyChar(line[i])) {
        ++i;
    }
    Placeholder p;
    p.key = line.substr(open + 1, i - open - 1);
    if (p.key.empty()) {
        return {};
    }
    // An index: key[0] or key[initial_extruder].
    if (i < line.size() && line[i] == '[') {
        u32 j = i + 1;
        while (j < line.size() && IsKeyChar(line[j])) {
            ++j;
        }
        // An empty or unclosed index, as in "key[]" or "key[0", means no placeholder.
        if (j >= line.size() || line[j] != ']' || j == i + 1) {
            return {};
        }
        i = j + 1;
    }
    // The closer must match the opener, so "[key}" is no placeholder; neither is
    // "{first_layer_temperature[0] + 5}", whose index is followed by a blank.
    if (i >= line.size() || line[i] != close) {
        return {};
    }
    p.length = i - open + 1;
    return p;
}

// The text of the expression or conditional that starts at `open` ('{'), up to its '}'.
StringView Expression(StringView line, u32 open) {
    const u32 close = line.indexOf('}', open);
    return line.substr(open, close == StringView::npos ? line.size() - open : close - open + 1);
}

// Fills the line before its comment; the first placeholder that cannot be filled goes to
// `unfilled` (empty when all could).
String FillLine(StringView line, const PlaceholderTable& table, StringView& unfilled) {
    String out;
    u32 i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The comment is copied as is: placeholders there are neither filled nor reported.
        if (c == ';') {
            out.append(line.substr(i));
            break;
        }
        if (c == '[' || c == '{') {
            const Placeholder p = ParsePlaceholder(line, i);
            if (p.length > 0) {
                if (const String* value = Lookup(table, p.key)) {
                    out.append(*value);
                } else {
                    // Only the line's first unfilled text is recorded; later ones are still copied
                    // as written.
                    if (unfilled.empty()) {
                        unfilled = line.substr(i, p.length);
                    }
                    out.append(line.substr(i, p.length));
                }
                i += p.length;
                continue;
            }
            // An expression or a conditional: "{first_layer_temperature[0] + 5}", "{if ...}".
            if (c == '{' && unfilled.empty()) {
                // The expression is reported but not skipped: its characters are copied one by
                // one, so it passes through unchanged except for any known bracket placeholder
                // inside it.
                unfilled = Expression(line, i);
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

}  // namespace

PlaceholderTable PlaceholdersFor(const PrintSettings& settings) {
    // Values are in CuraEngine's units, mm and °C, and each is written through
    // CuraEngineCommand::Number.
    const CuraValues v = CuraValues::From(settings);
    PlaceholderTable table;
    const auto add = [&](StringView key, double value) {
        table.emplace_back(String(key), CuraEngineCommand::Number(value));
    };
    for (StringView key : {"nozzle_temperature", "nozzle_temperature_initial_layer",
                           "first_layer_temperature", "temperature", "print_temperature",
                           "material_print_temperature", "material_print_temperature_layer_0"}) {
        add(key, v.nozzle_temperature);
    }
    // When the printer's bed temperature is NaN there is no heated bed, and every bed key gets 0
    // instead of the filament's or profile's value.
    const double bed = v.heated_bed ? v.bed_temperature : 0.0;
    for (StringView key : {"bed_temperature", "bed_temperature_initial_layer",
                           "bed_temperature_initial_layer_single", "first_layer_bed_temperature",
                           "hot_plate_temp", "hot_plate_temp_initial_layer",
                           "material_bed_temperature", "material_bed_temperature_layer_0"}) {
        add(key, bed);
    }
    add("machine_width", v.width);
    add("machine_depth", v.depth);
    add("machine_height", v.height);
    add("layer_height", v.layer_height);
    for (StringView key : {"initial_layer_height", "initial_layer_print_height",
                           "first_layer_height", "layer_height_0"}) {
        add(key, v.initial_layer_height);
    }
    add("nozzle_diameter", v.nozzle);
    add("machine_nozzle_size", v.nozzle);
    add("filament_diameter", v.filament_diameter);
    add("material_diameter", v.filament_diameter);
    // Extruder indices are all 0, matching values taken from the first filament.
    for (StringView key : {"initial_tool", "initial_extruder", "current_extruder"}) {
        add(key, 0.0);
    }
    return table;
}

String FillSnippet(StringView snippet, const PlaceholderTable& table,
                   UnfilledPlaceholder* unfilled) {
    String out;
    u32 start = 0;
    // The <= lets an empty snippet, or one ending in a line break, still pass its final empty
    // line; the loop ends by the break on the last line.
    while (start <= snippet.size()) {
        u32 end = snippet.indexOf('\n', start);
        const bool last = end == StringView::npos;
        if (last) {
            end = snippet.size();
        }
        const StringView line = snippet.substr(start, end - start);
        StringView placeholder;
        out.append(FillLine(line, table, placeholder));
        // Only the snippet's first unfilled text is kept, with its whole original line; unfilled
        // may be null.
        if (!placeholder.empty() && unfilled && unfilled->placeholder.empty()) {
            unfilled->placeholder = String(placeholder);
            unfilled->line = String(line);
        }
        if (last) {
            break;
        }
        // Line breaks go back only between lines, so "G28\n" comes out as "G28\n" with nothing
        // added.
        out.append('\n');
        start = end + 1;
    }
    return out;
}

}  // namespace Kavro
