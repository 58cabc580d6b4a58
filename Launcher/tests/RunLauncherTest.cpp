/*
 * Tests RunLauncher's single-instance behaviour against fakes of LauncherServices that write each
 * call into a shared Journal. The order of application creation, lock attempt, window activation,
 * callback installation, launch and destruction is then compared with each case's expected list.
 * FakeServices passes its Journal to every FakeApplication it creates and answers with the lock
 * result and slot value the test set beforehand. Two further tests check the installed main-window
 * callback and that the application is still destroyed when launch throws.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "LauncherServices.h"

namespace Kavro {
namespace {

// Owned by FakeServices and shared with every application it creates; `callback` keeps the last
// callback set, so a test can call it after RunLauncher has returned.
struct Journal {
    std::vector<std::string> events;
    std::function<void(QWidget*)> callback;
};

class FakeApplication final : public LaunchableApplication {
public:
    // Logging "create" here and "destroy" in the destructor places the application's lifetime
    // among the other journal events.
    FakeApplication(Journal& journal, int exit_code) : m_journal(journal), m_exit(exit_code) {
        m_journal.events.push_back("create");
    }
    ~FakeApplication() override { m_journal.events.push_back("destroy"); }
    void setMainWindowCallback(std::function<void(QWidget*)> callback) override {
        m_journal.events.push_back("callback");
        m_journal.callback = std::move(callback);
    }
    int launch() override {
        m_journal.events.push_back("launch");
        return m_exit;
    }

private:
    // A reference, so the Journal must outlive the application; it is a member of the FakeServices
    // that creates it.
    Journal& m_journal;
    int m_exit;
};

class FakeSlot final : public WindowSlot {
public:
    u64 load() const override { return value; }
    void store(u64 window_id) override { value = window_id; }
    u64 value = 0;
};

class FakeServices final : public LauncherServices {
public:
    // Keeps argc and the argv pointer itself, so the test can check that the exact array reaches
    // the framework.
    std::unique_ptr<LaunchableApplication> createApplication(int argc, char** argv) override {
        seen_argc = argc;
        seen_argv = argv;
        return std::make_unique<FakeApplication>(journal, exit_code);
    }
    bool tryGlobalLock(StringView name) override {
        journal.events.push_back("lock");
        lock_name = String(name);
        // Whether the lock is free is what makes this start count as the first instance.
        return lock_free;
    }
    WindowSlot& windowSlot() override { return slot; }
    void activateWindow(u64 window_id) override {
        journal.events.push_back("activate " + std::to_string(window_id));
    }

    Journal journal;
    FakeSlot slot;
    bool lock_free = true;
    int exit_code = 7;
    int seen_argc = -1;
    char** seen_argv = nullptr;
    String lock_name;
};

using Events = std::vector<std::string>;

// `expected_events` lists the journal entries in order; `stored_window` is put in the slot before
// RunLauncher runs.
struct LauncherCase {
    const char* name;
    bool lock_free;
    u64 stored_window;
    bool with_argument;
    int expected_exit;
    Events expected_events;
};

void PrintTo(const LauncherCase& c, std::ostream* out) {
    *out << c.name;
}

class RunLauncherTest : public testing::TestWithParam<LauncherCase> {};

TEST_P(RunLauncherTest, FollowsTheSingleInstanceRules) {
    const LauncherCase& c = GetParam();
    FakeServices services;
    services.lock_free = c.lock_free;
    services.slot.value = c.stored_window;
    // Writable arrays because argv is char**; each argv ends in nullptr, which argc does not
    // count.
    char program[] = "kavro-orlix";
    char file[] = "model.stl";
    char* argv_with[] = {program, file, nullptr};
    char* argv_without[] = {program, nullptr};
    char** argv = c.with_argument ? argv_with : argv_without;
    const int argc = c.with_argument ? 2 : 1;

    EXPECT_EQ(RunLauncher(argc, argv, services), c.expected_exit);
    EXPECT_EQ(services.journal.events, c.expected_events);
    EXPECT_EQ(services.lock_name, "Kavro Orlix");
    EXPECT_EQ(services.seen_argc, argc);
    EXPECT_EQ(services.seen_argv, argv) << "the arguments reach the framework unchanged";
}

// With the lock taken, a stored window id is activated (0x4200011 shows up in decimal, "activate
// 69206033") and 0 skips activation. Without a file argument the second start then exits with 0
// without launching. With a file it installs the callback and launches, returning the fake's exit
// code 7. The lambda uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLauncherTest,
    testing::Values(
        LauncherCase{
            "FirstStart", true, 0, false, 7, {"create", "lock", "callback", "launch", "destroy"}},
        LauncherCase{"FirstStartWithFile",
                     true,
                     0,
                     true,
                     7,
                     {"create", "lock", "callback", "launch", "destroy"}},
        LauncherCase{"SecondStartRaisesAndExits",
                     false,
                     0x4200011,
                     false,
                     0,
                     {"create", "lock", "activate 69206033", "destroy"}},
        LauncherCase{
            "SecondStartBeforeWindowExists", false, 0, false, 0, {"create", "lock", "destroy"}},
        LauncherCase{"SecondStartWithFileRaisesAndLaunches",
                     false,
                     0x4200011,
                     true,
                     7,
                     {"create", "lock", "activate 69206033", "callback", "launch", "destroy"}},
        LauncherCase{"SecondStartWithFileBeforeWindowExists",
                     false,
                     0,
                     true,
                     7,
                     {"create", "lock", "callback", "launch", "destroy"}}),
    [](const testing::TestParamInfo<LauncherCase>& info) { return info.param.name; });

// The callback installed on the first start writes the widget's native window id into the slot,
// and a null widget writes 0; winId must be nonzero for the first check to mean anything.
TEST(RunLauncherCallbackTest, StoresTheWindowIdAndZeroForNull) {
    FakeServices services;
    char program[] = "kavro-orlix";
    char* argv[] = {program, nullptr};
    RunLauncher(1, argv, services);
    ASSERT_TRUE(services.journal.callback);

    QWidget window;
    const u64 id = static_cast<u64>(window.winId());
    ASSERT_NE(id, 0u);
    services.journal.callback(&window);
    EXPECT_EQ(services.slot.value, id);
    services.journal.callback(nullptr);
    EXPECT_EQ(services.slot.value, 0u);
}

// The exception from launch must leave RunLauncher unchanged, and the application must still be
// destroyed during unwinding.
TEST(RunLauncherCallbackTest, ExceptionFromLaunchStillDestroysTheApplication) {
    struct Throwing final : LaunchableApplication {
        explicit Throwing(bool& destroyed) : m_destroyed(destroyed) {}
        ~Throwing() override { m_destroyed = true; }
        void setMainWindowCallback(std::function<void(QWidget*)>) override {}
        int launch() override { throw std::runtime_error("boom"); }
        bool& m_destroyed;
    };
    struct Services final : LauncherServices {
        std::unique_ptr<LaunchableApplication> createApplication(int, char**) override {
            return std::make_unique<Throwing>(destroyed);
        }
        bool tryGlobalLock(StringView) override { return true; }
        WindowSlot& windowSlot() override { return slot; }
        void activateWindow(u64) override {}
        bool destroyed = false;
        FakeSlot slot;
    } services;
    char program[] = "kavro-orlix";
    char* argv[] = {program, nullptr};
    EXPECT_THROW(RunLauncher(1, argv, services), std::runtime_error);
    EXPECT_TRUE(services.destroyed);
}

}  // namespace
}  // namespace Kavro
