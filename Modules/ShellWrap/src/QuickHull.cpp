#include "ShellWrap/QuickHull.h"

#include <algorithm>
#include <vector>

#include "HullDegeneracy.h"
#include "HullFace.h"

namespace Kavro {

namespace {

using HullDetail::HullFace;
using HullDetail::kNoIndex;

template <class T>
class QuickHullBuilder {
public:
    QuickHullBuilder(const Buffer<Vector<3, T>>& points, T epsilon)
        : m_points(points),
          m_epsilon(epsilon),
          m_vertexLink(points.size(), Link{}),
          m_vertexUse(points.size(), 0) {}

    void run(Buffer<Vector<3, unsigned int>>& triangles) {
        const auto simplex = HullDetail::FindInitialSimplex(m_points, m_epsilon);
        if (!simplex) {
            return;
        }
        m_centroid = simplex->centroid;
        HullDetail::AddSimplexFaces(m_points, *simplex, m_epsilon, m_faces);
        m_alive = 4;

        Buffer<u32> candidates;
        candidates.reserve(m_points.size());
        for (u32 i = 0; i < m_points.size(); ++i) {
            if (std::find(simplex->vertices.begin(), simplex->vertices.end(), i) ==
                simplex->vertices.end()) {
                candidates.push_back(i);
            }
        }
        assignOutside(0, candidates);

        u32 cursor = 0;
        // Each point becomes the eye about once; corners put back by a repair may come again,
        // and the bound stops a numerical cycle.
        const u64 maxSteps = 4 * u64(m_points.size()) + 64;
        for (u64 step = 0; step < maxSteps; ++step) {
            // Outside lists are only filled when a face is made, so the first face with points
            // left never moves backwards.
            while (cursor < m_faces.size() &&
                   (!m_faces[cursor].alive || m_faces[cursor].outside.empty())) {
                ++cursor;
            }
            if (cursor == m_faces.size()) {
                break;
            }
            addPoint(cursor);
            if (m_faces.size() - m_alive > m_alive && m_faces.size() > 1024) {
                cursor = compact(cursor);
            }
        }

        triangles.reserve(m_alive);
        for (const HullFace<T>& face : m_faces) {
            if (face.alive) {
                triangles.push_back({face.a, face.b, face.c});
            }
        }
    }

private:
    struct Link {
        u32 face = kNoIndex;
        u32 slot = 0;
    };
    struct HorizonEdge {
        u32 from, to, across;
    };

    // Gives each face from `first` on the candidates above it; each goes to the first such face.
    void assignOutside(u32 first, Buffer<u32>& candidates) {
        for (u32 f = first; f < m_faces.size() && !candidates.empty(); ++f) {
            HullFace<T>& face = m_faces[f];
            face.outside.clear();
            face.farthest = 0;
            face.farthestDistance = T(0);
            u32 kept = 0;
            for (u32 i = 0; i < candidates.size(); ++i) {
                const u32 p = candidates[i];
                const T dist = face.distance(m_points[p]);
                if (dist > face.tolerance) {
                    if (dist > face.farthestDistance) {
                        face.farthestDistance = dist;
                        face.farthest = face.outside.size();
                    }
                    face.outside.push_back(p);
                } else {
                    candidates[kept++] = p;
                }
            }
            candidates.resize(kept);
        }
    }

