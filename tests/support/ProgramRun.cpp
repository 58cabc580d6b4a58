/*
 * Runs test programs as child processes and prepares them to run. RunProgram starts a program with
 * an adjusted environment, optionally as the other user, and collects its exit code and output
 * within a time limit. RunUnderXvfb passes the program through xvfb-run to give it a virtual X
 * display, retries when the server fails, and turns setups that cannot work into a skip reason
 * instead of a result. ProgramForOtherUser collects the executable, its modules, their shared
 * libraries and resources, and builds a copy in a shared temporary folder when the other user
 * cannot read the originals. WriteCubeStl and PrintedViewport create input for tests and read
 * their output.
 */
#include "TestSupport/ProgramRun.h"

#include <unistd.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "TestSupport/OtherUser.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const RunOptions& options) {
    QProcess process;
    // The modifier runs in the child between fork and exec, and only a root parent can change ids.
    // All three ids are set, saved ids included, so the child cannot switch back; _exit(127)
    // leaves the child without running the parent's exit handlers.
    if (options.as_other_user && ::geteuid() == 0) {
        process.setChildProcessModifier([] {
            if (::setresgid(AsOtherUser::kGroup, AsOtherUser::kGroup, AsOtherUser::kGroup) != 0 ||
                ::setresuid(AsOtherUser::kUser, AsOtherUser::kUser, AsOtherUser::kUser) != 0) {
                ::_exit(127);
            }
        });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    if (!options.library_path.isEmpty()) {
        const QString inherited = env.value("LD_LIBRARY_PATH");
        // The given folders go first so they win over inherited ones: "/tmp/x/lib" with an
        // inherited "/usr/lib/y" gives "/tmp/x/lib:/usr/lib/y"; with nothing inherited no stray
        // colon is added.
        env.insert("LD_LIBRARY_PATH",
                   options.library_path + (inherited.isEmpty() ? "" : ":" + inherited));
    }
    if (options.headless) {
        // A headless run gets no display variables and no forced platform.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (env.contains("ASAN_OPTIONS")) {
            // Under the sanitizers: the X11 keyboard library reads unterminated strings and the
            // software OpenGL driver keeps its allocations; neither is the program's.
            env.insert("ASAN_OPTIONS",
                       env.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
        }
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ProgramRun run;
    // Starting and finishing each get the full timeout, so a run can take up to twice timeout_ms.
    if (!process.waitForStarted(options.timeout_ms)) {
        run.err = "could not start " + program + ": " + process.errorString();
        return run;
    }
    if (!process.waitForFinished(options.timeout_ms)) {
        // After kill() the second wait reaps the process before the error is returned.
        process.kill();
        process.waitForFinished();
        run.err = program + " did not finish in time";
        return run;
    }
    // A crash gives -2, so it cannot be mistaken for a normal exit code; output is read only once
    // the process has finished.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

namespace {

namespace fs = std::filesystem;

// The shared libraries that `file` loads, as the dynamic loader finds them for this process;
// nothing when ldd fails.
std::optional<std::vector<fs::path>> LoadedLibraries(const fs::path& file) {
    QProcess ldd;
    // ldd gets at most 60 seconds; a timeout, a crash or a nonzero exit all give nullopt.
    ldd.start("ldd", {Path(file)});
    if (!ldd.waitForFinished(60000) || ldd.exitStatus() != QProcess::NormalExit ||
        ldd.exitCode() != 0) {
        return std::nullopt;
    }
    std::vector<fs::path> libraries;
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split('\n')) {
        // "\tlibPlintor.so => /path/libPlintor.so (0x...)"
        const qsizetype arrow = line.indexOf("=> /");
        if (arrow >= 0) {
            // Skipping the 3 characters "=> " leaves "/path/libPlintor.so (0x...)", and section()
            // keeps what precedes " (". Lines without "=> /", such as those with no resolved path,
            // are skipped.
            libraries.emplace_back(line.mid(arrow + 3).section(" (", 0, 0).toStdString());
        }
    }
    return libraries;
}

// Puts `file` into `folder` for every user to read and run: a hard link where its own mode
// allows that already, else a copy.
bool PlaceForOtherUser(const fs::path& file, const fs::path& folder) {
    const fs::path target = folder / file.filename();
    std::error_code ec;
    const fs::perms readable = fs::perms::others_read | fs::perms::others_exec;
    // A hard link shares the file's mode, so it is used only when others may already read and run
    // the file; a failed link, such as one across filesystems, falls back to a copy.
    if ((fs::status(file, ec).permissions() & readable) == readable) {
        fs::create_hard_link(file, target, ec);
        if (!ec) {
            return true;
        }
    }
    ec.clear();
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
    // The copy gets mode 0755, whatever the original had.
    fs::permissions(target,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    return !ec;
}

// Copies the folder `from` to `to`, every folder of it passable and every file readable.
bool CopyReadable(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Only a failed copy returns false; failures to widen permissions go through ec and are
    // ignored.
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) {
        return false;
    }
    const fs::perms open = fs::perms::group_read | fs::perms::others_read;
    const fs::perms pass = fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(to, open | pass, fs::perm_options::add, ec);
    // Everything gains read for group and others, and only folders gain the search bit, so files
    // do not become executable.
    for (const auto& entry : fs::recursive_directory_iterator(to, ec)) {
        fs::permissions(entry.path(), entry.is_directory() ? open | pass : open,
                        fs::perm_options::add, ec);
    }
    return true;
}

// xvfb-run's own failures; its complaint about cleaning up its temporary folder after the
// program ended is not one.
bool ServerFailed(const QString& err) {
    return err.contains("Xvfb failed") || err.contains("could not connect to display") ||
           err.contains("Server is already active") ||
           (err.contains("xvfb-run: error") && !err.contains("problem while cleaning up"));
}

}  // namespace

std::optional<ProgramRun> RunUnderXvfb(const QString& program, const QStringList& arguments,
                                       std::string& skip) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) {
        skip = "xvfb-run is not installed (scripts/install-deps.sh installs it)";
        return std::nullopt;
    }
    // The X authority file lives in a folder of ours: xvfb-run's own temporary folder fails to
    // go away now and then, and xvfb-run then replaces the program's exit code with its own.
    const QTemporaryDir auth;
    if (!auth.isValid()) {
        skip = "no temporary folder for the X authority file";
        return std::nullopt;
    }
    RunOptions options;
    options.headless = false;
    ProgramRun run;
    // At most 4 tries; a try whose errors are not xvfb-run's own ends the loop, whatever the
    // program's exit code.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Parallel tests pick server numbers at random instead of racing for the first free one.
        const QString server = QString::number(QRandomGenerator::global()->bounded(200, 30000));
        // -n sets the server number, -f puts the X authority file in our folder, and -s passes the
        // screen geometry to the server.
        run = RunProgram(xvfb,
                         QStringList{"-n", server, "-f", auth.filePath("Xauthority"), "-s",
                                     "-screen 0 1280x900x24", program} +
                             arguments,
                         options);
        if (!ServerFailed(run.err)) {
            break;
        }
    }
    if (ServerFailed(run.err)) {
        skip = "Xvfb could not start here: " + run.err.toStdString();
        return std::nullopt;
    }
    // The program's own line "opengl: unavailable" means the virtual display has no usable OpenGL,
    // so the test is skipped rather than failed.
    if (run.out.contains("opengl: unavailable")) {
        skip = "Xvfb has no usable OpenGL here: " + run.err.toStdString();
        return std::nullopt;
    }
    return run;
}

