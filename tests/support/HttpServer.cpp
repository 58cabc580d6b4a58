/*
 * Starts a Python HTTP file server as a child process for one folder, learns the loopback port the
 * OS gave it from the first line the child prints, and waits until that port accepts connections;
 * the destructor stops and reaps the child. Files that have a sibling file with the same name plus
 * ".cut" are sent with a Content-Length 1000 bytes larger than their body before the connection
 * closes, so a client sees a download that ends early. ScopedEnv sets or unsets one environment
 * variable for its lifetime and then puts back the value it found.
 */
#include "TestSupport/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace Kavro::Test {

namespace {

// A fresh TCP socket is opened for each try and closed either way; the result is true only when
// connect() succeeds, that is, when something already listens on the loopback port.
bool PortAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Binding to port 0 lets the OS choose a free port. The print is flushed so the parent's blocking
// read gets the port line at once. log_message is emptied so requests leave no noise.
constexpr const char* kServerScript = R"(
import functools, http.server, os, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.isfile(path) and os.path.isfile(path + '.cut'):
            with open(path, 'rb') as f:
                data = f.read()
            self.send_response(200)
            self.send_header('Content-Length', str(len(data) + 1000))
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            self.close_connection = True
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0),
                                         functools.partial(Handler, directory=sys.argv[1]))
print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)
server.serve_forever()
)";

}  // namespace

HttpServer::HttpServer(const std::filesystem::path& root) {
    using namespace std::chrono_literals;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made on stdout loses the close-on-exec flag, so the child keeps it across exec
    // while both original pipe ends close in the child.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string dir = root.string();
    // With -u the child's output is unbuffered, and the folder reaches the script as sys.argv[1];
    // the const_cast only fits the argument vector to the type posix_spawnp takes.
    std::vector<const char*> argv = {"python3", "-u", "-c", kServerScript, dir.c_str(), nullptr};
    if (posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv.data()),
                     environ) != 0) {
        // A failed spawn sets m_pid to -1, which makes the read loop below and the destructor skip
        // the child.
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // "Serving HTTP on 127.0.0.1 port 40123"
    std::string line;
    char c;
    // The parent has closed its own write end, so if the child dies before printing, read()
    // returns 0 and the loop ends instead of blocking; reading one byte at a time stops exactly at
    // the first newline.
    while (m_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(out[0]);
    const auto at = line.find(" port ");
    if (at != std::string::npos) {
        m_port = std::atoi(line.c_str() + at + 6);
    }
    // Up to 500 tries 10 ms apart, about 5 seconds; it ends early once the port answers and
    // reports nothing if it never does.
    for (int i = 0; i < 500 && m_port > 0 && !PortAnswers(m_port); ++i) {
        std::this_thread::sleep_for(10ms);
    }
}

HttpServer::~HttpServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
}

// The old value and whether there was one are recorded before anything changes; a null value means
// the variable is removed for the object's lifetime.
ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_old = old;
        m_had = true;
    }
    value ? setenv(name, value, 1) : unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    m_had ? setenv(m_name.c_str(), m_old.c_str(), 1) : unsetenv(m_name.c_str());
}

}  // namespace Kavro::Test
