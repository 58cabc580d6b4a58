/*
 * Runs openscad on one job's code in a private build folder and turns what it prints into geometry
 * and diagnostics. RunOpenSCAD first clears build folders left by processes that are gone (once
 * per process), makes a folder, links the source folder's entries into it, makes file names of
 * import and surface absolute, and writes the code as the build file. It then runs the program
 * with the job's -D defines and an OPENSCADPATH that reaches the source folder, parses standard
 * error into diagnostics, and maps the process outcome to a result. The binary STL on standard
 * output is read into the result's geometry. FindOpenSCAD and CurrentOpenSCADSettings read the
 * application options a caller needs to fill the settings.
 */
#include "OpenSCADRun.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "Filegate/StlCodec.h"
#include "Plintor/ApplicationOption.h"
#include "Plintor/FileResource.h"
#include "Plintor/ProcessRunner.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADCustomizer.h"
#include "ScadEngine/SCADLexer.h"
#include "Scenia/Geometry.h"

namespace Kavro {

namespace fs = std::filesystem;

namespace {

// Messages that name this file are mapped to lines of the model's code, and LinkSourceFolder skips
// a source entry of this name so that no link stands where the code is written.
constexpr StringView kBuildFile = "kavro_build_model.scad";
// The build folder's link to the source folder.
constexpr const char* kSourceLink = ".kavro~source";
// Stops linking after this many entries, so a very large source folder does not cost one link per
// entry on every build.
constexpr u32 kMaxLinkedEntries = 20000;
// 1 << 30 bytes is the 1 GB that the truncation message names; standard error is kept to 1 << 20
// bytes.
constexpr u32 kStdoutLimit = 1u << 30;
constexpr u32 kStderrLimit = 1u << 20;

// RemoveStaleBuildFolders reads the digits after "scad-" as a process id and only considers names
// where a '-' follows them.
String BuildFolderPrefix() {
    return String("scad-") + String(std::to_string(::getpid()));
}

// Links every entry of the source folder into the build folder, so include, use and import
// find the files beside the model. One link names the source folder; the entries' links go
// through it, so their targets stay short: a file system keeps a short target in the link
// itself, while a long one takes a block of its own, and freeing blocks can cost milliseconds
// each (file systems that discard freed blocks at once).
void LinkSourceFolder(const File& source, const File& build) {
    // Without a source folder nothing is linked, and RunOpenSCAD sets no OPENSCADPATH either.
    if (source.empty()) {
        return;
    }
    std::error_code ec;
    // Absolute: a link's relative target would be read from the build folder.
    const fs::path from = fs::absolute(fs::path(source.path().toStdString()), ec);
    if (ec) {
        return;
    }
    const fs::path to(build.path().toStdString());
    // Every entry's link goes through this one, so if it cannot be made no entry is linked.
    fs::create_directory_symlink(from, to / kSourceLink, ec);
    if (ec) {
        return;
    }
    u32 count = 0;
    // An error while listing ends the loop quietly, and a single link that fails is ignored.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (name == kBuildFile.toStdString() || name == kSourceLink) {
            continue;
        }
        std::error_code link_error;
        // The relative target ".kavro~source/<name>" is resolved from the build folder, through
        // the folder link.
        fs::create_symlink(fs::path(kSourceLink) / name, to / name, link_error);
        // Failed links count too, so at most 20000 attempts are made.
        if (++count >= kMaxLinkedEntries) {
            break;
        }
    }
}

