/*
 * Runs the built program as a child process and checks its exit code, its messages and what it
 * writes. The tests cover STL conversion without a display, failures with named reasons, refused
 * writes over read-only files, and screenshots under Xvfb checked pixel by pixel. They also cover
 * OpenSCAD builds and exports, and quitting during a rebuild. Each run gets a modules folder from
 * LinkedModules, which holds symbolic links to chosen built modules, so the program loads only
 * those. Screenshot tests skip when Xvfb cannot run, and tests needing a real build skip when
 * openscad is not on PATH.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>

#include "TestSupport/FakeProgram.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

// Path of the program under test in the build tree, fixed at compile time through
// KAVRO_TEST_BINARY_DIR.
const QString kProgram = QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/kavro-orlix");

// A new folder `name` of links to these module files of the build (paths below its folder).
fs::path LinkedModules(const char* name, std::initializer_list<const char*> modules) {
    const fs::path dir = Kavro::Test::MakeTempDir(name);
    for (const char* module : modules) {
        const fs::path file = fs::path(KAVRO_TEST_BINARY_DIR) / module;
        // Errors are ignored: a link that cannot be made, for instance one that already exists,
        // leaves the folder as it is and the loop goes on.
        std::error_code ec;
        // Each link keeps only the file name, so modules/KavroOrlix.so below the build folder
        // becomes dir/KavroOrlix.so.
        fs::create_symlink(file, dir / file.filename(), ec);
    }
    return dir;
}

// A modules folder with the application module alone, so these tests do not depend on the
// state of the other modules.
QString ModulesFolder() {
    // Made once, on the first call; later calls and later tests get the same folder without
    // touching the file system.
    static const QString folder =
        QString::fromStdString(LinkedModules("modules", {"modules/KavroOrlix.so"}).string());
    return folder;
}

using Kavro::Test::Path;
using Kavro::Test::ProgramRun;
using Kavro::Test::RunOptions;

// The application module and the modules that write SCAD, glTF and G-code.
QString ExportModulesFolder() {
    // Cached like ModulesFolder, with its own folder name, so the two module sets never share
    // links.
    static const QString folder = QString::fromStdString(
        LinkedModules("exportmodules", {"modules/KavroOrlix.so", "modules/ScadLink.so",
                                        "modules/GltfPort.so", "modules/Beadline.so"})
            .string());
    return folder;
}

// How often `text` occurs in `in`.
int Count(const QString& in, const QString& text) {
    return int(in.count(text));
}

// Runs with default options; calls that need RunOptions go straight to Kavro::Test::RunProgram.
ProgramRun RunProgram(const QString& program, const QStringList& arguments) {
    return Kavro::Test::RunProgram(program, arguments);
}

TEST(ProgramExportTest, ConvertsAnStlWithoutADisplay) {
    const fs::path dir = Kavro::Test::MakeTempDir("export");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20);
    const fs::path out = dir / "converted.stl";
    const ProgramRun run = RunProgram(
        kProgram, {Path(dir / "cube.stl"), "--export", Path(out), "--modules", ModulesFolder()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    ASSERT_TRUE(fs::exists(out));
    // A binary STL has 84 bytes of header and count, then 50 bytes per triangle (12 normal, 36
    // corners, 2 attribute); 84 + 12 × 50 = 684.
    EXPECT_EQ(fs::file_size(out), 84u + 12u * 50u) << "a binary STL of the 12 triangles";

    // The converted file reads back with the same size on every axis.
    std::ifstream in(out, std::ios::binary);
    // Skips the 80-byte header and the 4-byte triangle count to reach the first record.
    in.seekg(84);
    // The bounds start beyond any coordinate, so the first corner sets both low and high.
    float low[3] = {1e30f, 1e30f, 1e30f};
    float high[3] = {-1e30f, -1e30f, -1e30f};
    for (int t = 0; t < 12; ++t) {
        char record[50];
        in.read(record, 50);
        for (int corner = 0; corner < 3; ++corner) {
            float p[3];
            // Corners start 12 bytes into the record, after the normal, and each takes three
            // 4-byte floats.
            std::memcpy(p, record + 12 + corner * 12, 12);
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], p[axis]);
                high[axis] = std::max(high[axis], p[axis]);
            }
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        // A cube written with edge 20 spans 20 on every axis, wherever it sits.
        EXPECT_NEAR(high[axis] - low[axis], 20.0f, 1e-3f) << axis;
    }
}

TEST(ProgramExportTest, FailsCleanlyOnBadInput) {
    const fs::path dir = Kavro::Test::MakeTempDir("export");
    {
        std::ofstream junk(dir / "junk.stl", std::ios::binary);
        junk << "solid nothing useful";
    }
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    fs::create_directory(dir / "folder.stl");
    // Each case pairs its arguments with a piece of text that standard error must contain.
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
        {"input is a folder", {Path(dir / "folder.stl"), "--export", Path(out)}, "is a folder"},
        {"screenshot with export",
         {Path(dir / "cube.stl"), "--export", Path(out), "--screenshot", Path(dir / "s.png")},
         "--screenshot"},
        {"screenshot without picture extension",
         {Path(dir / "cube.stl"), "--screenshot", Path(dir / "shot")},
         "picture format"},
        {"screenshot into a missing folder",
         {Path(dir / "cube.stl"), "--screenshot", Path(dir / "none" / "shot.png")},
         "does not exist"},
        {"no display", {Path(dir / "cube.stl")}, "no display: use --export, or run under xvfb-run"},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.arguments;
        // The modules folder is appended after the case's own arguments, so even the missing-value
        // case ends with --export followed by --modules.
        arguments << "--modules" << ModulesFolder();
        const ProgramRun run = RunProgram(kProgram, arguments);
        EXPECT_NE(run.exit_code, 0) << c.name;
        // Beyond being nonzero, the code must be positive; the message counts anything else as a
        // crash.
        EXPECT_GT(run.exit_code, 0) << c.name << ": a clean exit, not a crash";
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
        // No case may leave the shared output or a file with the unknown extension behind.
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out.xyz")) << c.name;
    }
}

TEST(ProgramExportTest, HelpPrintsTheUsage) {
    const ProgramRun run = RunProgram(kProgram, {"--help"});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Usage: kavro-orlix")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("--export OUT"));
}

// Exporting over a file the user may not write is refused and the file stays as it was, in
// every format: G-code as STL, glTF and SCAD.
TEST(ProgramExportTest, ExportOverAReadOnlyFileIsRefused) {
    // From a copy where the other user cannot reach the build (a checkout in root's home).
    const Kavro::Test::OtherUserProgram program =
        Kavro::Test::ProgramForOtherUser(kProgram, ExportModulesFolder());
    // An empty program means no copy for another user could be made; skip holds the reason.
    if (program.program.isEmpty()) {
        GTEST_SKIP() << program.skip;
    }
    // A folder the other user can reach, so the cube is readable and the outputs are visible to
    // them.
    const fs::path dir = Kavro::Test::MakeSharedTempDir("readonly");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    for (const char* name : {"theirs.stl", "theirs.glb", "theirs.scad", "theirs.gcode"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir / name;
        { std::ofstream(out) << "keep me"; }
        // Readable by everyone and writable by no one, so the other user's export must be refused.
        fs::permissions(out,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        RunOptions options;
        options.as_other_user = true;
        options.library_path = program.library_path;
        const ProgramRun run = Kavro::Test::RunProgram(
            program.program,
            {Path(dir / "cube.stl"), "--export", Path(out), "--modules", program.modules}, options);
        // Exactly 1, with the reason given once as the file name followed by the system's text for
        // EACCES.
        EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
        EXPECT_EQ(Count(run.err, QString(name) + ": " + std::strerror(EACCES)), 1)
            << run.err.toStdString();
        std::ifstream in(out);
        // Reads the whole file; the original text must be unchanged.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    }
}

// Every format answers an export alike, each failure said once: a missing folder is named and
// not made, models without geometry are refused, an extension nothing writes (reads) is named
// with those that are.
TEST(ProgramExportTest, EveryFormatFollowsOneRule) {
    const fs::path dir = Kavro::Test::MakeTempDir("onerule");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    // A G-code file holding only a comment, which yields models without geometry.
    std::ofstream(dir / "empty.gcode") << "; no moves\n";
    // An ASCII STL whose name has no extension, so no reader can be chosen for it.
    std::ofstream(dir / "noext") << "solid x\nendsolid x\n";
    struct Case {
        const char* input;
        const char* output;
        QString message;
    };
    const QString folder = " does not exist";
    // The folder's full path; cases add "/sub" when the deeper missing folder is the one named.
    const QString nf = "the folder " + Path(dir / "nf");
    const QString empty = ": the chosen models hold no geometry";
    const Case cases[] = {
        {"cube.stl", "nf/sub/out.stl", "Cannot write out.stl: " + nf + "/sub" + folder},
        {"cube.stl", "nf/out.scad", "Cannot write out.scad: " + nf + folder},
        {"cube.stl", "nf/out.glb", "Cannot write out.glb: " + nf + folder},
        {"cube.stl", "nf/out.gcode", "Cannot write out.gcode: " + nf + folder},
        {"empty.gcode", "e.stl", "Cannot write e.stl" + empty},
        {"empty.gcode", "e.glb", "Cannot write e.glb" + empty},
        {"empty.gcode", "e.gltf", "Cannot write e.gltf" + empty},
        {"empty.gcode", "e.gcode", "Cannot write e.gcode" + empty},
        {"cube.stl", "out.xyz",
         "Cannot write out.xyz: \".xyz\" is not an extension this program writes; it writes "},
        {"noext", "out.stl", "Cannot read noext: the name has no extension; this program reads "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const ProgramRun run =
            RunProgram(kProgram, {Path(dir / c.input), "--export", Path(dir / c.output),
                                  "--modules", ExportModulesFolder()});
        EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
        // One full message and one "Error: " in all means the reason appears once and no later
        // line repeats it.
        EXPECT_EQ(Count(run.err, "Error: " + c.message), 1) << run.err.toStdString();
        EXPECT_EQ(Count(run.err, "Error: "), 1)
            << "no summary repeats it: " << run.err.toStdString();
        // These messages continue with the formats that are handled, so each extension of the
        // export modules must appear after them.
        if (c.message.endsWith("writes ") || c.message.endsWith("reads ")) {
            for (const char* listed : {".stl", ".scad", ".glb", ".gltf", ".gcode"}) {
                EXPECT_TRUE(run.err.contains(listed)) << listed;
            }
        }
        // Messages must name the user's file, never one with ".tmp-" in its name.
        EXPECT_FALSE(run.err.contains(".tmp-")) << run.err.toStdString();
        EXPECT_FALSE(fs::exists(dir / c.output));
    }
    // None of the cases may have created the missing folder nf.
    EXPECT_FALSE(fs::exists(dir / "nf"));
}

std::optional<ProgramRun> RunUnderXvfb(const QStringList& arguments, std::string& skip) {
    return Kavro::Test::RunUnderXvfb(kProgram, arguments, skip);
}

// A screenshot of the window with `file` opened, under Xvfb; `skip` says why there is none.
struct Screenshot {
    // Non-empty when Xvfb could not run; the other fields then keep their defaults.
    std::string skip;
    ProgramRun run;
    QImage image;
    // Parsed from the program's --print-layout output and compared against the image's own
    // rectangle.
    QRect viewport;
};

Screenshot TakeScreenshot(const fs::path& file, const QString& modules) {
    Screenshot shot;
    // The picture is written beside the opened file as shot.png, so calls for files in one folder
    // reuse that name.
    const fs::path png = file.parent_path() / "shot.png";
    const std::optional<ProgramRun> ran = RunUnderXvfb(
        {Path(file), "--screenshot", Path(png), "--print-layout", "--modules", modules}, shot.skip);
    // Returns with only skip set, which callers check first.
    if (!ran) {
        return shot;
    }
    shot.run = *ran;
    shot.viewport = Kavro::Test::PrintedViewport(shot.run.out);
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
    // Background sampled 2 pixels inside the viewport's top-left corner, where a framed model
    // should not reach.
    const QColor background = image.pixelColor(viewport.topLeft() + QPoint(2, 2));
    // Summed channel differences above 30 count as drawn; for example, a pixel off by 12, 10 and 9
    // sums to 31 and counts.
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
    // More than a twentieth of the area; for an 800 × 540 area that is over 21600 pixels.
    EXPECT_GT(model_pixels, area.width() * area.height() / 20)
        << "the model fills a good part of the view";
}

TEST(ProgramScreenshotTest, DrawsAnOpenedStlInTheViewport) {
    const fs::path dir = Kavro::Test::MakeTempDir("screenshot");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 30);
    const Screenshot shot = TakeScreenshot(dir / "cube.stl", ModulesFolder());
    if (!shot.skip.empty()) {
        GTEST_SKIP() << shot.skip;
    }
    ASSERT_EQ(shot.run.exit_code, 0) << shot.run.out.toStdString() << shot.run.err.toStdString();
    ExpectModelDrawn(shot);
}

// The ribbon's buttons show pictures of what they do, not the drawn letter placeholders (a
// rounded square of one colour filling most of the icon).
TEST(ProgramScreenshotTest, RibbonButtonsShowTheirIcons) {
    const fs::path dir = Kavro::Test::MakeTempDir("ribbon");
    const fs::path shot = dir / "ribbon.png";
    std::string skip;
    const std::optional<ProgramRun> ran = RunUnderXvfb(
        {"--screenshot", Path(shot), "--print-layout", "--modules", ModulesFolder()}, skip);
    if (!ran) {
        GTEST_SKIP() << skip;
    }
    const ProgramRun& run = *ran;
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString() << run.err.toStdString();
    const QImage image(Path(shot));
    ASSERT_FALSE(image.isNull());
    QStringList seen;
    for (const QString& line : run.out.split('\n')) {
        if (!line.startsWith("button: ")) {
            continue;
        }
        // mid(8) drops "button: "; a line with no name splits into an empty first field.
        const QStringList parts = line.mid(8).split(' ');
        ASSERT_EQ(parts.size(), 5) << line.toStdString();
        if (parts[0].isEmpty()) {
            continue;  // a text-only button
        }
        seen << parts[0];
        // The icon sits at the button's left, as high as the button.
        const int h = parts[4].toInt();
        // The icon is a square as high as the button, cut to its width if that is narrower; for
        // example, a 24 high, 100 wide button gives 24 × 24 at its left edge.
        const QRect icon(parts[1].toInt(), parts[2].toInt(), std::min(h, parts[3].toInt()), h);
        ASSERT_TRUE(image.rect().contains(icon)) << line.toStdString();
        // The icon box's top-left pixel is taken as the button's background.
        const QRgb background = image.pixel(icon.topLeft());
        std::map<QRgb, int> colours;
        int drawn = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            for (int x = icon.left(); x <= icon.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                // The threshold here is 40, stricter than the viewport check's 30.
                if (std::abs(qRed(c) - qRed(background)) +
                        std::abs(qGreen(c) - qGreen(background)) +
                        std::abs(qBlue(c) - qBlue(background)) >
                    40) {
                    ++drawn;
                    // Masking keeps the top four bits of each channel, so slight shading falls
                    // into one colour bucket.
                    ++colours[c & 0xF0F0F0];
                }
            }
        }
        // The largest bucket; a one-colour placeholder would exceed half of a 32 × 32 icon, which
        // is 512 pixels.
        int dominant = 0;
        for (const auto& [colour, count] : colours) {
            dominant = std::max(dominant, count);
        }
        // More than 60 differing pixels rules out an empty icon.
        EXPECT_GT(drawn, 60) << parts[0].toStdString() << ": an icon is drawn";
        EXPECT_LT(dominant, 32 * 32 / 2) << parts[0].toStdString() << ": not a placeholder";
    }
    // Exactly these icon buttons, in the order the layout printed them.
    EXPECT_EQ(seen, (QStringList{"document-open", "document-save-as", "edit-undo", "edit-redo",
                                 "zoom-fit-best"}));
}

// A file that could not be opened makes the screenshot run fail, not pass silently.
TEST(ProgramScreenshotTest, FailedOpenEndsWithAnError) {
    const fs::path dir = Kavro::Test::MakeTempDir("screenshot-missing");
    std::string skip;
    const std::optional<ProgramRun> ran =
        RunUnderXvfb({Path(dir / "missing.stl"), "--screenshot", Path(dir / "shot.png"),
                      "--modules", ModulesFolder()},
                     skip);
    if (!ran) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(ran->exit_code, 1) << ran->err.toStdString();
    EXPECT_TRUE(ran->err.contains("not every file could be opened")) << ran->err.toStdString();
}

// The application module and the SCAD module.
QString ScadModulesFolder() {
    static const QString folder = QString::fromStdString(
        LinkedModules("scadmodules", {"modules/KavroOrlix.so", "modules/ScadLink.so"}).string());
    return folder;
}

// Looks openscad up on PATH; tests that need a real build skip without it.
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
    // Past the 80-byte header sits the 32-bit triangle count.
    in.seekg(80);
    uint32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), 4);
    ASSERT_EQ(count, 24u);
    double volume = 0;
    // Adds each triangle's signed volume with the origin, a·(b×c)/6; over a closed mesh the sum is
    // its volume.
    for (uint32_t t = 0; t < count; ++t) {
        float data[12];
        in.read(reinterpret_cast<char*>(data), 48);
        // Skips the 2-byte attribute field that ends each record.
        in.seekg(2, std::ios::cur);
        // data[0..2] is the normal; the corners a, b, c follow.
        const float* a = data + 3;
        const float* b = data + 6;
        const float* c = data + 9;
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
    }
    // The two cubes: 10³ + 5³ = 1000 + 125 = 1125.
    EXPECT_NEAR(volume, 1125.0, 0.01);

    const ProgramRun failed =
        RunProgram(kProgram, {Path(dir / "broken.scad"), "--export", Path(dir / "broken.stl"),
                              "--modules", ScadModulesFolder()});
    EXPECT_GT(failed.exit_code, 0);
    EXPECT_TRUE(failed.err.contains("Line 2: Parser error")) << failed.err.toStdString();
    EXPECT_FALSE(fs::exists(dir / "broken.stl"));

    // A .scad file holds one model's code: with more in the scene nothing is written.
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20);
    const ProgramRun multi =
        RunProgram(kProgram, {Path(dir / "model.scad"), Path(dir / "cube.stl"), "--export",
                              Path(dir / "multi.scad"), "--modules", ScadModulesFolder()});
    EXPECT_GT(multi.exit_code, 0);
    EXPECT_TRUE(multi.err.contains("no SCAD code")) << multi.err.toStdString();
    EXPECT_FALSE(fs::exists(dir / "multi.scad"));
    // A single SCAD model exports its source text unchanged, comment included.
    const ProgramRun single =
        RunProgram(kProgram, {Path(dir / "model.scad"), "--export", Path(dir / "single.scad"),
                              "--modules", ScadModulesFolder()});
    ASSERT_EQ(single.exit_code, 0) << single.err.toStdString();
    std::ifstream written(dir / "single.scad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              "w = 10;\ncube(w); // Block\ntranslate([20, 0, 0]) cube(5);\n");
}

// A run without a user fails, naming the file, when a file's build fails, though the window
// keeps such a file open to be mended; the good file alone still passes.
TEST(ProgramScadTest, AHeadlessRunFailsForAFileWhoseBuildFails) {
    if (!HasOpenSCAD()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadheadless");
    std::ofstream(dir / "good.scad") << "cube(30);\n";
    std::ofstream(dir / "broken.scad") << "cube(1);\ncube(2;\n";
    struct Case {
        const char* name;
        QStringList files;
        const char* option;
        const char* output;
        int exit_code;
        QStringList messages;
    };
    // Only broken.scad fails; good.scad must never be named in an error.
    const QStringList both = {Path(dir / "good.scad"), Path(dir / "broken.scad")};
    const Case cases[] = {
        {"screenshot",
         both,
         "--screenshot",
         "shot.png",
         1,
         {"Line 2: Parser error", "The build of broken.scad failed",
          "Error: not every file could be opened (" + Path(dir / "broken.scad") +
              "); no picture was saved"}},
        {"export",
         both,
         "--export",
         "out.stl",
         1,
         {"Line 2: Parser error", "The build of broken.scad failed"}},
        {"screenshot of the good file",
         {Path(dir / "good.scad")},
         "--screenshot",
         "good.png",
         0,
         {}},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.files;
        arguments << c.option << Path(dir / c.output) << "--modules" << ScadModulesFolder();
        std::string skip;
        std::optional<ProgramRun> run;
        // Screenshots need a display and so run under Xvfb; exports run directly.
        if (QString(c.option) == "--screenshot") {
            run = RunUnderXvfb(arguments, skip);
            if (!run) {
                // A skip here also ends the remaining cases.
                GTEST_SKIP() << skip;
            }
        } else {
            run = RunProgram(kProgram, arguments);
        }
        EXPECT_EQ(run->exit_code, c.exit_code) << c.name << ": " << run->err.toStdString();
        for (const QString& message : c.messages) {
            EXPECT_TRUE(run->err.contains(message)) << c.name << ": " << run->err.toStdString();
        }
        EXPECT_FALSE(run->err.contains(Path(dir / "good.scad")))
            << c.name << ": " << run->err.toStdString();
        // Each failure is said once: the reader's reason, then at most the summary line.
        EXPECT_FALSE(run->err.contains("cannot read")) << c.name << ": " << run->err.toStdString();
        // A run that fails writes nothing; a picture's layout is printed only when asked.
        EXPECT_EQ(fs::exists(dir / c.output), c.exit_code == 0) << c.name;
        // These arguments lack --print-layout, so no viewport line may be printed.
        EXPECT_FALSE(run->out.contains("viewport: ")) << c.name << ": " << run->out.toStdString();
    }
}

// Quitting while a customizer rebuild runs, also after its properties were closed or its model
// deleted: closing asks about the change, also when the scene was saved just before it, and on
// "Discard" the rebuild's openscad is stopped and the program ends cleanly. A module file of the
// tests acts as the user in the real program (ScadQuitDriver.cpp).
TEST(ProgramScadTest, QuittingDuringARebuildStopsItAndExitsCleanly) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadquit");
    const fs::path modules = LinkedModules(
        "scadquitmodules",
        {"modules/KavroOrlix.so", "modules/ScadLink.so", "scad-quit-driver/ScadQuitDriver.so"});
    // openscad: the opened file builds at once; n = 6 builds until it is stopped.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    // A fake openscad: when its arguments contain n=6 it writes its process id to the file named
    // by KAVRO_TEST_SCAD_BUILD_STARTED and sleeps, and otherwise it prints the cube STL at once.
    Kavro::Test::WriteFakeProgram(
        bin, "openscad",
        "case \"$*\" in *n=6*) echo $$ > \"$KAVRO_TEST_SCAD_BUILD_STARTED\"; "
        "exec sleep 60;; esac\ncat '" +
            (dir / "cube.stl").string() + "'");
    std::ofstream(dir / "spheres.scad")
        << "n = 4;\nfor (i = [1:n]) translate([i * 12, 0, 0])\n"
           "    difference() { sphere(5, $fn = 80); sphere(4, $fn = 80); }\n";

    const QByteArray path = qgetenv("PATH");
    // The fake's folder goes first on PATH so the program finds it before any real openscad; PATH
    // is restored on skip and after the loop.
    qputenv("PATH", QByteArray(bin.c_str()) + ":" + path);
    struct Case {
        const char* mode;
        const char* step;
    };
    const Case cases[] = {
        {"quit", "closing the window during the build"},
        {"close-properties", "closed the properties during the build"},
        {"delete-model", "deleted the model during the build"},
        {"save-first", "saved the scene"},
    };
    for (const Case& c : cases) {
        // One pid file per mode, so no case reads a value left by an earlier one.
        const fs::path started = dir / (std::string(c.mode) + ".pid");
        // The driver module reads these variables to choose its steps and where to save.
        qputenv("KAVRO_TEST_SCAD_QUIT", c.mode);
        qputenv("KAVRO_TEST_SCAD_BUILD_STARTED", started.c_str());
        qputenv("KAVRO_TEST_SCAD_SAVE_AS", (dir / (std::string(c.mode) + ".scad")).c_str());
        std::string skip;
        const std::optional<ProgramRun> run =
            RunUnderXvfb({Path(dir / "spheres.scad"), "--modules", Path(modules)}, skip);
        // Without a number in the file, atoi gives 0, which the check below reports as a build
        // that never ran.
        const pid_t openscad = pid_t(std::atoi(Kavro::Test::ReadFileText(started).c_str()));
        // Signal 0 only tests whether the process exists; one still present after the program
        // ended was not stopped.
        const bool still_runs = openscad > 0 && ::kill(openscad, 0) == 0;
        // Killed in any case, so a leftover sleep does not outlive the test.
        if (still_runs) {
            ::kill(openscad, SIGKILL);
        }
        // The skip comes after the cleanup, so even a skipped run stops the process and restores
        // PATH.
        if (!run) {
            qputenv("PATH", path);
            GTEST_SKIP() << skip;
        }
        EXPECT_EQ(run->exit_code, 0) << c.mode << ": " << run->err.toStdString();
        EXPECT_TRUE(run->err.contains(QString("scad-quit-driver: ") + c.step))
            << c.mode << ": " << run->err.toStdString();
        // Every mode ends by closing the window, so this step appears for all four modes.
        EXPECT_TRUE(run->err.contains("scad-quit-driver: closing the window during the build"))
            << c.mode << ": " << run->err.toStdString();
        EXPECT_TRUE(run->err.contains("scad-quit-driver: asked about unsaved changes: Discard"))
            << c.mode << ": " << run->err.toStdString();
        EXPECT_GT(openscad, 0) << c.mode << ": the build of n = 6 ran";
        EXPECT_FALSE(still_runs) << c.mode << ": its openscad was stopped";
    }
    qputenv("PATH", path);
    // Clears the driver's variables so later tests in this process run the program without the
    // driver's settings.
    qunsetenv("KAVRO_TEST_SCAD_QUIT");
    qunsetenv("KAVRO_TEST_SCAD_BUILD_STARTED");
    qunsetenv("KAVRO_TEST_SCAD_SAVE_AS");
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
