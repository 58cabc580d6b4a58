#pragma once

#include "Panelkit/PanelkitExport.h"
#include "Plintor/String.h"

namespace Kavro {

struct UpdateCheckResult {
    enum class State : u8 {
        e_not_configured = 0,  // no update server: nothing was asked
        e_up_to_date = 1,
        e_update_available = 2,
        e_failed = 3,
    };
    State state = State::e_not_configured;
    String current_version;
    String latest_version;
    String download_page;
    String message;  // English, for the log
};

// Asks somewhere whether a newer version exists. check() may block: the manager runs it on a
// worker thread.
class PANELKIT_EXPORT UpdateChecker {
public:
    virtual ~UpdateChecker();
    virtual UpdateCheckResult check(StringView current_version) = 0;
};

}  // namespace Kavro