// The code with every relative file name of `import(...)` and `surface(...)` made absolute
// from the source folder: openscad reads them from the folder of the file it builds, a private
// one, where a name like "../parts/a.stl" finds nothing. (Include and use find theirs through
// OPENSCADPATH.) Lines keep their numbers.
String AnchorFileNames(StringView code, StringView source_folder) {
    namespace K = SCADTokenKind;
    // With no folder to anchor to, the code is returned unchanged.
    if (source_folder.empty()) {
        return String(code);
    }
    const Buffer<SCADToken> tokens = SCADLexer(code).tokenize();
    String out;
    u32 copied = 0;
    // A call needs at least its name, "(" and one more token.
    for (u32 i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].kind != K::e_identifier ||
            (tokens[i].text.view() != "import" && tokens[i].text.view() != "surface") ||
            tokens[i + 1].kind != K::e_open_paren) {
            continue;
        }
        // The first argument, or the one named "file".
        u32 depth = 0;
        // Starts at the "(", so depth is 1 for the call's own arguments, and the loop ends at the
        // matching close.
        for (u32 k = i + 1; k < tokens.size() && tokens[k].kind != K::e_end; ++k) {
            const u32 kind = tokens[k].kind;
            if (kind == K::e_open_paren || kind == K::e_open_bracket || kind == K::e_open_brace) {
                ++depth;
            } else if (kind == K::e_close_paren || kind == K::e_close_bracket ||
                       kind == K::e_close_brace) {
                if (--depth == 0) {
                    break;
                }
            }
            if (kind != K::e_string || depth != 1) {
                continue;
            }
            // first matches import("a.stl"); named matches file="a.stl" at any place among the
            // arguments.
            const bool first = tokens[k - 1].kind == K::e_open_paren && k == i + 2;
            const bool named = k >= 2 && tokens[k - 1].kind == K::e_assign &&
                               tokens[k - 2].kind == K::e_identifier &&
                               tokens[k - 2].text.view() == "file";
            if (!first && !named) {
                continue;
            }
            const String name = SCADValue::UnescapeString(tokens[k].text);
            String quoted;
            // Empty names and names starting with '/' are left as written, as is a name that
            // cannot be quoted again. Example: folder "/models/" and "../parts/a.stl" give
            // "/models/../parts/a.stl".
            if (name.empty() || name[0] == '/' ||
                !SCADValue::QuoteString(String(source_folder) + name, quoted)) {
                break;
            }
            // Only the string token's bytes are replaced; the text before it is copied as it was.
            out.append(code.substr(copied, tokens[k].start - copied));
            out.append(quoted);
            copied = tokens[k].end;
            // At most one name is rewritten for each call.
            break;
        }
    }
    out.append(code.substr(copied));
    return out;
}

// A final newline adds no line: "a\nb\n" counts 2, "a\nb" counts 2, and empty text counts 1.
u32 CountLines(StringView code) {
    u32 lines = 1;
    for (char c : code) {
        lines += c == '\n';
    }
    if (!code.empty() && code.back() == '\n') {
        --lines;
    }
    return lines;
}

// "..., line N" at the end of a message: N, and the text before " in file " / ", in file ".
bool SplitLocation(StringView message, StringView& text, StringView& file, u32& line) {
    u32 at = message.indexOf(" in file ");
    if (at == StringView::npos) {
        return false;
    }
    u32 text_end = at;
    if (text_end > 0 && message[text_end - 1] == ',') {
        --text_end;
    }
    // 9 is the length of " in file ".
    const StringView rest = message.substr(at + 9);
    // The last ", line " is used, so a file name holding that text still splits at the real line
    // number.
    const u32 comma = rest.lastIndexOf(", line ");
    if (comma == StringView::npos) {
        return false;
    }
    StringView digits = rest.substr(comma + 7);
    // Trailing dots and spaces are trimmed; any other text after the digits makes from_chars stop
    // early, and the message is kept whole.
    while (!digits.empty() && (digits.back() == '.' || digits.back() == ' ')) {
        digits = digits.substr(0, digits.size() - 1);
    }
    u32 value = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value);
    if (error != std::errc() || end != digits.end()) {
        return false;
    }
    text = message.substr(0, text_end).trimmed();
    file = rest.substr(0, comma);
    line = value;
    return true;
}

StringView BaseName(StringView path) {
    const u32 slash = path.lastIndexOf('/');
    return slash == StringView::npos ? path : path.substr(slash + 1);
}

