#pragma once

#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class JSONNode;

// Names a boolean engine and the choice made with it; stored as JSON in boolean arguments.
// JSON form: {"name": <display text>, "engine": <engine identifier>}.
class SCENIA_EXPORT BooleanDescription {
public:
    BooleanDescription() = default;
    BooleanDescription(const TranslatedString& name, StringView engine_identifier);

    const TranslatedString& name() const noexcept { return m_name; }
    const String& engineIdentifier() const noexcept { return m_engine; }

    // With `include_empty` false, empty fields are left out.
    JSONNode toJSONNode(bool include_empty = true) const;
    static BooleanDescription FromJSONNode(const JSONNode& node);

private:
    TranslatedString m_name;
    String m_engine;
};

}  // namespace Kavro
