#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/StringView.h"
#include "ScadEngine/SCADToken.h"
#include "ScadEngine/ScadEngineExport.h"

namespace Kavro {

// A token as the scanner finds it: offsets only, nothing allocated.
struct SCADRawToken {
    u32 kind = SCADTokenKind::e_end;
    u32 start = 0;
    u32 end = 0;
    u32 text_start = 0;  // the token's text: a string's or comment's body, else the token
    u32 text_end = 0;
    u32 line = 1;
    u32 column = 1;
};

// The allocation-free scanning core: yields one token per call, skipping blanks and "//"
// comments (the last one skipped is reported, so a caller can attach it to its line).

class SCADENGINE_EXPORT SCADScanner {
public:
    // With `line_comments` a "//" comment comes back as a token of kind e_line_comment.
    explicit SCADScanner(StringView text, bool line_comments = false) noexcept
        : m_text(text), m_line_comments(line_comments) {}

    // The next token; after the end token it keeps returning the end token.
    SCADRawToken next() noexcept;

    // The last "//" comment skipped: [start, end) of its body (after the slashes) and its line;
    // `comment_line` is 0 before any.
    u32 comment_start = 0;
    u32 comment_end = 0;
    u32 comment_line = 0;

private:
    StringView m_text;
    u32 m_pos = 0;
    u32 m_line = 1;
    u32 m_line_start = 0;
    bool m_line_comments = false;
};

// Lexes SCAD text into tokens in text order, the end token last.
class SCADENGINE_EXPORT SCADLexer {
public:
    explicit SCADLexer(StringView text) noexcept : m_text(text) {}
    Buffer<SCADToken> tokenize() const;

private:
    StringView m_text;
};

}  // namespace Kavro
