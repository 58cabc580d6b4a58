/*
 * Rewrites the values of top-level SCAD variables in the code and leaves every other byte as it
 * is. ScanTopLevel lexes the code and lists its top-level assignments, noting which ones are plain
 * literals, along with its top-level includes. It lexes again after any include name that a token
 * ran across. WriteValuesIntoCode takes each variable's last assignment and refuses when that
 * assignment is an expression or when a later include may set the variable again; IncludedFiles
 * answers the include question by finding, scanning and caching the included files recursively.
 * The accepted literal ranges are then spliced in by start offset, and unset special variables are
 * appended as new lines.
 */
#include "SCADValueWriter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SCADLiteral.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "ScadEngine/SCADLexer.h"

namespace Kavro {

namespace {

namespace K = SCADTokenKind;
namespace fs = std::filesystem;

// Include nesting and files read beyond which a variable counts as possibly set again.
constexpr u32 kMaxIncludeDepth = 32;
// Compared with the number of distinct files cached so far by one IncludedFiles object, unreadable
// ones included. Once it is reached, maySet answers yes instead of reading further.
constexpr u32 kMaxIncludedFiles = 256;
// Include names that a quote or "/*" runs across make the code be lexed again after them; code
// that needs more of that is not looked at.
constexpr u32 kMaxRelexes = 64;

// Non-plain assignments are kept too, so that an expression as the last assignment refuses the
// write rather than letting an earlier plain one be edited. [value_start, value_end) ends with the
// token before the one ReadSCADLiteral returns, so replacing it keeps the ";" and any trailing
// comment.
struct TopLevelAssignment {
    String name;
    u32 start = 0;  // of the name
    bool plain = false;
    u32 value_start = 0;  // the literal, when plain
    u32 value_end = 0;
};

// start is the include keyword's offset; it is compared with an assignment's start to find the
// includes that come after it. An incomplete name (no ">" before a line end, a tab or the end of
// the code) is treated as a file that cannot be found.
struct TopLevelInclude {
    u32 start = 0;
    bool complete = false;  // "<name>" as openscad reads it
    String name;
};

// The top-level assignments and includes of SCAD code, in text order.
struct TopLevel {
    Buffer<TopLevelAssignment> assignments;
    Buffer<TopLevelInclude> includes;
    // Set to false only when the relex count passes kMaxRelexes.
    bool complete = true;  // false: not looked at to its end
};

// Used only for the gap between include or use and the "<" that follows.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The tokens of code[from, ...) with offsets into `code`, block comments left out.
Buffer<SCADToken> TokensFrom(StringView code, u32 from) {
    // The lexer sees only the substring, so its offsets start at zero. Each token is shifted by
    // `from` so that all offsets index `code`. Dropping block comments keeps them out of the
    // statement-start and "name =" checks.
    Buffer<SCADToken> all = SCADLexer(code.substr(from)).tokenize(1);
    Buffer<SCADToken> out;
    out.reserve(all.size());
    for (SCADToken& token : all) {
        if (token.kind == K::e_block_comment) {
            continue;
        }
        token.start += from;
        token.end += from;
        out.push_back(std::move(token));
    }
    return out;
}

// Statements start at the top, after a ";" or a closing "}" at depth 0, and after an include
// or use. A bare block ("{" where a statement starts) at the top is no scope of its own:
// openscad counts its statements as top level. openscad reads the "<name>" after include and
// use as raw text up to ">", so the code is lexed again after it where a token of ours runs
// across that ">".
TopLevel ScanTopLevel(StringView code) {
    TopLevel out;
    // Unmatched closers are ignored (see the switch), so a stray ")" or "}" cannot wrap a counter
    // below zero.
    u32 parens = 0;  // parentheses and brackets
    u32 braces = 0;  // of scopes: bare blocks at the top are not counted
    // Counts the open bare blocks. Their "}" is recognised by this count, so it never touches
    // `braces`.
    u32 bare_blocks = 0;
    bool statement_start = true;
    u32 from = 0;
    u32 relexes = 0;
    // Runs once, plus once for each relex; the scan state carries over, so the second pass
    // continues where the first one stopped.
    for (bool again = true; again;) {
        again = false;
        const Buffer<SCADToken> tokens = TokensFrom(code, from);
        for (u32 i = 0; i < tokens.size() && tokens[i].kind != K::e_end; ++i) {
            const SCADToken& token = tokens[i];
            const bool top = parens == 0 && braces == 0;
            if (token.kind == K::e_include || token.kind == K::e_use) {
                u32 at = token.end;
                while (at < code.size() && IsBlank(code[at])) {
                    ++at;
                }
                if (at < code.size() && code[at] == '<') {
                    u32 close = at + 1;
                    // The name ends at ">" or at a line end, carriage return or tab. Example:
                    // "include <a.scad" at the end of a line gives the name "a.scad" with complete
                    // false.
                    while (close < code.size() && code[close] != '>' && code[close] != '\n' &&
                           code[close] != '\r' && code[close] != '\t') {
                        ++close;
                    }
                    const bool complete = close < code.size() && code[close] == '>';
                    // Only top-level include lines are recorded; use lines are only stepped over
                    // here.
                    if (top && token.kind == K::e_include) {
                        TopLevelInclude include;
                        include.start = token.start;
                        include.complete = complete;
                        include.name = code.substr(at + 1, close - at - 1);
                        out.includes.push_back(std::move(include));
                    }
                    if (complete) {
                        // A complete include ends a statement only at the top; inside parentheses
                        // or a scope it leaves statement_start as it was.
                        statement_start = statement_start || top;
                        u32 next = i + 1;
                        // Skips every token that starts at or before the ">", which are the
                        // lexer's own tokens for the raw name.
                        while (tokens[next].kind != K::e_end && tokens[next].start <= close) {
                            ++next;
                        }
                        // Example: in `include <we"ird.scad>` the quote opens a string token that
                        // ends past the ">", so lexing restarts just after the ">".
                        if (tokens[next - 1].end > close + 1) {
                            // A token of ours ran across the ">".
                            from = close + 1;
                            // The 65th crossing stops the scan and marks it incomplete, and
                            // WriteValuesIntoCode then refuses every value.
                            again = ++relexes <= kMaxRelexes;
                            out.complete = again;
                            break;
                        }
                        // The loop's ++i lands on the first token after the name.
                        i = next - 1;
                        continue;
                    }
                }
            }
            // A "{" that begins a top-level statement is a bare block and is not added to braces,
            // so its statements stay top level. Example: "x = 10;\n{ x = 20; }" records both
            // assignments to x.
            if (statement_start && top && token.kind == K::e_open_brace) {
                ++bare_blocks;
                continue;
            }
            if (top && token.kind == K::e_close_brace && bare_blocks > 0) {
                --bare_blocks;
                statement_start = true;
                continue;
            }
            // Cleared for every first token, assignment or not, so later tokens of a statement
            // such as "cube(x);" are never taken for an assignment.
            if (statement_start && top) {
                statement_start = false;
                if (token.kind == K::e_identifier && tokens[i + 1].kind == K::e_assign) {
                    TopLevelAssignment assignment;
                    assignment.name = token.text;
                    assignment.start = token.start;
                    SCADLiteral literal;
                    // A nonzero result means the tokens from i + 2 form a literal that
                    // ReadSCADLiteral accepts; zero leaves the assignment non-plain.
                    if (const u32 semicolon = ReadSCADLiteral(tokens, i + 2, literal)) {
                        assignment.plain = true;
                        assignment.value_start = tokens[i + 2].start;
                        assignment.value_end = tokens[semicolon - 1].end;
                    }
                    out.assignments.push_back(std::move(assignment));
                }
            }
            switch (token.kind) {
                case K::e_open_paren:
                case K::e_open_bracket:
                    ++parens;
                    break;
                case K::e_close_paren:
                case K::e_close_bracket:
                    parens -= parens > 0;
                    break;
                case K::e_open_brace:
                    ++braces;
                    break;
                case K::e_close_brace:
                    braces -= braces > 0;
                    // A "}" that brings depth back to zero, such as the end of a module body,
                    // starts a new statement.
                    statement_start = statement_start || (braces == 0 && parens == 0);
                    break;
                case K::e_semicolon:
                    statement_start = statement_start || (braces == 0 && parens == 0);
                    break;
                default:
                    break;
            }
        }
    }
    return out;
}

// Where openscad looks for an included file after the including file's folder: the library
// path (the model's folder first, as a build sets OPENSCADPATH), then the user's and the
// installation's library folders.
std::vector<fs::path> LibraryFolders(const File& source_folder) {
    // The order matters: find() returns the first folder that holds the name.
    std::vector<fs::path> out;
    if (!source_folder.empty()) {
        out.emplace_back(source_folder.path().toStdString());
    }
    if (const char* own = std::getenv("OPENSCADPATH"); own && *own) {
        const std::string list(own);
        // Splits on ":" and skips empty entries, so "a::b" gives a and b. Because `start <= size`
        // and npos is clamped to the size, the last entry is taken as well.
        for (size_t start = 0; start <= list.size();) {
            const size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) {
                out.emplace_back(list.substr(start, colon - start));
            }
            start = colon + 1;
        }
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        out.push_back(fs::path(data) / "OpenSCAD" / "libraries");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        out.push_back(fs::path(home) / ".local" / "share" / "OpenSCAD" / "libraries");
    }
    out.emplace_back("/usr/share/openscad/libraries");
    return out;
}

// Looks into the files that code included after a variable's assignment includes, and into
// the files they include, for another top-level assignment of it.
class IncludedFiles {
public:
    // With an empty source_folder, m_root_folder is empty and relative names are looked up only in
    // the library folders.
    explicit IncludedFiles(const File& source_folder)
        : m_libraries(LibraryFolders(source_folder)),
          m_root_folder(source_folder.empty() ? fs::path()
                                              : fs::path(source_folder.path().toStdString())) {}

