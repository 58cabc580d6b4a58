/*
 * Holds named, typed settings, each with a current and a default value, optional numeric bounds
 * and step, a length limit, a choice list and a shown flag, and gathers them into titled groups. A
 * group owns each option once, in a map keyed by name, and keeps a separate list of names in
 * insertion order. Copying a group rebuilds both by adding the options again in that order.
 * Numbers are read and written as text with std::from_chars and std::to_chars.
 */
#include "Plintor/GenericOption.h"

#include <charconv>

namespace Kavro {

namespace {

// NaN never equals itself, so without this two options with NaN bounds would compare unequal.
bool SameNumber(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

// Value and default start as the same text; min, step, max and the other fields keep their
// declared defaults.
GenericOption::GenericOption(StringView option_name, GenericOptionKind option_kind,
                             GenericValueType type, StringView option_value)
    : name(option_name),
      kind(option_kind),
      value_type(type),
      value(option_value),
      default_value(option_value) {}

// The ResourceBase part is default-built rather than copied; only the fields listed in operator=
// come from other.
GenericOption::GenericOption(const GenericOption& other) : ResourceBase() {
    *this = other;
}

GenericOption& GenericOption::operator=(const GenericOption& other) {
    if (this != &other) {
        name = other.name;
        kind = other.kind;
        value_type = other.value_type;
        value = other.value;
        default_value = other.default_value;
        min = other.min;
        step = other.step;
        max = other.max;
        max_length = other.max_length;
        choices = other.choices;
        shown = other.shown;
    }
    return *this;
}

GenericOption::~GenericOption() = default;

StringView GenericOption::valueLabel() const {
    for (const GenericOptionChoice& choice : choices) {
        // The first choice whose value matches gives the label; a choice without a label shows its
        // value, and a value matching no choice is shown as it stands.
        if (choice.value.view() == value.view()) {
            return choice.label.empty() ? choice.value.view() : choice.label.view();
        }
    }
    return value;
}

bool GenericOption::sameAs(const GenericOption& other) const {
    return name.view() == other.name.view() && kind == other.kind &&
           value_type == other.value_type && value.view() == other.value.view() &&
           default_value.view() == other.default_value.view() && SameNumber(min, other.min) &&
           SameNumber(step, other.step) && SameNumber(max, other.max) &&
           max_length == other.max_length && choices == other.choices && shown == other.shown;
}

bool GenericOption::ParseNumber(StringView text, double& out) {
    StringView t = text.trimmed();
    // A leading '+' is dropped here; '+' still passes the check below so exponents such as 1e+5
    // are accepted.
    if (!t.empty() && t[0] == '+') {
        t = t.substr(1);
    }
    if (t.empty()) {
        return false;
    }
    // from_chars also reads "nan" and "inf": only these characters may appear.
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) {
            return false;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(t.begin(), t.end(), value);
    // Partial reads such as "1.2.3" (from_chars stops after 1.2) or "1e", and out-of-range
    // results, are refused and leave out unchanged.
    if (error != std::errc() || end != t.end() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

String GenericOption::FormatNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    // to_chars without a precision writes the shortest text that reads back to the same double,
    // e.g. 0.1 becomes "0.1".
    return String(buffer, u32(result.ptr - buffer));
}

GenericOptionGroup::GenericOptionGroup(StringView title, StringView id)
    : m_title(title), m_id(id) {}

GenericOptionGroup::GenericOptionGroup(const GenericOptionGroup& other) {
    *this = other;
}

GenericOptionGroup& GenericOptionGroup::operator=(const GenericOptionGroup& other) {
    if (this == &other) {
        return *this;
    }
    m_title = other.m_title;
    m_id = other.m_id;
    m_names.clear();
    m_options.clear();
    // Options are added back in the order of other's name list, so both the map and the order
    // match the source.
    for (const String& name : other.m_names) {
        addOption(*other.option(name));
    }
    return *this;
}

GenericOptionGroup::~GenericOptionGroup() = default;

GenericOption& GenericOptionGroup::addOption(const GenericOption& option) {
    // A name already present is overwritten in place, keeping its position in the order and the
    // address of the stored option.
    if (GenericOption* existing = this->option(option.name)) {
        *existing = option;
        return *existing;
    }
    m_names.push_back(option.name);
    // Each option is a separate allocation, so references returned here stay valid while the map
    // grows.
    auto stored = std::make_unique<GenericOption>(option);
    GenericOption& result = *stored;
    m_options.insert(option.name, std::move(stored));
    return result;
}

bool GenericOptionGroup::removeOption(StringView name) {
    // The map decides whether the name exists; the name list is then searched for the one matching
    // entry.
    if (m_options.erase(name) == 0) {
        return false;
    }
    for (u32 i = 0; i < m_names.size(); ++i) {
        if (m_names[i].view() == name) {
            m_names.erase(i);
            break;
        }
    }
    return true;
}

GenericOption* GenericOptionGroup::option(StringView name) {
    auto* found = m_options.get(name);
    return found ? found->get() : nullptr;
}

const GenericOption* GenericOptionGroup::option(StringView name) const {
    const auto* found = m_options.get(name);
    return found ? found->get() : nullptr;
}

bool GenericOptionGroup::hasShownOption() const {
    for (const String& name : m_names) {
        // addOption and removeOption keep every listed name in the map, so the lookup is used
        // without a null check.
        if (option(name)->shown) {
            return true;
        }
    }
    return false;
}

}  // namespace Kavro
