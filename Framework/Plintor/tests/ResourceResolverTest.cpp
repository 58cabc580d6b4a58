/*
 * Checks ResourceResolver against a python3 http.server started once for the whole suite.
 * ResolveResource answers at once on the calling thread from the folder named by KAVRO_RESOURCES,
 * or downloads on a worker thread when KAVRO_RESOURCE_SERVER names an http server, and every test
 * requires the callback to run once per request. Answer records each callback and lets a test wait
 * for it; TearDown waits for ThreadFunctions to go idle and then checks that no temporary
 * .download- file remains. Path checks, URL building, refresh, failures and resolving again from
 * inside a callback are covered too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Plintor/ResourceResolver.h"
#include "Plintor/ThreadFunctions.h"
#include "TestSupport/HttpServer.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace std::chrono_literals;
using Kavro::Test::HttpServer;
using Kavro::Test::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    // Parent folders are made first, so nested resource paths can be written directly.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The answers one request got, and the thread they came on.
struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    u32 calls = 0;
    bool ok = false;
    std::string path;
    std::thread::id thread;

    // The lambda captures this, so the Answer must stay alive and in place until the callback has
    // run.
    ResourceResolver::Callback callback() {
        return [this](bool result, StringView local) {
            std::lock_guard lock(mutex);
            ++calls;
            ok = result;
            // Copied into a std::string so it can still be checked after the call returns.
            path = std::string(local.data(), local.size());
            thread = std::this_thread::get_id();
            cv.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        // False if no call came within 30 s, so a lost callback fails the test instead of hanging
        // it.
        return cv.wait_for(lock, 30s, [&] { return calls > 0; });
    }
};

class ResourceResolverTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // One served folder and one server are shared by every test in the suite and deleted in
        // TearDownTestSuite.
        s_served = new fs::path(Kavro::Test::MakeTempDir("served"));
        s_server = new HttpServer(*s_served);
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_served;
        s_server = nullptr;
        s_served = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(s_server->port(), 0) << "python3 http.server did not start";
        // Local copies live under the folder named by KAVRO_RESOURCES.
        local_root = std::getenv("KAVRO_RESOURCES");
    }
    void TearDown() override {
        // Downloads still running would otherwise race the scan below.
        ThreadFunctions::WaitForIdle();
        // No temporary download is ever left behind.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(local_root, ec);
             it != fs::recursive_directory_iterator(); ++it) {
            EXPECT_EQ(it->path().filename().string().find(".download-"), std::string::npos)
                << it->path();
        }
    }
    // Serves files from the test server from here on.
    ScopedEnv online() const { return ScopedEnv("KAVRO_RESOURCE_SERVER", s_server->url().c_str()); }

    static fs::path* s_served;
    static HttpServer* s_server;
    fs::path local_root;
    Kavro::Test::NoProxy no_proxy;
};

fs::path* ResourceResolverTest::s_served = nullptr;
HttpServer* ResourceResolverTest::s_server = nullptr;

}  // namespace

TEST_F(ResourceResolverTest, OfflineFindsLocalFilesBeforeReturning) {
    WriteFile(local_root / "orca_profiles/index.json", "{}");
    Answer found;
    // With no server, a local hit is answered on the calling thread before ResolveResource returns
    // true.
    EXPECT_TRUE(ResourceResolver::ResolveResource("orca_profiles/index.json", found.callback()));
    EXPECT_EQ(found.calls, 1u);  // already called
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(fs::path(found.path), local_root / "orca_profiles/index.json");
    EXPECT_EQ(found.thread, std::this_thread::get_id());

    Answer missing;
    // With refresh but no server, a missing file fails at once with an empty path.
    EXPECT_FALSE(
        ResourceResolver::ResolveResource("orca_profiles/none.json", missing.callback(), true));
    EXPECT_EQ(missing.calls, 1u);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.path.empty());
}

TEST_F(ResourceResolverTest, LocalCopyWinsWithoutRefresh) {
    WriteFile(local_root / "profiles/local.ini", "local");
    WriteFile(*s_served / "profiles/local.ini", "server");
    auto env = online();
    Answer answer;
    // With refresh false the local copy is used even though the server holds a different one.
    ResourceResolver::ResolveResource("profiles/local.ini", answer.callback(), false);
    EXPECT_EQ(answer.calls, 1u);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(ReadFile(answer.path), "local");
}

TEST_F(ResourceResolverTest, DownloadsAMissingFileOnAWorkerThread) {
    const std::string body(100000, 'x');
    // The space and '#' in the path must survive URL escaping.
    WriteFile(*s_served / "orca_profiles/Vendor A/printer #1.json", body);
    auto env = online();
    Answer answer;
    EXPECT_TRUE(ResourceResolver::ResolveResource("orca_profiles/Vendor A/printer #1.json",
                                                  answer.callback(), false));
    // The file is not local, so the answer comes later from a worker thread.
    ASSERT_TRUE(answer.wait());
    EXPECT_TRUE(answer.ok);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    EXPECT_EQ(fs::path(answer.path), local_root / "orca_profiles/Vendor A/printer #1.json");
    EXPECT_EQ(ReadFile(answer.path), body);
    // The downloaded file is readable by others.
    EXPECT_EQ(fs::status(answer.path).permissions() & fs::perms::others_read,
              fs::perms::others_read);

    // Now local: answered at once.
    Answer again;
    ResourceResolver::ResolveResource("orca_profiles/Vendor A/printer #1.json", again.callback());
    EXPECT_EQ(again.calls, 1u);
    EXPECT_TRUE(again.ok);
    ThreadFunctions::WaitForIdle();
    // The first callback was not run a second time.
    EXPECT_EQ(answer.calls, 1u);
}

TEST_F(ResourceResolverTest, MissingOnTheServerFailsAndLeavesNothing) {
    auto env = online();
    Answer answer;
    ResourceResolver::ResolveResource("orca_profiles/absent.json", answer.callback(), true);
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.path.empty());
    // A failed download writes nothing under the local root.
    EXPECT_FALSE(fs::exists(local_root / "orca_profiles/absent.json"));
    ThreadFunctions::WaitForIdle();
    EXPECT_EQ(answer.calls, 1u);
}

TEST_F(ResourceResolverTest, RefreshReplacesTheLocalCopyOrKeepsItWhenTheServerFails) {
    WriteFile(local_root / "defs/fdmprinter.def.json", "old");
    WriteFile(*s_served / "defs/fdmprinter.def.json", "new");
    auto env = online();
    Answer refreshed;
    ResourceResolver::ResolveResource("defs/fdmprinter.def.json", refreshed.callback(), true);
    ASSERT_TRUE(refreshed.wait());
    EXPECT_TRUE(refreshed.ok);
    // With refresh the server copy replaces the local one.
    EXPECT_EQ(ReadFile(local_root / "defs/fdmprinter.def.json"), "new");

    WriteFile(local_root / "defs/only-local.json", "kept");
    Answer stale;
    // This file exists only locally, so the server request fails and the local copy is still
    // reported with ok.
    ResourceResolver::ResolveResource("defs/only-local.json", stale.callback(), true);
    ASSERT_TRUE(stale.wait());
    EXPECT_TRUE(stale.ok);
    EXPECT_EQ(ReadFile(stale.path), "kept");
}

TEST_F(ResourceResolverTest, UnreachableServerFails) {
    // Port 1 on the loopback: nothing listens there.
    ScopedEnv env("KAVRO_RESOURCE_SERVER", "http://127.0.0.1:1/");
    Answer answer;
    ResourceResolver::ResolveResource("unreachable/index.json", answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(fs::exists(local_root / "unreachable/index.json"));
}

TEST_F(ResourceResolverTest, OnlyHttpServersAreUsed) {
    WriteFile(*s_served / "plain.txt", "x");
    // A scheme other than http, an empty value and a bare host all count as no server.
    for (const char* server : {"file:///etc", "ftp://127.0.0.1/", "", "127.0.0.1"}) {
        SCOPED_TRACE(server);
        ScopedEnv env("KAVRO_RESOURCE_SERVER", server);
        EXPECT_TRUE(ResourceResolver::ResourceURL("plain.txt").empty());
        Answer answer;
        ResourceResolver::ResolveResource("plain.txt", answer.callback());
        EXPECT_EQ(answer.calls, 1u);  // treated as offline: answered at once
        EXPECT_FALSE(answer.ok);
    }
}

TEST_F(ResourceResolverTest, RefusesUnsafePathsAtOnce) {
    WriteFile(local_root / "inside.txt", "x");
    WriteFile(*s_served / "inside.txt", "x");
    auto env = online();
    // Length 18 keeps the embedded NUL: 10 bytes of name, the NUL and 7 more bytes.
    const std::string with_nul("inside.txt\0../../x", 18);
    const std::vector<std::string> paths = {
        "",         "../inside.txt", "a/../inside.txt", "a/..", "/etc/passwd", "a\\b.txt",
        "a//b.txt", "./inside.txt",  "inside.txt/.",    "dir/", with_nul,      "line\nbreak",
        ".."};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ResourceResolver::IsSafeResourcePath(StringView(path.data(), path.size())));
        Answer answer;
        EXPECT_FALSE(ResourceResolver::ResolveResource(StringView(path.data(), path.size()),
                                                       answer.callback(), true));
        // Refused paths are answered at once, with failure, even when refresh is asked for.
        EXPECT_EQ(answer.calls, 1u);
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.path.empty());
    }
    // Dots are refused only as a whole path component, so names that merely contain them pass.
    for (const char* good :
         {"inside.txt", "a/b/c.json", "name with spaces.ini", "..hidden", "a..b/c"}) {
        EXPECT_TRUE(ResourceResolver::IsSafeResourcePath(good)) << good;
    }
    // Space and '#' are percent-escaped when the URL is built.
    EXPECT_EQ(ResourceResolver::ResourceURL("a b/c#1.json"),
              StringView(s_server->url() + "/a%20b/c%231.json"));
}

TEST_F(ResourceResolverTest, ManyRequestsEachAnsweredOnceAndNeverAtTheSameTime) {
    for (int i = 0; i < 10; ++i) {
        WriteFile(*s_served / ("many/" + std::to_string(i) + ".json"), std::to_string(i));
    }
    WriteFile(local_root / "many/local.json", "here");
    auto env = online();
    constexpr int kRequests = 30;
    std::vector<Answer> answers(kRequests);
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    // i % 3 picks the kind: 0 is served and refreshed (i = 12 asks for many/2.json), 1 is missing
    // and fails, 2 is the local file.
    for (int i = 0; i < kRequests; ++i) {
        // Served, missing and local requests mixed.
        const std::string path = i % 3 == 0   ? "many/" + std::to_string(i % 10) + ".json"
                                 : i % 3 == 1 ? "many/missing" + std::to_string(i) + ".json"
                                              : "many/local.json";
        // Taken by value, since the wrapper below outlives this loop iteration.
        auto inner = answers[i].callback();
        ResourceResolver::ResolveResource(
            path,
            [&, inner](bool ok, StringView local) {
                // If another callback is still inside, the exchange returns true and the overlap
                // is recorded; the 1 ms sleep widens that window.
                if (inside.exchange(true)) {
                    overlapped = true;
                }
                std::this_thread::sleep_for(1ms);
                inside = false;
                inner(ok, local);
            },
            i % 3 == 0);
    }
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(answers[i].wait()) << i;
    }
    // Waiting for idle lets any late second call show up in the counts below.
    ThreadFunctions::WaitForIdle();
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(answers[i].calls, 1u) << i;
        // Only the missing requests fail.
        EXPECT_EQ(answers[i].ok, i % 3 != 1) << i;
    }
    EXPECT_FALSE(overlapped.load());
}

TEST_F(ResourceResolverTest, CallbackMayResolveAgainFromInside) {
    WriteFile(*s_served / "chain/first.json", "1");
    WriteFile(*s_served / "chain/second.json", "2");
    auto env = online();
    Answer second;
    Answer first;
    auto first_callback = first.callback();
    // A new request is made from within a callback; both must still be answered.
    ResourceResolver::ResolveResource("chain/first.json", [&](bool ok, StringView path) {
        ResourceResolver::ResolveResource("chain/second.json", second.callback());
        first_callback(ok, path);
    });
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(ReadFile(second.path), "2");
}