// `text` with every name of the build file, with or without its folder, given as `shown`.
String NameShownFile(StringView text, StringView build_file, StringView shown) {
    if (shown.empty()) {
        return String(text);
    }
    String out;
    u32 copied = 0;
    for (u32 at = text.indexOf(build_file); at != StringView::npos;
         at = text.indexOf(build_file, at + build_file.size())) {
        // A match counts only at the start of the text or after '/', a quote or a space.
        if (at > 0 && text[at - 1] != '/' && text[at - 1] != '"' && text[at - 1] != '\'' &&
            text[at - 1] != ' ') {
            continue;  // part of another name
        }
        u32 start = at;
        // Walks back over the folder part to the previous space or quote, so "open
        // /tmp/x/kavro_build_model.scad" becomes "open part.scad".
        while (start > copied && text[start - 1] != ' ' && text[start - 1] != '"' &&
               text[start - 1] != '\'') {
            --start;
        }
        out.append(text.substr(copied, start - copied));
        out.append(shown);
        copied = at + build_file.size();
    }
    out.append(text.substr(copied));
    return out;
}

// openscad's words for code it accepted that draws nothing (it exits with 1).
constexpr StringView kEmptyTopLevel = "Current top level object is empty.";

// The first of equal diagnostics is kept and the order of first appearance is preserved.
void AddUnique(Buffer<SCADDiagnostic>& out, SCADDiagnostic diagnostic) {
    for (const SCADDiagnostic& d : out) {
        if (d == diagnostic) {
            return;
        }
    }
    out.push_back(std::move(diagnostic));
}

}  // namespace

// Lines that start with neither "ERROR:" nor "WARNING:", and are not one of the two plain forms
// below, are skipped.
void ParseOpenSCADMessages(StringView standard_error, StringView build_file, u32 line_count,
                           Buffer<SCADDiagnostic>& out, StringView shown_name) {
    u32 start = 0;
    while (start < standard_error.size()) {
        u32 stop = standard_error.indexOf('\n', start);
        if (stop == StringView::npos) {
            stop = standard_error.size();
        }
        const StringView raw = standard_error.substr(start, stop - start).trimmed();
        // Moves past the newline; past the end of the text this ends the loop.
        start = stop + 1;
        u8 level = 0;
        StringView message;
        if (raw.startsWith("ERROR:")) {
            level = LogLevel::Error;
            message = raw.substr(6).trimmed();
        } else if (raw.startsWith("WARNING:")) {
            level = LogLevel::Warning;
            message = raw.substr(8).trimmed();
        } else if (raw.startsWith("Current top level object is") ||
                   raw.startsWith("Can't open include file")) {
            // An empty top-level object is an error here (RunOpenSCAD may drop it later); a
            // missing include file is only a warning.
            level = raw.startsWith("Current") ? LogLevel::Error : LogLevel::Warning;
            message = raw;
        } else {
            continue;
        }
        SCADDiagnostic diagnostic;
        diagnostic.level = level;
        StringView text;
        StringView file;
        u32 line = 0;
        if (SplitLocation(message, text, file, line)) {
            if (BaseName(file) == build_file) {
                diagnostic.line = line == 0 ? 0 : std::min(line, line_count);
                diagnostic.text = text;
            } else {
                // A line of an included file: name the file, not a line of this code.
                diagnostic.text = String(text) + " (" + String(BaseName(file)) + ", line " +
                                  String(std::to_string(line)) + ")";
            }
        } else {
            diagnostic.text = message;
        }
        // The build file's name is replaced after splitting, so BaseName still compares against
        // the real name.
        diagnostic.text = NameShownFile(diagnostic.text, build_file, shown_name);
        AddUnique(out, std::move(diagnostic));
    }
}

// An empty option searches for "openscad"; on an empty result `error` says which case failed.
String FindOpenSCAD(String& error) {
    const String chosen = OpenSCADOptions::Program().value();
    const StringView name = chosen.empty() ? StringView("openscad") : StringView(chosen);
    String found = ProcessRunner::FindProgram(name);
    if (found.empty()) {
        error = chosen.empty() ? String(
                                     "OpenSCAD was not found in PATH. Install it or set \"OpenSCAD "
                                     "Program\" under External Programs.")
                               : String("The OpenSCAD program \"") + chosen +
                                     "\" set under External Programs cannot be run.";
    }
    return found;
}

OpenSCADSettings CurrentOpenSCADSettings() {
    OpenSCADSettings settings;
    settings.timeout_seconds = OpenSCADOptions::Timeout().value();
    const double megabytes = OpenSCADOptions::MemoryLimit().value();
    // 4096 MB gives 4294967296 bytes; zero, negative, NaN or infinite values give 0, which the run
    // treats as no limit.
    settings.address_space_limit =
        megabytes > 0 && std::isfinite(megabytes) ? u64(megabytes * 1024.0 * 1024.0) : 0;
    return settings;
}

