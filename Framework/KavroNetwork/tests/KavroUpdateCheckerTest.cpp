/*
 * Tests KavroUpdateChecker without leaving the machine. Standalone tests cover the environment
 * lookup, version comparison and version-file parsing. OneAnswerServer, a small blocking HTTP
 * server on a loopback socket with its own thread, plays the resource server so the tests can
 * check the requested path, the number of requests and each result state. The environment tests
 * set and unset KAVRO_RESOURCE_SERVER in this process.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "KavroNetwork/KavroUpdateChecker.h"

namespace Kavro {
namespace {

// Answers every request on 127.0.0.1 with one fixed HTTP response and counts the requests.
class OneAnswerServer {
public:
    // Binding port 0 lets the system choose a free port, which getsockname reads back so url() can
    // report it. The serving thread starts only after listen.
    OneAnswerServer(int status, std::string body) : m_status(status), m_body(std::move(body)) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_socket, 4);
        m_thread = std::thread([this] { serve(); });
    }
    // Setting m_stop and shutting the socket down makes the blocking accept in serve fail, so
    // serve returns and join does not wait forever.
    ~OneAnswerServer() {
        m_stop = true;
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }
    std::string lastPath() const { return m_last_path; }

private:
    // Handles one connection at a time. It reads a single chunk of at most 4095 bytes and takes
    // the path between the first two spaces of the request line, as in "GET
    // /kavro-orlix/latest-version.txt HTTP/1.1". It then answers with the fixed status, a
    // Content-Length and Connection: close.
    void serve() {
        while (!m_stop) {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char buffer[4096];
            const ssize_t n = read(client, buffer, sizeof(buffer) - 1);
            if (n > 0) {
                const std::string request(buffer, size_t(n));
                const size_t start = request.find(' ') + 1;
                m_last_path = request.substr(start, request.find(' ', start) - start);
            }
            // Counted even when the read returned nothing, so requests() is the number of accepted
            // connections.
            ++m_requests;
            const std::string answer = "HTTP/1.1 " + std::to_string(m_status) +
                                       " X\r\nContent-Length: " + std::to_string(m_body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + m_body;
            (void)!write(client, answer.data(), answer.size());
            close(client);
        }
    }

    int m_status;
    std::string m_body;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::string m_last_path;
    std::thread m_thread;
};

using State = UpdateCheckResult::State;

// Unsets the variable first so the default-constructed checker has no server. A blank explicit
// address must also count as none.
TEST(KavroUpdateCheckerTest, WithoutServerNothingIsAsked) {
    unsetenv("KAVRO_RESOURCE_SERVER");
    KavroUpdateChecker checker;
    EXPECT_TRUE(checker.serverAddress().empty());
    const UpdateCheckResult result = checker.check("0.0.1");
    EXPECT_EQ(result.state, State::e_not_configured);
    EXPECT_EQ(result.current_version, "0.0.1");

    KavroUpdateChecker explicit_empty("  ");
    EXPECT_EQ(explicit_empty.check("0.0.1").state, State::e_not_configured);
}

// The checker is built before the variable is set, which shows the lookup happens on each call.
// Both trailing slashes are stripped.
TEST(KavroUpdateCheckerTest, ServerFromEnvironmentIsReadAtCheckTime) {
    KavroUpdateChecker checker;
    setenv("KAVRO_RESOURCE_SERVER", "http://127.0.0.1:1/base//", 1);
    EXPECT_EQ(checker.serverAddress(), "http://127.0.0.1:1/base");
    unsetenv("KAVRO_RESOURCE_SERVER");
    EXPECT_TRUE(checker.serverAddress().empty());
}

TEST(KavroUpdateCheckerTest, ComparesDottedVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Each case is also checked with its arguments swapped, expecting the negated result. "10.0.0"
    // against "9.99.99" shows that parts compare as numbers, not as text, and "" against "0" shows
    // that a missing part counts as 0.
    const Case cases[] = {
        {"0.0.1", "0.0.1", 0},    {"0.10.0", "0.9.3", 1}, {"1.0", "1.0.0", 0},
        {"1.0.1", "1.0", 1},      {"0.0.1", "0.0.2", -1}, {"2.0.0-rc1", "2.0.0", 0},
        {"10.0.0", "9.99.99", 1}, {"", "0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KavroUpdateChecker::CompareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
        EXPECT_EQ(KavroUpdateChecker::CompareVersions(c.b, c.a), -c.expected) << c.b << " " << c.a;
    }
}

TEST(KavroUpdateCheckerTest, ParsesTheVersionFile) {
    String version;
    String page;
    EXPECT_TRUE(
        KavroUpdateChecker::ParseVersionFile("0.2.0\r\nhttps://example.org/get\n", version, page));
    EXPECT_EQ(version, "0.2.0");
    EXPECT_EQ(page, "https://example.org/get");
    // A second line with another scheme still parses, but the page comes back empty.
    EXPECT_TRUE(KavroUpdateChecker::ParseVersionFile("0.3.0\nfile:///etc/passwd", version, page));
    EXPECT_TRUE(page.empty()) << "only web pages are offered for download";
    // These fail on an empty text, an empty first line, markup, a leading letter and an inner
    // space.
    for (const char* bad : {"", "\n0.1", "<html>", "v1.0", "1.0 beta"}) {
        EXPECT_FALSE(KavroUpdateChecker::ParseVersionFile(bad, version, page)) << bad;
    }
}

// Each case gets a fresh server. The checker's trailing slash must be removed before kVersionPath
// is appended, as lastPath shows, and each check sends exactly one request.
TEST(KavroUpdateCheckerTest, AsksTheConfiguredServer) {
    struct Case {
        int status;
        const char* body;
        State expected;
        const char* latest;
    };
    const Case cases[] = {
        {200, "0.1.0\nhttps://example.org/download\n", State::e_update_available, "0.1.0"},
        {200, "0.0.1\n", State::e_up_to_date, "0.0.1"},
        {200, "0.0.0", State::e_up_to_date, "0.0.0"},
        {404, "missing", State::e_failed, ""},
        {200, "not a version", State::e_failed, ""},
    };
    for (const Case& c : cases) {
        OneAnswerServer server(c.status, c.body);
        KavroUpdateChecker checker(server.url() + "/");
        const UpdateCheckResult result = checker.check("0.0.1");
        EXPECT_EQ(result.state, c.expected) << c.body << ": " << result.message.c_str();
        EXPECT_EQ(result.latest_version, c.latest);
        EXPECT_EQ(server.requests(), 1);
        EXPECT_EQ(server.lastPath(), "/kavro-orlix/latest-version.txt");
    }
}

TEST(KavroUpdateCheckerTest, RefusesAnOversizedAnswer) {
    // 200 KiB of padding exceeds the 64 KiB cap, so the write callback aborts. The message must
    // name the size rather than the curl error.
    OneAnswerServer server(200, "1.0.0\n" + std::string(200 * 1024, 'x'));
    KavroUpdateChecker checker(server.url());
    const UpdateCheckResult result = checker.check("0.0.1");
    EXPECT_EQ(result.state, State::e_failed);
    EXPECT_TRUE(result.message.hasSubString("too large")) << result.message.c_str();
}

TEST(KavroUpdateCheckerTest, UnreachableServerFails) {
    // Nothing is expected to answer at this address, and the check must end in e_failed.
    KavroUpdateChecker checker("http://127.0.0.1:9");
    EXPECT_EQ(checker.check("0.0.1").state, State::e_failed);
}

}  // namespace
}  // namespace Kavro
