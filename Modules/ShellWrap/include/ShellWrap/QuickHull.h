#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"
#include "ShellWrap/ShellWrapExport.h"

namespace Kavro {

// Quickhull: grows the hull from an initial simplex by repeatedly adding the farthest point
// above the first face (in creation order) that still has points above it.
// Triangles are index triples into `points`, oriented outward; a set without volume, or with a
// non-finite coordinate, gives no triangles. Distances are tested against `epsilon`.
template <class T>
class SHELLWRAP_EXPORT QuickHull {
public:
    static void Build(const Buffer<Vector<3, T>>& points,
                      Buffer<Vector<3, unsigned int>>& triangles, T epsilon);
};

extern template class QuickHull<float>;
extern template class QuickHull<double>;

}  // namespace Kavro
