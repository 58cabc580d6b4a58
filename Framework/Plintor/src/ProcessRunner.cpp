/*
 * Runs an external program as a child in its own process group, with standard input from /dev/null
 * and its output and error captured through pipes. Run prepares every string before fork; the
 * child resets signals, redirects descriptors, applies folder and memory limit and execs,
 * reporting errno through a close-on-exec pipe on failure. The parent polls pipes and a process
 * descriptor, stops the program on deadline, silence or request with SIGTERM then SIGKILL, and
 * reaps it. A shared registry of running groups lets KillAll, also run at exit, kill them.
 * ScratchFolder makes a private temporary folder, writes files into it and removes it when
 * destroyed.
 */
#include "Plintor/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "WriteAll.h"

// The current process environment, copied by BuildEnvironment as the base for each child.
extern char** environ;

namespace Kavro {

// Label for the external-programs category, passed through the translator.
TranslatedString ExternalProgramsCategory() {
    return TR("External Programs");
}

namespace {

using Clock = std::chrono::steady_clock;

// Process groups of the children that are running, so that they can be killed at exit. A pid
// leaves the set before it is reaped, so a reused pid is never signalled.
class ChildRegistry {
public:
    // The first call registers an exit handler that kills every running group; the registry is
    // never deleted so that handler can still use it.
    static ChildRegistry& Instance() {
        static ChildRegistry* registry = [] {
            std::atexit([] { ProcessRunner::KillAll(); });
            return new ChildRegistry;  // lives to the end of the process, for the exit handler
        }();
        return *registry;
    }
    std::mutex& mutex() { return m_mutex; }
    void add(pid_t pid) { m_pids.insert(pid); }  // caller holds mutex()
    void remove(pid_t pid) {
        std::lock_guard lock(m_mutex);
        m_pids.erase(pid);
    }
    u32 count() {
        std::lock_guard lock(m_mutex);
        return static_cast<u32>(m_pids.size());
    }
    // A negative pid addresses the whole process group, which the child created with setpgid(0,
    // 0), so its descendants in that group are killed too.
    void killAll() {
        std::lock_guard lock(m_mutex);
        for (const pid_t pid : m_pids) {
            ::kill(-pid, SIGKILL);
        }
    }

private:
    std::mutex m_mutex;
    std::set<pid_t> m_pids;
};

// A descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    // Takes ownership of fd; -1 means empty.
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    // Closes it now: the close's own result (a write may fail only here).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    // Closes any held descriptor before taking fd; that close's result is ignored.
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Both ends are close-on-exec so they do not pass into other programs; dup2 in the child gives its
// copies on 0 to 2 without that flag. On failure errno is left for the caller.
bool MakePipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// Directories and other non-regular files are rejected even when they have the execute bit.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Starts from this process's environment; each change NAME=value replaces every NAME entry, and a
// change without '=' only removes it. Example: LANG=C drops LANG=en_US.UTF-8 and appends LANG=C,
// while HOME drops the HOME entry and adds nothing.
std::vector<std::string> BuildEnvironment(const Buffer<String>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        env.emplace_back(*e);
    }
    for (const String& change : changes) {
        const std::string text = change.toStdString();
        const auto eq = text.find('=');
        const std::string prefix = text.substr(0, eq) + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (eq != std::string::npos) {
            env.push_back(text);
        }
    }
    return env;
}

// Everything the child does between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(const char* path, char* const* argv, char* const* envp, int null_fd,
                            int out_fd, int err_fd, int report_fd, const char* working_directory,
                            u64 address_space_limit, pid_t parent) {
    // Sends errno to the parent through the report pipe and exits with 127; the parent treats a
    // full int on that pipe as a failed start.
    const auto fail = [report_fd]() {
        const int error = errno;
        [[maybe_unused]] ssize_t n = ::write(report_fd, &error, sizeof error);
        ::_exit(127);
    };
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // PDEATHSIG only covers a parent that ends after prctl; if it ended before, the child has a
    // new parent id and exits here.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    // Fork keeps the parent's signal mask and exec keeps ignored signals ignored, so both are
    // reset to defaults for the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &dfl, nullptr);
        }
    }
    // Standard input reads /dev/null; output and error go to the pipe write ends.
    if (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
        fail();
    }
    if (working_directory && ::chdir(working_directory) != 0) {
        fail();
    }
    // Zero means no limit; otherwise both soft and hard RLIMIT_AS get the value in bytes.
    if (address_space_limit > 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space_limit);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            fail();
        }
    }
    // No descriptor of ours survives exec (the report pipe closes on a successful exec).
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
        // Fallback when close_range fails: marks each descriptor close-on-exec, up to at most
        // 65536.
        const long max_fd = std::min<long>(::sysconf(_SC_OPEN_MAX), 1 << 16);
        for (int fd = 3; fd < max_fd; ++fd) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execve(path, argv, envp);
    // execve returned, so it failed; its errno goes to the parent.
    fail();
    ::_exit(127);
}

