#pragma once

#include <string>
#include <string_view>

#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/Types.h"

namespace Kavro {

// Kind of a JSON value.
enum class JSONKind : u8 {
    e_null = 0,
    e_bool = 1,
    e_number = 2,
    e_string = 3,
    e_array = 4,
    e_object = 5,
};

// Bounds for parsing untrusted text.
struct JSONLimits {
    u32 max_depth = 512;          // nesting of arrays and objects (at most 2048)
    u64 max_size = u64(1) << 30;  // bytes of input
};

// An ordered JSON document tree. Object members keep document order (duplicates keep the
// first position and the last value). Scalars keep their value text: a number keeps its
// literal text ("1.50" stays "1.50"), a string its characters, a bool "true"/"false"; null
// has an empty value text.
//
// Writing: a number whose text is not a valid JSON number (NaN, inf...) is written as null,
// control characters are escaped, and bytes of names and strings that are not well-formed
// UTF-8 are written as U+FFFD, so the file always stays valid JSON.
class PLINTOR_EXPORT JSONNode {
public:
    JSONNode() noexcept;
    // A scalar node.
    JSONNode(StringView value, JSONKind kind);
    // Reads and parses the file; on any failure (missing, unreadable, malformed) the node is
    // null. Use read() to learn why.
    explicit JSONNode(const File& file);
    JSONNode(const JSONNode& other);
    JSONNode(JSONNode&& other) noexcept;
    JSONNode& operator=(const JSONNode& other);
    JSONNode& operator=(JSONNode&& other) noexcept;
    ~JSONNode();

    // Parsing replaces this node (its name is kept). False with a message in `error` on
    // malformed, truncated, too deep or too large input; the node is then null.
    bool parse(StringView text, String* error = nullptr, const JSONLimits& limits = {});
    bool read(const File& file, String* error = nullptr, const JSONLimits& limits = {});
    static JSONNode FromText(StringView text, String* error = nullptr);

    // Text form. Pretty: two-space indentation, one member per line.
    String toString(bool pretty = true) const;
    void appendTo(String& out, bool pretty = true) const;
    // Writes the file atomically (temporary file and rename), creating missing folders.
    bool write(const File& file, bool pretty = true) const;

    JSONKind kind() const noexcept { return m_kind; }
    bool isNull() const noexcept { return m_kind == JSONKind::e_null; }
    bool isBool() const noexcept { return m_kind == JSONKind::e_bool; }
    bool isNumber() const noexcept { return m_kind == JSONKind::e_number; }
    bool isString() const noexcept { return m_kind == JSONKind::e_string; }
    bool isArray() const noexcept { return m_kind == JSONKind::e_array; }
    bool isObject() const noexcept { return m_kind == JSONKind::e_object; }

    // Member name (empty for array elements and the root).
    const String& name() const noexcept { return m_name; }
    void setName(StringView name) { m_name = name; }
    // Value text of a scalar; empty for null, arrays and objects.
    const String& value() const noexcept { return m_value; }
    const String& valueText() const noexcept { return m_value; }
    double toDouble() const;  // NaN when not a number
    bool toBool() const;

    // Makes this node a scalar of the given kind (children are dropped).
    void setValue(StringView text, JSONKind kind = JSONKind::e_string);
    void setString(StringView text) { setValue(text, JSONKind::e_string); }
    // Shortest round-trip text; a non-finite number is stored as null.
    void setNumber(double value);
    void setNumber(u64 value);
    void setNumber(i64 value);
    void setBool(bool value);
    void setNull();
    void makeObject();
    void makeArray();

    // Children of an array or object, in document order.
    u32 childCount() const noexcept { return m_children.size(); }
    const Buffer<JSONNode>& children() const noexcept { return m_children; }
    Buffer<JSONNode>& children() noexcept { return m_children; }
    // Child by position; throws std::out_of_range when there is none.
    JSONNode& operator[](u32 index);
    const JSONNode& operator[](u32 index) const;
    JSONNode& operator[](int index) { return (*this)[static_cast<u32>(index)]; }
    const JSONNode& operator[](int index) const { return (*this)[static_cast<u32>(index)]; }
    // Member by name; creates it (null) when absent. A node that is not an object becomes an
    // empty object first.
    JSONNode& operator[](StringView key);
    JSONNode& operator[](const char* key) { return (*this)[StringView(key)]; }
    JSONNode& operator[](const String& key) { return (*this)[StringView(key)]; }
    JSONNode& operator[](const std::string& key) { return (*this)[StringView(key)]; }
    JSONNode& operator[](std::string_view key) { return (*this)[StringView(key)]; }
    // Member by name; a shared null node when absent.
    const JSONNode& operator[](StringView key) const;
    const JSONNode& operator[](const char* key) const { return (*this)[StringView(key)]; }
    const JSONNode& operator[](const String& key) const { return (*this)[StringView(key)]; }
    const JSONNode& operator[](const std::string& key) const { return (*this)[StringView(key)]; }
    const JSONNode& operator[](std::string_view key) const { return (*this)[StringView(key)]; }

    bool hasNode(StringView key) const { return get(key) != nullptr; }
    // Member by name, or null.
    JSONNode* get(StringView key);
    const JSONNode* get(StringView key) const;
    // Appends an element (a node that is not an array becomes an empty array first); returns it.
    JSONNode& append(JSONNode child = JSONNode());
    // Adds or replaces a member; returns it.
    JSONNode& set(StringView key, JSONNode child);
    bool removeNode(StringView key);
    void clear();

    // Same kind, value text, and children (names included) in the same order.
    friend PLINTOR_EXPORT bool operator==(const JSONNode& a, const JSONNode& b);

private:
    friend class JSONBuilder;
    String m_name;
    String m_value;
    Buffer<JSONNode> m_children;
    JSONKind m_kind = JSONKind::e_null;
};

}  // namespace Kavro
