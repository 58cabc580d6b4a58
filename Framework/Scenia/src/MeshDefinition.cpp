/*
 * Accepts a mesh only when every vertex coordinate is finite and every triangle corner indexes an
 * existing vertex; an empty mesh passes.
 */
#include "Scenia/MeshDefinition.h"

#include <cmath>

namespace Kavro {

bool MeshDefinition::isValid() const noexcept {
    for (const Vector3d& v : vertices) {
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
            return false;
        }
    }
    const u32 n = vertices.size();
    for (const Vector<3, u32>& t : triangles) {
        if (t[0] >= n || t[1] >= n || t[2] >= n) {
            return false;
        }
    }
    return true;
}

}  // namespace Kavro
