#pragma once

#include <cmath>
#include <limits>
#include <memory>

#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/Resource.h"
#include "Plintor/String.h"

namespace Kavro {

// How an option is edited.
enum class GenericOptionKind : u8 {
    e_number = 0,    // a number field; `step` may be set
    e_slider = 1,    // min, step, max set
    e_dropdown = 2,  // one of `choices`
    e_checkbox = 3,  // "true" / "false"
    e_text = 4,      // free text; `max_length` may be set (0: no limit)
    e_vector = 5,    // "[a, b, c]" of numbers
};

// What the value is when it is handed on: a number, a text, a boolean or a list of numbers.
enum class GenericValueType : u8 {
    e_number = 0,
    e_string = 1,
    e_bool = 2,
    e_vector = 3,
};

struct GenericOptionChoice {
    String value;  // as sent: a number's text or the raw string
    String label;  // as shown; empty: the value

    friend bool operator==(const GenericOptionChoice& a, const GenericOptionChoice& b) {
        return a.value.view() == b.value.view() && a.label.view() == b.label.view();
    }
};

// One named, typed value with its editing hints. Listeners are told by whoever changes it
// (refreshListeners); copies carry the value, not the listeners.
class PLINTOR_EXPORT GenericOption : public ResourceBase {
public:
    GenericOption() = default;
    GenericOption(StringView option_name, GenericOptionKind option_kind, GenericValueType type,
                  StringView value);
    GenericOption(const GenericOption& other);
    GenericOption& operator=(const GenericOption& other);
    ~GenericOption() override;

    String name;
    GenericOptionKind kind = GenericOptionKind::e_number;
    GenericValueType value_type = GenericValueType::e_number;
    String value;          // the current value as text
    String default_value;  // the value the source declares
    double min = std::numeric_limits<double>::quiet_NaN();
    double step = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    u32 max_length = 0;
    Buffer<GenericOptionChoice> choices;
    bool shown = true;

    // The label of the current value among the choices (the value itself when none).
    StringView valueLabel() const;
    // Same name, kind, type, value, default, hints and shown flag.
    bool sameAs(const GenericOption& other) const;

    // A finite decimal number in the whole text (sign, digits, point, exponent; no "nan",
    // "inf", "1e400" or "1,5").
    static bool ParseNumber(StringView text, double& out);
    // The shortest text that reads back as the same number.
    static String FormatNumber(double value);
};

// A titled group of options: the ordered names and the map hold exactly the same names.
class PLINTOR_EXPORT GenericOptionGroup {
public:
    GenericOptionGroup() = default;
    GenericOptionGroup(StringView title, StringView id);
    GenericOptionGroup(const GenericOptionGroup& other);
    GenericOptionGroup& operator=(const GenericOptionGroup& other);
    GenericOptionGroup(GenericOptionGroup&&) noexcept = default;
    GenericOptionGroup& operator=(GenericOptionGroup&&) noexcept = default;
    ~GenericOptionGroup();

    const String& title() const noexcept { return m_title; }
    void setTitle(StringView title) { m_title = title; }
    const String& id() const noexcept { return m_id; }

    // Appends a copy; an option of a taken name replaces the one there (keeping its place).
    GenericOption& addOption(const GenericOption& option);
    bool removeOption(StringView name);
    // Null when there is no option of that name.
    GenericOption* option(StringView name);
    const GenericOption* option(StringView name) const;
    bool hasOption(StringView name) const { return option(name) != nullptr; }
    const Buffer<String>& optionNames() const noexcept { return m_names; }
    u32 size() const noexcept { return m_names.size(); }
    bool empty() const noexcept { return m_names.empty(); }
    // True when some option is shown.
    bool hasShownOption() const;

private:
    String m_title;
    String m_id;
    Buffer<String> m_names;
    Dictionary<String, std::unique_ptr<GenericOption>> m_options;
};

}  // namespace Kavro
