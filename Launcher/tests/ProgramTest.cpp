#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

const QString kProgram = QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/kavro-orlix");
// A modules folder with the application module alone, so these tests do not depend on the
// state of the other modules.
QString ModulesFolder() {
    static const QString folder = [] {
        const fs::path dir = Kavro::Test::MakeTempDir("modules");
        const fs::path module = fs::path(KAVRO_TEST_BINARY_DIR) / "modules" / "KavroOrlix.so";
        std::error_code ec;
        fs::create_symlink(module, dir / "KavroOrlix.so", ec);
        return QString::fromStdString(dir.string());
    }();
    return folder;
}

// A binary STL of an axis-aligned cube (12 triangles) of `size` millimetres.
void WriteCube(const fs::path& path, float size) {
    const float v[8][3] = {{0, 0, 0},    {size, 0, 0},    {size, size, 0},    {0, size, 0},
                           {0, 0, size}, {size, 0, size}, {size, size, size}, {0, size, size}};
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

QString Path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(ProgramExportTest, ConvertsAnStlWithoutADisplay) {
    const fs::path dir = Kavro::Test::MakeTempDir("export");
    WriteCube(dir / "cube.stl", 20);
    const fs::path out = dir / "converted.stl";
    const ProgramRun run = RunProgram(
        kProgram, {Path(dir / "cube.stl"), "--export", Path(out), "--modules", ModulesFolder()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 84u + 12u * 50u) << "a binary STL of the 12 triangles";

    // The converted file reads back with the same size on every axis.
    std::ifstream in(out, std::ios::binary);
    in.seekg(84);
    float low[3] = {1e30f, 1e30f, 1e30f};
    float high[3] = {-1e30f, -1e30f, -1e30f};
    for (int t = 0; t < 12; ++t) {
        char record[50];
        in.read(record, 50);
        for (int corner = 0; corner < 3; ++corner) {
            float p[3];
            std::memcpy(p, record + 12 + corner * 12, 12);
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], p[axis]);
                high[axis] = std::max(high[axis], p[axis]);
            }
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(high[axis] - low[axis], 20.0f, 1e-3f) << axis;
    }
}

TEST(ProgramExportTest, FailsCleanlyOnBadInput) {
    const fs::path dir = Kavro::Test::MakeTempDir("export");
    {
        std::ofstream junk(dir / "junk.stl", std::ios::binary);
        junk << "solid nothing useful";
    }
    WriteCube(dir / "cube.stl", 10);
    fs::create_directory(dir / "folder.stl");
    struct Case {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    const fs::path out = dir / "out.stl";
    const Case cases[] = {
        {"missing input", {Path(dir / "missing.stl"), "--export", Path(out)}, "missing.stl"},
        {"no input", {"--export", Path(out)}, "nothing to export"},
        {"unknown output format",
         {Path(dir / "cube.stl"), "--export", Path(dir / "out.xyz")},
         "out.xyz"},
        {"missing value", {Path(dir / "cube.stl"), "--export"}, "Missing value"},
        {"unreadable input", {Path(dir / "junk.stl"), "--export", Path(out)}, "junk.stl"},
        {"output is a folder",
         {Path(dir / "cube.stl"), "--export", Path(dir / "folder.stl")},
         "folder.stl"},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.arguments;
        arguments << "--modules" << ModulesFolder();
        const ProgramRun run = RunProgram(kProgram, arguments);
        EXPECT_NE(run.exit_code, 0) << c.name;
        EXPECT_GT(run.exit_code, 0) << c.name << ": a clean exit, not a crash";
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out.xyz")) << c.name;
    }
}

// A screenshot of the window with `file` opened, under Xvfb; `skip` says why there is none.
struct Screenshot {
    std::string skip;
    ProgramRun run;
    QImage image;
    QRect viewport;
};

Screenshot TakeScreenshot(const fs::path& file, const QString& modules) {
    Screenshot shot;
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) {
        shot.skip = "xvfb-run is not installed (scripts/install-deps.sh installs it)";
        return shot;
    }
    const fs::path png = file.parent_path() / "shot.png";
    shot.run = RunProgram(xvfb,
                          {"-a", "-s", "-screen 0 1280x900x24", kProgram, Path(file),
                           "--screenshot", Path(png), "--modules", modules},
                          false);
    const ProgramRun& run = shot.run;
    if (run.err.contains("xvfb-run: error") || run.err.contains("could not connect to display") ||
        run.err.contains("Xvfb failed")) {
        shot.skip = "Xvfb could not start here: " + run.err.toStdString();
    } else if (run.out.contains("opengl: unavailable")) {
        shot.skip = "Xvfb has no usable OpenGL here: " + run.err.toStdString();
    }
    if (!shot.skip.empty() || run.exit_code != 0) {
        return shot;
    }
    const int at = run.out.indexOf("viewport: ");
    if (at >= 0) {
        const QStringList numbers = run.out.mid(at + 10).section('\n', 0, 0).split(' ');
        if (numbers.size() == 4) {
            shot.viewport = QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                                  numbers[3].toInt());
        }
    }
    shot.image = QImage(Path(png));
    return shot;
}

