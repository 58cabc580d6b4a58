#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"
#include "ShellWrap/ShellWrapExport.h"

namespace Kavro {

// Incremental hull: inserts the points in index order into the hull of an initial simplex.
// Triangles are index triples into `points`, oriented outward; a set without volume, or with a
// non-finite coordinate, gives no triangles. Distances are tested against `epsilon`.
template <class T>
class SHELLWRAP_EXPORT IncrementalHull {
public:
    static void Build(const Buffer<Vector<3, T>>& points,
                      Buffer<Vector<3, unsigned int>>& triangles, T epsilon);
};

extern template class IncrementalHull<float>;
extern template class IncrementalHull<double>;

}  // namespace Kavro
