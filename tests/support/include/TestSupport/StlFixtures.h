#pragma once

#include <filesystem>

namespace Kavro::Test {

// Writes a binary STL of an axis-aligned cube (12 outward-facing triangles) from the origin to
// (`size`, `size`, `size`) millimetres.
void WriteStlCube(const std::filesystem::path& path, float size);

}  // namespace Kavro::Test