// Keeps at most `limit` bytes of a stream and cuts it into lines for the callback.
class StreamSink {
public:
    // Writes into the caller's kept string and truncated flag; a null or empty callback turns line
    // splitting off.
    StreamSink(String& kept, bool& truncated, u32 limit,
               const std::function<void(StringView)>* line_callback)
        : m_kept(kept), m_truncated(truncated), m_limit(limit), m_line_callback(line_callback) {}

    void add(const char* data, size_t size) {
        // Room left under the limit; e.g. limit 4 with 3 bytes kept and 10 arriving gives room 1,
        // keeps one byte and sets truncated.
        const size_t room = m_kept.size() < m_limit ? m_limit - m_kept.size() : 0;
        if (size > room) {
            m_truncated = true;
        }
        m_kept.append(StringView(data, static_cast<u32>(std::min(size, room))));
        if (!m_line_callback || !*m_line_callback) {
            return;
        }
        // Lines are cut from the whole chunk, including bytes beyond the kept limit. Example with
        // limit 4 and input abcdefg, newline, hi: the callback gets abcd at the newline and hi
        // from finish.
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                (*m_line_callback)(StringView(m_line));
                m_line.clear();
                m_skipping = false;
            } else if (!m_skipping) {
                // A limit of 0 still lets a line keep one character.
                if (m_line.size() >= std::max<u32>(m_limit, 1)) {
                    m_skipping = true;  // an overlong line is cut at the limit
                } else {
                    m_line.push_back(c);
                }
            }
        }
    }
    // Delivers an unterminated last line; called once after the stream has ended.
    void finish() {
        if (m_line_callback && *m_line_callback && (!m_line.empty() || m_skipping)) {
            (*m_line_callback)(StringView(m_line));
        }
        m_line.clear();
    }

private:
    String& m_kept;
    bool& m_truncated;
    u32 m_limit;
    const std::function<void(StringView)>* m_line_callback;
    std::string m_line;
    bool m_skipping = false;
};

// Reads what is there now; false at end of stream (or a read error). `got` is set when
// something was read.
bool Drain(int fd, StreamSink& sink, bool& got) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.add(buffer, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // No more data for now; the stream stays open.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        // Zero bytes means end of stream: every writer, the program's descendants included, has
        // closed it.
        return false;
    }
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Records a failure before the program ran, with the text for errno.
void SetNotStarted(ProcessResult& result, int error) {
    result.outcome = ProcessOutcome::e_not_started;
    result.error_number = error;
    result.error = String(std::strerror(error));
}

}  // namespace

// Empty or NUL-containing names find nothing; a name with a slash is checked as given, not
// searched.
String ProcessRunner::FindProgram(StringView name, StringView search_path) {
    if (name.empty() || name.contains('\0')) {
        return {};
    }
    const std::string program = name.toStdString();
    if (program.find('/') != std::string::npos) {
        return IsExecutableFile(program) ? String(program) : String();
    }
    std::string path = search_path.toStdString();
    if (search_path.empty()) {
        const char* env = std::getenv("PATH");
        // Falls back to a default list when PATH is unset.
        path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    }
    size_t start = 0;
    // Using <= also visits the empty part after a trailing colon, and an empty part means the
    // current folder. Example: a:: gives a, then . twice.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) {
            dir = ".";
        }
        const std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate)) {
            return String(candidate);
        }
        start = end + 1;
    }
    return {};
}

u32 ProcessRunner::RunningChildren() {
    return ChildRegistry::Instance().count();
}

void ProcessRunner::KillAll() {
    ChildRegistry::Instance().killAll();
}

