#include "TestSupport/ProgramRun.h"

#include <unistd.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>

#include "TestSupport/OtherUser.h"

namespace Kavro::Test {

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const RunOptions& options) {
    QProcess process;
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
    if (options.headless) {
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
    if (!process.waitForFinished(options.timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

namespace {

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
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Parallel tests pick server numbers at random instead of racing for the first free one.
        const QString server = QString::number(QRandomGenerator::global()->bounded(200, 30000));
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
    if (run.out.contains("opengl: unavailable")) {
        skip = "Xvfb has no usable OpenGL here: " + run.err.toStdString();
        return std::nullopt;
    }
    return run;
}

void WriteCubeStl(const std::filesystem::path& path, float size, float low) {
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

QRect PrintedViewport(const QString& out) {
    const int at = out.indexOf("viewport: ");
    if (at < 0) {
        return {};
    }
    const QStringList numbers = out.mid(at + 10).section('\n', 0, 0).split(' ');
    if (numbers.size() != 4) {
        return {};
    }
    return QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
}

}  // namespace Kavro::Test