// Checks that the viewport's corner shows the background and the framed model covers its
// middle and a good part of the view.
void ExpectModelDrawn(const Screenshot& shot) {
    const QImage& image = shot.image;
    const QRect& viewport = shot.viewport;
    ASSERT_FALSE(image.isNull()) << shot.run.out.toStdString();
    ASSERT_FALSE(viewport.isEmpty()) << shot.run.out.toStdString();
    ASSERT_TRUE(image.rect().contains(viewport));
    EXPECT_GT(image.width() * image.height(), viewport.width() * viewport.height())
        << "the window shows more than the viewport (ribbon, scene tree)";
    const QColor background = image.pixelColor(viewport.topLeft() + QPoint(2, 2));
    auto differs = [&](const QColor& c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                   std::abs(c.blue() - background.blue()) >
               30;
    };
    EXPECT_TRUE(differs(image.pixelColor(viewport.center())));
    int model_pixels = 0;
    const QRect area = viewport.adjusted(0, 0, 0, -60);  // leave out the scale bar
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            model_pixels += differs(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(model_pixels, area.width() * area.height() / 20)
        << "the model fills a good part of the view";
}

TEST(ProgramScreenshotTest, DrawsAnOpenedStlInTheViewport) {
    const fs::path dir = Kavro::Test::MakeTempDir("screenshot");
    WriteCube(dir / "cube.stl", 30);
    const Screenshot shot = TakeScreenshot(dir / "cube.stl", ModulesFolder());
    if (!shot.skip.empty()) {
        GTEST_SKIP() << shot.skip;
    }
    ASSERT_EQ(shot.run.exit_code, 0) << shot.run.out.toStdString() << shot.run.err.toStdString();
    ExpectModelDrawn(shot);
}

// The application module and the SCAD module.
QString ScadModulesFolder() {
    static const QString folder = [] {
        const fs::path dir = Kavro::Test::MakeTempDir("scadmodules");
        for (const char* name : {"KavroOrlix.so", "ScadLink.so"}) {
            std::error_code ec;
            fs::create_symlink(fs::path(KAVRO_TEST_BINARY_DIR) / "modules" / name, dir / name, ec);
        }
        return QString::fromStdString(dir.string());
    }();
    return folder;
}

bool HasOpenSCAD() {
    return !QStandardPaths::findExecutable("openscad").isEmpty();
}

TEST(ProgramScadTest, ExportsABuiltModelAndNamesTheFailingLine) {
    if (!HasOpenSCAD()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadexport");
    std::ofstream(dir / "model.scad")
        << "w = 10;\ncube(w); // Block\ntranslate([20, 0, 0]) cube(5);\n";
    std::ofstream(dir / "broken.scad") << "cube(1);\ncube(2;\n";
    const fs::path out = dir / "out.stl";
    const ProgramRun run = RunProgram(kProgram, {Path(dir / "model.scad"), "--export", Path(out),
                                                 "--modules", ScadModulesFolder()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Both cubes, each 12 triangles: 10^3 + 5^3 mm^3.
    std::ifstream in(out, std::ios::binary);
    in.seekg(80);
    uint32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), 4);
    ASSERT_EQ(count, 24u);
    double volume = 0;
    for (uint32_t t = 0; t < count; ++t) {
        float data[12];
        in.read(reinterpret_cast<char*>(data), 48);
        in.seekg(2, std::ios::cur);
        const float* a = data + 3;
        const float* b = data + 6;
        const float* c = data + 9;
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
    }
    EXPECT_NEAR(volume, 1125.0, 0.01);

    const ProgramRun failed =
        RunProgram(kProgram, {Path(dir / "broken.scad"), "--export", Path(dir / "broken.stl"),
                              "--modules", ScadModulesFolder()});
    EXPECT_GT(failed.exit_code, 0);
    EXPECT_TRUE(failed.err.contains("Line 2: Parser error")) << failed.err.toStdString();
    EXPECT_FALSE(fs::exists(dir / "broken.stl"));
}

TEST(ProgramScadTest, DrawsANamedSubModel) {
    if (!HasOpenSCAD()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadshot");
    // Every shape is named: all the geometry is the child's.
    std::ofstream(dir / "part.scad") << "cube(30); // Block\n";
    const Screenshot shot = TakeScreenshot(dir / "part.scad", ScadModulesFolder());
    if (!shot.skip.empty()) {
        GTEST_SKIP() << shot.skip;
    }
    ASSERT_EQ(shot.run.exit_code, 0) << shot.run.out.toStdString() << shot.run.err.toStdString();
    ExpectModelDrawn(shot);
}

}  // namespace
}  // namespace Kavro
