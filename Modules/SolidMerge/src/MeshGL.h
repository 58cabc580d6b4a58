#pragma once

#include <cstdint>
#include <vector>

#include "SolidMerge/SolidMergeExport.h"

namespace Kavro::CSG {

// A triangle mesh in the form the solid kernel takes and gives: interleaved float vertex
// properties (x, y, z first), index triples, and an optional weld map.
struct SOLIDMERGE_EXPORT MeshGL {
    std::uint32_t numProp = 3;
    std::vector<float> vertProperties;
    std::vector<std::uint32_t> triVerts;
    // Vertex mergeFromVert[i] is welded onto mergeToVert[i] when the solid is built.
    std::vector<std::uint32_t> mergeFromVert;
    std::vector<std::uint32_t> mergeToVert;
    float tolerance = 0.0f;

    std::uint32_t NumVert() const { return numProp == 0 ? 0 : vertProperties.size() / numProp; }
    std::uint32_t NumTri() const { return triVerts.size() / 3; }

    // Welds vertices that lie on open edges (a directed edge without its reverse) onto other such
    // vertices no farther than `tolerance` away, by filling the weld map. Closed meshes and meshes
    // with a non-finite vertex are left alone. Returns true when the weld map changed.
    bool Merge();
};

}  // namespace Kavro::CSG
