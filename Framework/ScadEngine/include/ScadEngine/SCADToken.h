#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/String.h"
#include "Plintor/Types.h"
#include "ScadEngine/ScadEngineExport.h"

namespace Kavro {

// Token kinds of the SCAD lexer. The numbers are stable: callers test them.
namespace SCADTokenKind {
constexpr u32 e_number = 0;
constexpr u32 e_string = 1;  // text: the raw bytes between the quotes
constexpr u32 e_identifier = 2;
constexpr u32 e_module = 3;
constexpr u32 e_function = 4;
constexpr u32 e_if = 5;
constexpr u32 e_else = 6;
constexpr u32 e_for = 7;
constexpr u32 e_let = 8;
constexpr u32 e_each = 9;
constexpr u32 e_include = 10;
constexpr u32 e_use = 11;
constexpr u32 e_true = 12;
constexpr u32 e_false = 13;
constexpr u32 e_undef = 14;
constexpr u32 e_intersection_for = 15;
constexpr u32 e_plus = 16;
constexpr u32 e_minus = 17;
constexpr u32 e_star = 18;
constexpr u32 e_slash = 19;
constexpr u32 e_percent = 20;
constexpr u32 e_caret = 21;
constexpr u32 e_not = 22;
constexpr u32 e_less = 23;
constexpr u32 e_greater = 24;
constexpr u32 e_less_equal = 25;
constexpr u32 e_greater_equal = 26;
constexpr u32 e_equal = 27;
constexpr u32 e_not_equal = 28;
constexpr u32 e_and = 29;
constexpr u32 e_or = 30;
constexpr u32 e_assign = 31;
constexpr u32 e_question = 32;
constexpr u32 e_colon = 33;
constexpr u32 e_comma = 34;
constexpr u32 e_open_paren = 35;
constexpr u32 e_close_paren = 36;
constexpr u32 e_open_brace = 37;
constexpr u32 e_close_brace = 38;
constexpr u32 e_open_bracket = 39;
constexpr u32 e_close_bracket = 40;
constexpr u32 e_semicolon = 41;
constexpr u32 e_dot = 42;
constexpr u32 e_hash = 43;           // the debug modifier "#"
constexpr u32 e_block_comment = 44;  // text: the body between "/*" and "*/"
constexpr u32 e_end = 45;            // once, last
constexpr u32 e_invalid = 46;        // a byte no token starts with (NUL, "'", stray UTF-8, ...)
// A "//" comment (text: after the slashes). Only a scanner asked for them gives it; tokenize()
// puts the comment on the token it follows instead.
constexpr u32 e_line_comment = 47;
}  // namespace SCADTokenKind

// One token of SCAD text. Offsets are bytes of the lexed text; [start, end) is the token,
// quotes and comment markers included.
struct SCADToken {
    u32 kind = SCADTokenKind::e_end;
    // A number's, identifier's or invalid byte's own bytes, a string's or block comment's body;
    // empty for keywords, punctuation and the end (their kind says it all).
    String text;
    u32 line = 1;    // 1-based line of the first byte
    u32 column = 1;  // 1-based byte column of the first byte in its line
    // On the last token of a line: the "//" comment that ends the line (trimmed), if any.
    String comment;
    u32 start = 0;
    u32 end = 0;
};

// The token list of a large text holds millions of records: it is freed on several threads.
template <>
struct BufferAllocator<SCADToken> : DefaultBufferAllocator<SCADToken> {
    SCADENGINE_EXPORT static void destroy(SCADToken* first, u32 count) noexcept;
};

}  // namespace Kavro
