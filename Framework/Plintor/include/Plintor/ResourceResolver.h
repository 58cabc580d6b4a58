#pragma once

#include <functional>

#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// Finds program resources by relative path ("orca_profiles/index.json"): in the local program
// resources folder, else (or, when asked, freshly) from the resource server named by
// $KAVRO_RESOURCE_SERVER (a base URL; unset means offline). A download lands in the local
// resources folder (temporary file, then rename) and runs on the worker pool.
class PLINTOR_EXPORT ResourceResolver {
public:
    // Called exactly once per request with (true, local path) when the file is available, or
    // (false, "") when it is not. The call comes before ResolveResource returns when no download
    // is needed, otherwise later on a worker thread. Completion calls are serialised: no two run
    // at the same time.
    using Callback = std::function<void(bool ok, StringView local_path)>;

    static constexpr u64 kMaxDownloadBytes = u64(256) << 20;
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kTransferTimeoutSeconds = 300;

    // `refresh`: with a server configured, download the file even when a local copy exists
    // (the local copy is still given when the download fails). Returns false when the request
    // was refused or failed at once (done(false) was called), true otherwise.
    static bool ResolveResource(StringView path, Callback done, bool refresh = false);

    // True for a relative path of plain components: no "..", no "." component, no empty
    // component, no leading '/', no backslash, no NUL, no control characters.
    static bool IsSafeResourcePath(StringView path);
    // The local file a resource path maps to (empty for an unsafe path).
    static File LocalResourceFile(StringView path);
    // The server URL of a resource path ("" without a server or for an unsafe path).
    static String ResourceURL(StringView path);
};

}  // namespace Kavro
