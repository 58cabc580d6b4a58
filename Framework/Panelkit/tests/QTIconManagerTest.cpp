/*
 * Tests QTIconManager's theme registry, icon lookup and resource delivery, plus the
 * application-wide KavroProxyStyle. Themes are registered on the process-wide instance and chosen
 * by display name. A name is looked up first as a file path, then in the desktop icon theme, then
 * among the built-in pictograms, and otherwise gets a drawn placeholder, so the icon getters
 * return a non-null icon even for unknown names. Resource paths under KAVRO_RESOURCES are handed
 * to the callback before GetIconResource returns. A cover fetched from the server named by
 * KAVRO_RESOURCE_SERVER arrives later, on the interface thread. The tests share the singleton and
 * Qt's global icon-theme settings, so counts are taken relative to what is already there and
 * changed globals are put back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QResource>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <filesystem>

#include "Panelkit/KavroProxyStyle.h"
#include "Panelkit/QTIconManager.h"
#include "TestSupport/HttpServer.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

// Builds a theme holding only the fields these tests inspect; primary is passed as a 32-bit ARGB
// value.
IconThemeSettings Theme(const char* name, const char* folder, u32 primary) {
    IconThemeSettings theme;
    theme.display_name = TranslatedString::DirectString(name);
    theme.icon_folder = folder;
    theme.primary_color = RGBColor::FromARGB(primary);
    return theme;
}

TEST(QTIconManagerTest, ThemesAreAddedReplacedAndChosenByName) {
    QTIconManager& manager = QTIconManager::Instance();
    // The singleton may already hold themes from start-up or from earlier tests, so the count is
    // checked against this baseline.
    const size_t before = manager.themes().size();
    manager.addIconTheme(Theme("Test Light", "Light/", 0xFF112233));
    manager.addIconTheme(Theme("Test Dark", "Dark/", 0xFF445566));
    // Reusing the display name "Test Light" replaces the first theme, so three adds grow the list
    // by two, and selection must now return the later folder Light2/.
    manager.addIconTheme(Theme("Test Light", "Light2/", 0xFF778899));
    EXPECT_EQ(manager.themes().size(), before + 2) << "same name replaces";

    EXPECT_TRUE(QTIconManager::SetLightingTheme("Test Light"));
    EXPECT_EQ(QTIconManager::CurrentTheme().icon_folder, "Light2/");
    EXPECT_EQ(QTIconManager::CurrentTheme().primary_color, RGBColor::FromARGB(0xFF778899));
    // An unknown name returns false and leaves the current theme as it was, which the next check
    // confirms.
    EXPECT_FALSE(QTIconManager::SetLightingTheme("No Such Theme"));
    EXPECT_EQ(QTIconManager::CurrentTheme().icon_folder, "Light2/");

    // The overload taking a whole settings object registers the theme and makes it current without
    // a prior addIconTheme.
    QTIconManager::SetLightingTheme(Theme("Test Added On Set", "Set/", 0xFF000000));
    EXPECT_EQ(QTIconManager::CurrentTheme().icon_folder, "Set/");
}

TEST(QTIconManagerTest, UnknownNamesGetAPlaceholderAtOnce) {
    // Unresolvable names, including the empty one, give an empty path, yet the icon getters still
    // return a non-null placeholder.
    EXPECT_TRUE(QTIconManager::ResolveIconPath("no/such_icon").isEmpty());
    EXPECT_TRUE(QTIconManager::ResolveIconPath("").isEmpty());
    EXPECT_FALSE(QTIconManager::GetIconResourceBlocking("no/such_icon").isNull());
    bool delivered = false;
    // For a missing icon the callback runs synchronously, so delivered is already set when the
    // call returns.
    QTIconManager::GetIconResource([&](const QIcon& icon) { delivered = !icon.isNull(); },
                                   "another_missing_icon", 0);
    EXPECT_TRUE(delivered) << "the callback may run before the call returns";
}

TEST(QTIconManagerTest, ResolvesFilesByAbsolutePath) {
    // A real file path resolves as it stands.
    const QString path = QString::fromUtf8(KAVRO_TEST_SOURCE_DIR) +
                         "/Modules/KavroOrlix/resources/Kavro Orlix Icons/kavro.png";
    // Skips rather than fails when the source tree has no such image.
    if (!QFile::exists(path)) {
        GTEST_SKIP() << "the product images are not in this tree";
    }
    EXPECT_EQ(QTIconManager::ResolveIconPath(path.toStdString()), path);
    EXPECT_EQ(QTIconManager::GetIconResourceBlocking(path.toStdString()).pixmap(192, 192).size(),
              QSize(192, 192));
}

// Freedesktop names: the desktop's icon theme first, then our pictograms, and the drawn
// placeholder only for names nobody has.
TEST(QTIconManagerTest, FreedesktopNamesResolveThemeThenPictogramThenPlaceholder) {
    // Builds a minimal icon theme on disk: an index.theme listing one fixed 16-pixel directory,
    // with a solid red document-open.png in it.
    const QString root = QString::fromStdString(Kavro::Test::MakeTempDir("icons").string());
    QDir().mkpath(root + "/probe/16x16/actions");
    {
        QFile index(root + "/probe/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Probe\nDirectories=16x16/actions\n\n"
            "[16x16/actions]\nSize=16\nType=Fixed\n");
    }
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root + "/probe/16x16/actions/document-open.png"));
    // Qt's theme search paths, theme name and fallback theme are process-wide, so they are saved
    // here and restored at the end.
    const QStringList old_paths = QIcon::themeSearchPaths();
    const QString old_theme = QIcon::themeName();
    const QString old_fallback = QIcon::fallbackThemeName();
    // Every ASSERT in this test comes before this point, so a failed assertion returns before any
    // global setting has been changed.
    QIcon::setThemeSearchPaths({root});
    QIcon::setFallbackThemeName("probe");

    // Icons are compared as 16x16 images, so equality means the same pixels, not the same QIcon
    // object.
    auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    auto pictogram = [&](const char* name) {
        return image(QIcon(QTIconManager::PictogramPath(name)));
    };
    // Each of these five names must have a built-in pictogram, because the checks below compare
    // against them.
    for (const char* name :
         {"document-open", "document-save-as", "edit-undo", "edit-redo", "zoom-fit-best"}) {
        EXPECT_FALSE(QTIconManager::PictogramPath(name).isEmpty()) << name;
    }
    QIcon::setThemeName("probe");
    // The desktop theme wins: its red fill is sampled at the centre pixel (8, 8).
    EXPECT_EQ(image(QTIconManager::GetIconResourceBlocking("document-open")).pixelColor(8, 8),
              QColor(Qt::red))
        << "the desktop theme has it";
    // The probe theme holds only document-open, so edit-undo falls through to the pictogram.
    EXPECT_EQ(image(QTIconManager::GetIconResourceBlocking("edit-undo")), pictogram("edit-undo"))
        << "the theme lacks it";
    // With neither the theme nor the fallback existing, even document-open comes from the
    // pictogram.
    QIcon::setThemeName("missing");
    QIcon::setFallbackThemeName("missing");
    EXPECT_EQ(image(QTIconManager::GetIconResourceBlocking("document-open")),
              pictogram("document-open"))
        << "no theme at all";
    // A name with no theme icon and no pictogram still gets a non-null placeholder.
    const QIcon placeholder = QTIconManager::GetIconResourceBlocking("no-such-action");
    EXPECT_FALSE(placeholder.isNull());
    EXPECT_TRUE(QTIconManager::PictogramPath("no-such-action").isEmpty());

    QIcon::setThemeSearchPaths(old_paths);
    QIcon::setThemeName(old_theme);
    QIcon::setFallbackThemeName(old_fallback);
}

// GlobalStyle creates the style at most once and installs it as the application style, so repeated
// calls return the same pointer.
TEST(KavroProxyStyleTest, GlobalStyleIsInstalledOnceAndSwitchesPalette) {
    KavroProxyStyle* style = KavroProxyStyle::GlobalStyle();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(KavroProxyStyle::GlobalStyle(), style);
    EXPECT_EQ(QApplication::style(), style);
    style->setDarkTheme(true);
    EXPECT_TRUE(style->isDarkTheme());
    // The dark palette must give the window colour a lower lightness than the light palette does,
    // read through the application palette.
    const int dark = QApplication::palette().color(QPalette::Window).lightness();
    style->setDarkTheme(false);
    const int light = QApplication::palette().color(QPalette::Window).lightness();
    EXPECT_LT(dark, light);
}

}  // namespace
}  // namespace Kavro

namespace Kavro {
namespace {

// Program resources are in the test's private folder (KAVRO_RESOURCES).
std::filesystem::path ResourceFile(const char* relative) {
    // KAVRO_RESOURCES must be set by the test environment; the parent folders are created so that
    // QImage::save can write the file.
    const std::filesystem::path path =
        std::filesystem::path(std::getenv("KAVRO_RESOURCES")) / relative;
    std::filesystem::create_directories(path.parent_path());
    return path;
}

// Requests a resource and keeps whatever the callback hands over. A local path must be delivered
// before GetIconResource returns, so a callback that never ran is reported here instead of being
// waited for.
QIcon Deliver(const char* path) {
    QIcon delivered;
    bool called = false;
    QTIconManager::GetIconResource(
        [&](const QIcon& icon) {
            delivered = icon;
            called = true;
        },
        path, 0);
    EXPECT_TRUE(called) << path << ": a local resource is delivered at once";
    return delivered;
}

TEST(QTIconManagerTest, ResourcePathsGiveTheFileOrNull) {
    QImage red(32, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(
        QString::fromStdString(ResourceFile("orca_profiles/Acme/Acme One_cover.png").string())));
    // The path is relative to KAVRO_RESOURCES; reading red at (5, 5) from a 32x24 pixmap shows the
    // saved file itself was loaded.
    const QIcon cover = Deliver("orca_profiles/Acme/Acme One_cover.png");
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.pixmap(32, 24).toImage().pixelColor(5, 5), QColor(Qt::red));

    // Absent, corrupt or huge pictures give null, so the caller keeps its own icon.
    EXPECT_TRUE(Deliver("orca_profiles/Acme/Missing_cover.png").isNull());
    {
        QFile corrupt(
            QString::fromStdString(ResourceFile("orca_profiles/Acme/Corrupt_cover.png").string()));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        // The contents cannot be decoded as an image, so loading fails and null is delivered.
        corrupt.write("\x89PNG\r\n\x1a\nnot really a picture");
    }
    EXPECT_TRUE(Deliver("orca_profiles/Acme/Corrupt_cover.png").isNull());
    // The image is only one pixel wider than kMaxIconSide and 2 pixels tall, so its area is small
    // and the width alone causes the null result.
    QImage huge(QTIconManager::kMaxIconSide + 1, 2, QImage::Format_RGB32);
    huge.fill(Qt::blue);
    ASSERT_TRUE(huge.save(
        QString::fromStdString(ResourceFile("orca_profiles/Acme/Huge_cover.png").string())));
    EXPECT_TRUE(Deliver("orca_profiles/Acme/Huge_cover.png").isNull());
    // A path that leaves the resources is no resource path: a placeholder as for any name.
    EXPECT_FALSE(Deliver("orca_profiles/../../etc/passwd").isNull());
}

TEST(QTIconManagerTest, DownloadedCoversArriveOnTheInterfaceThread) {
    // Serves a green cover from a temporary folder through a local HTTP server, and
    // KAVRO_RESOURCE_SERVER points the manager at that server.
    const std::filesystem::path served = Kavro::Test::MakeTempDir("served");
    std::filesystem::create_directories(served / "orca_profiles/Beta");
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(
        QString::fromStdString((served / "orca_profiles/Beta/Beta Two_cover.png").string())));
    Kavro::Test::NoProxy no_proxy;
    Kavro::Test::HttpServer server(served);
    // A zero port is taken as the server not listening, and the test stops.
    ASSERT_NE(server.port(), 0);
    Kavro::Test::ScopedEnv env("KAVRO_RESOURCE_SERVER", server.url().c_str());

    QIcon delivered;
    bool called = false;
    bool on_ui_thread = false;
    // The cover is not under KAVRO_RESOURCES, so it must be downloaded; the callback also records
    // which thread runs it.
    QTIconManager::GetIconResource(
        [&](const QIcon& icon) {
            delivered = icon;
            called = true;
            on_ui_thread = QThread::currentThread() == qApp->thread();
        },
        "orca_profiles/Beta/Beta Two_cover.png", 0);
    // QTRY_VERIFY_WITH_TIMEOUT runs the event loop for up to 20000 ms, which lets the posted
    // delivery run on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
    EXPECT_TRUE(on_ui_thread);
    ASSERT_FALSE(delivered.isNull());
    EXPECT_EQ(delivered.pixmap(16, 16).toImage().pixelColor(3, 3), QColor(Qt::green));
}

}  // namespace
}  // namespace Kavro
