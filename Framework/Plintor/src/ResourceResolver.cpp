/*
 * Turns a relative resource path into a file under the program's dynamic resources folder. When
 * the KAVRO_RESOURCE_SERVER variable names an HTTP(S) server, it also fetches or refreshes that
 * file on the worker pool. ResolveResource checks the path with IsSafeResourcePath, builds the
 * local File and the URL, and queues Download through ThreadFunctions. Download streams into a
 * hidden temporary file and renames it over the target only after a complete, synced transfer.
 * Every outcome reaches the caller through one Completion shared by the caller and the job, which
 * runs the callback once under a global lock.
 */
#include "Plintor/ResourceResolver.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Plintor/FileResource.h"
#include "Plintor/ThreadFunctions.h"

namespace Kavro {

namespace {

// Serialises every completion call of the resolver.
std::recursive_mutex g_completion_mutex;

// Calls the user's callback at most once, whatever path the request takes.
class Completion {
public:
    explicit Completion(ResourceResolver::Callback done) : m_done(std::move(done)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    // A request dropped without an answer still gets one.
    ~Completion() {
        try {
            (*this)(false, {});
        } catch (...) {
        }
    }
    // Holds the global lock while the callback runs, so callbacks of different requests never
    // overlap. The mutex is recursive so that a callback which resolves another resource, and is
    // answered at once on the same thread, does not deadlock.
    void operator()(bool ok, StringView path) {
        std::lock_guard lock(g_completion_mutex);
        if (m_called) {
            return;
        }
        m_called = true;
        // m_called is set and the callback moved out first, so a reentrant call returns early and
        // the callback's captures are released when this call ends.
        auto done = std::move(m_done);
        if (done) {
            // The path is passed only on success; a failure always reports an empty view.
            done(ok, ok ? path : StringView());
        }
    }

private:
    ResourceResolver::Callback m_done;
    bool m_called = false;
};

// The unreserved characters of RFC 3986, which a URL carries without escaping.
bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Escapes every byte except unreserved ones and '/', which keeps segment boundaries; "a b/c"
// becomes "a%20b/c". Each byte grows to at most three characters, hence the reserve.
String PercentEncodePath(StringView path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    String out;
    out.reserve(path.size() * 3);
    for (u32 i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (IsUnreserved(c) || c == '/') {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

String ServerBase() {
    const char* env = std::getenv("KAVRO_RESOURCE_SERVER");
    if (!env) {
        return {};
    }
    String base = StringView(env).trimmed();
    if (!base.view().startsWith("http://") && !base.view().startsWith("https://")) {
        return {};  // only HTTP(S) servers
    }
    // Trailing slashes are removed so that ResourceURL joins with exactly one '/'.
    while (!base.empty() && base.back() == '/') {
        base.resize(base.size() - 1);
    }
    return base;
}

// Shared by Download and WriteToFile: the temporary file, the bytes written so far, and whether
// writing gave up.
struct DownloadState {
    int fd = -1;
    u64 written = 0;
    bool failed = false;
};

// libcurl write callback: returning fewer bytes than size*count makes curl end the transfer with
// an error.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<DownloadState*>(user);
    const size_t bytes = size * count;
    // Counting the bytes actually received enforces the cap even when the server announced no
    // size.
    if (state->written + bytes > ResourceResolver::kMaxDownloadBytes) {
        state->failed = true;
        return 0;  // aborts the transfer
    }
    size_t done = 0;
    // write may store fewer bytes than asked or be interrupted, so it loops until the whole chunk
    // is written.
    while (done < bytes) {
        const ssize_t n = ::write(state->fd, data + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            state->failed = true;
            return 0;
        }
        done += size_t(n);
    }
    state->written += bytes;
    return bytes;
}

// libcurl progress callback; a non-zero return aborts the transfer, so downloads stop once the
// worker pool is shutting down.
int AbortOnShutdown(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return ThreadFunctions::IsShuttingDown() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Done on the requesting thread before the first download is queued: the TLS library keeps
// per-thread state for the thread that initialises it, which a worker would leak at exit.
void InitialiseCurl() {
    static std::once_flag curl_init;
    std::call_once(curl_init, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // The TLS back end is chosen and initialised with the first handle.
        curl_easy_cleanup(curl_easy_init());
    });
}

// Downloads `url` into `target` through a temporary file in the same folder. True when the
// whole file arrived and replaced the target.
bool Download(const String& url, const File& target) {
    // The temporary file lives in the target's folder so that the final rename stays within one
    // file system.
    const File folder = target.getParentDirectory();
    if (folder.empty() || !folder.createDirectory()) {
        return false;
    }
    String temp_path = folder.path();
    if (temp_path.empty() || temp_path.back() != '/') {
        temp_path += '/';
    }
    temp_path += '.';
    temp_path += target.name();
    temp_path += ".download-XXXXXX";
    DownloadState state;
    // mkostemp replaces the XXXXXX and creates the file exclusively; O_CLOEXEC keeps child
    // processes from inheriting the descriptor.
    state.fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
    if (state.fd < 0) {
        return false;
    }

    bool ok = false;
    if (std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()}) {
        CURL* h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // Only HTTP and HTTPS are allowed, both for the first request and for each of at most five
        // redirects.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        // FAILONERROR turns HTTP status 400 and above into a curl error, so an error page is not
        // saved as the resource.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        // NOSIGNAL keeps curl's timeouts from using signals, which a multi-threaded program needs.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, ResourceResolver::kConnectTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, ResourceResolver::kTransferTimeoutSeconds);
        // Aborts when fewer than one byte per second arrives for 60 seconds.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(ResourceResolver::kMaxDownloadBytes));
        curl_easy_setopt(h, CURLOPT_USERAGENT, "KavroOrlix");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortOnShutdown);
        // Progress callbacks, and with them AbortOnShutdown, run only when NOPROGRESS is off.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // Success requires that curl, the writer and the HTTP status all agree.
        ok = code == CURLE_OK && !state.failed && (status == 0 || (status >= 200 && status < 300));
    }
    // mkostemp makes the file private; resources are ordinary readable files.
    ok = ok && ::fchmod(state.fd, 0644) == 0;
    // The file is synced and closed even after a failure, so the descriptor is not leaked. Syncing
    // happens before the rename so the target never names a file whose data is still unwritten.
    ok = ::fsync(state.fd) == 0 && ok;
    ok = ::close(state.fd) == 0 && ok;
    if (ok) {
        // rename replaces the target in one step, so readers see either the old file or the whole
        // new one.
        ok = ::rename(temp_path.c_str(), target.path().c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp_path.c_str());
    }
    return ok;
}

}  // namespace

// Accepts only relative paths of at most 4096 bytes with no control bytes, DEL or backslash. Every
// '/'-separated component must be non-empty and not "." or "..". So "a/../b", "a//b" and "a/" all
// fail.
bool ResourceResolver::IsSafeResourcePath(StringView path) {
    if (path.empty() || path.size() > 4096 || path[0] == '/') {
        return false;
    }
    u32 start = 0;
    // i runs one past the end so the last component is checked as if a '/' followed it.
    for (u32 i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            const auto c = static_cast<unsigned char>(path[i]);
            if (c < 0x20 || c == 0x7F || c == '\\') {
                return false;
            }
            if (c != '/') {
                continue;
            }
        }
        const StringView component = path.substr(start, i - start);
        if (component.empty() || component == StringView(".") || component == StringView("..")) {
            return false;
        }
        start = i + 1;
    }
    return true;
}

File ResourceResolver::LocalResourceFile(StringView path) {
    if (!IsSafeResourcePath(path)) {
        return {};
    }
    return FileResource::PathToProgramDynamicResources().withPath(path);
}

// Empty when the path is unsafe or no server is set; otherwise the base, one '/', and the escaped
// path.
String ResourceResolver::ResourceURL(StringView path) {
    if (!IsSafeResourcePath(path)) {
        return {};
    }
    String base = ServerBase();
    if (base.empty()) {
        return {};
    }
    base += '/';
    base += PercentEncodePath(path);
    return base;
}

// Returns true when an existing local file was handed over or a download was queued, and false
// when the answer is failure. The callback may run before this returns, or later on a worker
// thread.
bool ResourceResolver::ResolveResource(StringView path, Callback done, bool refresh) {
    // Shared with the job, so whichever side lets go last runs ~Completion, which answers false if
    // nobody answered.
    auto complete = std::make_shared<Completion>(std::move(done));
    const File local = LocalResourceFile(path);
    if (local.empty()) {
        (*complete)(false, {});
        return false;
    }
    const bool has_local = local.isFile();
    const String url = ResourceURL(path);
    // Without a server the local file is the only answer. With one, an existing file is reused
    // unless refresh asks for a new copy.
    if (url.empty() || (has_local && !refresh)) {
        (*complete)(has_local, local.path());
        return has_local;
    }
    // Curl is initialised here, on the calling thread, before any worker uses it.
    InitialiseCurl();
    const bool queued =
        ThreadFunctions::RequestConcurrentExecution("Resource Download", [complete, local, url] {
            bool ok = false;
            try {
                ok = Download(url, local);
            } catch (...) {
                ok = false;
            }
            // A failed refresh still offers the copy we had.
            ok = ok || local.isFile();
            (*complete)(ok, local.path());
        });
    // When the pool refuses the job, the caller gets whatever file already exists.
    if (!queued) {
        (*complete)(has_local, local.path());
        return has_local;
    }
    return true;
}

}  // namespace Kavro
