#pragma once

#include <functional>

#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

// The user-options category that holds the settings of every outside program the application
// runs (program paths, folders, time limits): "External Programs".
PLINTOR_EXPORT TranslatedString ExternalProgramsCategory();

// One run of an outside program.
struct ProcessRequest {
    // A path (containing '/') or a name looked up in PATH.
    String program;
    // argv[1..]; argv[0] is the program as given.
    Buffer<String> arguments;
    // Changes to the inherited environment: "NAME=value" sets, "NAME" alone removes.
    Buffer<String> environment;
    // Working folder of the program; empty keeps the caller's.
    String working_directory;
    // Bytes of standard output and standard error kept in the result; the rest is read and
    // dropped (the program never blocks on a full pipe).
    u32 stdout_limit = 16u << 20;
    u32 stderr_limit = 1u << 20;
    // Called with every complete line of standard error (without its '\n'; a last line without
    // one at the end), whatever `stderr_limit` keeps. Lines longer than `stderr_limit` are cut.
    std::function<void(StringView line)> stderr_line;
    // Asked every `poll_interval_ms` (50-100 ms is right for a user's cancel button); true stops
    // the program.
    std::function<bool()> should_stop;
    u32 poll_interval_ms = 50;
    // Seconds the program may run; 0 or less: no limit.
    double timeout_seconds = 0.0;
    // Seconds the program may go without writing to standard output or standard error; 0 or
    // less: no limit. Ends it like `timeout_seconds`.
    double silence_timeout_seconds = 0.0;
    // A stopped or timed-out program gets SIGTERM, then SIGKILL after this many seconds.
    double kill_grace_seconds = 2.0;
    // Address-space limit of the program in bytes (RLIMIT_AS); 0: none.
    u64 address_space_limit = 0;
};

enum class ProcessOutcome : u8 {
    e_exited = 0,       // ended by itself; exit_code holds its status
    e_signalled = 1,    // killed by a signal nobody here sent (a crash); signal holds it
    e_not_started = 2,  // could not be started; error says why
    e_stopped = 3,      // should_stop answered true
    e_timed_out = 4,    // ran longer than timeout_seconds
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::e_not_started;
    int exit_code = -1;   // e_exited only
    int signal = 0;       // the signal that ended the program, 0 when it exited
    bool killed = false;  // SIGKILL was needed after the grace time
    String standard_output;
    String standard_error;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
    // Why the program did not start (e_not_started): "No such file or directory", ...
    String error;
    int error_number = 0;
    double seconds = 0.0;

    bool exitedWith(int code) const {
        return outcome == ProcessOutcome::e_exited && exit_code == code;
    }
};

// Runs outside programs with fork/exec (posix_spawn cannot set an address-space limit). The
// program gets its own process group, standard input from /dev/null, the default signal
// dispositions and no other descriptor of ours; it is killed when the calling thread dies. A
// stopped or timed-out program's whole group gets SIGTERM, SIGKILL after the grace time, and is
// reaped; stray members of the group are killed when the program ends. Every child still running
// when the process exits is killed.
class PLINTOR_EXPORT ProcessRunner {
public:
    ProcessRunner() = delete;

    // Runs the program to its end on the calling thread.
    static ProcessResult Run(const ProcessRequest& request);
    // The path of an executable: a name with '/' when it is an executable file, else the first
    // executable "<dir>/<name>" of `search_path` (PATH's form; empty uses $PATH); empty when none.
    static String FindProgram(StringView name, StringView search_path = {});
    // Children of Run that are running now.
    static u32 RunningChildren();
    // SIGKILL to every running child's group; also done at process exit.
    static void KillAll();
};

// A private folder (mode 0700) for one run's files, made under `parent` (created when missing)
// and removed with everything in it when the object goes.
class PLINTOR_EXPORT ScratchFolder {
public:
    // An empty path (valid() false) when it cannot be made; `error` then says why.
    explicit ScratchFolder(const File& parent, StringView prefix = "run");
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    bool valid() const noexcept { return !m_folder.empty(); }
    // The folder, ending in '/'.
    const File& folder() const noexcept { return m_folder; }
    File file(StringView name) const { return m_folder.withPath(name); }
    // Writes a file of this run in place: no temporary file and no flush to disk, since the
    // folder is private and goes with the run. False with the system's reason in `reason`.
    bool writeFile(StringView name, StringView data, String* reason = nullptr) const;
    const String& error() const noexcept { return m_error; }

private:
    File m_folder;
    String m_error;
};

}  // namespace Kavro
