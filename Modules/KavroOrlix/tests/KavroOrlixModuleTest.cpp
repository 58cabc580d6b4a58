/*
 * Tests the Orlix module against the process-wide state it touches: the module manager's record
 * and hooks, symbols found with dlsym, the application name and version resources, option
 * defaults, the update checker, icon themes and the proxy style, Qt resources, the ribbon and the
 * dialog factory. Several tests change global settings and restore them at the end.
 * KavroOrlixSetupUITest clears the image model logic, scale bar logic and dialog callbacks before
 * and after each of its tests so that state does not carry over. ThemeAndResources needs a first
 * run, so it relies on the tests' settings folder being new.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QResource>
#include <cstdlib>
#include <fstream>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/DynamicScaleBarLogic.h"
#include "Kavro/ImageModelLogic.h"
#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/OrientationOperationsWidget.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SizeOperationsWidget.h"
#include "Kavro/StationEditor.h"
#include "KavroOrlix/KavroOrlixModule.h"
#include "Panelkit/KavroProxyStyle.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/UpdateCheckManager.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ApplicationResource.h"
#include "Plintor/ModuleManager.h"
#include "Scenia/Scene.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

// Returns the first registered module named KavroOrlix, or one with an empty name when none is
// found, which the caller's ASSERT on the name then rejects.
Module RegisteredRecord() {
    for (const Module& module : ModuleManager::Instance().modules()) {
        if (module.name == "KavroOrlix") {
            return module;
        }
    }
    return Module(StringView(""));
}

// Compares the registered record field by field: set fields against literal values, untouched
// fields against a freshly constructed module of the same name, and each key against the function
// pointer it must hold.
TEST(KavroOrlixModuleTest, RegistersItsRecordAndHooks) {
    AddKavroOrlixFunctionsToModuleManager();
    const Module module = RegisteredRecord();
    const Module fresh(StringView("KavroOrlix"));
    ASSERT_EQ(module.name, "KavroOrlix");
    EXPECT_EQ(module.version, "0.0.1");
    EXPECT_EQ(module.display_name.text(), "Kavro Orlix");
    EXPECT_EQ(module.display_name.id(), Translator::DefaultID("Kavro Orlix"));
    EXPECT_EQ(module.module_class, 0u);
    // Left alone: what the constructor gives.
    EXPECT_EQ(module.description, fresh.description);
    EXPECT_EQ(module.icon, fresh.icon);
    EXPECT_EQ(module.is_optional, fresh.is_optional);
    EXPECT_EQ(module.is_listed, fresh.is_listed);

    const std::pair<const char*, ModuleFunction> expected[] = {
        {"RegisterUserSettingsForKavro", ToModuleFunction(&KavroOrlixRegisterUserSettingsForKavro)},
        {"SetupFileStructureForKavro", ToModuleFunction(&KavroOrlixSetupFileStructureForKavro)},
        {"FactoryResetKavro", ToModuleFunction(&KavroOrlixSetupFileStructureForKavro)},
        {"SetUpdateCheckerForKavro", ToModuleFunction(&KavroOrlixSetUpdateCheckerForKavro)},
        {"SetupManualsForKavro", ToModuleFunction(&KavroOrlixSetupFileStructureForKavro)},
        {"SetupUIThemesForKavro", ToModuleFunction(&KavroOrlixSetupUIThemesForKavro)},
        {"SetupUIForKavro", ToModuleFunction(&KavroOrlixSetupUIForKavro)},
    };
    EXPECT_EQ(module.hook_functions.size(), 7u);
    for (const auto& [key, function] : expected) {
        EXPECT_EQ(module.hook(key), function) << key;
    }
    EXPECT_FALSE(module.hasHook("InitializeForKavro")) << "called directly, not entered";
    // One empty body behind the three empty keys and their exports.
    EXPECT_EQ(ToModuleFunction(&KavroOrlixFactoryResetKavro),
              ToModuleFunction(&KavroOrlixSetupFileStructureForKavro));
    EXPECT_EQ(ToModuleFunction(&KavroOrlixSetupManualsForKavro),
              ToModuleFunction(&KavroOrlixSetupFileStructureForKavro));

    // Registration also writes the application resources, through InitializeForKavro.
    EXPECT_EQ(ApplicationResource::application_name.value(), "Kavro Orlix");
    EXPECT_EQ(ApplicationResource::application_version.value(), "0.0.1");
}

// Every hook must be found by dlsym in the running process, at the same address as the function
// itself. The extern "C" hooks are looked up by their plain names and the namespaced registration
// function by its mangled name; the three empty hooks all expect one address.
TEST(KavroOrlixModuleTest, ExportsTheHooksUnderPlainNames) {
    struct Export {
        const char* symbol;
        ModuleFunction function;
    };
    const ModuleFunction empty = ToModuleFunction(&KavroOrlixSetupFileStructureForKavro);
    const Export exports[] = {
        {"_ZN5Kavro37AddKavroOrlixFunctionsToModuleManagerEv",
         ToModuleFunction(&AddKavroOrlixFunctionsToModuleManager)},
        {"KavroOrlixInitializeForKavro", ToModuleFunction(&KavroOrlixInitializeForKavro)},
        {"KavroOrlixRegisterUserSettingsForKavro",
         ToModuleFunction(&KavroOrlixRegisterUserSettingsForKavro)},
        {"KavroOrlixSetupFileStructureForKavro", empty},
        {"KavroOrlixFactoryResetKavro", empty},
        {"KavroOrlixSetUpdateCheckerForKavro",
         ToModuleFunction(&KavroOrlixSetUpdateCheckerForKavro)},
        {"KavroOrlixSetupManualsForKavro", empty},
        {"KavroOrlixSetupUIThemesForKavro", ToModuleFunction(&KavroOrlixSetupUIThemesForKavro)},
        {"KavroOrlixSetupUIForKavro", ToModuleFunction(&KavroOrlixSetupUIForKavro)},
    };
    for (const Export& e : exports) {
        void* found = dlsym(RTLD_DEFAULT, e.symbol);
        ASSERT_NE(found, nullptr) << e.symbol;
        EXPECT_EQ(reinterpret_cast<ModuleFunction>(found), e.function) << e.symbol;
    }
}

// The first call may notify; a second with unchanged values must not. After the version is set to
// another value, a third call must restore it.
TEST(KavroOrlixModuleTest, InitializeTellsListenersOnlyOnChange) {
    int notices = 0;
    const auto id = ApplicationResource::application_version.addListener([&] { ++notices; });
    Module module(StringView("KavroOrlix"));
    KavroOrlixInitializeForKavro(module);
    const int after_first = notices;
    KavroOrlixInitializeForKavro(module);
    EXPECT_EQ(notices, after_first);
    ApplicationResource::application_version.set(String("9.9"));
    KavroOrlixInitializeForKavro(module);
    EXPECT_EQ(ApplicationResource::application_version.value(), "0.0.1");
    ApplicationResource::application_version.removeListener(id);
}

TEST(KavroOrlixModuleTest, UserSettingDefaults) {
    struct Case {
        bool touch;
        u8 grip;
    };
    // Runs once without touch optimization, expecting grip bits 64, and once with it, expecting 0.
    // show_new_project_dialog is set true first, so reading false afterwards shows the call
    // changed the value and not only the default.
    for (const Case c : {Case{false, 64}, Case{true, 0}}) {
        WidgetOptions::touch_optimized.set(c.touch);
        WindowOptions::show_new_project_dialog.set(true);
        int notices = 0;
        const auto id = WindowOptions::dock_design_editors.addListener([&] { ++notices; });
        KavroOrlixRegisterUserSettingsForKavro();
        EXPECT_EQ(ViewportOptions::viewport_layout_theme.value(), ViewportLayoutTheme::e_light);
        EXPECT_EQ(ViewportOptions::viewport_layout_theme.defaultValue(),
                  ViewportLayoutTheme::e_light);
        EXPECT_EQ(DefaultSelectionEffect::grip_mode.value().bits(), c.grip) << c.touch;
        EXPECT_EQ(DefaultSelectionEffect::grip_mode.defaultValue().bits(), c.grip);
        EXPECT_TRUE(WindowOptions::dock_design_editors.value());
        EXPECT_TRUE(WindowOptions::is_right_sided.value());
        EXPECT_FALSE(WindowOptions::show_new_project_dialog.value());
        EXPECT_FALSE(WindowOptions::show_new_project_dialog.defaultValue());
        KavroOrlixRegisterUserSettingsForKavro();
        // The listener counts across both calls: the first may change dock_design_editors once,
        // the second must not, hence at most one notice.
        EXPECT_LE(notices, 1) << "an equal value tells nobody";
        WindowOptions::dock_design_editors.removeListener(id);
    }
    WidgetOptions::touch_optimized.set(false);
}

TEST(KavroOrlixModuleTest, InstallsTheUpdateChecker) {
    // Cleared before and after, so the result depends only on this call and no checker outlives
    // the test.
    UpdateCheckManager::ClearApplicationUpdateChecker();
    KavroOrlixSetUpdateCheckerForKavro();
    EXPECT_TRUE(UpdateCheckManager::HasApplicationUpdateChecker());
    UpdateCheckManager::ClearApplicationUpdateChecker();
}

TEST(KavroOrlixModuleTest, ThemeAndResources) {
    const IconThemeSettings theme = KavroOrlixIconTheme();
    EXPECT_EQ(theme.display_name.text(), "Orlix");
    EXPECT_EQ(theme.display_name.id(), Translator::DefaultID("Orlix"));
    EXPECT_EQ(theme.theme_icon, "Kavro Orlix Icons/kavro.png");
    EXPECT_EQ(theme.icon_folder, "Kavro Orlix Icons/");
    EXPECT_EQ(theme.primary_color.toARGB(), 0xFF3BB6FFu);
    EXPECT_EQ(theme.secondary_color.toARGB(), 0xFF06C67Bu);
    EXPECT_EQ(theme.highlight_color.toARGB(), 0xFF3BB6FFu);
    EXPECT_EQ(theme.disabled_color.toARGB(), 0xFFA8A8A8u);
    EXPECT_EQ(theme.flags, 0);

    // A first run (the tests' settings folder is new): added and made current, light style.
    ASSERT_TRUE(ApplicationResource::IsFirstTimeRunning());
    // The style is made dark first so that reading a light style afterwards shows the setup
    // switched it.
    KavroProxyStyle::GlobalStyle()->setDarkTheme(true);
    KavroOrlixSetupUIThemesForKavro();
    EXPECT_EQ(QTIconManager::CurrentTheme().display_name.text(), "Orlix");
    EXPECT_FALSE(KavroProxyStyle::GlobalStyle()->isDarkTheme());

    const struct {
        const char* name;
        int width;
        int height;
    } images[] = {{"kavro.png", 192, 192},
                  {"kavro_full.png", 1920, 907},
                  {"installer_banner_top.bmp", 0, 0},
                  {"installer_dialog.bmp", 0, 0},
                  {"logo_icon.ico", 0, 0},
                  {"installer_logo_icon.ico", 0, 0}};
    // Every resource must exist; only entries with a nonzero width are decoded and checked for
    // pixel size.
    for (const auto& image : images) {
        const QString path = QString(":/Resources/Kavro Orlix Icons/") + image.name;
        EXPECT_TRUE(QFile::exists(path)) << image.name;
        if (image.width) {
            const QImage loaded(path);
            EXPECT_EQ(loaded.size(), QSize(image.width, image.height)) << image.name;
        }
    }
    EXPECT_TRUE(
        QResource(":/Resources/Kavro Orlix Icons/installer_dialog.bmp").compressionAlgorithm() ==
        QResource::ZlibCompression);
    QFile icon(":/Resources/Kavro Orlix Icons/logo_icon.ico");
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    // In an ICO header, bytes 4 and 5 hold the image count, low byte first, so header[4] is its
    // low byte.
    const QByteArray header = icon.read(6);
    EXPECT_EQ(header.size(), 6);
    EXPECT_EQ(quint8(header[4]), 9) << "nine sizes";
    EXPECT_EQ(QTIconManager::ResolveIconPath("kavro"), ":/Resources/Kavro Orlix Icons/kavro.png");
}

TEST(KavroOrlixModuleTest, LaterRunsOnlyAddTheTheme) {
    // A settings folder that has seen a run before.
    const std::filesystem::path settings = Kavro::Test::MakeTempDir("settings");
    std::ofstream(settings / ".first_run_done") << "1\n";
    const std::string previous = std::getenv("KAVRO_USER_SETTINGS");
    setenv("KAVRO_USER_SETTINGS", (settings.string() + "/").c_str(), 1);
    ASSERT_FALSE(ApplicationResource::IsFirstTimeRunning());

    IconThemeSettings other;
    other.display_name = TranslatedString::DirectString("Other");
    // Another current theme and a dark style are set first, so the test can show a later run
    // leaves both alone while still adding Orlix to the theme list.
    QTIconManager::SetLightingTheme(other);
    KavroProxyStyle::GlobalStyle()->setDarkTheme(true);
    KavroOrlixSetupUIThemesForKavro();
    EXPECT_EQ(QTIconManager::CurrentTheme().display_name.text(), "Other");
    EXPECT_TRUE(KavroProxyStyle::GlobalStyle()->isDarkTheme());
    bool added = false;
    for (const IconThemeSettings& theme : QTIconManager::Instance().themes()) {
        added = added || theme.display_name.text() == "Orlix";
    }
    EXPECT_TRUE(added);

    // Restores the light style and the previous settings folder for later tests.
    KavroProxyStyle::GlobalStyle()->setDarkTheme(false);
    setenv("KAVRO_USER_SETTINGS", previous.c_str(), 1);
}

class KavroOrlixSetupUITest : public testing::Test {
protected:
    // Disables both logics and removes every dialog setup callback, so each test starts with none
    // of what KavroOrlixSetupUIForKavro installs; TearDown repeats the same reset.
    void SetUp() override {
        ImageModelLogic::SetEnabled(false, nullptr);
        DynamicScaleBarLogic::SetEnabled(false, nullptr);
        DesignObjectDialogFactory::DefaultInstance().clearSetupCallbacks();
    }
    void TearDown() override { SetUp(); }

    // Builds a scene with one child of the given type name, adds it to the manager's lookup under
    // a write lock and returns the child, whose id the tests use.
    Model addModel(StringView type) {
        Scene scene(StringView("Scene"));
        Model model = scene.createChild();
        model.setTypeName(type);
        auto lock = manager.lookup().writeLock();
        manager.lookup().addScene(scene);
        return model;
    }

    QTModelManager manager;
};

// Without windows only the manager-side steps run: the image model logic, reachable by both
// "image" and its type name, and one dialog callback; the scale bar stays off.
TEST_F(KavroOrlixSetupUITest, WithoutWindowsLeavesRibbonAndScaleBarAlone) {
    KavroOrlixSetupUIForKavro(&manager, nullptr);
    EXPECT_TRUE(ImageModelLogic::IsEnabled());
    EXPECT_EQ(manager.modelLogic("image"), manager.modelLogic(ImageModelLogic::TypeName()));
    EXPECT_NE(manager.modelLogic("image"), nullptr);
    EXPECT_EQ(DesignObjectDialogFactory::DefaultInstance().setupCallbackCount(), 1u);
    EXPECT_FALSE(DynamicScaleBarLogic::IsEnabled());
}

// The whole options struct must equal the prior options with only home_first and show_group_titles
// changed, so no other field may move. The raw index reads rely on the struct being sixteen u32
// fields, which the static_assert enforces.
TEST_F(KavroOrlixSetupUITest, WithWindowsSetsRibbonOptions) {
    KavroRibbon ribbon;
    QTWindowManager windows;
    windows.setRibbon(&ribbon);
    const KavroRibbonOptions before = ribbon.ribbonOptions();
    KavroOrlixSetupUIForKavro(&manager, &windows);
    EXPECT_TRUE(DynamicScaleBarLogic::IsEnabled());
    KavroRibbonOptions expected = before;
    expected.home_first = 1;         // the fifteenth field
    expected.show_group_titles = 1;  // the sixteenth field
    EXPECT_EQ(ribbon.ribbonOptions(), expected);
    static_assert(sizeof(KavroRibbonOptions) == 16 * sizeof(u32));
    EXPECT_EQ(reinterpret_cast<const u32*>(&expected)[14], 1u);
    EXPECT_EQ(reinterpret_cast<const u32*>(&expected)[15], 1u);
}

// A properties dialog for an ordinary model gets exactly one StationEditor: three orientation
// tools, vertical and targeting the model, then a size tool last.
TEST_F(KavroOrlixSetupUITest, PlacementEditorForOrdinaryModels) {
    KavroOrlixSetupUIForKavro(&manager, nullptr);
    const Model mesh = addModel("mesh");
    std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(mesh.id()));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->editorCount(), 1u);
    auto* station = qobject_cast<StationEditor*>(dialog->editors()[0]);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(station->windowTitle(), "Localization");
    EXPECT_FALSE(station->showName());
    EXPECT_EQ(station->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(station->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    const std::vector<Editor*> tools = station->stationToolWidgets();
    ASSERT_EQ(tools.size(), 4u);
    for (u32 i = 0; i < 3; ++i) {
        auto* operations = qobject_cast<OrientationOperationsWidget*>(tools[i]);
        ASSERT_NE(operations, nullptr);
        // i = 0 expects mode 2 and i = 2 expects mode 0, the order in which the setup adds them.
        EXPECT_EQ(operations->mode(), 2 - i);
        EXPECT_FALSE(operations->orientationController()->isHorizontal());
        EXPECT_EQ(operations->getModel(), mesh);
    }
    EXPECT_NE(qobject_cast<SizeOperationsWidget*>(tools[3]), nullptr);

    // A second pass over the same dialog adds no second station.
    KavroOrlixSetupObjectDialog(dialog.get(), dialog->target());
    EXPECT_EQ(dialog->editorCount(), 1u);
}

TEST_F(KavroOrlixSetupUITest, NoPlacementEditorForProjectsPreviewsAndUnknownTargets) {
    KavroOrlixSetupUIForKavro(&manager, nullptr);
    // Each excluded type gets its own scene and dialog; "project" must match Project::TypeName for
    // its dialog to stay empty.
    for (const char* type :
         {"project", "cura_print_preview", "beadline_preview", "print_toolpath"}) {
        const Model model = addModel(type);
        std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(model.id()));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->editorCount(), 0u) << type;
    }
    // A design object with a fresh id resolves to no valid model, so the setup returns before
    // adding anything.
    DesignObjectDialog orphan(&manager, QTDesignObject::Create(&manager, UUID::CreateUUID()));
    KavroOrlixSetupObjectDialog(&orphan, orphan.target());
    EXPECT_EQ(orphan.editorCount(), 0u);
}

}  // namespace
}  // namespace Kavro
