#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace Kavro::Test {

// An HTTP server on 127.0.0.1 (python3's http.server, on a port the system picks) serving a
// folder, for tests of downloads. A file "X" with a sibling "X.cut" is answered with a
// Content-Length 1000 bytes longer than the body, then the connection closes (a cut download).
class HttpServer {
public:
    explicit HttpServer(const std::filesystem::path& root);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // 0 when the server did not start.
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Sets (or, for null, removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// Requests go straight to 127.0.0.1, whatever proxy the machine has.
class NoProxy {
private:
    ScopedEnv m_1{"http_proxy", nullptr};
    ScopedEnv m_2{"HTTP_PROXY", nullptr};
    ScopedEnv m_3{"all_proxy", nullptr};
    ScopedEnv m_4{"ALL_PROXY", nullptr};
};

}  // namespace Kavro::Test
