/*
 * Converts a boolean engine choice, a display name plus an engine identifier, to and from a JSON
 * object with the keys "name" and "engine".
 */
#include "Scenia/BooleanDescription.h"

#include "Plintor/JSONNode.h"

namespace Kavro {

BooleanDescription::BooleanDescription(const TranslatedString& name, StringView engine_identifier)
    : m_name(name), m_engine(engine_identifier) {}

JSONNode BooleanDescription::toJSONNode(bool include_empty) const {
    JSONNode node;
    node.makeObject();
    // Without include_empty an empty field is left out, so an empty description gives an object
    // with no keys.
    if (include_empty || !m_name.empty()) {
        node["name"].setString(m_name.text());
    }
    if (include_empty || !m_engine.empty()) {
        node["engine"].setString(m_engine);
    }
    return node;
}

// A key that is missing or not a string leaves its field at the default.
BooleanDescription BooleanDescription::FromJSONNode(const JSONNode& node) {
    BooleanDescription out;
    if (const JSONNode* name = node.get("name"); name && name->isString()) {
        out.m_name = TR(name->value());
    }
    if (const JSONNode* engine = node.get("engine"); engine && engine->isString()) {
        out.m_engine = engine->value();
    }
    return out;
}

}  // namespace Kavro