OtherUserProgram ProgramForOtherUser(const QString& program, const QString& modules) {
    // Success keeps the caller's paths; each failure returns empty paths with the reason in the
    // fourth field.
    OtherUserProgram result{program, modules, {}, {}};
    std::error_code ec;
    const fs::path exe = fs::canonical(program.toStdString(), ec);
    if (ec) {
        return {{}, {}, {}, program.toStdString() + " is missing: " + ec.message()};
    }
    std::vector<fs::path> module_files;
    // Only the top level of the modules folder is read. Paths are made canonical so they compare
    // equal to the canonical library paths gathered below.
    for (const auto& entry : fs::directory_iterator(modules.toStdString(), ec)) {
        fs::path file = fs::canonical(entry.path(), ec);
        if (!ec && file.extension() == ".so") {
            module_files.push_back(std::move(file));
        }
    }
    // The program looks for its resources beside itself unless KAVRO_RESOURCES names them.
    const char* own_resources = std::getenv("KAVRO_RESOURCES");
    // For example, /build/bin/kavro looks in /build/share/kavro-orlix when KAVRO_RESOURCES is
    // unset or empty.
    const fs::path resources = own_resources && *own_resources
                                   ? fs::path(own_resources)
                                   : exe.parent_path().parent_path() / "share/kavro-orlix";

    std::vector<fs::path> libraries;
    std::vector<fs::path> needed{exe};
    needed.insert(needed.end(), module_files.begin(), module_files.end());
    // The loop walks a copy of `needed` because its body appends to `needed`, which would
    // invalidate iterators on it; libraries found here are not passed to ldd again.
    for (const fs::path& file : std::vector<fs::path>(needed)) {
        const auto loaded = LoadedLibraries(file);
        if (!loaded) {
            return {{}, {}, {}, "ldd cannot list the libraries of " + file.string()};
        }
        for (const fs::path& library : *loaded) {
            // A module that another module loads is placed with the modules.
            const fs::path real = fs::canonical(library, ec);
            // Each library is kept once, and one that is also in the modules folder stays among
            // the modules, not the libraries.
            if (!ec && std::find(needed.begin(), needed.end(), real) == needed.end() &&
                std::find(module_files.begin(), module_files.end(), real) == module_files.end()) {
                libraries.push_back(real);
                needed.push_back(real);
            }
        }
    }
    if (fs::exists(resources, ec)) {
        needed.push_back(resources);
    }
    // When the other user can already read everything where it is, the original paths are returned
    // and nothing is copied.
    if (OtherUserCannotRead(needed).empty()) {
        return result;
    }

    // A copy where the other user reaches it: bin/, lib/, modules/ and share/ as in the build
    // tree, with the libraries that user cannot read where they are.
    const fs::path copy = MakeSharedTempDir("program");
    for (const char* folder : {"bin", "lib", "modules"}) {
        fs::create_directories(copy / folder, ec);
    }
    OpenToOtherUser(copy / "lib");
    // `placed` is chained with &&, so after the first failure no further file is placed.
    bool placed = PlaceForOtherUser(exe, copy / "bin");
    for (const fs::path& file : module_files) {
        placed = placed && PlaceForOtherUser(file, copy / "modules");
    }
    for (const fs::path& library : libraries) {
        // Libraries the other user can read stay where they are and are found through the loader's
        // usual search; only unreadable ones are copied into lib.
        if (!OtherUserCannotRead({library}).empty()) {
            placed = placed && PlaceForOtherUser(library, copy / "lib");
        }
    }
    // Resources are copied only when they come from beside the executable; a folder named by
    // KAVRO_RESOURCES is used where it is and checked below.
    if (!(own_resources && *own_resources) && fs::exists(resources, ec)) {
        fs::create_directories(copy / "share", ec);
        placed = placed && CopyReadable(resources, copy / "share/kavro-orlix");
    }
    if (!placed) {
        return {{}, {}, {}, "could not copy the program to " + copy.string()};
    }
    result.program = Path(copy / "bin" / exe.filename());
    result.modules = Path(copy / "modules");
    // Modules that other modules load are found among the copied modules.
    result.library_path = Path(copy / "lib") + ":" + Path(copy / "modules");
    std::vector<fs::path> copied{copy / "bin" / exe.filename(), copy / "lib", copy / "modules"};
    if (own_resources && *own_resources && fs::exists(resources, ec)) {
        copied.push_back(resources);
    }
    // The copy itself is tested last; a copy the other user still cannot reach is reported with
    // the reasons that access() gave.
    if (const std::string why = OtherUserCannotRead(copied); !why.empty()) {
        return {{}, {}, {}, "the other user cannot run the program here nor a copy: " + why};
    }
    return result;
}

