#pragma once

#include <memory>

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// One value bound to an INI key. Texts passed in and out are in the file's escaped form
// (INIFactory::ConvertToINIString).
class PLINTOR_EXPORT INIOption {
public:
    INIOption() = default;
    INIOption(const INIOption&) = default;
    INIOption& operator=(const INIOption&) = default;
    virtual ~INIOption();

    // Reads the value from its escaped file text; an empty text changes nothing.
    virtual void fromINIString(StringView text) = 0;
    // Appends the escaped file text of the value.
    virtual void toINIString(String& out) const = 0;
    // A new option bound to the same value.
    virtual std::unique_ptr<INIOption> clone() const = 0;
};

}  // namespace Kavro