    // Whether the file `include` names may set `variable`; `why` says how.
    bool maySet(StringView variable, const TopLevelInclude& include, String& why) {
        // visited is fresh for each call, while m_scanned lives as long as the object, so each
        // file is read once for all the values of one write.
        std::set<std::string> visited;
        return maySet(variable, include, m_root_folder, 0, visited, why);
    }

private:
    struct Scanned {
        bool readable = false;
        String problem;
        TopLevel top;
    };

    bool maySet(StringView variable, const TopLevelInclude& include, const fs::path& from,
                u32 depth, std::set<std::string>& visited, String& why) {
        const String shown = String("the included file ") + include.name;
        const fs::path path = include.complete ? find(include.name, from) : fs::path();
        if (path.empty()) {
            why = String("it may be set again in ") + shown + ", which cannot be found";
            return true;
        }
        // The key is the canonical path, so a file reached twice, by a cycle or by two spellings,
        // is looked at once. The first visit already answered for it.
        if (!visited.insert(path.string()).second) {
            return false;  // looked at already (openscad refuses a file that includes itself)
        }
        // m_scanned counts every file cached across calls, not only those on this path.
        if (depth >= kMaxIncludeDepth || m_scanned.size() >= kMaxIncludedFiles) {
            why = String("it may be set again in ") + shown +
                  ", whose includes are too many or nest too deep to be looked at";
            return true;
        }
        // The reference stays valid across recursive scans because std::map never moves its nodes
        // on insertion.
        const Scanned& scanned = scan(path);
        if (!scanned.readable) {
            why = String("it may be set again in ") + shown + ", which cannot be read (" +
                  scanned.problem + ")";
            return true;
        }
        if (!scanned.top.complete) {
            why = String("it may be set again in ") + shown + ", which cannot be looked through";
            return true;
        }
        // Any top-level assignment of the name counts, plain or not, wherever it stands in the
        // included file.
        for (const TopLevelAssignment& assignment : scanned.top.assignments) {
            if (assignment.name.view() == variable) {
                why = String("it is set again in ") + shown;
                return true;
            }
        }
        for (const TopLevelInclude& nested : scanned.top.includes) {
            // Nested names are looked up from the included file's own folder, one level deeper.
            if (maySet(variable, nested, path.parent_path(), depth + 1, visited, why)) {
                return true;
            }
        }
        return false;
    }

