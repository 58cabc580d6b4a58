#pragma once

#include <utility>

#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// Keys a profile's source carried that no field claims, with their values, in insertion order.
using ProfileExtras = Buffer<std::pair<String, String>>;

}  // namespace Kavro
