#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <sstream>

#include "PrintingFixtures.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

const QString kProgram = QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/kavro-orlix");

struct ProgramRun {
    int exit_code = -1;
    QString out;
    QString err;
};

ProgramRun RunProgram(const QString& program, const QStringList& arguments, bool headless = true) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");  // the instance lock stays in the test's temporary folder
    if (headless) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (env.contains("ASAN_OPTIONS")) {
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

QString Path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Slices an STL into G-code with the fake backend, then shows the G-code in the window.
TEST(PrintingProgramTest, ExportsGCodeAndShowsItsLayers) {
    const fs::path dir = Kavro::Test::MakeTempDir("program");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20);
    const fs::path gcode = dir / "cube.gcode";

    const QString without = Path(Kavro::Test::ModulesFolder({"KavroOrlix.so", "Beadline.so"}));
    ProgramRun run = RunProgram(
        kProgram, {Path(dir / "cube.stl"), "--export", Path(gcode), "--modules", without});
    EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("No slicer backend is registered")) << run.err.toStdString();
    EXPECT_FALSE(fs::exists(gcode));

    const QString modules =
        Path(Kavro::Test::ModulesFolder({"KavroOrlix.so", "Beadline.so", "FakeSlicer.so"}));
    run = RunProgram(kProgram,
                     {Path(dir / "cube.stl"), "--export", Path(gcode), "--modules", modules});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    std::ifstream in(gcode);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(";MESHES:1"), std::string::npos);
    EXPECT_NE(text.str().find(";BOUNDS:100.000 100.000 0.000 120.000 120.000 20.000"),
              std::string::npos)
        << "millimetres, centred on the 220 mm bed, on its floor";

    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path shot = dir / "shot.png";
    run = RunProgram(xvfb,
                     {"-a", "-s", "-screen 0 1280x900x24", kProgram, Path(gcode), "--screenshot",
                      Path(shot), "--modules", modules},
                     false);
    if (run.err.contains("xvfb-run: error") || run.err.contains("could not connect to display") ||
        run.err.contains("Xvfb failed")) {
        GTEST_SKIP() << "Xvfb could not start here: " << run.err.toStdString();
    }
    if (run.out.contains("opengl: unavailable")) {
        GTEST_SKIP() << "Xvfb has no usable OpenGL here: " << run.err.toStdString();
    }
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString() << run.err.toStdString();
    const int at = run.out.indexOf("viewport: ");
    ASSERT_GE(at, 0) << run.out.toStdString();
    const QStringList numbers = run.out.mid(at + 10).section('\n', 0, 0).split(' ');
    ASSERT_EQ(numbers.size(), 4);
    const QRect viewport(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                         numbers[3].toInt());
    const QImage image(Path(shot));
    ASSERT_FALSE(image.isNull());
    // The printed moves are drawn in the layers' blue.
    int blue = 0;
    for (int y = viewport.top(); y <= viewport.bottom(); ++y) {
        for (int x = viewport.left(); x <= viewport.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blue += c.blue() > 180 && c.red() < 90 && c.green() > 50 && c.green() < 170 ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 500) << "the layers' blue lines fill part of the view";
}

}  // namespace
}  // namespace Kavro
