/*
 * Runs the built program as a child process three times. First it exports without the fake slicer
 * module and must fail with exit code 1, a "no backend" error and no G-code file. Next it exports
 * with that module and must write G-code holding the mesh count and bounds. Last it opens that
 * G-code under Xvfb to take a screenshot, and counts blue pixels inside the viewport the program
 * reports. The whole test is skipped when Xvfb cannot run.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <sstream>

#include "PrintingFixtures.h"
#include "TestSupport/ProgramRun.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

const QString kProgram = QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/kavro-orlix");

using Kavro::Test::Path;
using Kavro::Test::ProgramRun;
using Kavro::Test::RunProgram;

// Slices an STL into G-code with the fake backend, then shows the G-code in the window.
TEST(PrintingProgramTest, ExportsGCodeAndShowsItsLayers) {
    const fs::path dir = Kavro::Test::MakeTempDir("program");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20);
    const fs::path gcode = dir / "cube.gcode";

    const QString without = Path(Kavro::Test::ModulesFolder({"KavroOrlix.so", "Beadline.so"}));
    ProgramRun run = RunProgram(
        kProgram, {Path(dir / "cube.stl"), "--export", Path(gcode), "--modules", without});
    // Streaming stderr on failure shows why the program did not exit as expected.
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
    // A 20 mm cube centred on the 220 mm bed spans 110 ± 10 mm, giving 100 to 120 in x and y, and
    // sits on its floor, giving 0 to 20 in z.
    EXPECT_NE(text.str().find(";BOUNDS:100.000 100.000 0.000 120.000 120.000 20.000"),
              std::string::npos)
        << "millimetres, centred on the 220 mm bed, on its floor";

    const fs::path shot = dir / "shot.png";
    std::string skip;
    const std::optional<ProgramRun> shown = Kavro::Test::RunUnderXvfb(
        kProgram, {Path(gcode), "--screenshot", Path(shot), "--print-layout", "--modules", modules},
        skip);
    // RunUnderXvfb fills `skip` with the reason when it yields no run.
    if (!shown) {
        GTEST_SKIP() << skip;
    }
    run = *shown;
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString() << run.err.toStdString();
    // The viewport rectangle is parsed from what --print-layout prints on stdout, so only pixels
    // of the 3D view are counted.
    const QRect viewport = Kavro::Test::PrintedViewport(run.out);
    ASSERT_FALSE(viewport.isEmpty()) << run.out.toStdString();
    const QImage image(Path(shot));
    ASSERT_FALSE(image.isNull());
    // The printed moves are drawn in the layers' blue.
    int blue = 0;
    for (int y = viewport.top(); y <= viewport.bottom(); ++y) {
        for (int x = viewport.left(); x <= viewport.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as the layers' blue when blue is above 180, red is below 90 and green
            // lies between 50 and 170.
            blue += c.blue() > 180 && c.red() < 90 && c.green() > 50 && c.green() < 170 ? 1 : 0;
        }
    }
    // Over 500 such pixels are required, so a handful of stray blue pixels cannot pass.
    EXPECT_GT(blue, 500) << "the layers' blue lines fill part of the view";
}

}  // namespace
}  // namespace Kavro
