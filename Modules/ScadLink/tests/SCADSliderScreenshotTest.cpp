#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "TestSupport/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Under Xvfb: the window's view before and after moving the slider differs where the model grew.
TEST(SCADSliderScreenshotTest, TheModelGrowsOnScreen) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "xvfb-run or openscad is not installed (scripts/install-deps.sh installs "
                        "them)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadshot");
    std::ofstream(dir / "box.scad") << "size = 10; // [10:10:40]\ncube([size, 10, 10]); // Box\n"
                                       "translate([0, 20, 0]) cube(10); // Mark\n";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("XDG_RUNTIME_DIR");
    if (env.contains("ASAN_OPTIONS")) {
        env.insert("ASAN_OPTIONS",
                   env.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
    }
    process.setProcessEnvironment(env);
    const QString shot = QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/scad-slider-shot");
    const QString before = QString::fromStdString((dir / "before.png").string());
    const QString after = QString::fromStdString((dir / "after.png").string());
    process.start(xvfb, {"-a", "-s", "-screen 0 1280x900x24", shot,
                         QString::fromStdString((dir / "box.scad").string()), before, after});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (err.contains("xvfb-run: error") || err.contains("could not connect to display") ||
        out.contains("opengl: unavailable")) {
        GTEST_SKIP() << "no X server or OpenGL here: " << err.toStdString();
    }
    ASSERT_EQ(process.exitCode(), 0) << out.toStdString() << err.toStdString();
    const QImage a(before);
    const QImage b(after);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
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
    EXPECT_GT(changed, a.width() * a.height() / 200);
}

}  // namespace
