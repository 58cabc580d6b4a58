/*
 * Checks ProcessRunner::Run end to end against small shell scripts made by WriteFakeProgram:
 * passing arguments, environment and working folder, failures to start, output capture with size
 * caps and a per-line callback, and ending a program by stop predicate, timeout, silence limit or
 * SIGKILL after a grace period. Several tests also check that background children end and that
 * RunningChildren is back to zero once Run returns. WaitForPid and ProcessGone poll the file
 * system and /proc so a test can follow processes after Run has returned. The last two tests cover
 * ScratchFolder, a private per-job folder removed with its contents.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Plintor/ProcessRunner.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace std::chrono_literals;

namespace {

using Kavro::Test::ReadFileText;

// Waits until `path` holds a line (a pid a fake program wrote) and returns it.
pid_t WaitForPid(const std::filesystem::path& path) {
    // Polls up to 500 times at 10 ms, about five seconds; the trailing newline shows the write is
    // complete, so a half-written number is never parsed. Returns 0 when time runs out.
    for (int i = 0; i < 500; ++i) {
        const std::string text = ReadFileText(path);
        if (!text.empty() && text.back() == '\n') {
            return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// True once the process of that id has ended: it is gone, or a zombie waiting for init, which
// reaps orphans when it gets to it.
bool ProcessGone(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        // Only ESRCH means no such process; EPERM would mean it exists under another user, so it
        // is not taken as gone.
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
        // The state letter follows ") " after the command name, which may itself contain ')', so
        // the last ')' is used.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Only the program is set; every other field keeps its default.
ProcessRequest Request(const std::string& program) {
    ProcessRequest request;
    request.program = String(program);
    return request;
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    std::filesystem::path dir = Kavro::Test::MakeTempDir("process");
};

TEST_F(ProcessRunnerTest, PassesArgumentsEnvironmentAndFolderAndCollectsOutput) {
    const auto program = Kavro::Test::WriteFakeProgram(
        dir, "echoer",
        "printf '%s|%s|%s|%s|%s\\n' \"$1\" \"$2\" \"$KAVRO_A\" \"${KAVRO_B-unset}\" \"$(pwd)\"\n"
        "echo 'to stderr' >&2\nexit 3");
    const auto work = Kavro::Test::MakeTempDir("work");
    // Set in this process so the bare "KAVRO_B" entry below can be seen to remove an inherited
    // variable.
    setenv("KAVRO_B", "inherited", 1);
    ProcessRequest request = Request(program);
    // The empty second argument must still arrive, as an empty $2 between two bars.
    request.arguments = {String("one two"), String("")};
    // An entry splits at its first '=', so KAVRO_A gets "a=b"; an entry without '=' removes the
    // variable, so KAVRO_B prints as unset.
    request.environment = {String("KAVRO_A=a=b"), String("KAVRO_B")};
    request.working_directory = String(work.string());
    const ProcessResult result = ProcessRunner::Run(request);
    // Cleared right after Run so the variable does not leak into later tests.
    unsetenv("KAVRO_B");

    EXPECT_TRUE(result.exitedWith(3));
    EXPECT_EQ(result.signal, 0);
    // "one two" arrives as a single $1 despite its space.
    EXPECT_EQ(std::string(result.standard_output.view()),
              "one two||a=b|unset|" + std::filesystem::canonical(work).string() + "\n");
    EXPECT_EQ(std::string(result.standard_error.view()), "to stderr\n");
    EXPECT_FALSE(result.stdout_truncated);
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
}

TEST_F(ProcessRunnerTest, ProgramsThatCannotStart) {
    const auto plain = dir / "not-executable";
    // Written by ofstream without the execute bit, so starting it fails with EACCES.
    std::ofstream(plain) << "#!/bin/sh\n";
    struct Case {
        std::string program;
        int error;
    } cases[] = {
        {"kavro-no-such-program", ENOENT},
        {(dir / "missing").string(), ENOENT},
        {plain.string(), EACCES},
    };
    // The first case is looked up through PATH, the second is an absolute path that does not
    // exist.
    for (const Case& c : cases) {
        const ProcessResult result = ProcessRunner::Run(Request(c.program));
        EXPECT_EQ(result.outcome, ProcessOutcome::e_not_started) << c.program;
        EXPECT_EQ(result.error_number, c.error) << c.program;
        EXPECT_FALSE(result.error.empty());
    }
    ProcessRequest bad_folder = Request("/bin/true");
    bad_folder.working_directory = String((dir / "no-folder").string());
    // A working folder that does not exist also stops the start, with ENOENT.
    EXPECT_EQ(ProcessRunner::Run(bad_folder).error_number, ENOENT);
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
}

TEST_F(ProcessRunnerTest, FindProgramSearchesThePath) {
    const auto bin = Kavro::Test::MakeTempDir("bin");
    const auto tool = Kavro::Test::WriteFakeProgram(bin, "kavro-tool", "exit 0");
    // A colon-separated search list whose missing first entry is skipped.
    const String search = String("/nonexistent:" + bin.string());
    EXPECT_EQ(std::string(ProcessRunner::FindProgram("kavro-tool", search).view()), tool);
    EXPECT_TRUE(ProcessRunner::FindProgram("kavro-tool", "/nonexistent").empty());
    // A name that is already a path is checked directly instead of being searched for.
    EXPECT_EQ(std::string(ProcessRunner::FindProgram(String(tool)).view()), tool);
    EXPECT_TRUE(ProcessRunner::FindProgram(String(bin.string())).empty());  // a folder
    // The one-argument form searches the default path, where sh is found.
    EXPECT_FALSE(ProcessRunner::FindProgram("sh").empty());
    EXPECT_TRUE(ProcessRunner::FindProgram("").empty());
}

TEST_F(ProcessRunnerTest, LargeOutputIsDrainedAndCapped) {
    // 100 KB of standard error is more than a pipe holds: a runner that reads only at the end
    // would hang here.
    const auto program = Kavro::Test::WriteFakeProgram(
        dir, "chatty",
        "i=0\nwhile [ $i -lt 2000 ]; do\n"
        "  echo \"line $i 0123456789012345678901234567890123456789\" >&2\n"
        "  i=$((i+1))\ndone\n"
        "head -c 300000 /dev/zero\necho -n 'last without end' >&2");
    ProcessRequest request = Request(program);
    request.stderr_limit = 1000;
    // 2000 stderr lines of about 50 bytes give roughly 100 KB, and stdout gets 300000 zero bytes,
    // so both caps are exceeded.
    request.stdout_limit = 4096;
    std::vector<std::string> lines;
    // The callback sees every line even though the stored stderr stops at 1000 bytes.
    request.stderr_line = [&](StringView line) { lines.emplace_back(line); };
    const ProcessResult result = ProcessRunner::Run(request);

    EXPECT_TRUE(result.exitedWith(0));
    EXPECT_EQ(result.standard_error.size(), 1000u);
    EXPECT_TRUE(result.stderr_truncated);
    EXPECT_EQ(result.standard_output.size(), 4096u);
    EXPECT_TRUE(result.stdout_truncated);
    // 2000 loop lines plus the final one that lacks a newline.
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines[1999], "line 1999 0123456789012345678901234567890123456789");
    EXPECT_EQ(lines[2000], "last without end");
}

TEST_F(ProcessRunnerTest, StopPredicateEndsTheProgramWithSigterm) {
    // exec makes sleep the program itself, so SIGTERM reaches sleep directly and ends it.
    const auto program =
        Kavro::Test::WriteFakeProgram(dir, "sleeper", "echo started\nexec sleep 30");
    ProcessRequest request = Request(program);
    std::atomic<int> asked{0};
    const auto begin = std::chrono::steady_clock::now();
    // Becomes true on the third query.
    request.should_stop = [&] { return ++asked >= 3; };
    const ProcessResult result = ProcessRunner::Run(request);

    EXPECT_EQ(result.outcome, ProcessOutcome::e_stopped);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(asked.load(), 3);
    // Asked once per interval, not in a busy loop; stopped long before the sleep ends.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
}

TEST_F(ProcessRunnerTest, ProgramIgnoringSigtermIsKilledAfterTheGraceWithItsChildren) {
    const auto pid_file = dir / "child.pid";
    // The ignored TERM is inherited by the background sleep, so only SIGKILL can end either; the
    // sleep's pid is written so the test can check it afterwards.
    const auto program =
        Kavro::Test::WriteFakeProgram(dir, "stubborn",
                                      "trap '' TERM\nsleep 30 &\necho $! > '" + pid_file.string() +
                                          "'\nwhile :; do sleep 1; done");
    ProcessRequest request = Request(program);
    request.kill_grace_seconds = 0.3;
    // Stops once the pid file exists, by which time the trap is already in place.
    request.should_stop = [&] { return std::filesystem::exists(pid_file); };
    const ProcessResult result = ProcessRunner::Run(request);

    EXPECT_EQ(result.outcome, ProcessOutcome::e_stopped);
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.signal, SIGKILL);
    // The predicate may have fired before the pid line was complete, so this waits for its
    // newline.
    const pid_t grandchild = WaitForPid(pid_file);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ProcessGone(grandchild));
}

TEST_F(ProcessRunnerTest, TimeoutEndsTheProgram) {
    ProcessRequest request = Request("sleep");
    request.arguments = {String("30")};
    request.timeout_seconds = 0.2;
    const ProcessResult result = ProcessRunner::Run(request);
    EXPECT_EQ(result.outcome, ProcessOutcome::e_timed_out);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_GE(result.seconds, 0.2);
}

TEST_F(ProcessRunnerTest, SilenceLimitEndsOnlyAQuietProgram) {
    // Talks every 50 ms for 0.5 s, then falls silent.
    const auto program = Kavro::Test::WriteFakeProgram(
        dir, "talker",
        "i=0\nwhile [ $i -lt 10 ]; do echo tick >&2; sleep 0.05; i=$((i+1)); done\nexec sleep 30");
    ProcessRequest request = Request(program);
    // Ticks come every 50 ms, well under the 0.3 s limit, so the limit only runs out after the
    // ticks stop near 0.5 s, about 0.8 s in total.
    request.silence_timeout_seconds = 0.3;
    const ProcessResult result = ProcessRunner::Run(request);
    EXPECT_EQ(result.outcome, ProcessOutcome::e_timed_out);
    EXPECT_GE(result.seconds, 0.75);  // not ended while it talked
    EXPECT_NE(result.standard_error.view().indexOf("tick"), StringView::npos);
}

TEST_F(ProcessRunnerTest, CrashIsReportedAsSignal) {
    // The shell sends SIGSEGV to itself, so it ends by signal rather than by exit.
    const auto program = Kavro::Test::WriteFakeProgram(dir, "crasher", "kill -SEGV $$");
    const ProcessResult result = ProcessRunner::Run(Request(program));
    EXPECT_EQ(result.outcome, ProcessOutcome::e_signalled);
    EXPECT_EQ(result.signal, SIGSEGV);
}

TEST_F(ProcessRunnerTest, BackgroundChildrenDoNotKeepTheRunAliveAndAreKilled) {
    // The background sleep keeps the output pipes open; the run ends with the program anyway.
    const auto program = Kavro::Test::WriteFakeProgram(dir, "forker", "sleep 30 &\necho $!");
    const auto begin = std::chrono::steady_clock::now();
    const ProcessResult result = ProcessRunner::Run(Request(program));
    EXPECT_TRUE(result.exitedWith(0));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    const pid_t background = static_cast<pid_t>(std::stol(result.standard_output.toStdString()));
    EXPECT_TRUE(ProcessGone(background));
}

TEST_F(ProcessRunnerTest, AddressSpaceLimitReachesTheProgram) {
    ProcessRequest request = Request("cat");
    // cat reads the limits of its own process, so the output shows what the child was given.
    request.arguments = {String("/proc/self/limits")};
    // 512 MiB, that is 536870912 bytes.
    request.address_space_limit = u64(512) << 20;
    const ProcessResult result = ProcessRunner::Run(request);
    ASSERT_TRUE(result.exitedWith(0));
    const std::string limits = result.standard_output.toStdString();
    const auto line = limits.find("Max address space");
    ASSERT_NE(line, std::string::npos);
    // The byte count is searched for from the Max address space line onwards.
    EXPECT_NE(limits.find(std::to_string(u64(512) << 20), line), std::string::npos);
}

TEST(ProcessRunnerDeathTest, ChildrenAreKilledWhenTheProcessExits) {
    const auto dir = Kavro::Test::MakeTempDir("process-exit");
    const auto pid_file = dir / "exit.pid";
    // The script writes its own pid, which exec keeps for sleep.
    const auto program = Kavro::Test::WriteFakeProgram(
        dir, "lingering", "echo $$ > '" + pid_file.string() + "'\nexec sleep 30");
    // The block runs in a separate death-test process; Run sits on a detached thread there and is
    // still running when std::exit ends that process.
    EXPECT_EXIT(
        {
            std::thread([&] { ProcessRunner::Run(Request(program)); }).detach();
            WaitForPid(pid_file);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The pid file was written by the death-test process and outlives it.
    const pid_t child = WaitForPid(pid_file);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ProcessGone(child));
}

TEST_F(ProcessRunnerTest, ScratchFolderIsPrivateAndRemovedWithItsContent) {
    File kept;
    {
        // Created under dir/scratch/ with the "job" prefix for this block only.
        ScratchFolder scratch(File(String(dir.string() + "/scratch/")), "job");
        ASSERT_TRUE(scratch.valid()) << scratch.error().toStdString();
        kept = scratch.folder();
        struct stat st {};
        ASSERT_EQ(::stat(kept.path().c_str(), &st), 0);
        // Only the owner may read, write or enter it.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_TRUE(scratch.file("sub/").createDirectory());
        std::ofstream(scratch.file("sub/data.txt").path().c_str()) << "x";
    }
    EXPECT_FALSE(kept.exists());

    const auto blocker = dir / "a-file";
    std::ofstream(blocker) << "x";
    // The parent path is a plain file, so no folder can be made under it.
    ScratchFolder refused(File(String(blocker.string() + "/")));
    EXPECT_FALSE(refused.valid());
    EXPECT_FALSE(refused.error().empty());
    String reason;
    EXPECT_FALSE(refused.writeFile("in.txt", "x", &reason));
    EXPECT_FALSE(reason.empty());
}

TEST_F(ProcessRunnerTest, ScratchFolderWritesFilesInPlace) {
    ScratchFolder scratch(File(String(dir.string() + "/scratch/")), "job");
    ASSERT_TRUE(scratch.valid());
    std::string big(300000, 'a');
    // An embedded NUL checks that the whole buffer is written, not just a C string.
    big[1000] = '\0';
    ASSERT_TRUE(scratch.writeFile("in.txt", big));
    EXPECT_EQ(ReadFileText(scratch.file("in.txt").path().c_str()), big);
    // A shorter rewrite must truncate the old content.
    ASSERT_TRUE(scratch.writeFile("in.txt", "short"));
    EXPECT_EQ(ReadFileText(scratch.file("in.txt").path().c_str()), "short");
    struct stat st {};
    ASSERT_EQ(::stat(scratch.file("in.txt").path().c_str(), &st), 0);
    // Written files are owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted under the name is not followed; a missing subfolder is not made.
    const auto outside = dir / "outside.txt";
    std::ofstream(outside) << "kept";
    std::filesystem::create_symlink(outside, scratch.file("link.txt").path().c_str());
    String reason;
    EXPECT_FALSE(scratch.writeFile("link.txt", "x", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(ReadFileText(outside), "kept");
    EXPECT_FALSE(scratch.writeFile("missing/in.txt", "x"));
}

}  // namespace