    void addPoint(u32 start) {
        HullFace<T>& startFace = m_faces[start];
        const u32 eye = startFace.outside[startFace.farthest];
        const Vector<3, T>& eyePoint = m_points[eye];

        // The visible faces: those connected to the start face that the eye is above.
        m_stamp += 2;
        const u32 visibleMark = m_stamp, hiddenMark = m_stamp + 1;
        m_visible.clear();
        if (!startFace.isBelow(eyePoint)) {
            startFace.mark = visibleMark;
            m_visible.push_back(start);
        }
        for (u32 i = 0; i < m_visible.size(); ++i) {
            const HullFace<T>& face = m_faces[m_visible[i]];
            for (u32 k = 0; k < 3; ++k) {
                const u32 n = face.neighbor[k];
                if (n == kNoIndex || !m_faces[n].alive || m_faces[n].mark == visibleMark ||
                    m_faces[n].mark == hiddenMark) {
                    continue;
                }
                if (m_faces[n].isBelow(eyePoint)) {
                    m_faces[n].mark = hiddenMark;
                } else {
                    m_faces[n].mark = visibleMark;
                    m_visible.push_back(n);
                }
            }
        }
        if (m_visible.empty()) {
            startFace.outside.setCapacity(0);
            return;
        }
        m_gathered.clear();
        repairVisibleRegion(visibleMark, eye);
        std::sort(m_visible.begin(), m_visible.end());

        m_horizon.clear();
        for (u32 f : m_visible) {
            HullFace<T>& face = m_faces[f];
            for (u32 p : face.outside) {
                if (p != eye) {
                    m_gathered.push_back(p);
                }
            }
            for (u32 k = 0; k < 3; ++k) {
                const u32 n = face.neighbor[k];
                if (n == kNoIndex || m_faces[n].mark != visibleMark || !m_faces[n].alive) {
                    m_horizon.push_back({face.vertex(k), face.vertex((k + 1) % 3), n});
                }
            }
        }
        for (u32 f : m_visible) {
            m_faces[f].alive = false;
            m_faces[f].outside.setCapacity(0);
        }
        m_alive -= m_visible.size();

        const u32 first = m_faces.size();
        for (const HorizonEdge& edge : m_horizon) {
            const u32 index = m_faces.size();
            m_faces.push_back(
                HullDetail::MakeFace(m_points, edge.from, edge.to, eye, m_centroid, m_epsilon));
            ++m_alive;
            HullFace<T>& face = m_faces[index];
            const u32 slot = face.edgeSlot(edge.from, edge.to);
            face.neighbor[slot] = edge.across;
            if (edge.across != kNoIndex) {
                HullFace<T>& other = m_faces[edge.across];
                const u32 otherSlot = other.edgeSlot(edge.from, edge.to);
                if (otherSlot != kNoIndex) {
                    other.neighbor[otherSlot] = index;
                }
            }
            link(index, face.edgeSlot(edge.to, eye), edge.to);
            link(index, face.edgeSlot(eye, edge.from), edge.from);
        }
        for (const HorizonEdge& edge : m_horizon) {
            m_vertexLink[edge.from] = Link{};
            m_vertexLink[edge.to] = Link{};
        }
        assignOutside(first, m_gathered);
    }

    // With a tolerance the visible faces need not form a disk: two parts may touch at a vertex, or
    // surround a face, and the eye may lie behind a horizon edge. New faces built on such a
    // horizon would not close up or would face inward, so the faces around such a vertex,
    // enclosed faces and the faces beyond such edges are taken in too. Their corners that leave
    // the hull go back among the candidates, so that none is lost.
    void repairVisibleRegion(u32 visibleMark, u32 eye) {
        const u32 firstForced = m_visible.size();
        for (u32 round = 0; round < 64; ++round) {
            bool changed = false;
            m_touched.clear();
            for (u32 i = 0; i < m_visible.size(); ++i) {
                const HullFace<T>& face = m_faces[m_visible[i]];
                for (u32 k = 0; k < 3; ++k) {
                    const u32 n = face.neighbor[k];
                    if (n != kNoIndex && m_faces[n].mark == visibleMark) {
                        continue;
                    }
                    const u32 v = face.vertex(k);
                    if (m_vertexUse[v]++ == 0) {
                        m_touched.push_back(v);
                    }
                    if (n != kNoIndex && m_faces[n].alive &&
                        (isEnclosed(n, visibleMark) ||
                         foldsOver(v, face.vertex((k + 1) % 3), eye))) {
                        takeIn(n, visibleMark);
                        changed = true;
                    }
                }
            }
            for (u32 v : m_touched) {
                if (m_vertexUse[v] > 1) {
                    takeInFan(v, visibleMark);
                    changed = true;
                }
                m_vertexUse[v] = 0;
            }
            if (!changed) {
                break;
            }
        }
        if (firstForced == m_visible.size()) {
            return;
        }
        if (!hasHorizon(visibleMark)) {
            // The repair swallowed the hull: keep the region as it was found.
            for (u32 i = firstForced; i < m_visible.size(); ++i) {
                m_faces[m_visible[i]].mark = visibleMark + 1;
            }
            m_visible.resize(firstForced);
            return;
        }
        // Horizon corners stay on the hull; the other corners of the faces taken in leave it.
        for (u32 f : m_visible) {
            const HullFace<T>& face = m_faces[f];
            for (u32 k = 0; k < 3; ++k) {
                const u32 n = face.neighbor[k];
                if (n == kNoIndex || m_faces[n].mark != visibleMark) {
                    m_vertexUse[face.vertex(k)] = 1;
                    m_vertexUse[face.vertex((k + 1) % 3)] = 1;
                }
            }
        }
        m_touched.clear();
        for (u32 i = firstForced; i < m_visible.size(); ++i) {
            const HullFace<T>& face = m_faces[m_visible[i]];
            for (u32 k = 0; k < 3; ++k) {
                const u32 v = face.vertex(k);
                if (v != eye && m_vertexUse[v] == 0) {
                    m_vertexUse[v] = 2;
                    m_gathered.push_back(v);
                }
            }
        }
        for (u32 f : m_visible) {
            for (u32 k = 0; k < 3; ++k) {
                m_vertexUse[m_faces[f].vertex(k)] = 0;
            }
        }
    }

