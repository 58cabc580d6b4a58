#pragma once

#include "Plintor/StringView.h"

namespace Kavro {

// The project model: the root that holds a whole document's settings.
struct Project {
    static constexpr StringView TypeName() noexcept { return "project"; }
};

}  // namespace Kavro
