#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Plintor/ApplicationResource.h"
#include "SystemLauncherServices.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

// Runs `body` in a child process and returns its exit status.
template <class Body>
int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GlobalLockProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // The lock file goes to the test's own temporary folder, never the user's session.
        unsetenv("XDG_RUNTIME_DIR");
    }
};

TEST_F(GlobalLockProcessTest, OnlyOneProcessHoldsTheLauncherLock) {
    int to_child[2];
    int to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        SystemLauncherServices services(nullptr);
        const char held = services.tryGlobalLock(kInstanceLockName) ? 'y' : 'n';
        services.windowSlot().store(0x77);
        (void)!write(to_parent[1], &held, 1);
        char go = 0;
        (void)!read(to_child[0], &go, 1);  // hold the lock until told
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(to_parent[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    // A second process is refused and finds the holder's window in the slot.
    EXPECT_EQ(InChild([] {
                  SystemLauncherServices services(nullptr);
                  if (services.tryGlobalLock(kInstanceLockName)) {
                      return 1;
                  }
                  return services.windowSlot().load() == 0x77 ? 0 : 2;
              }),
              0);

    const char go = 'g';
    (void)!write(to_child[1], &go, 1);
    int status = 0;
    waitpid(holder, &status, 0);

    // Once the holder has ended the lock is free again, and the new holder starts with an
    // empty slot.
    EXPECT_EQ(InChild([] {
                  SystemLauncherServices services(nullptr);
                  if (!services.tryGlobalLock(kInstanceLockName)) {
                      return 1;
                  }
                  return services.windowSlot().load() == 0 ? 0 : 2;
              }),
              0);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) {
        close(fd);
    }
}

TEST_F(GlobalLockProcessTest, ALockThatCannotBeMadeDoesNotStopTheStart) {
    // Something that is no lock file sits where the lock file goes.
    const File lock =
        ApplicationResource::GlobalLockFile(kInstanceLockName, ApplicationResource::e_user);
    ASSERT_FALSE(lock.empty());
    const std::filesystem::path path(lock.path().toStdString());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    ASSERT_TRUE(std::filesystem::create_directory(path));
    EXPECT_EQ(
        InChild([] {
            if (ApplicationResource::GlobalLock(kInstanceLockName, ApplicationResource::e_user)) {
                return 3;  // the case under test did not arise
            }
            SystemLauncherServices services(nullptr);
            return services.tryGlobalLock(kInstanceLockName) ? 0 : 1;
        }),
        0);
    std::filesystem::remove(path, ec);
}

}  // namespace
}  // namespace Kavro