void RemoveStaleBuildFolders() {
    std::error_code ec;
    const fs::path parent(FileResource::ProgramTempPath().path().toStdString());
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("scad-", 0) != 0) {
            continue;
        }
        long pid = 0;
        const char* digits = name.c_str() + 5;
        const auto [next, error] = std::from_chars(digits, name.c_str() + name.size(), pid);
        // Skips this process's own folders and names that do not parse as "scad-<pid>-".
        if (error != std::errc() || *next != '-' || pid <= 0 || pid == ::getpid()) {
            continue;
        }
        // Signal 0 only tests whether the process exists; EPERM means it exists under another
        // user, so its folder is kept.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
            continue;  // still running
        }
        std::error_code remove_error;
        fs::remove_all(it->path(), remove_error);
    }
}

OpenSCADJobResult RunOpenSCAD(const OpenSCADJob& job, const OpenSCADSettings& settings,
                              const std::function<bool()>& should_stop) {
    // Only the first run in a process does the clean-up.
    static std::once_flag stale_once;
    std::call_once(stale_once, RemoveStaleBuildFolders);

    OpenSCADJobResult result;
    auto fail = [&](StringView text) {
        result.diagnostics.push_back({LogLevel::Error, 0, String(text)});
        return result;
    };
    const ScratchFolder folder(FileResource::ProgramTempPath(), BuildFolderPrefix());
    if (!folder.valid()) {
        return fail(String("Cannot make a build folder: ") + folder.error());
    }
    LinkSourceFolder(job.source_folder, folder.folder());
    const File input = folder.file(kBuildFile);
    String source_folder;
    if (!job.source_folder.empty()) {
        // Absolute: openscad runs in the build folder.
        std::error_code ec;
        // If the path cannot be made absolute, the path as given is used.
        const fs::path absolute = fs::absolute(job.source_folder.path().toStdString(), ec);
        source_folder = ec ? String(job.source_folder.path()) : String(absolute.string());
        if (!source_folder.endsWith("/")) {
            source_folder.append('/');
        }
    }
    // The anchored code is written, while CountLines below counts job.code.
    const String code = AnchorFileNames(job.code, source_folder);
    if (String reason; !folder.writeFile(kBuildFile, code, &reason)) {
        // The build file is private: the message names the model's code and the folder.
        return fail(String("Cannot write the code of ") +
                    (job.shown_name.empty() ? String("the model") : job.shown_name) +
                    " into the build folder " + folder.folder().path() + ": " + reason);
    }

    ProcessRequest request;
    request.program = settings.program;
    // "-o -" sends the model to standard output, as binary STL.
    request.arguments = {"-o", "-", "--export-format", "binstl"};
    for (const String& define : job.defines) {
        request.arguments.push_back("-D");
        request.arguments.push_back(define);
    }
    request.arguments.push_back(input.path());
    request.working_directory = folder.folder().path();
    if (!source_folder.empty()) {
        // include <...> and use <...> look in the model's folder after the build folder, so
        // "../lib/part.scad" resolves as it does beside the model.
        String search("OPENSCADPATH=");
        search.append(source_folder);
        // The user's own OPENSCADPATH comes after the model's folder, so the model's folder is
        // searched first.
        if (const char* own = std::getenv("OPENSCADPATH"); own && *own) {
            search.append(':');
            search.append(own);
        }
        request.environment.push_back(std::move(search));
    }
    request.stdout_limit = kStdoutLimit;
    request.stderr_limit = kStderrLimit;
    // The stop callback is polled every 50 ms, and a stopped or timed-out process gets 1 s before
    // it is killed.
    request.should_stop = should_stop;
    request.poll_interval_ms = 50;
    request.timeout_seconds = settings.timeout_seconds;
    request.kill_grace_seconds = 1.0;
    request.address_space_limit = settings.address_space_limit;

    ProcessResult run = ProcessRunner::Run(request);
    // Messages are parsed before the outcome is checked, so stopped, crashed and failed runs keep
    // them next to the reason added below.
    ParseOpenSCADMessages(run.standard_error, kBuildFile, CountLines(job.code), result.diagnostics,
                          job.shown_name);

    switch (run.outcome) {
        case ProcessOutcome::e_not_started:
            return fail(String("OpenSCAD could not be started: ") + run.error);
        case ProcessOutcome::e_stopped:
            result.stopped = true;
            return fail("The build was stopped.");
        case ProcessOutcome::e_timed_out:
            return fail(String("OpenSCAD took longer than ") +
                        SCADValue::FormatNumber(settings.timeout_seconds) +
                        " s and was stopped (option \"OpenSCAD Timeout\").");
        case ProcessOutcome::e_signalled:
            // With a memory limit set, an abort is reported as a likely lack of memory and sets
            // out_of_memory.
            if (settings.address_space_limit > 0 && run.signal == SIGABRT) {
                result.out_of_memory = true;
                return fail(String("OpenSCAD stopped with signal 6 (abort); it may have run out of "
                                   "memory (limit ") +
                            SCADValue::FormatNumber(double(settings.address_space_limit) /
                                                    (1024.0 * 1024.0)) +
                            " MB, option \"OpenSCAD Memory Limit\").");
            }
            return fail(String("OpenSCAD crashed (signal ") + String::Number(i64(run.signal)) +
                        ").");
        case ProcessOutcome::e_exited:
            break;
    }
    if (run.exit_code != 0) {
        bool has_error = false;
        bool empty = false;
        for (const SCADDiagnostic& d : result.diagnostics) {
            const bool nothing_drawn = d.line == 0 && d.text.view() == kEmptyTopLevel;
            empty = empty || nothing_drawn;
            has_error = has_error || (d.level >= LogLevel::Error && !nothing_drawn);
        }
        // Exit code 1 whose only complaint is the empty top level counts as ok with no geometry,
        // and that message is removed.
        if (empty && !has_error && run.exit_code == 1) {
            // Accepted, draws nothing: no error of this run; the caller decides.
            result.diagnostics.removeIf([](const SCADDiagnostic& d) {
                return d.line == 0 && d.text.view() == kEmptyTopLevel;
            });
            result.ok = true;
            return result;
        }
        // A nonzero exit without any error-level message still gets one error.
        if (!has_error) {
            return fail(String("OpenSCAD failed with exit code ") +
                        String::Number(i64(run.exit_code)) + ".");
        }
        // The parsed errors explain the failure, so ok stays false.
        return result;
    }
    // Output cut at the limit cannot be read as STL.
    if (run.stdout_truncated) {
        return fail("OpenSCAD's STL output is larger than 1 GB.");
    }
    // Writing to a pipe, openscad cannot go back to fill in the triangle count: it leaves 0.
    // Whole triangles after the header give the count.
    String& stl_bytes = run.standard_output;
    // The count sits after the 80-byte header; with 50-byte triangles, 5000 bytes after the
    // 84-byte header give a count of 100. Only a count of 0 with whole triangles is rewritten.
    if (stl_bytes.size() > StlCodec::kHeaderSize) {
        u32 stated = 0;
        std::memcpy(&stated, stl_bytes.data() + 80, 4);
        const u64 payload = stl_bytes.size() - StlCodec::kHeaderSize;
        if (stated == 0 && payload % StlCodec::kTriangleSize == 0) {
            const u32 count = u32(payload / StlCodec::kTriangleSize);
            std::memcpy(stl_bytes.data() + 80, &count, 4);
        }
    }
    auto geometry = DynamicPointer<Geometry>::Create();
    const StlCodec::ReadResult stl =
        StlCodec::Read(reinterpret_cast<const u8*>(run.standard_output.data()),
                       run.standard_output.size(), Matrix4d::Scale(0.001), *geometry, should_stop);
    if (!stl.ok) {
        // A read that fails with no error text is taken as a stop request.
        if (stl.error.empty()) {
            result.stopped = true;
            return fail("The build was stopped.");
        }
        return fail(String("OpenSCAD's output is no readable STL: ") + stl.error.text());
    }
    // Output that holds no triangles counts as a failure.
    if (stl.triangles == 0) {
        return fail("OpenSCAD made no triangles.");
    }
    result.geometry = geometry;
    result.ok = true;
    return result;
}

}  // namespace Kavro
