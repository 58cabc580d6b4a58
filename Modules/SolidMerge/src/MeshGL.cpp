/*
 * Computes a weld map for a triangle mesh held in flat arrays. Only vertices on open edges are
 * candidates. They are bucketed in a grid whose cells are one tolerance wide, and pairs within the
 * tolerance are joined with a union-find. Each vertex that is not its set's representative is
 * appended to mergeFromVert, with the representative appended to mergeToVert. Existing entries are
 * kept, not rebuilt, and Merge returns true only when it added a pair.
 */
#include "MeshGL.h"

#include "HalfedgeIndex.h"
#include "KeyHash.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <tsl/robin_map.h>

namespace Kavro::CSG {

namespace {

// Floor keeps negative values in the right cell: -0.5 with cell 1 gives -1. The clamp keeps the
// quotient of a far point or a tiny cell inside the int64 range before the cast.
std::int64_t CellCoordinate(double value, double cell) {
    const double q = std::floor(value / cell);
    return std::int64_t(std::clamp(q, -1.0e15, 1.0e15));
}

// Each coordinate keeps its low 21 bits, packed into 63 bits, so cells 2^21 apart on one axis
// share a key.
std::uint64_t CellKey(std::int64_t x, std::int64_t y, std::int64_t z) {
    // Collisions only cost extra distance tests.
    const auto h = [](std::int64_t v) { return std::uint64_t(v) & 0x1FFFFFu; };
    return (h(x) << 42) | (h(y) << 21) | h(z);
}

// Union-find root lookup with path halving: each visited node is pointed at its grandparent, which
// shortens later lookups.
std::uint32_t Find(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

}  // namespace

bool MeshGL::Merge() {
    // A bad layout returns false before anything is written to the merge vectors.
    if (numProp < 3 || vertProperties.size() % numProp != 0 || triVerts.size() % 3 != 0) {
        return false;
    }
    const std::uint32_t vertexCount = NumVert();
    const std::size_t triCount = NumTri();
    // A non-finite vertex makes the mesh unusable as a solid (and its bounding box, so the
    // default tolerance, infinite): nothing to weld.
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const float* p = &vertProperties[std::size_t(v) * numProp];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            return false;
        }
    }

    // Vertices on open edges: a directed edge whose reverse no triangle holds.
    const HalfedgeIndex halfedges(triVerts, vertexCount);
    std::vector<std::uint32_t> open;
    {
        std::vector<bool> marked(vertexCount, false);
        for (std::size_t t = 0; t < triCount; ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t from = triVerts[3 * t + k];
                const std::uint32_t to = triVerts[3 * t + (k + 1) % 3];
                // Indices out of range are skipped here rather than reported. An edge whose
                // reverse is present is interior and marks nothing.
                if (from >= vertexCount || to >= vertexCount ||
                    halfedges.find(to, from) != HalfedgeIndex::npos) {
                    continue;
                }
                for (const std::uint32_t v : {from, to}) {
                    if (!marked[v]) {
                        marked[v] = true;
                        open.push_back(v);
                    }
                }
            }
        }
    }
    // At least two candidates are needed to form a pair.
    if (open.size() < 2) {
        return false;
    }
    // Sorting makes the candidate order, and so the vertex chosen to represent a set, independent
    // of triangle order.
    std::sort(open.begin(), open.end());

    const double tol = std::max(0.0, double(tolerance));
    // With tolerance 0 the cell size of 1 only avoids dividing by zero; tol2 is then 0, so only
    // exactly coincident vertices join.
    const double cell = tol > 0.0 ? tol : 1.0;
    const auto position = [&](std::uint32_t v) {
        return &vertProperties[std::size_t(v) * numProp];
    };

    // Bucket the open vertices in a grid of cells the size of the tolerance.
    const std::uint32_t none = 0xFFFFFFFFu;
    tsl::robin_map<std::uint64_t, std::uint32_t, KeyHash> heads;
    heads.reserve(open.size());
    std::vector<std::uint32_t> next(open.size(), none);
    std::vector<std::int64_t> cells(open.size() * 3);
    for (std::uint32_t i = 0; i < open.size(); ++i) {
        const float* p = position(open[i]);
        for (int a = 0; a < 3; ++a) {
            cells[3 * i + a] = CellCoordinate(p[a], cell);
        }
        // Each cell keeps its newest candidate as head, and next links back through the earlier
        // ones, forming one singly linked list per cell.
        auto [it, inserted] =
            heads.try_emplace(CellKey(cells[3 * i], cells[3 * i + 1], cells[3 * i + 2]), i);
        if (!inserted) {
            next[i] = it->second;
            it.value() = i;
        }
    }

    std::vector<std::uint32_t> parent(open.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const double tol2 = tol * tol;
    for (std::uint32_t i = 0; i < open.size(); ++i) {
        const float* p = position(open[i]);
        // A cell is as wide as the tolerance, so on each axis a partner within tolerance lies at
        // most one cell away, and the 27 neighbouring cells cover every partner.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto it = heads.find(
                        CellKey(cells[3 * i] + dx, cells[3 * i + 1] + dy, cells[3 * i + 2] + dz));
                    if (it == heads.end()) {
                        continue;
                    }
                    for (std::uint32_t j = it->second; j != none; j = next[j]) {
                        // Each unordered pair is tested once, from its lower index, and a vertex
                        // is never tested against itself.
                        if (j <= i) {
                            continue;
                        }
                        const float* q = position(open[j]);
                        // Differences are taken in double from the float positions.
                        const double ex = double(p[0]) - q[0];
                        const double ey = double(p[1]) - q[1];
                        const double ez = double(p[2]) - q[2];
                        if (ex * ex + ey * ey + ez * ez > tol2) {
                            continue;
                        }
                        const std::uint32_t ri = Find(parent, i);
                        const std::uint32_t rj = Find(parent, j);
                        // The lower index (and so the lower vertex) stays the representative.
                        if (ri < rj) {
                            parent[rj] = ri;
                        } else if (rj < ri) {
                            parent[ri] = rj;
                        }
                    }
                }
            }
        }
    }

    bool changed = false;
    // Joins are transitive. With candidates 4, 7 and 9, where 4–7 and 7–9 are within tolerance but
    // 4–9 is not, all three form one set, and the pairs 7→4 and 9→4 are recorded.
    for (std::uint32_t i = 0; i < open.size(); ++i) {
        const std::uint32_t root = Find(parent, i);
        if (root != i) {
            mergeFromVert.push_back(open[i]);
            mergeToVert.push_back(open[root]);
            changed = true;
        }
    }
    return changed;
}

}  // namespace Kavro::CSG