// Binary STL: an 80-byte zero header, a 32-bit triangle count, then per triangle a zero normal,
// three vertices of 12 bytes each and a 2-byte attribute, 50 bytes per triangle and 684 bytes in
// all. The cube spans low to low + size on each axis: size 10 and low -5 give -5 to 5.
void WriteCubeStl(const std::filesystem::path& path, float size, float low) {
    const float a = low, b = low + size;
    const float v[8][3] = {{a, a, a}, {b, a, a}, {b, b, a}, {a, b, a},
                           {a, a, b}, {b, a, b}, {b, b, b}, {a, b, b}};
    // Each triangle winds counterclockwise seen from outside: {0, 2, 1} on the z = low face gives
    // the cross product (0, 0, -size²), pointing out and down.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const uint32_t count = 12;
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : faces) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (int corner : face) {
            out.write(reinterpret_cast<const char*>(v[corner]), 12);
        }
        const char attribute[2] = {};
        out.write(attribute, 2);
    }
}

QRect PrintedViewport(const QString& out) {
    const int at = out.indexOf("viewport: ");
    if (at < 0) {
        return {};
    }
    // Skipping the 10 characters of "viewport: " and keeping the rest of that line, "viewport: 0 0
    // 1280 900" becomes QRect(0, 0, 1280, 900); anything other than exactly four fields gives an
    // empty QRect.
    const QStringList numbers = out.mid(at + 10).section('\n', 0, 0).split(' ');
    if (numbers.size() != 4) {
        return {};
    }
    return QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
}

}  // namespace Kavro::Test
