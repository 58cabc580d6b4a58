/*
 * Base for named design commands: a display name, a key and a list of target ids without
 * duplicates.
 */
#include "Scenia/DesignCommand.h"

namespace Kavro {

DesignCommand::DesignCommand(const TranslatedString& display_name, StringView key)
    : m_display_name(display_name), m_key(key) {}

DesignCommand::~DesignCommand() = default;

// The base never merges two commands.
bool DesignCommand::combineWith(const DesignCommand&) {
    return false;
}

void DesignCommand::addTarget(const UUID& id) {
    if (!m_targets.contains(id)) {
        m_targets.push_back(id);
    }
}

}  // namespace Kavro
