/*
 * Tests ApplicationOption<T>, a value that notifies listeners when it changes, and
 * ApplicationOptions, a registry that saves registered options to an INI file under
 * "Category/Name" keys. The tests cover when listeners fire and how listener objects and options
 * unregister when destroyed. They also cover round trips of awkward values through the file, keys
 * kept for unregistered options, defaults left unwritten, registration rules, concurrent sets and
 * the process-wide user registry. Most tests build a registry over options.ini in their own
 * temporary folder. They check persistence by opening a second registry over the same file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Plintor/ApplicationOption.h"
#include "Plintor/FileResource.h"
#include "Plintor/INIFactory.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

// Each test passes its own prefix, so the registries of different tests do not read each other's
// files.
File OptionsFile(const char* prefix) {
    return File(String(Kavro::Test::MakeTempDir(prefix).string())).appendPath("options.ini");
}

// Binary mode keeps the bytes exactly as written. A missing file gives an empty string, because
// the stream iterator then starts at its end.
std::string ReadRaw(const File& file) {
    std::ifstream in(file.path().c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const TranslatedString kPrinting = TR("3D Printing");

}  // namespace

TEST(ApplicationOptionTest, ListenersOnlyOnChange) {
    ApplicationOption<String> option{String()};
    int calls = 0;
    // set returns true only when the value changes, and listeners run only then.
    const auto id = option.addListener([&] { ++calls; });
    EXPECT_FALSE(option.set(""));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(option.set("cura"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(option.set("cura"));
    EXPECT_EQ(calls, 1);
    // reset counts as a change here because the value was "cura" and the default is empty.
    option.reset();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(option.value(), "");
    // refreshListeners notifies even though nothing changed.
    option.refreshListeners();
    EXPECT_EQ(calls, 3);
    option.removeListener(id);
    option.set("other");
    EXPECT_EQ(calls, 3);

    // NaN stored twice is no change.
    ApplicationOption<double> number(1.0);
    int number_calls = 0;
    number.addListener([&] { ++number_calls; });
    // The first set changes 1.0 to NaN and notifies. The second set treats NaN as equal to NaN,
    // even though NaN != NaN in plain comparison, so it does not notify.
    number.set(std::numeric_limits<double>::quiet_NaN());
    number.set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(number_calls, 1);
}

TEST(ApplicationOptionTest, ListenerObjectsAreForgottenWhenDestroyed) {
    ApplicationOption<u32> option(0u);
    int calls = 0;
    {
        ResourceListener listener([&] { ++calls; });
        // With true, the listener runs at once on registration, which is why calls is 1 before any
        // set.
        option.addListener(&listener, true);
        EXPECT_EQ(calls, 1);
        option.set(1u);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(option.listenerCount(), 1u);
    }
    // The listener object has left scope, so the option neither calls nor counts it.
    option.set(2u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(option.listenerCount(), 0u);

    // A listener that removes itself while running.
    ResourceBase::ListenerID self = 0;
    int once = 0;
    // Removing itself from inside its own callback must not break the notification in progress. It
    // fires for 3 but not for 4.
    self = option.addListener([&] {
        ++once;
        option.removeListener(self);
    });
    option.set(3u);
    option.set(4u);
    EXPECT_EQ(once, 1);
}

TEST(ApplicationOptionTest, PersistsAcrossRestart) {
    const File file = OptionsFile("options_restart");
    {
        // The registry writes on each set, so the file exists before the scope ends without any
        // explicit save.
        ApplicationOptions registry(file);
        ApplicationOption<String> backend{String()};
        ApplicationOption<u32> tab(0u);
        ApplicationOption<double> scale(1.0);
        ApplicationOption<bool> dock(true);
        ApplicationOption<BitFlag<u8>> grip(BitFlag<u8>(64));
        ASSERT_TRUE(registry.addOption(kPrinting, TR("Default Slicer Backend"), backend));
        // addOption takes the option either by reference or by pointer.
        ASSERT_TRUE(registry.addOption(kPrinting, TR("Last Print Dialog Tab"), &tab));
        ASSERT_TRUE(registry.addOption(TR("View"), TR("Scale"), scale));
        ASSERT_TRUE(registry.addOption(TR("Window"), TR("Dock"), dock));
        ASSERT_TRUE(registry.addOption(TR("Window"), TR("Grip"), grip));
        EXPECT_EQ(backend.key(), "3D Printing/Default Slicer Backend");
        // A value holding '=', a newline, ';' and '#' must survive the INI file unchanged.
        backend.set("line = one\nline two ;#");
        tab.set(3u);
        // 0.1 + 0.2 is not exactly 0.3, so an equal read-back shows the double is written at full
        // precision.
        scale.set(0.1 + 0.2);
        dock.set(false);
        grip.set(BitFlag<u8>(0));
        EXPECT_TRUE(file.exists());
    }
    const std::string text = ReadRaw(file);
    // Keys are written as "Category/Name", with the value after '='.
    EXPECT_NE(text.find("3D Printing/Last Print Dialog Tab=3"), std::string::npos) << text;

    // A second registry over the same file, as after a restart.
    ApplicationOptions registry(file);
    ApplicationOption<String> backend{String()};
    ApplicationOption<u32> tab(0u);
    ApplicationOption<double> scale(1.0);
    ApplicationOption<bool> dock(true);
    ApplicationOption<BitFlag<u8>> grip(BitFlag<u8>(64));
    int tab_calls = 0;
    tab.addListener([&] { ++tab_calls; });
    // Registering with the new registry loads the saved value, which fires tab's listener once.
    registry.addOption(kPrinting, TR("Default Slicer Backend"), backend);
    registry.addOption(kPrinting, TR("Last Print Dialog Tab"), tab);
    registry.addOption(TR("View"), TR("Scale"), scale);
    registry.addOption(TR("Window"), TR("Dock"), dock);
    registry.addOption(TR("Window"), TR("Grip"), grip);
    EXPECT_EQ(backend.value(), "line = one\nline two ;#");
    EXPECT_EQ(tab.value(), 3u);
    EXPECT_EQ(tab_calls, 1);
    EXPECT_EQ(scale.value(), 0.1 + 0.2);
    EXPECT_FALSE(dock.value());
    EXPECT_EQ(grip.value().bits(), 0);
    EXPECT_EQ(registry.optionsInCategory("3D Printing").size(), 2u);
    EXPECT_EQ(registry.findOption("Window/Dock"), &dock);
}

TEST(ApplicationOptionTest, KeepsKeysOfOptionsNotRegistered) {
    const File file = OptionsFile("options_unknown");
    // In the file the value reads keep me\; please, and the backslash escape is undone on reading.
    // A line with no '=' does not stop the rest from loading.
    ASSERT_TRUE(file.writeData("Other Module/Setting=keep me\\; please\nBroken line\n"));
    ApplicationOptions registry(file);
    ApplicationOption<u32> count(1u);
    registry.addOption(TR("Mine"), TR("Count"), count);
    // Saving Mine/Count rewrites the file but keeps the key of the option nobody registered.
    count.set(5u);
    String saved;
    ApplicationOptions again(file);
    EXPECT_TRUE(again.savedText("Other Module/Setting", saved));
    EXPECT_EQ(saved, "keep me; please");
    EXPECT_TRUE(again.savedText("Mine/Count", saved));
    EXPECT_EQ(saved, "5");
}

TEST(ApplicationOptionTest, DefaultsAreNotWrittenAndBadTextIsIgnored) {
    const File file = OptionsFile("options_defaults");
    // Text that cannot be parsed as a u32 or a bool leaves both options at their defaults.
    ASSERT_TRUE(file.writeData("G/Number=not a number\nG/Flag=maybe\n"));
    ApplicationOptions registry(file);
    ApplicationOption<u32> number(7u);
    ApplicationOption<bool> flag(true);
    registry.addOption(TR("G"), TR("Number"), number);
    registry.addOption(TR("G"), TR("Flag"), flag);
    EXPECT_EQ(number.value(), 7u);
    EXPECT_TRUE(flag.value());
    number.set(8u);
    number.set(7u);  // back to the default
    String saved;
    ApplicationOptions again(file);
    // Setting the value back to its default removes its key instead of writing "7".
    EXPECT_FALSE(again.savedText("G/Number", saved));

    // A new default reaches users who never changed the option.
    ApplicationOption<u32> changed_default(9u);
    // Because no value is stored, the later default of 9 is what the user sees.
    again.addOption(TR("G"), TR("Number"), changed_default);
    EXPECT_EQ(changed_default.value(), 9u);
}

TEST(ApplicationOptionTest, RegistrationRules) {
    const File file = OptionsFile("options_rules");
    ApplicationOptions registry(file);
    ApplicationOption<u32> first(0u);
    ApplicationOption<u32> second(0u);
    EXPECT_TRUE(registry.addOption(TR("C"), TR("Same"), first));
    // A second object under a key already taken is refused and stays unregistered. Adding the same
    // object again succeeds without making a duplicate.
    EXPECT_FALSE(registry.addOption(TR("C"), TR("Same"), second));
    EXPECT_FALSE(second.isRegistered());
    EXPECT_TRUE(registry.addOption(TR("C"), TR("Same"), first));  // again: no harm
    EXPECT_EQ(registry.optionsInCategory("C").size(), 1u);
    // A null option is refused.
    EXPECT_FALSE(registry.addOption(TR("C"), TR("Null"), nullptr));
    {
        ApplicationOption<u32> short_lived(0u);
        registry.addOption(TR("C"), TR("Short"), short_lived);
        EXPECT_EQ(registry.optionsInCategory("C").size(), 2u);
    }
    // A destroyed option leaves the registry by itself.
    EXPECT_EQ(registry.optionsInCategory("C").size(), 1u);
    registry.removeOption(first);
    EXPECT_FALSE(first.isRegistered());
}

TEST(ApplicationOptionTest, RegistryMayDieFirst) {
    ApplicationOption<u32> option(0u);
    {
        ApplicationOptions registry(OptionsFile("options_die"));
        registry.addOption(TR("C"), TR("Option"), option);
        EXPECT_TRUE(option.isRegistered());
    }
    // Destroying the registry unregisters its options. After that, set still works and only
    // changes the value.
    EXPECT_FALSE(option.isRegistered());
    EXPECT_TRUE(option.set(4u));  // no registry to save to: no crash
}

TEST(ApplicationOptionTest, UserOptionsLiveInTheUserSettingsFolder) {
    ApplicationOptions& options = ApplicationOptions::UserOptions();
    EXPECT_EQ(&options, &ApplicationOptions::UserOptions());
    EXPECT_EQ(options.file().path(),
              FileResource::PathToUserSettings().appendPath("options.ini").path());
    // An option built with a category and name registers itself with the process-wide UserOptions.
    // Being static, it stays alive and registered for the rest of the run.
    static ApplicationOption<u32> last_tab(kPrinting, TR("Last Print Dialog Tab Test"), 0u);
    EXPECT_TRUE(last_tab.isRegistered());
    last_tab.set(2u);
    EXPECT_TRUE(options.file().exists());
}

TEST(ApplicationOptionTest, ConcurrentSetsAreSafe) {
    const File file = OptionsFile("options_threads");
    ApplicationOptions registry(file);
    std::vector<std::unique_ptr<ApplicationOption<u32>>> options;
    for (int i = 0; i < 4; ++i) {
        options.push_back(std::make_unique<ApplicationOption<u32>>(0u));
        registry.addOption(TR("T"), TranslatedString::DirectString("O" + std::to_string(i)),
                           *options.back());
    }
    std::atomic<int> calls{0};
    for (auto& option : options) {
        option->addListener([&] { ++calls; });
    }
    std::vector<std::thread> threads;
    // Each thread sets only its own option, through 1..50 in turn. Every set is a change, so there
    // are 4 × 50 = 200 listener calls, and each option's last saved text is "50".
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (u32 v = 1; v <= 50; ++v) {
                options[t]->set(v);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(calls.load(), 200);
    ApplicationOptions again(file);
    String saved;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(again.savedText("T/O" + std::to_string(i), saved));
        EXPECT_EQ(saved, "50");
    }
}

TEST(ApplicationOptionTest, FileIsReadOnFirstUse) {
    const File file = OptionsFile("options_lazy");
    ApplicationOptions registry(file);
    ApplicationOption<u32> option(1u);
    registry.addOption(TR("L"), TR("Lazy"), option);
    // Written after registration but before the first use: still taken.
    ASSERT_TRUE(file.writeData("L/Lazy=6\n"));
    // Reading value() is the first use, and that is when the file is loaded.
    EXPECT_EQ(option.value(), 6u);
}

TEST(ApplicationOptionTest, UserOptionsFollowTheSettingsFolder) {
    const std::string original = std::getenv("KAVRO_USER_SETTINGS");
    const std::string other = Kavro::Test::MakeTempDir("other_settings").string();
    static ApplicationOption<u32> option(kPrinting, TR("Follow Folder Test"), 0u);
    option.set(5u);

    // Pointing KAVRO_USER_SETTINGS elsewhere makes the user registry use that folder's
    // options.ini, where this option has no value yet.
    setenv("KAVRO_USER_SETTINGS", other.c_str(), 1);
    EXPECT_EQ(option.value(), 0u);  // the new folder has no value: the default
    option.set(7u);
    EXPECT_TRUE(File(String(other)).appendPath("options.ini").exists());

    // Back in the first folder, the value 5 written there is read again.
    setenv("KAVRO_USER_SETTINGS", original.c_str(), 1);
    EXPECT_EQ(option.value(), 5u);
    String saved;
    EXPECT_TRUE(
        ApplicationOptions::UserOptions().savedText("3D Printing/Follow Folder Test", saved));
    EXPECT_EQ(saved, "5");
}
