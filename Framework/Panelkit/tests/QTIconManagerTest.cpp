#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QResource>

#include "Panelkit/KavroProxyStyle.h"
#include "Panelkit/QTIconManager.h"

namespace Kavro {
namespace {

IconThemeSettings Theme(const char* name, const char* folder, u32 primary) {
    IconThemeSettings theme;
    theme.display_name = TranslatedString::DirectString(name);
    theme.icon_folder = folder;
    theme.primary_color = RGBColor::FromARGB(primary);
    return theme;
}

TEST(QTIconManagerTest, ThemesAreAddedReplacedAndChosenByName) {
    QTIconManager& manager = QTIconManager::Instance();
    const size_t before = manager.themes().size();
    manager.addIconTheme(Theme("Test Light", "Light/", 0xFF112233));
    manager.addIconTheme(Theme("Test Dark", "Dark/", 0xFF445566));
    manager.addIconTheme(Theme("Test Light", "Light2/", 0xFF778899));
    EXPECT_EQ(manager.themes().size(), before + 2) << "same name replaces";

    EXPECT_TRUE(QTIconManager::SetLightingTheme("Test Light"));
    EXPECT_EQ(QTIconManager::CurrentTheme().icon_folder, "Light2/");
    EXPECT_EQ(QTIconManager::CurrentTheme().primary_color, RGBColor::FromARGB(0xFF778899));
    EXPECT_FALSE(QTIconManager::SetLightingTheme("No Such Theme"));
    EXPECT_EQ(QTIconManager::CurrentTheme().icon_folder, "Light2/");

    QTIconManager::SetLightingTheme(Theme("Test Added On Set", "Set/", 0xFF000000));
    EXPECT_EQ(QTIconManager::CurrentTheme().icon_folder, "Set/");
}

TEST(QTIconManagerTest, UnknownNamesGetAPlaceholderAtOnce) {
    EXPECT_TRUE(QTIconManager::ResolveIconPath("no/such_icon").isEmpty());
    EXPECT_TRUE(QTIconManager::ResolveIconPath("").isEmpty());
    EXPECT_FALSE(QTIconManager::GetIconResourceBlocking("no/such_icon").isNull());
    bool delivered = false;
    QTIconManager::GetIconResource([&](const QIcon& icon) { delivered = !icon.isNull(); },
                                   "another_missing_icon", 0);
    EXPECT_TRUE(delivered) << "the callback may run before the call returns";
}

TEST(QTIconManagerTest, ResolvesFilesByAbsolutePath) {
    // A real file path resolves as it stands.
    const QString path = QString::fromUtf8(KAVRO_TEST_SOURCE_DIR) +
                         "/Modules/KavroOrlix/resources/Kavro Orlix Icons/kavro.png";
    if (!QFile::exists(path)) {
        GTEST_SKIP() << "the product images are not in this tree";
    }
    EXPECT_EQ(QTIconManager::ResolveIconPath(path.toStdString()), path);
    EXPECT_EQ(QTIconManager::GetIconResourceBlocking(path.toStdString()).pixmap(192, 192).size(),
              QSize(192, 192));
}

TEST(KavroProxyStyleTest, GlobalStyleIsInstalledOnceAndSwitchesPalette) {
    KavroProxyStyle* style = KavroProxyStyle::GlobalStyle();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(KavroProxyStyle::GlobalStyle(), style);
    EXPECT_EQ(QApplication::style(), style);
    style->setDarkTheme(true);
    EXPECT_TRUE(style->isDarkTheme());
    const int dark = QApplication::palette().color(QPalette::Window).lightness();
    style->setDarkTheme(false);
    const int light = QApplication::palette().color(QPalette::Window).lightness();
    EXPECT_LT(dark, light);
}

}  // namespace
}  // namespace Kavro
