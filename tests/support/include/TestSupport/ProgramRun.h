#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace Kavro::Test {

// What a finished program printed; exit_code is -1 when it did not finish in time and -2 when
// it died from a signal.
struct ProgramRun {
    int exit_code = -1;
    QString out;
    QString err;
};

struct RunOptions {
    // Without any display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed); otherwise on
    // the X server the caller provides (QT_QPA_PLATFORM=xcb).
    bool headless = true;
    // As the unprivileged user "nobody" when the test runs as root.
    bool as_other_user = false;
    // Searched first for shared libraries (LD_LIBRARY_PATH), when not empty.
    QString library_path;
    int timeout_ms = 180000;
};

// Runs a program to its end. XDG_RUNTIME_DIR is removed, so the instance lock stays in the
// test's temporary folder.
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const RunOptions& options = {});

// The program and its modules folder as the other user of RunOptions::as_other_user can run
// them: where they are when that user can read the program, the libraries it and its modules
// load, the modules and the program's resources; otherwise a copy of them in a folder of
// TempRoot() that the user reaches. Without a program where neither works, and `skip` says why.
struct OtherUserProgram {
    QString program;
    QString modules;
    // For RunOptions::library_path: the copied libraries and modules, which the program's own
    // search path does not name.
    QString library_path;
    std::string skip;
};
OtherUserProgram ProgramForOtherUser(const QString& program, const QString& modules);

// Runs a program on an X server of its own (xvfb-run with a random server number, tried again
// when another test took the number). Without a result where Xvfb is missing, or its OpenGL
// where the run was asked to print its layout (--print-layout), and `skip` says why.
std::optional<ProgramRun> RunUnderXvfb(const QString& program, const QStringList& arguments,
                                       std::string& skip);

// The viewport rectangle that `--screenshot --print-layout` prints as "viewport: x y w h";
// empty when absent.
QRect PrintedViewport(const QString& out);

// A binary STL of an axis-aligned cube (12 outward triangles) from `low` to low + size on each
// axis, in millimetres.
void WriteCubeStl(const std::filesystem::path& path, float size, float low = 0);

inline QString Path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace Kavro::Test
