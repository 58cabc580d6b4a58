#pragma once

#include "Plintor/Types.h"

namespace Kavro {

// Writes all of `data` to `fd`, again after interruptions. False with errno set on failure.
bool WriteAll(int fd, const char* data, u64 size);

}  // namespace Kavro
