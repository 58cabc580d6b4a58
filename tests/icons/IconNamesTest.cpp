#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <filesystem>

#include "Panelkit/QTIconManager.h"
#include "Panelkit/UpdateCheckManager.h"
#include "Plintor/Log.h"
#include "Plintor/ModuleManager.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

// The names the program's windows, buttons, tabs and scene tree ask the icon manager for.
constexpr const char* kAskedFor[] = {
    // the main window's ribbon and its window icon
    "document-open",
    "document-save-as",
    "edit-undo",
    "edit-redo",
    "zoom-fit-best",
    "Kavro Orlix Icons/kavro.png",
    // the placement editor
    "rotate_x",
    "rotate_y",
    "rotate_z",
    "mirror_x",
    "mirror_y",
    "mirror_z",
    "center",
    "drop_to_floor",
    // the scene tree: a glTF scene, a print preview
    "gltf_logo.png",
    "3d_printer",
    // the SCAD pages and the code editor's search bar
    "Imports/scad",
    "undo",
    "left_arrow",
    "right_arrow",
    "close",
    // the print window, the printer gallery and the calibration window
    "information",
    "custom_size",
    "convert",
    "settings",
    "save",
    "edit",
    "delete",
};

class IconNamesTest : public ::testing::Test {
protected:
    // The program's module files, loaded and started as the program starts them.
    static void SetUpTestSuite() {
        const fs::path dir = Kavro::Test::MakeTempDir("modules");
        for (const fs::directory_entry& entry : fs::directory_iterator(KAVRO_MODULES_BUILD_DIR)) {
            if (entry.path().extension() == ".so") {
                fs::create_symlink(entry.path(), dir / entry.path().filename());
            }
        }
        auto [log, sink] = LogCollector::Create();
        s_loaded = ModuleManager::Instance().loadModules(dir.c_str(), log);
        ModuleManager::Instance().runStartupPhases(log);
    }
    // What the modules gave the framework goes before their files are unloaded.
    static void TearDownTestSuite() {
        UpdateCheckManager::ClearApplicationUpdateChecker();
        QThreadPool::globalInstance()->waitForDone();
        ModuleManager::Instance().shutdown({});
    }

    static inline u32 s_loaded = 0;
};

QImage Picture(const QString& name) {
    return QTIconManager::GetIconResourceBlocking(name.toStdString()).pixmap(32, 32).toImage();
}

// Each name gets a picture of its own, with or without a desktop icon theme: not the letter
// square of a name nobody has ("no_such_folder/rotate_x" draws the same "R" square).
TEST_F(IconNamesTest, EveryNameAskedForHasAPicture) {
    ASSERT_EQ(s_loaded, 8u);
    const QString old_theme = QIcon::themeName();
    const QString old_fallback = QIcon::fallbackThemeName();
    for (const char* theme : {"", "hicolor", "Adwaita"}) {
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName("hicolor");
        for (const char* name : kAskedFor) {
            SCOPED_TRACE(std::string(name) + " in theme '" + theme + "'");
            QString base = QString::fromUtf8(name);
            base = base.mid(base.lastIndexOf('/') + 1);
            const QImage icon = Picture(QString::fromUtf8(name));
            ASSERT_FALSE(icon.isNull());
            EXPECT_NE(icon, Picture("no_such_folder/" + base));
            int opaque = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    opaque += icon.pixelColor(x, y).alpha() > 128 ? 1 : 0;
                }
            }
            EXPECT_GT(opaque, 40) << "something is drawn";
        }
    }
    QIcon::setThemeName(old_theme);
    QIcon::setFallbackThemeName(old_fallback);
}

// The three axes of one operation look different.
TEST_F(IconNamesTest, AxesOfAnOperationDiffer) {
    for (const char* operation : {"rotate_", "mirror_"}) {
        const QString name = QString::fromUtf8(operation);
        EXPECT_NE(Picture(name + "x"), Picture(name + "y")) << operation;
        EXPECT_NE(Picture(name + "y"), Picture(name + "z")) << operation;
    }
}

}  // namespace
}  // namespace Kavro
