/*
 * Tests ApplicationResource in several areas: named locks shared between processes (GlobalLock,
 * ReleaseGlobalLock and GlobalLockFile), the per-file InstanceLock, the application name and
 * version values, the first-run marker in the user settings folder, and bundled resources looked
 * up by name, type and module. Cross-process cases run the helper program at KAVRO_LOCK_HELPER as
 * a child. They pass it the lock name, lock type and a mode, then read its one-line answer from a
 * pipe. GlobalLockTest points XDG_RUNTIME_DIR at a temporary folder for each test and restores it
 * afterwards. Lock names carry the process id and a counter.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Plintor/ApplicationResource.h"
#include "Plintor/FileResource.h"
#include "TestSupport/TestEnvironment.h"

extern char** environ;

using namespace Kavro;

namespace {

// The lock helper program run as a second process, with pipes on its stdin and stdout.
class Helper {
public:
    Helper(const std::string& name, int type, const char* mode) {
        int in[2];
        int out[2];
        // If a pipe cannot be made, the object stays unstarted with no descriptors, and started()
        // reports false. O_CLOEXEC stops the child from inheriting the parent's pipe ends, while
        // adddup2 gives it copies on 0 and 1 without that flag. Otherwise the child would hold the
        // write end of its own stdin and never see end of input.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string type_text = std::to_string(type);
        std::vector<char*> argv = {
            const_cast<char*>(KAVRO_LOCK_HELPER), const_cast<char*>(name.c_str()),
            const_cast<char*>(type_text.c_str()), const_cast<char*>(mode), nullptr};
        if (posix_spawn(&m_pid, KAVRO_LOCK_HELPER, &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // With the child's ends closed here, closing m_stdin ends the child's input, and the
        // child's exit ends reads on m_stdout.
        m_stdin = in[1];
        m_stdout = out[0];
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    // Input is closed first. A child still running is killed and reaped, so no zombie remains.
    // wait() sets m_pid to -1, so a helper already waited for is not signalled again.
    ~Helper() {
        closeInput();
        if (m_stdout >= 0) {
            ::close(m_stdout);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }

    bool started() const { return m_pid > 0; }
    // The line the helper prints once it has tried the lock.
    std::string answer() {
        std::string line;
        char c;
        // Reads one byte at a time so nothing past the newline is consumed. On end of file or
        // error the partial line is returned, which is empty if the helper never started.
        while (::read(m_stdout, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    // Closing stdin is what lets a helper in hold mode exit normally, and the first GlobalLockTest
    // case expects exit code 0 from that.
    void closeInput() {
        if (m_stdin >= 0) {
            ::close(m_stdin);
            m_stdin = -1;
        }
    }
    // There is no reap here. A following wait() returns -1 because the child ended by a signal.
    void kill() { ::kill(m_pid, SIGKILL); }
    // Exit code, or -1 when it did not exit normally.
    int wait() {
        int status = 0;
        // Also returns -1 when the helper never started or was already waited for.
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// Runs the helper in "try" mode: true when it got the lock.
bool OtherProcessGetsLock(const std::string& name, int type = 0) {
    Helper helper(name, type, "try");
    EXPECT_TRUE(helper.started());
    const std::string answer = helper.answer();
    const int code = helper.wait();
    // The helper's exit code must agree with its answer: 0 for "acquired" and 1 otherwise.
    EXPECT_EQ(code, answer == "acquired" ? 0 : 1) << answer;
    return answer == "acquired";
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied because setenv and unsetenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        // A null value unsets the variable for the object's life.
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // Restores the old value, or removes the variable if there was none.
        if (m_had) {
            setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

std::string UniqueName(const char* base) {
    static int counter = 0;
    // The process id and a counter keep names distinct across runs and tests, because locks of one
    // name are shared through the lock folder.
    return std::string(base) + " " + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

class GlobalLockTest : public testing::Test {
protected:
    // Members initialize in declaration order, so runtime exists before xdg hands its path to
    // setenv.
    std::filesystem::path runtime = Kavro::Test::MakeTempDir("runtime");
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.c_str()};
};

}  // namespace

TEST_F(GlobalLockTest, RefusedToASecondProcessWhileTheFirstHoldsIt) {
    const std::string name = UniqueName("Kavro Orlix");
    Helper holder(name, 0, "hold");
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.answer(), "acquired");

    // While another process holds the lock, it is refused both here and to a second helper.
    EXPECT_FALSE(ApplicationResource::GlobalLock(name, ApplicationResource::e_user));
    EXPECT_FALSE(OtherProcessGetsLock(name));

    holder.closeInput();  // the holder exits normally
    EXPECT_EQ(holder.wait(), 0);
    // After the holder exits, the lock is ours. Asking again while holding it still succeeds.
    EXPECT_TRUE(ApplicationResource::GlobalLock(name, ApplicationResource::e_user));
    EXPECT_TRUE(ApplicationResource::GlobalLock(name, ApplicationResource::e_user));  // still ours
    EXPECT_FALSE(OtherProcessGetsLock(name));

    // Release succeeds once. A second release of a lock no longer held returns false.
    EXPECT_TRUE(ApplicationResource::ReleaseGlobalLock(name, ApplicationResource::e_user));
    EXPECT_FALSE(ApplicationResource::ReleaseGlobalLock(name, ApplicationResource::e_user));
    EXPECT_TRUE(OtherProcessGetsLock(name));
}

TEST_F(GlobalLockTest, FreeAgainWhenTheHolderIsKilled) {
    const std::string name = UniqueName("Killed");
    Helper holder(name, 0, "hold");
    ASSERT_EQ(holder.answer(), "acquired");
    EXPECT_FALSE(OtherProcessGetsLock(name));
    // The holder's death frees the lock without any release call.
    holder.kill();
    EXPECT_EQ(holder.wait(), -1);
    EXPECT_TRUE(OtherProcessGetsLock(name));
}

TEST_F(GlobalLockTest, ChildProcessesDoNotInheritTheLock) {
    const std::string name = UniqueName("Inherit");
    ASSERT_TRUE(ApplicationResource::GlobalLock(name, ApplicationResource::e_user));
    // A long-running child started while we hold the lock (as the slicer would be).
    Helper bystander(UniqueName("Bystander"), 0, "hold");
    ASSERT_EQ(bystander.answer(), "acquired");
    ASSERT_TRUE(ApplicationResource::ReleaseGlobalLock(name, ApplicationResource::e_user));
    EXPECT_TRUE(OtherProcessGetsLock(name));
}

TEST_F(GlobalLockTest, LockFileLivesInTheRuntimeFolderElseTheTemporaryFolder) {
    const File in_runtime =
        ApplicationResource::GlobalLockFile("Kavro Orlix", ApplicationResource::e_user);
    // For e_user with a usable XDG_RUNTIME_DIR, the file is "<name>.lock" in that folder.
    // e_machine uses the program temporary folder.
    EXPECT_EQ(in_runtime.path(), StringView((runtime / "Kavro Orlix.lock").string()));

    const File temp = FileResource::ProgramTempPath();
    const File machine =
        ApplicationResource::GlobalLockFile("Kavro Orlix", ApplicationResource::e_machine);
    EXPECT_EQ(machine.getParentDirectory().path(), temp.path());

    // An unset, empty, relative or nonexistent runtime folder makes e_user fall back to the
    // temporary folder.
    for (const char* runtime_value :
         {static_cast<const char*>(nullptr), "", "relative/dir", "/nonexistent/runtime/dir"}) {
        ScopedEnv unset("XDG_RUNTIME_DIR", runtime_value);
        const File fallback =
            ApplicationResource::GlobalLockFile("Kavro Orlix", ApplicationResource::e_user);
        EXPECT_EQ(fallback.getParentDirectory().path(), temp.path());
    }

    // The fallback is a real lock too, shared with other processes.
    ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    const std::string name = UniqueName("Fallback");
    Helper holder(name, 0, "hold");
    ASSERT_EQ(holder.answer(), "acquired");
    EXPECT_FALSE(ApplicationResource::GlobalLock(name, ApplicationResource::e_user));
    EXPECT_FALSE(OtherProcessGetsLock(name));
}

TEST_F(GlobalLockTest, HostileNamesStayInsideTheLockFolder) {
    // Each name is either refused with an empty File or placed directly in the runtime folder,
    // with no '/' in the file name and no leading dot.
    for (const char* name : {"../../etc/passwd", "/abs/path", "a/b\\c", ".hidden", "\n\t"}) {
        SCOPED_TRACE(name);
        const File file = ApplicationResource::GlobalLockFile(name, ApplicationResource::e_user);
        if (file.empty()) {
            continue;
        }
        // runtime / "" gives the folder with a trailing separator, which is the form
        // getParentDirectory's path is compared against.
        EXPECT_EQ(file.getParentDirectory().path(), StringView((runtime / "").string()));
        EXPECT_EQ(file.name().view().indexOf('/'), StringView::npos);
        EXPECT_NE(file.name()[0], '.');
    }
    // Empty and all-space names give no lock file and no lock.
    EXPECT_TRUE(ApplicationResource::GlobalLockFile("", ApplicationResource::e_user).empty());
    EXPECT_FALSE(ApplicationResource::GlobalLock("", ApplicationResource::e_user));
    EXPECT_FALSE(ApplicationResource::GlobalLock("   ", ApplicationResource::e_user));
}

TEST_F(GlobalLockTest, InstanceLockIsExclusiveEvenWithinOneProcess) {
    const File file(StringView((runtime / "own.lock").string()));
    InstanceLock first(file);
    ASSERT_TRUE(first.acquired());
    {
        InstanceLock second(file);
        // A second lock on the same file is refused even within the same process.
        EXPECT_FALSE(second.acquired());
    }
    // Moving transfers ownership, and the moved-from object then reports not acquired.
    InstanceLock moved(std::move(first));
    EXPECT_TRUE(moved.acquired());
    EXPECT_FALSE(first.acquired());  // NOLINT(bugprone-use-after-move)
    moved.release();
    // After release, the file can be locked again.
    InstanceLock third(file);
    EXPECT_TRUE(third.acquired());
}

TEST(ApplicationResourceTest, NameAndVersionRefreshListenersOnlyOnChange) {
    u32 name_calls = 0;
    u32 version_calls = 0;
    // Both values are process-wide, so the listeners are removed before the test returns, since
    // they capture these locals by reference.
    const auto name_id = ApplicationResource::application_name.addListener([&] { ++name_calls; });
    const auto version_id =
        ApplicationResource::application_version.addListener([&] { ++version_calls; });

    EXPECT_TRUE(ApplicationResource::application_name.set("Kavro Orlix"));
    EXPECT_FALSE(ApplicationResource::application_name.set("Kavro Orlix"));
    EXPECT_TRUE(ApplicationResource::application_version.set("0.0.1"));
    EXPECT_FALSE(ApplicationResource::application_version.set("0.0.1"));
    // Text is compared as is, so a trailing space counts as a change.
    EXPECT_TRUE(ApplicationResource::application_version.set("0.0.1 "));
    EXPECT_EQ(name_calls, 1u);
    EXPECT_EQ(version_calls, 2u);
    EXPECT_EQ(ApplicationResource::application_name.value(), StringView("Kavro Orlix"));

    ApplicationResource::application_name.removeListener(name_id);
    ApplicationResource::application_version.removeListener(version_id);
    ApplicationResource::application_name.set("Other");
    EXPECT_EQ(name_calls, 1u);
}

TEST(ApplicationResourceTest, FirstTimeRunningUntilTheMarkerExists) {
    const auto first = Kavro::Test::MakeTempDir("settings-first");
    const auto second = Kavro::Test::MakeTempDir("settings-second");
    {
        ScopedEnv settings("KAVRO_USER_SETTINGS", first.c_str());
        // The answer stays true for the whole first run, while a marker is written into the
        // settings folder.
        EXPECT_TRUE(ApplicationResource::IsFirstTimeRunning());
        EXPECT_TRUE(ApplicationResource::IsFirstTimeRunning());  // the whole first run
        EXPECT_FALSE(std::filesystem::is_empty(first));          // the marker
    }
    {
        // A settings folder that does not exist yet also counts as a first run.
        ScopedEnv settings("KAVRO_USER_SETTINGS", (second / "not yet made").c_str());
        EXPECT_TRUE(ApplicationResource::IsFirstTimeRunning());
    }
    {
        // A later run with the first settings folder.
        ScopedEnv settings("KAVRO_USER_SETTINGS", first.c_str());
        // Once the marker exists, a later check with that folder returns false.
        EXPECT_FALSE(ApplicationResource::IsFirstTimeRunning());
    }
}

TEST(ApplicationResourceTest, BundledResourcesFromModulesAndFiles) {
    const u8 png[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
    int module_a = 0;
    int module_b = 0;
    // The data is registered under a name, a type and a module address. A lookup without a module
    // finds it, but one with another module or another type does not.
    ApplicationResource::AddAppBundledResource("GLTF_LOGO_PNG", "IMAGE_DATA", png, sizeof(png),
                                               &module_a);
    const Buffer<u8> found =
        ApplicationResource::GetAppBundledResource("GLTF_LOGO_PNG", "IMAGE_DATA", &module_a);
    ASSERT_EQ(found.size(), sizeof(png));
    EXPECT_TRUE(std::equal(found.begin(), found.end(), png));
    EXPECT_EQ(ApplicationResource::GetAppBundledResource("GLTF_LOGO_PNG", "IMAGE_DATA").size(),
              sizeof(png));
    EXPECT_TRUE(ApplicationResource::GetAppBundledResource("GLTF_LOGO_PNG", "IMAGE_DATA", &module_b)
                    .empty());
    EXPECT_TRUE(ApplicationResource::GetAppBundledResource("GLTF_LOGO_PNG", "ICON").empty());
    EXPECT_TRUE(ApplicationResource::GetAppBundledResource("MISSING", "IMAGE_DATA").empty());

    // A file shipped in the program resources.
    const auto folder = std::filesystem::path(std::getenv("KAVRO_RESOURCES")) / "bundled" / "TEXT";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "GREETING") << "hello";
    EXPECT_EQ(ApplicationResource::GetAppBundledResource("GREETING", "TEXT").size(), 5u);
    std::ofstream(std::filesystem::path(std::getenv("KAVRO_RESOURCES")) / "secret") << "x";
    // Names or types that are empty, hold a separator or are dot entries are refused, so the file
    // above the bundled folder is never read.
    for (const char* name : {"../secret", "..", ".", "", "a/b", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ApplicationResource::GetAppBundledResource(name, "TEXT").empty());
        EXPECT_TRUE(ApplicationResource::GetAppBundledResource("GREETING", name).empty());
    }
}
