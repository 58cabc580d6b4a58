/*
 * Writes a binary STL fixture of a cube: an 80-byte zeroed header, a 32-bit triangle count, then
 * 50 bytes per triangle (normal, three corners, attribute).
 */
#include "TestSupport/StlFixtures.h"

#include <cstdint>
#include <fstream>

namespace Kavro::Test {

void WriteStlCube(const std::filesystem::path& path, float size) {
    const float v[8][3] = {{0, 0, 0},    {size, 0, 0},    {size, size, 0},    {0, size, 0},
                           {0, 0, size}, {size, 0, size}, {size, size, size}, {0, size, size}};
    // Each triple winds counter-clockwise seen from outside; e.g. {0,2,1} at z=0 gives
    // (v2−v0)×(v1−v0) = (0,0,−size²), pointing out of the bottom.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const uint32_t count = 12;
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : faces) {
        // The normal stays zero, so the outward direction rests only on the winding.
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (int corner : face) {
            out.write(reinterpret_cast<const char*>(v[corner]), 12);
        }
        const char attribute[2] = {};
        out.write(attribute, 2);
    }
}

}  // namespace Kavro::Test
