/*
 * Outlines lexed OpenSCAD code into top-level statements and prepares per-job code for a build.
 * OutlineSCAD skips comments, ";", bare braces, include/use lines, assignments and module or
 * function definitions. Every other statement is recorded as a shape, with its byte range, the
 * comment the lexer attached to its last token as its name, and its color string when it starts
 * with color("..."). A block comment starting "@materials" is read as JSON into material specs.
 * BlankRanges and ResolveMaterialColors then rewrite the code, keeping its byte offsets and lines,
 * for each openscad job.
 */
#include "SCADOutline.h"

#include <cmath>

#include "Plintor/JSONNode.h"
#include "ScadEngine/SCADCustomizer.h"
#include "ScadEngine/SCADLexer.h"

namespace Kavro {

namespace K = SCADTokenKind;

namespace {

// Only block comments are passed over by Skip.
bool IsTrivia(u32 kind) {
    return kind == K::e_block_comment;
}

// The next token index at or after i that is no comment.
u32 Skip(const Buffer<SCADToken>& tokens, u32 i) {
    while (i < tokens.size() && IsTrivia(tokens[i].kind)) {
        ++i;
    }
    return i;
}

// Index of the last token of the statement starting at `i` (a ";" or the "}" that closes it),
// or the end token's index.
u32 StatementEnd(const Buffer<SCADToken>& tokens, u32 i) {
    // Parentheses and brackets share one counter, clamped at zero. A ";" or a closing "}" ends the
    // statement only at depth zero, and not when "else" follows. In "if (a) { x(); } else { y();
    // }" the first "}" is passed over and the second ends the statement.
    i32 parens = 0;
    i32 braces = 0;
    for (; i < tokens.size(); ++i) {
        const u32 kind = tokens[i].kind;
        switch (kind) {
            case K::e_end:
                return i;
            case K::e_open_paren:
            case K::e_open_bracket:
                ++parens;
                break;
            case K::e_close_paren:
            case K::e_close_bracket:
                parens = parens > 0 ? parens - 1 : 0;
                break;
            case K::e_open_brace:
                ++braces;
                break;
            case K::e_close_brace:
                if (braces > 0 && --braces == 0 && parens == 0) {
                    const u32 next = Skip(tokens, i + 1);
                    if (next < tokens.size() && tokens[next].kind == K::e_else) {
                        break;
                    }
                    return i;
                }
                break;
            case K::e_semicolon:
                if (parens == 0 && braces == 0) {
                    const u32 next = Skip(tokens, i + 1);
                    if (next < tokens.size() && tokens[next].kind == K::e_else) {
                        break;
                    }
                    return i;
                }
                break;
            default:
                break;
        }
    }
    // Reached only when the tokens have no end token; the last index is returned.
    return tokens.size() - 1;
}

void ReadMaterials(StringView body, SCADOutline& out) {
    // Skips the 10 bytes of "@materials" after trimming.
    StringView json = body.trimmed().substr(10);  // after "@materials"
    String error;
    JSONNode root;
    if (!root.parse(json, &error) || !root.isObject()) {
        out.problems.push_back(String("The @materials block is no JSON object") +
                               (error.empty() ? String() : String(": ") + error));
        return;
    }
    for (const JSONNode& entry : root.children()) {
        SCADMaterialSpec spec;
        spec.name = entry.name();
        if (const JSONNode* color = entry.get("color"); color && color->isArray()) {
            // Missing channels stay 200. When every channel read is at most 1 they are scaled to
            // bytes: [1, 0.5, 0] becomes 255, 128, 0. Values are then clamped to 0..255 and
            // non-finite ones count as 0.
            double c[3] = {200, 200, 200};
            bool unit = true;  // all channels in 0..1: scale to bytes
            for (u32 k = 0; k < 3 && k < color->childCount(); ++k) {
                const double v = (*color)[k].toDouble();
                c[k] = std::isfinite(v) ? v : 0.0;
                unit = unit && c[k] <= 1.0;
            }
            for (double& v : c) {
                v = std::clamp(unit ? v * 255.0 : v, 0.0, 255.0);
            }
            spec.color =
                RGBColor(u8(std::lround(c[0])), u8(std::lround(c[1])), u8(std::lround(c[2])));
        }
        if (const JSONNode* shininess = entry.get("shininess");
            shininess && shininess->isNumber()) {
            const double v = shininess->toDouble();
            if (std::isfinite(v)) {
                // Shininess is kept in 0..1; a non-number or non-finite value leaves the spec's
                // own.
                spec.shininess = std::clamp(v, 0.0, 1.0);
            }
        }
        if (const JSONNode* shading = entry.get("shading"); shading && shading->isString()) {
            spec.shading = shading->value();
        }
        out.materials.push_back(std::move(spec));
    }
}

}  // namespace

SCADOutline OutlineSCAD(StringView code, const Buffer<SCADToken>& tokens) {
    SCADOutline out;
    u32 i = 0;
    // Braces that open a bare block at the top level are counted, so the statements inside are
    // outlined as top level and the matching "}" is skipped.
    u32 bare_blocks = 0;  // open "{ ... }" at the top level: their statements are top level
    while (i < tokens.size()) {
        const SCADToken& token = tokens[i];
        const u32 kind = token.kind;
        if (kind == K::e_end) {
            break;
        }
        if (kind == K::e_block_comment) {
            if (StringView(token.text).trimmed().startsWith("@materials")) {
                ReadMaterials(token.text, out);
            }
            ++i;
            continue;
        }
        if (kind == K::e_semicolon) {
            ++i;
            continue;
        }
        if (kind == K::e_open_brace) {
            ++bare_blocks;
            ++i;
            continue;
        }
        if (kind == K::e_close_brace && bare_blocks > 0) {
            --bare_blocks;
            ++i;
            continue;
        }
        if (kind == K::e_include || kind == K::e_use) {
            // "<path>" runs to the ">" on the same line, whatever bytes it holds.
            u32 stop = token.end;
            while (stop < code.size() && code[stop] != '>' && code[stop] != '\n') {
                ++stop;
            }
            ++i;
            // Tokens that start up to the ">" or the line end are skipped, since the path can lex
            // as arbitrary tokens.
            while (i < tokens.size() && tokens[i].kind != K::e_end && tokens[i].start <= stop) {
                ++i;
            }
            continue;
        }
        const u32 last = StatementEnd(tokens, i);
        const bool assignment =
            kind == K::e_identifier && i + 1 < tokens.size() && tokens[i + 1].kind == K::e_assign;
        const bool definition = kind == K::e_module || kind == K::e_function;
        if (!assignment && !definition) {
            // An unterminated statement runs to the end: openscad reports its error.
            const bool open = tokens[last].kind == K::e_end;
            SCADShapeStatement shape;
            shape.start = token.start;
            shape.end = open ? code.size() : tokens[last].end;
            shape.name = open ? String() : tokens[last].comment;
            // Only a statement that begins with color( followed by a string records a color name.
            if (kind == K::e_identifier && token.text.view() == "color" &&
                tokens[i + 1].kind == K::e_open_paren && tokens[i + 2].kind == K::e_string) {
                shape.color_name = SCADValue::UnescapeString(tokens[i + 2].text);
            }
            out.shapes.push_back(std::move(shape));
        }
        // The statement's tokens are skipped as a whole, including any nested blocks.
        i = last + 1;
    }
    return out;
}

// Bytes are replaced by spaces and newlines kept, so offsets and line numbers in openscad's
// messages match the original code. A keep index beyond the list blanks every range.
String BlankRanges(StringView code, const Buffer<SCADShapeStatement>& ranges, u32 keep_index) {
    String out(code);
    for (u32 r = 0; r < ranges.size(); ++r) {
        if (r == keep_index) {
            continue;
        }
        for (u32 k = ranges[r].start; k < ranges[r].end && k < out.size(); ++k) {
            if (out[k] != '\n') {
                out[k] = ' ';
            }
        }
    }
    return out;
}

// The code is lexed again because `code` may already be blanked. Each color("name") whose name
// matches a material has its string replaced by [r/255, g/255, b/255]. Unknown names stay as
// written, and `copied` marks how far the source has been copied.
String ResolveMaterialColors(StringView code, const Buffer<SCADMaterialSpec>& materials) {
    if (materials.empty()) {
        return String(code);
    }
    const Buffer<SCADToken> tokens = SCADLexer(code).tokenize();
    String out;
    u32 copied = 0;
    for (u32 i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].kind != K::e_identifier || tokens[i].text.view() != "color" ||
            tokens[i + 1].kind != K::e_open_paren || tokens[i + 2].kind != K::e_string) {
            continue;
        }
        const SCADToken& name = tokens[i + 2];
        const String text = SCADValue::UnescapeString(name.text);
        for (const SCADMaterialSpec& spec : materials) {
            if (spec.name.view() != text.view()) {
                continue;
            }
            out.append(code.substr(copied, name.start - copied));
            out.append("[");
            out.append(SCADValue::FormatNumber(spec.color.r / 255.0));
            out.append(", ");
            out.append(SCADValue::FormatNumber(spec.color.g / 255.0));
            out.append(", ");
            out.append(SCADValue::FormatNumber(spec.color.b / 255.0));
            out.append("]");
            copied = name.end;
            break;
        }
    }
    out.append(code.substr(copied));
    return out;
}

}  // namespace Kavro
