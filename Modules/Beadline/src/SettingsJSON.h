#pragma once

#include <cmath>
#include <type_traits>

#include "Beadline/PrintEnums.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/Angle.h"
#include "Plintor/JSONNode.h"
#include "Plintor/StringStream.h"
#include "Plintor/UTF8.h"

namespace Kavro::SettingsJSON {

template <class T>
constexpr bool kIsPrintEnum =
    std::is_same_v<T, InfillPattern> || std::is_same_v<T, SupportPattern> ||
    std::is_same_v<T, SupportType> || std::is_same_v<T, AdhesionType> ||
    std::is_same_v<T, SeamPosition> || std::is_same_v<T, MaterialType>;

// Writes one field with the kind its type has. Non-finite numbers are stored as JSON null
// by the writer and read back as NaN. Texts are made valid UTF-8 (a stray byte, say a Latin-1
// letter in a G-code comment, would make the whole stored document unreadable).
template <class T>
void Put(JSONNode& node, StringView key, const T& value) {
    JSONNode& child = node[key];
    if constexpr (std::is_same_v<T, String>) {
        child.setValue(ToValidUTF8(value), JSONKind::e_string);
    } else if constexpr (std::is_same_v<T, bool>) {
        child.setValue(StringStream<bool>::toString(value), JSONKind::e_bool);
    } else if constexpr (std::is_same_v<T, u32> || std::is_same_v<T, double>) {
        child.setValue(StringStream<T>::toString(value), JSONKind::e_number);
    } else if constexpr (std::is_same_v<T, Angle<double>>) {
        // Degrees, as text.
        const double degrees = value.internal() * (1.0 / 32768.0) * 180.0;
        child.setValue(StringStream<double>::toString(degrees), JSONKind::e_string);
    } else {
        static_assert(kIsPrintEnum<T>);
        child.setValue(StringStream<T>::toString(value), JSONKind::e_string);
    }
}

// Reads one field when its key is present. Enumerations are left to GetEnum; unsigned values
// and bools that do not parse keep the current value; doubles that do not parse become NaN.
template <class T>
void Get(const JSONNode& node, StringView key, T& value) {
    const JSONNode* child = node.get(key);
    if (!child) {
        return;
    }
    const String& text = child->value();
    if constexpr (std::is_same_v<T, String>) {
        value = text;
    } else if constexpr (std::is_same_v<T, double>) {
        StringStream<double>::fromString(text, value);
    } else if constexpr (std::is_same_v<T, u32> || std::is_same_v<T, bool>) {
        T parsed = value;
        if (StringStream<T>::fromString(text, parsed)) {
            value = parsed;
        }
    } else if constexpr (std::is_same_v<T, Angle<double>>) {
        double degrees = 0.0;
        StringStream<double>::fromString(text, degrees);
        value = Angle<double>::FromInternal(degrees / 180.0 * 32768.0);
    } else {
        static_assert(kIsPrintEnum<T>);
    }
}

// An enumeration by serial name, with or without its "e_"; no match leaves it unchanged.
template <class E>
void GetEnum(const JSONNode& node, StringView key, E& value) {
    if (const JSONNode* child = node.get(key)) {
        if (auto parsed = PrintEnumText<E>::FromSerialNameLoose(child->value())) {
            value = *parsed;
        }
    }
}

// Extras as an object of key to string value (written only when there are any).
inline void PutExtras(JSONNode& node, StringView key, const ProfileExtras& extras) {
    if (extras.empty()) {
        return;
    }
    JSONNode& object = node[key];
    object.makeObject();
    for (const auto& pair : extras) {
        object.set(ToValidUTF8(pair.first), JSONNode(ToValidUTF8(pair.second), JSONKind::e_string));
    }
}

// Replaces the extras when the key is present: each child, in order, whatever its kind.
template <class KeyFilter>
void GetExtras(const JSONNode& node, StringView key, ProfileExtras& extras, KeyFilter keep) {
    const JSONNode* object = node.get(key);
    if (!object) {
        return;
    }
    extras.clear();
    for (const JSONNode& child : object->children()) {
        if (keep(child.name())) {
            extras.emplace_back(child.name(), child.value());
        }
    }
}

}  // namespace Kavro::SettingsJSON
