/*
 * Holds the part every scene object shares: id, type name, name, transform, visibility, flags,
 * modified times and keyed metadata. Metadata lives in a buffer created on first use, kept in
 * insertion order and searched linearly by key. Each entry keeps its kind and a text form, so
 * getMetaData answers for every kind. Setters go through entryFor, which reuses an existing key,
 * and the typed getters convert between kinds where they can.
 */
#include "Scenia/DesignObject.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Plintor/JSONNode.h"

namespace Kavro {

// number is NaN unless kind is e_double; json is set only for e_json.
struct DesignObject::MetaEntry {
    String key;
    MetaDataKind kind = MetaDataKind::e_none;
    String text;  // the text, the number's text, or the compact JSON
    double number = std::numeric_limits<double>::quiet_NaN();
    std::shared_ptr<const JSONNode> json;
};

namespace {

// Accepts a whole trimmed number and strips a leading '+', which from_chars rejects. " +2.5 "
// gives 2.5; "2.5x" fails because from_chars stops before the end.
bool ParseDouble(StringView text, double& out) {
    StringView trimmed = text.trimmed();
    if (trimmed.empty()) {
        return false;
    }
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (*begin == '+') {
        ++begin;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

DesignObject::DesignObject(const UUID& id) : m_id(id) {}

// The copy keeps the same id as the source.
DesignObject::DesignObject(const DesignObject& other) : m_id(other.m_id) {
    copyDesignFrom(other);
}

DesignObject& DesignObject::operator=(const DesignObject& other) {
    if (this != &other) {
        m_id = other.m_id;
        copyDesignFrom(other);
    }
    return *this;
}

DesignObject::~DesignObject() = default;

// The metadata buffer is copied entry by entry, but the json shared_ptr in each entry still points
// at the same const node as the source's.
void DesignObject::copyDesignFrom(const DesignObject& other) {
    if (this == &other) {
        return;
    }
    m_type_name = other.m_type_name;
    m_name = other.m_name;
    m_transform = other.m_transform;
    m_visible = other.m_visible;
    m_flags = other.m_flags;
    m_modified = other.m_modified;
    m_design_modified = other.m_design_modified;
    if (other.m_meta) {
        m_meta = std::make_unique<Buffer<MetaEntry>>(*other.m_meta);
    } else {
        m_meta.reset();
    }
}

// Returns a mutable pointer from a const method because the buffer is held through a pointer. The
// first matching key wins.
DesignObject::MetaEntry* DesignObject::findEntry(StringView key) const {
    if (!m_meta) {
        return nullptr;
    }
    for (MetaEntry& entry : *m_meta) {
        if (StringView(entry.key) == key) {
            return &entry;
        }
    }
    return nullptr;
}

// A new entry has only its key set and its kind is e_none, so every setter must fill in kind and
// values.
DesignObject::MetaEntry& DesignObject::entryFor(StringView key) {
    if (MetaEntry* entry = findEntry(key)) {
        return *entry;
    }
    if (!m_meta) {
        m_meta = std::make_unique<Buffer<MetaEntry>>();
    }
    MetaEntry& entry = m_meta->emplace_back();
    entry.key = key;
    return entry;
}

void DesignObject::setMetaData(StringView key, StringView text) {
    MetaEntry& entry = entryFor(key);
    entry.kind = MetaDataKind::e_string;
    entry.text = text;
    entry.number = std::numeric_limits<double>::quiet_NaN();
    entry.json.reset();
}

void DesignObject::setMetaData(StringView key, double value) {
    MetaEntry& entry = entryFor(key);
    entry.kind = MetaDataKind::e_double;
    entry.number = value;
    entry.text = String::Number(value);
    entry.json.reset();
}

void DesignObject::setMetaData(StringView key, const JSONNode& value) {
    MetaEntry& entry = entryFor(key);
    entry.kind = MetaDataKind::e_json;
    entry.json = std::make_shared<const JSONNode>(value);
    entry.text = value.toString(false);
    entry.number = std::numeric_limits<double>::quiet_NaN();
}

bool DesignObject::hasMetaData(StringView key) const {
    return findEntry(key) != nullptr;
}

MetaDataKind DesignObject::metaDataKind(StringView key) const {
    const MetaEntry* entry = findEntry(key);
    return entry ? entry->kind : MetaDataKind::e_none;
}

String DesignObject::getMetaData(StringView key) const {
    const MetaEntry* entry = findEntry(key);
    return entry ? entry->text : String();
}

// Tries in order: a stored number, a numeric JSON node, then a string parsed by ParseDouble. Text
// "3" gives 3.0; "abc" or a JSON object gives fallback.
double DesignObject::getMetaDataDouble(StringView key, double fallback) const {
    const MetaEntry* entry = findEntry(key);
    if (!entry) {
        return fallback;
    }
    if (entry->kind == MetaDataKind::e_double) {
        return entry->number;
    }
    if (entry->kind == MetaDataKind::e_json && entry->json && entry->json->isNumber()) {
        return entry->json->toDouble();
    }
    double value = 0;
    if (entry->kind == MetaDataKind::e_string && ParseDouble(entry->text, value)) {
        return value;
    }
    return fallback;
}

// NaN stands for missing or not numeric; test the result with std::isnan.
double DesignObject::getMetaDataDouble(StringView key) const {
    return getMetaDataDouble(key, std::numeric_limits<double>::quiet_NaN());
}

// Text is returned as a JSON string node without parsing, so text "[1]" set through the text
// setter comes back as a string.
JSONNode DesignObject::getMetaDataJSON(StringView key) const {
    const MetaEntry* entry = findEntry(key);
    if (!entry) {
        return JSONNode();
    }
    switch (entry->kind) {
        case MetaDataKind::e_json:
            return entry->json ? *entry->json : JSONNode();
        case MetaDataKind::e_double: {
            JSONNode node;
            node.setNumber(entry->number);
            return node;
        }
        case MetaDataKind::e_string:
            return JSONNode(entry->text, JSONKind::e_string);
        default:
            return JSONNode();
    }
}

// The pointer argument is ignored. Because entryFor never makes a second entry for a key, removing
// the first match removes the key.
bool DesignObject::removeMetaData(StringView key, const void*) {
    if (!m_meta) {
        return false;
    }
    for (u32 i = 0; i < m_meta->size(); ++i) {
        if (StringView((*m_meta)[i].key) == key) {
            m_meta->erase(i);
            return true;
        }
    }
    return false;
}

Buffer<String> DesignObject::metaDataKeys() const {
    Buffer<String> keys;
    if (m_meta) {
        for (const MetaEntry& entry : *m_meta) {
            keys.push_back(entry.key);
        }
    }
    return keys;
}

// Zero when no metadata was ever set, and also after every entry was removed.
u32 DesignObject::metaDataCount() const noexcept {
    return m_meta ? m_meta->size() : 0;
}

}  // namespace Kavro
