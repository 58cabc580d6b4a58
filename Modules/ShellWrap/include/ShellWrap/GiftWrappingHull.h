#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"
#include "ShellWrap/ShellWrapExport.h"

namespace Kavro {

// Gift wrapping: walks from a first hull face to its neighbours across every edge.
// Triangles are index triples into `points`, oriented outward; fewer than 4 points, or a
// non-finite coordinate, give no triangles. Distances are tested against `epsilon`.
template <class T>
class SHELLWRAP_EXPORT GiftWrappingHull {
public:
    static void Build(const Buffer<Vector<3, T>>& points,
                      Buffer<Vector<3, unsigned int>>& triangles, T epsilon);
};

extern template class GiftWrappingHull<float>;
extern template class GiftWrappingHull<double>;

}  // namespace Kavro
