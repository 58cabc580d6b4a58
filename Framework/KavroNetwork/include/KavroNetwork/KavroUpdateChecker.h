#pragma once

#include "KavroNetwork/KavroNetworkExport.h"
#include "Panelkit/UpdateChecker.h"
#include "Plintor/String.h"

namespace Kavro {

// The product's update checker. It asks the resource server (KAVRO_RESOURCE_SERVER, a base URL)
// for "kavro-orlix/latest-version.txt": the newest version on its first line and, optionally, a
// download page on the second. Without a configured server it does not touch the network.
class KAVRONETWORK_EXPORT KavroUpdateChecker : public UpdateChecker {
public:
    // Uses KAVRO_RESOURCE_SERVER at the time of each check.
    KavroUpdateChecker();
    // Uses the given base URL; an empty one means no server.
    explicit KavroUpdateChecker(StringView server);

    UpdateCheckResult check(StringView current_version) override;

    // The base URL a check would use now; empty when none is configured.
    String serverAddress() const;

    // Compares dotted version numbers ("0.10.0" > "0.9.3"); missing parts count as 0.
    // Returns -1, 0 or 1.
    static int CompareVersions(StringView a, StringView b);
    // Reads the server's answer; false when it holds no version on its first line.
    static bool ParseVersionFile(StringView text, String& version, String& download_page);

    static constexpr StringView kVersionPath = "kavro-orlix/latest-version.txt";

private:
    bool m_use_environment = true;
    String m_server;
};

}  // namespace Kavro