    // True when the new face (from, to, eye) would face the interior: the eye lies behind the
    // horizon edge, and the face beyond the edge must go too.
    bool foldsOver(u32 from, u32 to, u32 eye) const {
        const Vector<3, T>& a = m_points[from];
        const Vector<3, T> n = (m_points[to] - a).cross(m_points[eye] - a);
        return n.dot(m_centroid) - n.dot(a) > T(0);
    }

    bool hasHorizon(u32 visibleMark) const {
        for (u32 f : m_visible) {
            for (u32 n : m_faces[f].neighbor) {
                if (n != kNoIndex && m_faces[n].alive && m_faces[n].mark != visibleMark) {
                    return true;
                }
            }
        }
        return false;
    }

    bool isEnclosed(u32 f, u32 visibleMark) const {
        for (u32 n : m_faces[f].neighbor) {
            if (n == kNoIndex || m_faces[n].mark != visibleMark) {
                return false;
            }
        }
        return true;
    }

    void takeIn(u32 f, u32 visibleMark) {
        m_faces[f].mark = visibleMark;
        m_visible.push_back(f);
    }

    // Takes in every face around `vertex`, walking across the edges that start at it.
    void takeInFan(u32 vertex, u32 visibleMark) {
        u32 start = kNoIndex;
        for (u32 f : m_visible) {
            if (m_faces[f].a == vertex || m_faces[f].b == vertex || m_faces[f].c == vertex) {
                start = f;
                break;
            }
        }
        u32 current = start;
        for (u32 step = 0; current != kNoIndex && step < 4096; ++step) {
            const HullFace<T>& face = m_faces[current];
            const u32 k = face.a == vertex ? 0 : (face.b == vertex ? 1 : 2);
            const u32 next = face.neighbor[k];
            if (next == kNoIndex || next == start || !m_faces[next].alive) {
                break;
            }
            if (m_faces[next].mark != visibleMark) {
                takeIn(next, visibleMark);
            }
            current = next;
        }
    }

    // Pairs the new faces that share the edge from the eye to `vertex`.
    void link(u32 face, u32 slot, u32 vertex) {
        Link& pending = m_vertexLink[vertex];
        if (pending.face == kNoIndex) {
            pending = Link{face, slot};
            return;
        }
        m_faces[face].neighbor[slot] = pending.face;
        m_faces[pending.face].neighbor[pending.slot] = face;
        pending = Link{};
    }

    // Drops dead faces, keeping the order of the others. Returns the new position of `cursor`.
    u32 compact(u32 cursor) {
        std::vector<u32> remap(m_faces.size(), kNoIndex);
        u32 next = 0, newCursor = 0;
        for (u32 i = 0; i < m_faces.size(); ++i) {
            if (i == cursor) {
                newCursor = next;
            }
            if (m_faces[i].alive) {
                remap[i] = next++;
            }
        }
        if (cursor >= m_faces.size()) {
            newCursor = next;
        }
        Buffer<HullFace<T>> kept;
        kept.reserve(next + next / 2);
        for (HullFace<T>& face : m_faces) {
            if (face.alive) {
                for (u32& n : face.neighbor) {
                    n = n == kNoIndex ? kNoIndex : remap[n];
                }
                kept.push_back(std::move(face));
            }
        }
        m_faces.swap(kept);
        return newCursor;
    }

    const Buffer<Vector<3, T>>& m_points;
    const T m_epsilon;
    Vector<3, T> m_centroid;
    Buffer<HullFace<T>> m_faces;
    u32 m_alive = 0;
    u32 m_stamp = 0;
    std::vector<Link> m_vertexLink;
    std::vector<u32> m_vertexUse;
    Buffer<u32> m_touched;
    Buffer<u32> m_visible;
    Buffer<u32> m_gathered;
    Buffer<HorizonEdge> m_horizon;
};

}  // namespace

template <class T>
void QuickHull<T>::Build(const Buffer<Vector<3, T>>& points,
                         Buffer<Vector<3, unsigned int>>& triangles, T epsilon) {
    triangles.clear();
    if (points.size() < 4 || !AllPointsFinite(points)) {
        return;
    }
    // Below rounding the plane tests are noise, and the hull of nearly flat facets would not close.
    epsilon = std::max(epsilon, RoundingOf(CoordinateScale(points)));
    QuickHullBuilder<T>(points, epsilon).run(triangles);
}

template class QuickHull<float>;
template class QuickHull<double>;

}  // namespace Kavro
