#pragma once

// Helpers for tests that start the real program: a small STL to open and a run of the program
// with its exit code and output.
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "TestSupport/OtherUser.h"

namespace Kavro::Test {

// A binary STL of an axis-aligned cube (12 outward triangles) from `low` to low + size on each
// axis, in millimetres.
inline void WriteCubeStl(const std::filesystem::path& path, float size, float low = 0) {
    const float a = low, b = low + size;
    const float v[8][3] = {{a, a, a}, {b, a, a}, {b, b, a}, {a, b, a},
                           {a, a, b}, {b, a, b}, {b, b, b}, {a, b, b}};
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

// The program run to its end (at most three minutes): exit code (-2 for a crash, -1 for a
// time-out) and output. Headless runs have no display; others use the X server of xvfb-run.
struct ProgramRun {
    int exit_code = -1;
    QString out;
    QString err;
};

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             bool headless = true, bool as_other_user = false) {
    QProcess process;
    if (as_other_user && ::geteuid() == 0) {
        process.setChildProcessModifier([] {
            if (::setresgid(Kavro::Test::AsOtherUser::kGroup, Kavro::Test::AsOtherUser::kGroup,
                            Kavro::Test::AsOtherUser::kGroup) != 0 ||
                ::setresuid(Kavro::Test::AsOtherUser::kUser, Kavro::Test::AsOtherUser::kUser,
                            Kavro::Test::AsOtherUser::kUser) != 0) {
                ::_exit(127);
            }
        });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");  // the instance lock stays in the test's temporary folder
    if (headless) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");  // the X server that xvfb-run starts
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
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// A picture of the program's window with `file` open, taken under xvfb-run.
struct Screenshot {
    QString skip;  // why no picture can be taken here (no xvfb-run, Xvfb or OpenGL); else empty
    ProgramRun run;
    QRect viewport;  // as the program reported it; null when it did not
    QImage image;
};

inline Screenshot TakeScreenshot(const QString& program, const QString& file, const QString& shot,
                                 const QString& modules) {
    Screenshot out;
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) {
        out.skip = "xvfb-run is not installed (scripts/install-deps.sh installs it)";
        return out;
    }
    out.run = RunProgram(xvfb,
                         {"-a", "-s", "-screen 0 1280x900x24", program, file, "--screenshot", shot,
                          "--modules", modules},
                         false);
    const ProgramRun& run = out.run;
    if (run.err.contains("xvfb-run: error") || run.err.contains("could not connect to display") ||
        run.err.contains("Xvfb failed")) {
        out.skip = "Xvfb could not start here: " + run.err;
    } else if (run.out.contains("opengl: unavailable")) {
        out.skip = "Xvfb has no usable OpenGL here: " + run.err;
    }
    const int at = run.out.indexOf("viewport: ");
    if (at >= 0) {
        const QStringList numbers = run.out.mid(at + 10).section('\n', 0, 0).split(' ');
        if (numbers.size() == 4) {
            out.viewport = QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                                 numbers[3].toInt());
        }
    }
    out.image = QImage(shot);
    return out;
}

}  // namespace Kavro::Test