    fs::path find(StringView name, const fs::path& from) const {
        // A name holding NUL cannot become a file system path, so it counts as not found.
        if (name.empty() || name.indexOf('\0') != StringView::npos) {
            return {};
        }
        const fs::path relative(std::string(name.data(), name.size()));
        // The error_code overloads keep the file system calls from throwing; on an error, exists()
        // yields false and the name is looked up further.
        std::error_code ec;
        if (relative.is_absolute()) {
            return fs::exists(relative, ec) ? fs::weakly_canonical(relative, ec) : fs::path();
        }
        if (!from.empty() && fs::exists(from / relative, ec)) {
            return fs::weakly_canonical(from / relative, ec);
        }
        for (const fs::path& folder : m_libraries) {
            if (fs::exists(folder / relative, ec)) {
                return fs::weakly_canonical(folder / relative, ec);
            }
        }
        return {};
    }

    const Scanned& scan(const fs::path& path) {
        const auto known = m_scanned.find(path.string());
        if (known != m_scanned.end()) {
            return known->second;
        }
        // The entry is made before reading, so failures are cached as well and a bad file is
        // reported the same way on each later visit.
        Scanned& scanned = m_scanned[path.string()];
        const File file{String(path.string())};
        if (!file.isFile()) {
            scanned.problem = "it is not a file";
        } else if (file.fileSize() > OpenSCADFactory::kMaxFileSize) {
            scanned.problem = "it is larger than 16 MB";
        } else {
            try {
                // A throw from reading is turned into the problem text that maySet reports.
                scanned.top = ScanTopLevel(file.getText(OpenSCADFactory::kMaxFileSize));
                scanned.readable = true;
            } catch (const std::exception& e) {
                scanned.problem = e.what();
            }
        }
        return scanned;
    }

