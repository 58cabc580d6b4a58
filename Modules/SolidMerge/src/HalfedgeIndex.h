#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Kavro::CSG {

// The directed edges of a triangle list grouped by their start vertex (sorted by end vertex),
// for lookups of "the triangle holding from -> to" without hashing. Triangles with an index at
// or above the vertex count are left out.
class HalfedgeIndex {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    HalfedgeIndex(const std::vector<std::uint32_t>& triVerts, std::uint32_t vertexCount)
        : m_start(std::size_t(vertexCount) + 1, 0) {
        const std::size_t triCount = triVerts.size() / 3;
        const auto inRange = [&](std::size_t t) {
            return triVerts[3 * t] < vertexCount && triVerts[3 * t + 1] < vertexCount &&
                   triVerts[3 * t + 2] < vertexCount;
        };
        for (std::size_t t = 0; t < triCount; ++t) {
            if (inRange(t)) {
                for (int k = 0; k < 3; ++k) {
                    ++m_start[triVerts[3 * t + k] + 1];
                }
            }
        }
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            m_start[v + 1] += m_start[v];
        }
        m_entries.resize(m_start[vertexCount]);
        std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
        for (std::size_t t = 0; t < triCount; ++t) {
            if (!inRange(t)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t from = triVerts[3 * t + k];
                const std::uint32_t to = triVerts[3 * t + (k + 1) % 3];
                m_entries[fill[from]++] = (std::uint64_t(to) << 32) | std::uint32_t(t);
            }
        }
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            std::sort(m_entries.begin() + m_start[v], m_entries.begin() + m_start[v + 1]);
        }
    }

    // The first triangle (lowest index) holding the directed edge, or npos.
    std::uint32_t find(std::uint32_t from, std::uint32_t to) const {
        if (from + 1 >= m_start.size()) {
            return npos;
        }
        const auto first = m_entries.begin() + m_start[from];
        const auto last = m_entries.begin() + m_start[from + 1];
        const auto it = std::lower_bound(first, last, std::uint64_t(to) << 32);
        return (it != last && std::uint32_t(*it >> 32) == to) ? std::uint32_t(*it) : npos;
    }

    // True when some directed edge occurs in more than one triangle.
    bool hasRepeatedEdge() const {
        for (std::size_t v = 0; v + 1 < m_start.size(); ++v) {
            for (std::uint32_t i = m_start[v] + 1; i < m_start[v + 1]; ++i) {
                if ((m_entries[i] >> 32) == (m_entries[i - 1] >> 32)) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::vector<std::uint32_t> m_start;    // per vertex, into m_entries
    std::vector<std::uint64_t> m_entries;  // end vertex << 32 | triangle
};

}  // namespace Kavro::CSG
