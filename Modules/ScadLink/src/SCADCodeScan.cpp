/*
 * Finds where a SCAD module or function definition ends in a token buffer, and collects the
 * identifiers a piece of code refers to. SCADNamesInUse scans the given code, then takes each
 * distinct name that is followed by "(", looks up a module or function of that name in the root
 * tokens and scans that definition too. Names called from inside those definitions join the same
 * list, so calls are followed through any depth.
 */
#include "SCADCodeScan.h"

namespace Kavro {

namespace K = SCADTokenKind;

// Parentheses and brackets share one counter. Example: "module m() { a(); }" returns at the "}"
// because braces falls back to 0 after a "{" was seen, while the ";" inside the braces is passed
// over; "function f(x) = g(x);" returns at its ";" since parens is back to 0.
u32 SCADDefinitionEnd(const Buffer<SCADToken>& tokens, u32 keyword) {
    const bool is_module = tokens[keyword].kind == K::e_module;
    i32 parens = 0;
    i32 braces = 0;
    bool seen_brace = false;
    for (u32 i = keyword + 1; i < tokens.size(); ++i) {
        switch (tokens[i].kind) {
            case K::e_end:
                return i;
            case K::e_open_paren:
            case K::e_open_bracket:
                ++parens;
                break;
            case K::e_close_paren:
            case K::e_close_bracket:
                --parens;
                break;
            case K::e_open_brace:
                ++braces;
                seen_brace = true;
                break;
            case K::e_close_brace:
                --braces;
                if (is_module && seen_brace && braces < 1) {
                    return i;
                }
                break;
            case K::e_semicolon:
                if (is_module ? !seen_brace : (parens <= 0 && braces < 1)) {
                    return i;
                }
                break;
            default:
                break;
        }
    }
    // Neither an end token nor a terminator was found, so the definition runs to the last token.
    return tokens.size() - 1;
}

namespace {

// Scans [from, to), clipped to the buffer's size, and adds every identifier to names; an
// identifier directly followed by "(" is also appended to called, which the caller keeps reading
// while it grows.
void CollectNames(const Buffer<SCADToken>& tokens, u32 from, u32 to, HashSet<String>& names,
                  Buffer<String>& called) {
    for (u32 i = from; i < to && i < tokens.size(); ++i) {
        if (tokens[i].kind != K::e_identifier) {
            continue;
        }
        names.insert(String(tokens[i].text));
        if (i + 1 < tokens.size() && tokens[i + 1].kind == K::e_open_paren) {
            called.push_back(tokens[i].text);
        }
    }
}

}  // namespace

HashSet<String> SCADNamesInUse(const Buffer<SCADToken>& code, const Buffer<SCADToken>& root) {
    HashSet<String> names;
    Buffer<String> called;
    CollectNames(code, 0, code.size(), names, called);
    HashSet<String> handled;
    // called.size() is read on every pass, so names appended by the nested CollectNames below are
    // processed too; handled skips repeats, which also stops a module that calls itself from
    // looping.
    for (u32 c = 0; c < called.size(); ++c) {
        // Held by value because called grows inside this loop.
        const String name = called[c];
        if (!handled.insert(String(name))) {
            continue;
        }
        // Only the first definition of the name is scanned; the scan starts at the name, so the
        // keyword is left out, and the +1 includes the end token.
        for (u32 i = 0; i + 1 < root.size(); ++i) {
            if ((root[i].kind == K::e_module || root[i].kind == K::e_function) &&
                root[i + 1].kind == K::e_identifier && root[i + 1].text.view() == name.view()) {
                CollectNames(root, i + 1, SCADDefinitionEnd(root, i) + 1, names, called);
                break;
            }
        }
    }
    return names;
}

}  // namespace Kavro