    std::vector<fs::path> m_libraries;
    fs::path m_root_folder;
    std::map<std::string, Scanned> m_scanned;
};

struct Edit {
    u32 start = 0;
    u32 end = 0;
    // A view into the caller's values, which outlive the splicing below.
    StringView text;
};

}  // namespace

bool WriteValuesIntoCode(StringView code, const Buffer<SCADValueChange>& values,
                         const File& source_folder, String& out, String& error) {
    // Scanned once for all values.
    const TopLevel top = ScanTopLevel(code);
    IncludedFiles included(source_folder);
    Buffer<Edit> edits;
    String added;
    for (const SCADValueChange& value : values) {
        // Names the option and, when it differs, the variable. Example: option resolution_fn for
        // $fn gives "\"resolution_fn\" ($fn)".
        String shown = String("\"") + value.option + "\"";
        if (value.name.view() != value.option.view()) {
            shown += String(" (") + value.name + ")";
        }
        // Checked per value, so an empty values buffer still succeeds and returns the code
        // unchanged.
        if (!top.complete) {
            error = shown +
                    ": the include and use lines of the code cannot be looked through, "
                    "so its value cannot be written into it";
            return false;
        }
        const TopLevelAssignment* last = nullptr;
        for (const TopLevelAssignment& assignment : top.assignments) {
            if (assignment.name.view() == value.name.view()) {
                last = &assignment;
            }
        }
        if (!last) {
            // Only special variables may be added; any other variable missing from the top level
            // is refused.
            if (value.name.startsWith("$")) {
                added += value.name + " = " + value.literal + ";\n";
                continue;
            }
            error = shown +
                    " is not set at the top level of the code, so its value cannot be "
                    "written into it";
            return false;
        }
        if (!last->plain) {
            error = shown + " is set by an expression on line " +
                    String::Number(
                        u64(1 + std::count(code.begin(), code.begin() + last->start, '\n'))) +
                    ", not by a plain value, so its value cannot be written into the code";
            return false;
        }
        for (const TopLevelInclude& include : top.includes) {
            String why;
            // Only includes after the last assignment matter; the assignment overrides anything an
            // earlier include set.
            if (include.start > last->start && included.maySet(value.name, include, why)) {
                error = shown + ": " + why + ", so its value cannot be written into the code";
                return false;
            }
        }
        edits.push_back({last->value_start, last->value_end, value.literal});
    }
    // The values come in any order, but the splice below walks the code forwards and needs the
    // edits in ascending start order.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.start < b.start; });
    out.clear();
    out.reserve(code.size() + added.size() + 1);
    u32 at = 0;
    for (const Edit& edit : edits) {
        out.append(code.substr(at, edit.start - at));
        out.append(edit.text);
        at = edit.end;
    }
    out.append(code.substr(at));
    // The added assignments start on a line of their own. Without the "\n", code ending in "// no
    // line end" would swallow them into the comment.
    if (!added.empty()) {
        if (!out.empty() && !out.endsWith("\n")) {
            out.append('\n');
        }
        out.append(added);
    }
    return true;
}

}  // namespace Kavro
