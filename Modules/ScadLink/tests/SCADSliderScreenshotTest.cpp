/*
 * Runs the scad-slider-shot helper under Xvfb on a small .scad file, then compares its before and
 * after viewport captures pixel by pixel. A pixel counts as model when its colour is far enough
 * from the corner pixel. The test expects model pixels before, more of them after, and at least
 * one pixel in 200 to change class. It skips rather than fails when openscad is not on the path,
 * or when RunUnderXvfb cannot start the program, and it passes on the reason that call gives.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <optional>

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Under Xvfb: the window's view before and after moving the slider differs where the model grew.
TEST(SCADSliderScreenshotTest, TheModelGrowsOnScreen) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadshot");
    // The `// [10:10:40]` annotation gives size a slider from 10 to 40 in steps of 10. The second
    // cube keeps its size, so only the first cube can grow.
    std::ofstream(dir / "box.scad") << "size = 10; // [10:10:40]\ncube([size, 10, 10]); // Box\n"
                                       "translate([0, 20, 0]) cube(10); // Mark\n";
    const QString before = Kavro::Test::Path(dir / "before.png");
    const QString after = Kavro::Test::Path(dir / "after.png");
    std::string skip;
    const std::optional<Kavro::Test::ProgramRun> run =
        Kavro::Test::RunUnderXvfb(QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/scad-slider-shot"),
                                  {Kavro::Test::Path(dir / "box.scad"), before, after}, skip);
    if (!run) {
        GTEST_SKIP() << skip;
    }
    ASSERT_EQ(run->exit_code, 0) << run->out.toStdString() << run->err.toStdString();
    const QImage a(before);
    const QImage b(after);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    // The corner pixel is taken as the background colour. A pixel is model only if the sum of its
    // channel differences exceeds 30, so (40,40,40) against a (30,30,30) background sums to 30 and
    // still counts as background.
    const QColor background = a.pixelColor(2, 2);
    auto is_model = [&](const QColor& c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                   std::abs(c.blue() - background.blue()) >
               30;
    };
    int model_before = 0;
    int model_after = 0;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool m_a = is_model(a.pixelColor(x, y));
            const bool m_b = is_model(b.pixelColor(x, y));
            model_before += m_a;
            model_after += m_b;
            changed += m_a != m_b;
        }
    }
    EXPECT_GT(model_before, 0);
    EXPECT_GT(model_after, model_before) << "the box grew from 10 to 40 mm";
    // Requires at least 0.5 % of the image to switch class, so a handful of stray pixels cannot
    // pass.
    EXPECT_GT(changed, a.width() * a.height() / 200);
}

}  // namespace
