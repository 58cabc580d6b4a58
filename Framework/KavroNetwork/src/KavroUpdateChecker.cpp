/*
 * Implements the update check. serverAddress picks the base URL, either from the constructor or
 * from KAVRO_RESOURCE_SERVER. check fetches that base plus "/" plus kVersionPath with libcurl into
 * a size-capped buffer, and ParseVersionFile takes the version and optional download page from the
 * answer. CompareVersions then decides between update available and up to date. Each failure (no
 * server, no curl handle, transport error, non-200 status, oversized or unparsable answer) ends in
 * a result with a failure state and a readable message, and a check changes no member state.
 */
#include "KavroNetwork/KavroUpdateChecker.h"

#include <curl/curl.h>

#include "Plintor/Buffer.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace Kavro {

namespace {

// Answers over 64 KiB in total are refused, since a version file needs only two short lines.
constexpr size_t kMaxAnswer = 64 * 1024;

// Holds the body of one transfer. too_large lets check tell a size abort apart from other curl
// errors, because both make curl_easy_perform fail.
struct Download {
    std::string data;
    bool too_large = false;
};

// libcurl write callback, which may run many times per transfer with size*count bytes each.
// Returning anything other than n makes curl stop with an error. Example: with 48 KiB already
// collected, a 20 KiB chunk would make 68 KiB, so it is dropped and the transfer aborts.
size_t Collect(char* bytes, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const size_t n = size * count;
    if (download->data.size() + n > kMaxAnswer) {
        download->too_large = true;
        return 0;  // aborts the transfer
    }
    download->data.append(bytes, n);
    return n;
}

// Accepts 1 to 64 characters of digits, ASCII letters, dots and hyphens that start with a digit.
// "0.2.0" and "2.0.0-rc1" pass, "v1.0" fails on its first character and "1.0 beta" fails on the
// space.
bool IsVersionText(StringView text) {
    if (text.size() == 0 || text.size() > 64) {
        return false;
    }
    for (u32 i = 0; i < text.size(); ++i) {
        const char c = text.data()[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || (c >= 'a' && c <= 'z') ||
              (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return text.data()[0] >= '0' && text.data()[0] <= '9';
}

}  // namespace

KavroUpdateChecker::KavroUpdateChecker() = default;

// An explicit server, even an empty one, switches off the environment lookup. "  " trims to empty
// and so means not configured.
KavroUpdateChecker::KavroUpdateChecker(StringView server)
    : m_use_environment(false), m_server(server) {}

String KavroUpdateChecker::serverAddress() const {
    String server = m_server;
    if (m_use_environment) {
        // Read on every call rather than at construction, so changing the variable affects the
        // next check.
        const char* env = std::getenv("KAVRO_RESOURCE_SERVER");
        server = env ? String(env) : String();
    }
    server = server.trimmed();
    while (server.endsWith("/")) {
        server.resize(server.size() - 1);
    }
    return server;
}

// Walks both strings one dotted part at a time. The leading digits of each part form a number,
// anything after them up to the next dot is ignored, and an exhausted string yields 0 for its
// remaining parts. Example: "1.0" against "1.0.1" compares 1=1 and 0=0, then a is exhausted so 0 <
// 1 and the result is -1.
int KavroUpdateChecker::CompareVersions(StringView a, StringView b) {
    u32 i = 0;
    u32 j = 0;
    while (i < a.size() || j < b.size()) {
        u64 x = 0;
        u64 y = 0;
        while (i < a.size() && a.data()[i] >= '0' && a.data()[i] <= '9') {
            // Caps each part at 2^30 so a long run of digits cannot overflow; parts at or above
            // the cap compare equal.
            x = std::min<u64>(x * 10 + u64(a.data()[i] - '0'), 1u << 30);
            ++i;
        }
        while (j < b.size() && b.data()[j] >= '0' && b.data()[j] <= '9') {
            y = std::min<u64>(y * 10 + u64(b.data()[j] - '0'), 1u << 30);
            ++j;
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Skip to the next dotted part; suffixes like "-rc1" do not count.
        while (i < a.size() && a.data()[i] != '.') {
            ++i;
        }
        while (j < b.size() && b.data()[j] != '.') {
            ++j;
        }
        // Steps past the dot itself. At the end of the string the index stays put, so the outer
        // loop can finish.
        if (i < a.size()) {
            ++i;
        }
        if (j < b.size()) {
            ++j;
        }
    }
    return 0;
}

bool KavroUpdateChecker::ParseVersionFile(StringView text, String& version, String& download_page) {
    const String all(text);
    Buffer<String> lines = all.split('\n');
    if (lines.empty()) {
        return false;
    }
    const String first = lines[0].trimmed();
    if (!IsVersionText(first)) {
        return false;
    }
    version = first;
    download_page = lines.size() > 1 ? lines[1].trimmed() : String();
    if (!download_page.startsWith("https://") && !download_page.startsWith("http://")) {
        download_page = String();
    }
    return true;
}

// Sets current_version first so every returned result carries it. It then goes through
// configuration, transfer and parsing, returning at the first failure.
UpdateCheckResult KavroUpdateChecker::check(StringView current_version) {
    UpdateCheckResult result;
    result.current_version = current_version;
    const String server = serverAddress();
    if (server.empty()) {
        result.state = UpdateCheckResult::State::e_not_configured;
        result.message = "No update server is configured";
        return result;
    }
    const String url = server + "/" + kVersionPath;

    // The unique_ptr deleter releases the handle with curl_easy_cleanup on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.state = UpdateCheckResult::State::e_failed;
        result.message = "Update check failed: could not start a transfer";
        return result;
    }
    Download download;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
    // Follows at most three redirects. Both the first request and any redirect are limited to http
    // and https, so a redirect cannot switch to another scheme.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 3L);
    // Allows 10 seconds to connect and 30 for the whole transfer. NOSIGNAL keeps libcurl from
    // using signals to enforce these timeouts.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    // status stays 0 if no response arrived. Only 200 counts as success, so an error page body is
    // never parsed.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200) {
        result.state = UpdateCheckResult::State::e_failed;
        // The size flag is tested first because an aborted write also leaves a curl error in code,
        // whose text would hide the real cause.
        result.message = String("Update check failed: ") + url + ": " +
                         (download.too_large ? String("answer too large")
                          : code != CURLE_OK ? String(curl_easy_strerror(code))
                                             : "HTTP status " + String::Number(int(status)));
        return result;
    }
    String version;
    String page;
    if (!ParseVersionFile(StringView(download.data), version, page)) {
        result.state = UpdateCheckResult::State::e_failed;
        result.message = String("Update check failed: the server's answer holds no version");
        return result;
    }
    result.latest_version = version;
    result.download_page = page;
    // Only a strictly newer server version reports an update. An equal or older one, such as
    // server "0.0.0" against current "0.0.1", counts as up to date.
    if (CompareVersions(version, current_version) > 0) {
        result.state = UpdateCheckResult::State::e_update_available;
        result.message = "Kavro Orlix " + version + " is available";
    } else {
        result.state = UpdateCheckResult::State::e_up_to_date;
        result.message = String("Kavro Orlix is up to date");
    }
    return result;
}

}  // namespace Kavro
