/*
 * Tests the module's registration record, its five hooks and the resource it adds. They check what
 * the set-up hook installs for each mix of model manager, windows and scene-tree container, and
 * that catalog warnings reach the scene's Printer log only until the exit hook runs. They also
 * check that the exit hook restores a provider that returns plain defaults. The last tests check
 * the default settings provider: how recent profile titles, shipped presets, saved profile files
 * and a backend's preferences choose the settings, and that the provider works from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Beadline/PrintProfileCatalog.h"
#include "DefaultPrintSettings.h"
#include "Plintor/JSONNode.h"
#include "Plintor/LogManager.h"
#include "Plintor/ModuleManager.h"
#include "PrintDialogFixture.h"
#include "PrintEntryFixture.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;
using Test::CapabilityBackend;
using Test::PrintEntryFixture;

// Backend capabilities with tree support and a rear seam, so a test can tell from those two fields
// whether the provider consulted the backend.
SlicerBackendCapabilities TreeAndRear() {
    SlicerBackendCapabilities caps{};
    caps.preferred_support_type = SupportType::e_tree;
    caps.preferred_seam_position = SeamPosition::e_rear;
    return caps;
}

// Compact JSON of the settings, so whole settings objects compare with one EXPECT_EQ and print
// readably when they differ.
String Json(const PrintSettings& settings) {
    return settings.toJSONNode().toString(false);
}

TEST(BeadlineInterfaceModuleTest, RegistrationRecordHooksAndDependency) {
    ModuleManager& manager = ModuleManager::Instance();
    AddBeadlineInterfaceFunctionsToModuleManager();
    ASSERT_TRUE(manager.hasModule("BeadlineInterface"));
    // Starts from an empty record; if no module of that name is found, the field checks below fail
    // on the empty values.
    Module record("");
    for (const Module& m : manager.modules()) {
        if (m.name == StringView("BeadlineInterface")) {
            record = m;
        }
    }
    EXPECT_EQ(record.version, "1.0.0");
    EXPECT_EQ(record.display_name, TR("Beadline Interface"));
    EXPECT_EQ(record.description.id(),
              Translator::DefaultFastID("beadline_interface_module_description"));
    EXPECT_TRUE(
        record.description.text().view().startsWith("Backend-agnostic UI for 3D printing."));
    EXPECT_EQ(record.icon, "3d_printer");
    EXPECT_TRUE(record.is_optional);
    EXPECT_TRUE(record.is_listed);
    EXPECT_EQ(record.module_class, 1u);
    EXPECT_TRUE(record.library_web_page.empty());
    EXPECT_TRUE(record.license_text.empty());

    const std::pair<const char*, ModuleFunction> hooks[] = {
        {"InitializeForKavro", ToModuleFunction(&BeadlineInterfaceInitializeForKavro)},
        {"DefineModuleResourcesForKavro",
         ToModuleFunction(&BeadlineInterfaceDefineModuleResourcesForKavro)},
        {"RegisterUserSettingsForKavro",
         ToModuleFunction(&BeadlineInterfaceRegisterUserSettingsForKavro)},
        {"SetupUIForKavro", ToModuleFunction(&BeadlineInterfaceSetupUIForKavro)},
        {"OnKavroExit", ToModuleFunction(&BeadlineInterfaceOnKavroExit)},
    };
    // Exactly five hooks; the count catches a hook that is added, and the loop checks that each
    // named hook maps to its function.
    EXPECT_EQ(record.hook_functions.size(), 5u);
    for (const auto& [key, function] : hooks) {
        EXPECT_EQ(record.hook(key), function) << key;
    }
    // The exit hook has work of its own.
    EXPECT_NE(record.hook("OnKavroExit"), record.hook("RegisterUserSettingsForKavro"));

    // The entry placed first checks that the resource hook appends to the list rather than
    // replacing it, so the new resource must land at index 1.
    Buffer<ModuleDependency> dependencies;
    dependencies.emplace_back(DependencyType::e_library, "earlier", OSType::all, ConfigType::all,
                              PlatformType::all);
    BeadlineInterfaceDefineModuleResourcesForKavro(dependencies);
    ASSERT_EQ(dependencies.size(), 2u);
    EXPECT_EQ(dependencies[1].kind, DependencyType::e_resource);
    EXPECT_EQ(dependencies[1].name, "CuraEngine/fdmprinter.def.json");
    EXPECT_EQ(dependencies[1].os, "all");
    EXPECT_EQ(dependencies[1].config, "all");
    EXPECT_EQ(dependencies[1].platform, "all");

    // Shutdown must unregister the module, which also leaves the manager empty for later tests.
    manager.shutdown(LogPtr());
    EXPECT_FALSE(manager.hasModule("BeadlineInterface"));
}

// The set-up hook with and without a model manager and windows, and with a scene-tree
// container that is missing, gone or of another kind.
using BeadlineInterfaceSetupUITest = PrintEntryFixture;

TEST_F(BeadlineInterfaceSetupUITest, PlacesWhatItsManagersAllow) {
    enum class Container { e_tree, e_none, e_plain_widget, e_deleted };
    struct Case {
        const char* name;
        bool models;
        bool windows;
        Container container;
        bool logic, ribbon_button, tree_button, menu_callback;
    };
    // Logic appears whenever a model manager is given; the ribbon button, the tree button and the
    // context menu callback need both managers, and only the tree button also needs a live
    // scene-tree widget as the container.
    const Case cases[] = {
        {"nothing", false, false, Container::e_tree, false, false, false, false},
        {"model manager only", true, false, Container::e_tree, true, false, false, false},
        {"windows only", false, true, Container::e_tree, false, false, false, false},
        {"both", true, true, Container::e_tree, true, true, true, true},
        {"no scene tree", true, true, Container::e_none, true, true, false, true},
        {"another container", true, true, Container::e_plain_widget, true, true, false, true},
        {"scene tree gone", true, true, Container::e_deleted, true, true, false, true},
    };
    SlicerBackendFactory::registerBackend(new CapabilityBackend("caps", TreeAndRear()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a freshly built fixture, and the backend is registered again after the
        // rebuild so the provider can still read its preferences.
        TearDown();
        SetUp();
        SlicerBackendFactory::registerBackend(new CapabilityBackend("caps", TreeAndRear()));
        // Lives for one iteration only; the container is set back to null at the end of the loop
        // so the window never keeps a pointer to it.
        QWidget plain;
        if (c.container == Container::e_none) {
            windows->setSceneTreeContainer(nullptr);
        } else if (c.container == Container::e_plain_widget) {
            windows->setSceneTreeContainer(&plain);
        } else if (c.container == Container::e_deleted) {
            // Destroys the fixture's tree widget and builds an unrelated one, so the hook meets a
            // container that is gone.
            tree.reset();
            tree = std::make_unique<SceneTreeWidget>(manager.get());
        }
        // Counted before the hook so that only a button the hook adds changes the count; that new
        // button is expected at the front.
        const u32 ribbon_buttons = u32(ribbon->generalHomeGroup()->buttons().size());

        BeadlineInterfaceSetupUIForKavro(c.models ? manager.get() : nullptr,
                                         c.windows ? windows.get() : nullptr);

        EXPECT_EQ(PrintPreviewLogic::Instance() != nullptr, c.logic);
        EXPECT_EQ(manager->modelLogic(BeadlinePreview::TypeName()) != nullptr, c.logic);
        // The provider is installed in every case.
        EXPECT_EQ(BeadlinePreview::DefaultSettings().print.support_type, SupportType::e_tree);
        EXPECT_EQ(ribbon->generalHomeGroup()->buttons().size(),
                  ribbon_buttons + (c.ribbon_button ? 1 : 0));
        if (c.ribbon_button) {
            Button* button = ribbon->generalHomeGroup()->buttons().front();
            EXPECT_EQ(button->text(), "3D Print");
            EXPECT_EQ(button->iconName(), "3d_printer");
            EXPECT_FALSE(button->icon().isNull());
            ASSERT_NE(button->menu(), nullptr);
            EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
        }
        EXPECT_EQ(treePrintButton() != nullptr, c.tree_button);
        EXPECT_EQ(manager->contextMenuCallbackCount(), c.menu_callback ? 1u : 0u);
        windows->setSceneTreeContainer(nullptr);
    }
}

// With a model manager, what the catalog logs (here a cut-off printer file, read for the
// printer list) shows in the scene's printing log, which the main window shows; after the exit
// hook the catalog keeps its messages to itself again.
TEST_F(BeadlineInterfaceSetupUITest, CatalogMessagesGoToTheScenesPrinterLog) {
    const fs::path printers = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    fs::create_directories(printers);
    std::ofstream(printers / "Cut.ini") << "title=Cut\nmachine_wid";
    auto [sink, collector] = LogCollector::Create();
    const LogPtr printer_log = manager->lookup().getLog("Printer");
    ASSERT_TRUE(LogManager::AddReceiver(printer_log, collector.get()));

    BeadlineInterfaceSetupUIForKavro(manager.get(), windows.get());
    // Rebuilding reads the cut file: its title still gets into the catalog, and its warning must
    // arrive through the scene's Printer log.
    PrintProfileCatalog::Rebuild(File());
    EXPECT_EQ(
        PrintProfileCatalog::FindPrinter(PrintProfileCatalog::FindPrinterIdByTitle("Cut"))->title,
        "Cut");
    EXPECT_TRUE(
        collector->contains("Cut.ini\" is damaged: line 2, \"machine_wid\"", LogLevel::Warning));

    // After the exit hook, a message sent straight to the catalog log must no longer reach the
    // Printer log.
    BeadlineInterfaceOnKavroExit();
    collector->clear();
    PrintProfileCatalog::Log().addMessage(StringView("kept by the catalog"), LogLevel::Warning);
    EXPECT_TRUE(collector->messages().empty());
    LogManager::RemoveReceiver(printer_log, collector.get());
}

TEST(BeadlineInterfaceModuleTest, ExitInstallsAnEmptyProvider) {
    SlicerBackendFactory::registerBackend(new CapabilityBackend("caps", TreeAndRear()));
    // Even with no managers the hook installs the provider that asks the backend, so the seam
    // comes out rear; the exit hook then makes the provider return plain defaults.
    BeadlineInterfaceSetupUIForKavro(nullptr, nullptr);
    EXPECT_EQ(BeadlinePreview::DefaultSettings().print.seam_position, SeamPosition::e_rear);
    BeadlineInterfaceOnKavroExit();
    EXPECT_EQ(Json(BeadlinePreview::DefaultSettings()), Json(PrintSettings()));
    SlicerBackendFactory::clear();
}

// The default settings provider over a private catalog: the shipped profile library and the
// user's saved profiles.
class DefaultPrintSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own temporary root holding a copy of the shipped profiles and a
        // settings folder, both reached through environment variables; the catalog and the backend
        // factory are reset so nothing carries over between tests.
        const fs::path root = Kavro::Test::MakeTempDir("provider");
        old_resources = std::getenv("KAVRO_RESOURCES");
        old_settings = std::getenv("KAVRO_USER_SETTINGS");
        setenv("KAVRO_RESOURCES", (root / "resources").c_str(), 1);
        setenv("KAVRO_USER_SETTINGS", (root / "settings").c_str(), 1);
        fs::create_directories(root / "resources");
        fs::copy(fs::path(KAVRO_TEST_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles",
                 root / "resources" / "orca_profiles", fs::copy_options::recursive);
        PrintProfileCatalog::ResetState();
        SlicerBackendFactory::clear();
    }
    void TearDown() override {
        // The recent-profile settings are static, so they are cleared here as well.
        PrintSettings::recent_printer_profile.reset();
        PrintSettings::recent_print_profile.reset();
        SlicerBackendFactory::clear();
        PrintProfileCatalog::ResetState();
        setenv("KAVRO_RESOURCES", old_resources.c_str(), 1);
        setenv("KAVRO_USER_SETTINGS", old_settings.c_str(), 1);
    }

    std::string old_resources;
    std::string old_settings;
};

TEST_F(DefaultPrintSettingsTest, RecentProfilesPresetsAndTheBackendsPreferences) {
    const Buffer<PrinterPreset> presets = PrintProfileCatalog::LoadPrinterPresets();
    ASSERT_FALSE(presets.empty());
    const PrinterPreset& preset = presets.front();
    // Builds a lowercase copy of the preset name; the assert makes sure it really differs, so the
    // case-mismatch case tests something.
    String lower = preset.name;
    for (u32 i = 0; i < lower.size(); ++i) {
        lower.data()[i] = char(std::tolower(static_cast<unsigned char>(lower.data()[i])));
    }
    ASSERT_NE(lower, preset.name);

    PrinterProfile saved_printer;
    saved_printer.title = "Workshop";
    saved_printer.machine_width = 0.3;
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(saved_printer));
    PrintProfile saved_print;
    saved_print.setTitle("Fine");
    saved_print.layer_height = 0.0001;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(saved_print));
    // A file under the title "Other" that holds another printer.
    PrinterProfile squatter;
    squatter.title = "Squatter";
    squatter.machine_width = 0.5;
    // Saved by path rather than through the catalog, so the file named for "Other" holds a printer
    // titled "Squatter".
    squatter.saveINIOptions(PrinterProfile::FilePathForTitle("Other"), false);

    const PrintSettings defaults;
    PrintSettings from_backend;
    from_backend.print.support_type = SupportType::e_tree;
    from_backend.print.seam_position = SeamPosition::e_rear;
    PrintSettings from_preset;
    from_preset.printer = PrinterProfile::FromPreset(preset);
    PrintSettings from_files;
    from_files.printer.title = "Workshop";
    from_files.printer.machine_width = 0.3;
    from_files.print.title = "Fine";
    from_files.print.layer_height = 0.0001;

    struct Case {
        const char* name;
        String printer, print;
        bool backend;
        const PrintSettings& expected;
    };
    // The printer title chooses a preset of exactly that name or a saved file whose stored title
    // matches. An unknown title, a name that differs only in case, or a file holding another
    // printer leaves the defaults. The backend's support and seam show only when both titles are
    // empty, and "Missing" as the print title leaves the print part at its defaults.
    const Case cases[] = {
        {"no titles, no backend", "", "", false, defaults},
        {"no titles: the backend's support and seam", "", "", true, from_backend},
        {"a preset of exactly the title", preset.name, "Missing", true, from_preset},
        {"a preset differing in case does not match", lower, "Missing", false, defaults},
        {"a print title keeps the backend out", "", "Missing", true, defaults},
        {"saved profiles", "Workshop", "Fine", true, from_files},
        {"a file holding another printer", "Other", "Missing", false, defaults},
    };
    for (const Case& c : cases) {
        // Cleared at the start of each round so that only the cases asking for a backend have one.
        SlicerBackendFactory::clear();
        if (c.backend) {
            SlicerBackendFactory::registerBackend(
                new Kavro::Test::CapabilityBackend("caps", TreeAndRear()));
        }
        PrintSettings::recent_printer_profile.set(c.printer);
        PrintSettings::recent_print_profile.set(c.print);
        const PrintSettings settings = DefaultPrintSettings();
        EXPECT_EQ(Json(settings), Json(c.expected)) << c.name;
        EXPECT_TRUE(settings.filaments.empty()) << c.name;
    }
}

// The provider runs on worker threads too (a preview made while a slice runs).
TEST_F(DefaultPrintSettingsTest, RunsOnSeveralThreadsAtOnce) {
    // This printer title matches nothing, so every call must give the defaults: 4 threads making 5
    // calls each must produce 20 matches.
    PrintSettings::recent_printer_profile.set(String("Nobody's"));
    std::vector<std::thread> threads;
    std::atomic<int> defaults{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                defaults += Json(DefaultPrintSettings()) == Json(PrintSettings()) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(defaults.load(), 20);
}

}  // namespace
}  // namespace Kavro
