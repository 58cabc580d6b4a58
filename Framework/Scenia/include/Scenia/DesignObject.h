#pragma once

#include <memory>

#include "Plintor/Buffer.h"
#include "Plintor/Matrix.h"
#include "Plintor/String.h"
#include "Plintor/Time.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/UUID.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class JSONNode;

enum class MetaDataKind : u8 {
    e_none = 0,
    e_string = 1,
    e_double = 2,
    e_json = 3,
};

// What every scene object has: an id, a type name, a name, a local transform, its own
// visibility, flags, metadata and modified times. Not synchronised: callers hold the scene
// lookup's lock.
class SCENIA_EXPORT DesignObject {
public:
    explicit DesignObject(const UUID& id = UUID::CreateUUID());
    DesignObject(const DesignObject& other);
    DesignObject& operator=(const DesignObject& other);
    virtual ~DesignObject();

    const UUID& id() const noexcept { return m_id; }
    // False for an object without an id.
    bool isValid() const noexcept { return m_id.isValid(); }
    void _setID(const UUID& id) noexcept { m_id = id; }

    const String& typeName() const noexcept { return m_type_name; }
    void setTypeName(StringView type_name) { m_type_name = type_name; }

    const TranslatedString& name() const noexcept { return m_name; }
    void setName(const TranslatedString& name) { m_name = name; }
    void setName(StringView name) { m_name = TranslatedString::DirectString(name); }

    // Local transform (row-vector convention).
    const Matrix4d& transform() const noexcept { return m_transform; }
    void _setTransform(const Matrix4d& transform) noexcept { m_transform = transform; }
    void setTransform(const Matrix4d& transform) noexcept { m_transform = transform; }

    // The object's own visibility (not its parents').
    bool isDesignVisible() const noexcept { return m_visible; }
    void _setDesignVisible(bool visible) noexcept { m_visible = visible; }

    u32 flags() const noexcept { return m_flags; }
    bool hasFlag(u32 flag) const noexcept { return (m_flags & flag) == flag; }
    void setFlag(u32 flag, bool on) noexcept {
        m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
    }

    // Metadata: one value per key, a text, a double or a JSON tree.
    void setMetaData(StringView key, StringView text);
    void setMetaData(StringView key, const char* text) { setMetaData(key, StringView(text)); }
    void setMetaData(StringView key, double value);
    void setMetaData(StringView key, const JSONNode& value);
    bool hasMetaData(StringView key) const;
    MetaDataKind metaDataKind(StringView key) const;
    // The entry as text: a text as stored, a double in shortest round-trip form, JSON compact.
    // Empty when absent.
    String getMetaData(StringView key) const;
    // A double entry, or a text entry that parses completely as a number; else `fallback`.
    double getMetaDataDouble(StringView key, double fallback) const;
    double getMetaDataDouble(StringView key) const;
    // A JSON entry; a text entry as a JSON string, a double as a number; a null node when absent.
    JSONNode getMetaDataJSON(StringView key) const;
    // Removes the entry; the second argument is accepted for compatibility and ignored.
    bool removeMetaData(StringView key, const void* unused = nullptr);
    Buffer<String> metaDataKeys() const;
    u32 metaDataCount() const noexcept;

    Time modifiedTime() const noexcept { return m_modified; }
    void updateModifiedTime(Time time = Time::SystemTime()) noexcept { m_modified = time; }
    Time designModifiedTime() const noexcept { return m_design_modified; }
    void updateDesignModifiedTime(Time time = Time::SystemTime()) noexcept {
        m_design_modified = time;
        m_modified = time;
    }

    // Copies everything but the id from `other`.
    void copyDesignFrom(const DesignObject& other);

private:
    struct MetaEntry;
    MetaEntry* findEntry(StringView key) const;
    MetaEntry& entryFor(StringView key);

    UUID m_id;
    String m_type_name;
    TranslatedString m_name;
    Matrix4d m_transform;
    bool m_visible = true;
    u32 m_flags = 0;
    Time m_modified;
    Time m_design_modified;
    std::unique_ptr<Buffer<MetaEntry>> m_meta;
};

using DesignInfo = DesignObject;

}  // namespace Kavro