// Resolves and checks the program, builds argv and envp, forks under the registry lock, and learns
// from the report pipe whether exec worked. Then it polls until the program ends, stopping it when
// asked or too late, and finally drains the pipes, kills the group and reaps.
ProcessResult ProcessRunner::Run(const ProcessRequest& request) {
    ProcessResult result;
    const Clock::time_point start = Clock::now();

    // Everything the child needs is prepared before fork: it may not allocate.
    std::string path = request.program.toStdString();
    // A bare name is searched on PATH; argv[0] still gets the name as the caller gave it.
    if (path.find('/') == std::string::npos) {
        path = FindProgram(request.program).toStdString();
        if (path.empty()) {
            SetNotStarted(result, ENOENT);
            return result;
        }
    }
    // Strings with a NUL would be cut short as C strings, so they are rejected as EINVAL.
    if (path.find('\0') != std::string::npos) {
        SetNotStarted(result, EINVAL);
        return result;
    }
    std::vector<std::string> args;
    args.push_back(request.program.toStdString());
    for (const String& a : request.arguments) {
        args.push_back(a.toStdString());
    }
    std::vector<std::string> env = BuildEnvironment(request.environment);
    for (const auto* list : {&args, &env}) {
        for (const std::string& s : *list) {
            if (s.find('\0') != std::string::npos) {
                SetNotStarted(result, EINVAL);
                return result;
            }
        }
    }
    // argv and envp point into args and env, which stay alive and unchanged until the child has
    // exec'd.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const std::string working_directory = request.working_directory.toStdString();

    Fd out_read, out_write, err_read, err_write, report_read, report_write;
    // null_fd supplies the child's standard input.
    Fd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_fd.get() < 0 || !MakePipe(out_read, out_write) || !MakePipe(err_read, err_write) ||
        !MakePipe(report_read, report_write)) {
        SetNotStarted(result, errno);
        return result;
    }

    ChildRegistry& registry = ChildRegistry::Instance();
    const pid_t parent = ::getpid();
    pid_t pid;
    {
        // Forking and registering under the registry lock means KillAll cannot run between a
        // child's creation and its entry in the set; the child never returns from ExecChild.
        std::lock_guard lock(registry.mutex());
        pid = ::fork();
        if (pid == 0) {
            ExecChild(path.c_str(), argv.data(), envp.data(), null_fd.get(), out_write.get(),
                      err_write.get(), report_write.get(),
                      working_directory.empty() ? nullptr : working_directory.c_str(),
                      request.address_space_limit, parent);
        }
        if (pid > 0) {
            registry.add(pid);
        }
    }
    if (pid < 0) {
        SetNotStarted(result, errno);
        return result;
    }
    // Also done in the child; doing it here too closes the race with an early kill.
    ::setpgid(pid, pid);
    // The parent's write ends are closed so end of stream is seen once the child and its
    // descendants close theirs, and so the report read below returns on a successful exec.
    out_write.reset();
    err_write.reset();
    report_write.reset();
    null_fd.reset();

    int exec_error = 0;
    ssize_t got;
    do {
        // Blocks until the child writes its errno or execs, which closes the report pipe and makes
        // this read return 0.
        got = ::read(report_read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    // A full int means exec or a step before it failed: the child is reaped and the result says
    // not started with that errno.
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        registry.remove(pid);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        SetNotStarted(result, exec_error);
        result.seconds = SecondsSince(start);
        return result;
    }
    report_read.reset();

    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    // Standard output is only kept; standard error is also split into lines for stderr_line.
    StreamSink out_sink(result.standard_output, result.stdout_truncated, request.stdout_limit,
                        nullptr);
    StreamSink err_sink(result.standard_error, result.stderr_truncated, request.stderr_limit,
                        &request.stderr_line);

    // Clamped to 5 to 1000 ms, e.g. 0 becomes 5 and 5000 becomes 1000.
    const auto poll_interval =
        std::chrono::milliseconds(std::clamp<u32>(request.poll_interval_ms, 5, 1000));
    // A timeout of zero or less means no deadline; the cap of 1e9 seconds keeps the conversion to
    // clock ticks in range.
    const bool has_deadline = request.timeout_seconds > 0.0;
    const Clock::time_point deadline =
        has_deadline
            ? start + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(std::min(request.timeout_seconds, 1e9)))
            : Clock::time_point::max();
    // The wait between SIGTERM and SIGKILL, clamped to 0 to 3600 seconds.
    const auto grace = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(request.kill_grace_seconds, 0.0, 3600.0)));
    // Silence counts from the start until the first output, then from the latest output on either
    // stream.
    const bool has_silence_limit = request.silence_timeout_seconds > 0.0;
    const auto silence_limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(request.silence_timeout_seconds, 1e9)));
    Clock::time_point last_output = start;
    Clock::time_point next_stop_check = start;
    Clock::time_point terminated_at{};
    bool terminating = false;
    bool out_open = true;
    bool err_open = true;

    // Readable when the program ends, so its end is seen at once rather than at the next poll
    // (Linux 5.3 and later; without it the wait is cut into short steps once the pipes close).
    Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        if (out_open) {
            fds[count++] = {out_read.get(), POLLIN, 0};
        }
        if (err_open) {
            fds[count++] = {err_read.get(), POLLIN, 0};
        }
        if (exit_fd.get() >= 0) {
            fds[count++] = {exit_fd.get(), POLLIN, 0};
        }
        // With no process descriptor and both pipes closed, poll has nothing to wait on and just
        // sleeps 5 ms per round.
        const bool blind = exit_fd.get() < 0 && !out_open && !err_open;
        ::poll(fds, count, static_cast<int>(blind ? 5 : poll_interval.count()));
        bool output = false;
        if (out_open && !Drain(out_read.get(), out_sink, output)) {
            out_open = false;
        }
        if (err_open && !Drain(err_read.get(), err_sink, output)) {
            err_open = false;
        }
        if (output) {
            last_output = Clock::now();
        }

        // WNOWAIT tests for the exit without reaping, so the pid stays reserved and the later
        // group kill cannot reach a reused id; si_pid stays 0 while nothing has exited.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            break;
        }

        const Clock::time_point now = Clock::now();
        if (!terminating) {
            // e_exited here only means no reason to stop; a deadline or silence timeout wins over
            // should_stop, which is asked at most once per poll interval.
            ProcessOutcome reason = ProcessOutcome::e_exited;
            if ((has_deadline && now >= deadline) ||
                (has_silence_limit && now - last_output >= silence_limit)) {
                reason = ProcessOutcome::e_timed_out;
            } else if (request.should_stop && now >= next_stop_check) {
                next_stop_check = now + poll_interval;
                if (request.should_stop()) {
                    reason = ProcessOutcome::e_stopped;
                }
            }
            if (reason != ProcessOutcome::e_exited) {
                result.outcome = reason;
                terminating = true;
                // terminated_at starts the grace period; SIGTERM goes to the whole group.
                terminated_at = now;
                ::kill(-pid, SIGTERM);
            }
        } else if (!result.killed && now - terminated_at >= grace) {
            // SIGKILL is sent once, after the grace period; with a grace of 0 it follows on the
            // next round.
            result.killed = true;
            ::kill(-pid, SIGKILL);
        }
    }

    // The program has ended (not reaped yet, so its id is still ours): take what is left in the
    // pipes, end whatever else of its group still runs, then reap.
    bool rest = false;
    // A pipe still open is read once more without waiting, so a descendant that keeps it open
    // cannot hold up the return.
    if (out_open) {
        Drain(out_read.get(), out_sink, rest);
    }
    if (err_open) {
        Drain(err_read.get(), err_sink, rest);
    }
    // Only stderr has a line callback, so only its sink needs finishing.
    err_sink.finish();
    ::kill(-pid, SIGKILL);
    // The pid leaves the registry before it is reaped, as the registry requires.
    registry.remove(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The signal is recorded whenever the program died by one, including the SIGTERM or SIGKILL
    // sent here.
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // A stopped or timed-out run keeps that outcome; the exit code is still filled in if the
    // program exited on its own after SIGTERM.
    if (!terminating) {
        if (WIFEXITED(status)) {
            result.outcome = ProcessOutcome::e_exited;
            result.exit_code = WEXITSTATUS(status);
        } else {
            result.outcome = ProcessOutcome::e_signalled;
        }
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    result.seconds = SecondsSince(start);
    return result;
}

// Creates the parent folder, then a new folder named prefix-XXXXXX in it; e.g. parent /tmp/work
// and prefix build give /tmp/work/build- plus six characters chosen by mkdtemp. On failure only
// m_error is set.
ScratchFolder::ScratchFolder(const File& parent, StringView prefix) {
    if (!parent.createDirectory()) {
        m_error = String("Cannot create the folder ") + parent.path();
        return;
    }
    std::string pattern = parent.path().toStdString();
    if (!pattern.empty() && pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix.toStdString() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_error =
            String("Cannot create a folder in ") + parent.path() + ": " + std::strerror(errno);
        return;
    }
    // Stored with a trailing slash, marking it as a folder.
    m_folder = File(String(pattern + "/"));
}

// Returns false with the strerror text in reason when one is given; an invalid folder or an empty
// or NUL-containing name gives EINVAL.
bool ScratchFolder::writeFile(StringView name, StringView data, String* reason) const {
    const auto fail = [reason](int error) {
        if (reason) {
            *reason = String(std::strerror(error));
        }
        return false;
    };
    if (!valid() || name.empty() || name.contains('\0')) {
        return fail(EINVAL);
    }
    const std::string path = file(name).path().toStdString();
    // O_NOFOLLOW refuses a symbolic link at the final name, O_TRUNC replaces an existing file, and
    // 0600 leaves it readable and writable only by the owner.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return fail(errno);
    }
    if (!WriteAll(fd.get(), data.data(), data.size())) {
        return fail(errno);
    }
    // A close error counts as a write error, since a write may only be reported at close.
    return fd.close() || fail(errno);
}

ScratchFolder::~ScratchFolder() {
    if (!m_folder.empty()) {
        // The error code keeps removal failures from throwing; they are ignored.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(m_folder.path().toStdString()), ec);
    }
}

}  // namespace Kavro
