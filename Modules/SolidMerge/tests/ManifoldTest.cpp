/*
 * Checks the CSG Manifold class on meshes in MeshGL form: construction and its error statuses,
 * reorientation, the union, difference and intersection operators, batch union, empty operands,
 * self-intersection search and mending, conversion from halfedge arrays, pinched vertices,
 * shortcut cases and MeshGL::Merge welding. Results are judged by signed volume, closed edges and
 * bounds computed by the helpers here, not by the class itself. Cube builds a box with shared
 * corners, and CubeSoup and ToHalfedges derive other inputs from it. Error statuses are expected
 * to carry through later operations.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "Manifold.h"

using namespace Kavro::CSG;

namespace {

using Box = std::array<double, 6>;  // min x y z, max x y z

// Two triangles per face, each wound so its normal points out of the box under Cube's corner
// order; the first two form the bottom and the next two the top.
const std::uint32_t kCubeTris[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                        {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                        {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

// An outward box with 8 shared corners: corner i has x from bit 0 ^ bit 1, y from bit 1, z from
// bit 2 (counter-clockwise bottom ring, then the top ring).
MeshGL Cube(const Box& b) {
    MeshGL mesh;
    for (int i = 0; i < 8; ++i) {
        // For i = 2, bit 0 is 0 and bit 1 is 1, so x = 1 and y = 1; for i = 3 x returns to 0,
        // giving the ring (0, 0), (1, 0), (1, 1), (0, 1).
        const int x = ((i & 1) ^ ((i >> 1) & 1));
        const int y = (i >> 1) & 1;
        const int z = (i >> 2) & 1;
        // Coordinates are stored as float, so bounds such as 0.3 or 577.35 are rounded.
        mesh.vertProperties.push_back(float(x ? b[3] : b[0]));
        mesh.vertProperties.push_back(float(y ? b[4] : b[1]));
        mesh.vertProperties.push_back(float(z ? b[5] : b[2]));
    }
    for (const auto& t : kCubeTris) {
        mesh.triVerts.insert(mesh.triVerts.end(), {t[0], t[1], t[2]});
    }
    return mesh;
}

// The same box as a triangle soup: three fresh vertices per triangle, moved by `jitter`.
MeshGL CubeSoup(const Box& b, float jitter) {
    const MeshGL shared = Cube(b);
    MeshGL soup;
    // n is the soup vertex index; copy n gets the jitter on axis n % 3 only, so the copies of one
    // corner differ whenever the jitter is non-zero.
    std::uint32_t n = 0;
    for (const std::uint32_t v : shared.triVerts) {
        for (int a = 0; a < 3; ++a) {
            const float offset = (n % 3 == std::uint32_t(a)) ? jitter : 0.0f;
            soup.vertProperties.push_back(shared.vertProperties[3 * v + a] + offset);
        }
        soup.triVerts.push_back(n++);
    }
    return soup;
}

// Sums a · (b x c) over complete triangles, six times the signed volume of each tetrahedron with
// the origin; outward winding makes it positive and a trailing partial triangle is ignored.
double Volume(const MeshGL& mesh) {
    double v = 0.0;
    const auto p = [&](std::uint32_t i, int a) { return double(mesh.vertProperties[3 * i + a]); };
    for (std::size_t t = 0; t + 2 < mesh.triVerts.size(); t += 3) {
        const std::uint32_t a = mesh.triVerts[t], b = mesh.triVerts[t + 1],
                            c = mesh.triVerts[t + 2];
        v += p(a, 0) * (p(b, 1) * p(c, 2) - p(b, 2) * p(c, 1)) -
             p(a, 1) * (p(b, 0) * p(c, 2) - p(b, 2) * p(c, 0)) +
             p(a, 2) * (p(b, 0) * p(c, 1) - p(b, 1) * p(c, 0));
    }
    return v / 6.0;
}

// Every undirected edge used by exactly two triangles.
bool IsClosed(const MeshGL& mesh) {
    // Counts by undirected edge, so it does not check that the two uses run in opposite
    // directions; a mesh with no triangles is not closed.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t + 2 < mesh.triVerts.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = mesh.triVerts[t + k], b = mesh.triVerts[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (const auto& [edge, count] : uses) {
        if (count != 2) {
            return false;
        }
    }
    return !uses.empty();
}

Box Bounds(const MeshGL& mesh) {
    // Starts inverted so the first vertex sets both ends; a mesh without vertices keeps the
    // inverted box.
    Box b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (std::size_t i = 0; i + 2 < mesh.vertProperties.size(); i += 3) {
        for (int a = 0; a < 3; ++a) {
            b[a] = std::min(b[a], double(mesh.vertProperties[i + a]));
            b[3 + a] = std::max(b[3 + a], double(mesh.vertProperties[i + a]));
        }
    }
    return b;
}

void ExpectBox(const MeshGL& mesh, const Box& expected) {
    const Box b = Bounds(mesh);
    for (int i = 0; i < 6; ++i) {
        // 1e-5 absorbs the float rounding of MeshGL coordinates.
        EXPECT_NEAR(b[i], expected[i], 1e-5) << "bound " << i;
    }
}

// The halfedge arrays of a triangle list. Edges with one triangle get a border halfedge, linked
// to the border halfedge leaving its end.
HalfedgeArrays ToHalfedges(const MeshGL& mesh) {
    HalfedgeArrays h;
    // One point per vertex, in vertex order.
    for (std::size_t i = 0; i + 2 < mesh.vertProperties.size(); i += 3) {
        h.points.push_back(
            {mesh.vertProperties[i], mesh.vertProperties[i + 1], mesh.vertProperties[i + 2]});
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> edges;
    std::vector<std::uint32_t> corner(mesh.triVerts.size());
    for (std::size_t c = 0; c < mesh.triVerts.size(); ++c) {
        const std::uint32_t a = mesh.triVerts[c];
        // The corner after c in its triangle: for c = 5 this is 3 + 0, corner 3.
        const std::uint32_t b = mesh.triVerts[c - c % 3 + (c + 1) % 3];
        // New undirected edge k gets halfedges 2k and 2k + 1, so e ^ 1 is a halfedge's twin;
        // corner[c] is the halfedge from a to b.
        const auto [it, added] =
            edges.try_emplace({std::min(a, b), std::max(a, b)}, std::uint32_t(2 * edges.size()));
        // The first use of an edge takes its even halfedge.
        corner[c] = added ? it->second : it->second + 1;
        h.target.resize(std::max<std::size_t>(h.target.size(), it->second + 2));
        h.target[corner[c]] = b;
        h.target[corner[c] ^ 1] = a;
    }
    const std::size_t count = h.target.size();
    // Halfedges that no triangle claimed stay kBorder.
    h.face.assign(count, HalfedgeArrays::kBorder);
    h.next.assign(count, 0);
    h.faceCount = std::uint32_t(mesh.triVerts.size() / 3);
    for (std::size_t c = 0; c < corner.size(); ++c) {
        h.face[corner[c]] = std::uint32_t(c / 3);
        // Links each triangle's three halfedges in corner order.
        h.next[corner[c]] = corner[c - c % 3 + (c + 1) % 3];
    }
    std::map<std::uint32_t, std::uint32_t> borderFrom;  // source vertex -> border halfedge
    // A halfedge's source is its twin's target.
    for (std::uint32_t e = 0; e < count; ++e) {
        if (h.face[e] == HalfedgeArrays::kBorder) {
            borderFrom[h.target[e ^ 1]] = e;
        }
    }
    for (std::uint32_t e = 0; e < count; ++e) {
        if (h.face[e] == HalfedgeArrays::kBorder) {
            // Each border halfedge continues with the border halfedge leaving its end vertex; at
            // throws if there is none.
            h.next[e] = borderFrom.at(h.target[e]);
        }
    }
    return h;
}

}  // namespace

// 2 x 3 x 4 = 24.
TEST(ManifoldTest, CubeIsValidAndKeepsItsVolume) {
    const Manifold cube(Cube({0, 0, 0, 2, 3, 4}));
    ASSERT_EQ(cube.Status(), Error::NoError);
    const MeshGL out = cube.GetMeshGL();
    EXPECT_NEAR(Volume(out), 24.0, 1e-9);
    EXPECT_TRUE(IsClosed(out));
    ExpectBox(out, {0, 0, 0, 2, 3, 4});
}

TEST(ManifoldTest, InsideOutMeshIsReoriented) {
    MeshGL mesh = Cube({0, 0, 0, 1, 1, 1});
    // Swapping two corners flips every triangle; the constructor turns the whole mesh back, so the
    // volume is +1.
    for (std::size_t t = 0; t < mesh.triVerts.size(); t += 3) {
        std::swap(mesh.triVerts[t + 1], mesh.triVerts[t + 2]);
    }
    const Manifold solid(mesh);
    ASSERT_EQ(solid.Status(), Error::NoError);
    EXPECT_NEAR(Volume(solid.GetMeshGL()), 1.0, 1e-9);
}

TEST(ManifoldTest, BooleansOfOverlappingCubes) {
    const Manifold a(Cube({0, 0, 0, 2, 2, 2}));
    const Manifold b(Cube({1, 1, 1, 3, 3, 3}));
    struct Case {
        const char* name;
        Manifold result;
        double volume;
        Box box;
    };
    // Each cube has volume 8 with a unit overlap: union 8 + 8 - 1 = 15, difference 8 - 1 = 7,
    // intersection 1.
    const Case cases[] = {
        {"union", a + b, 15.0, {0, 0, 0, 3, 3, 3}},
        {"difference", a - b, 7.0, {0, 0, 0, 2, 2, 2}},
        {"intersection", a ^ b, 1.0, {1, 1, 1, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.result.Status(), Error::NoError);
        const MeshGL out = c.result.GetMeshGL();
        EXPECT_NEAR(Volume(out), c.volume, 1e-6);
        EXPECT_TRUE(IsClosed(out));
        ExpectBox(out, c.box);
    }
}

TEST(ManifoldTest, ChainedOperationsStayExact) {
    // Cut points of the first step feed the second and third without rounding in between.
    const Manifold a(Cube({0, 0, 0, 1, 1, 1}));
    const Manifold b(Cube({0.3, 0.3, 0.3, 1.7, 1.7, 1.7}));
    const Manifold c(Cube({0.1, -1, 0.1, 0.7, 2, 0.7}));
    const Manifold r = ((a + b) - c) ^ Manifold(Cube({-1, -1, -1, 0.5, 5, 5}));
    ASSERT_EQ(r.Status(), Error::NoError);
    // Below x = 0.5, a + b holds a's slab (0.5) and b's part outside a (0.2 * (1.4^2 - 0.7^2));
    // c removes 0.4 * 1 * 0.6 of the first and 0.2 * 0.7 * 0.4 of the second.
    const double expected = 0.5 + 0.2 * (1.96 - 0.49) - 0.4 * 0.6 - 0.2 * 0.7 * 0.4;
    EXPECT_NEAR(Volume(r.GetMeshGL()), expected, 1e-6);
    EXPECT_TRUE(IsClosed(r.GetMeshGL()));
}

TEST(ManifoldTest, BatchUnionOfSeveralSolids) {
    std::vector<Manifold> solids;
    // Cube i spans x from i to i + 1.5 and overlaps the next by 0.5, so the union is the box from
    // 0 to 5.5.
    for (int i = 0; i < 5; ++i) {
        solids.emplace_back(Cube({double(i), 0, 0, i + 1.5, 1, 1}));
    }
    const Manifold all = Manifold::BatchBoolean(solids, OpType::Add);
    ASSERT_EQ(all.Status(), Error::NoError);
    EXPECT_NEAR(Volume(all.GetMeshGL()), 5.5, 1e-6);
    ExpectBox(all.GetMeshGL(), {0, 0, 0, 5.5, 1, 1});
    // An empty list gives an empty solid.
    EXPECT_TRUE(Manifold::BatchBoolean({}, OpType::Add).IsEmpty());
}

TEST(ManifoldTest, EmptyOperands) {
    const Manifold cube(Cube({0, 0, 0, 1, 1, 1}));
    // A default Manifold is empty: it leaves a union or a subtraction of it unchanged, and empties
    // a difference it heads and any intersection.
    const Manifold empty;
    EXPECT_NEAR(Volume((cube + empty).GetMeshGL()), 1.0, 1e-9);
    EXPECT_NEAR(Volume((empty + cube).GetMeshGL()), 1.0, 1e-9);
    EXPECT_NEAR(Volume((cube - empty).GetMeshGL()), 1.0, 1e-9);
    EXPECT_TRUE((empty - cube).IsEmpty());
    EXPECT_TRUE((cube ^ empty).IsEmpty());
    // Disjoint solids intersect in nothing, without error.
    const Manifold far(Cube({5, 5, 5, 6, 6, 6}));
    const Manifold none = cube ^ far;
    EXPECT_EQ(none.Status(), Error::NoError);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(ManifoldTest, InvalidInputGivesStatus) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    MeshGL withNaN = Cube({0, 0, 0, 1, 1, 1});
    // The y of corner 1.
    withNaN.vertProperties[4] = nan;
    MeshGL withInf = Cube({0, 0, 0, 1, 1, 1});
    withInf.vertProperties[0] = inf;
    MeshGL outOfRange = Cube({0, 0, 0, 1, 1, 1});
    // Corners run 0 to 7, so 8 is one past the end.
    outOfRange.triVerts[5] = 8;
    MeshGL open = Cube({0, 0, 0, 1, 1, 1});
    // Dropping the last triangle leaves three open edges.
    open.triVerts.resize(open.triVerts.size() - 3);
    MeshGL flipped = Cube({0, 0, 0, 1, 1, 1});
    // Only the first triangle is flipped, so its edges run the same way as its neighbours'.
    std::swap(flipped.triVerts[1], flipped.triVerts[2]);
    MeshGL shortProps = Cube({0, 0, 0, 1, 1, 1});
    // One float short of three per vertex.
    shortProps.vertProperties.pop_back();
    MeshGL twoProps = Cube({0, 0, 0, 1, 1, 1});
    // Fewer than three properties per vertex leaves no room for a position.
    twoProps.numProp = 2;
    MeshGL badMerge = Cube({0, 0, 0, 1, 1, 1});
    badMerge.mergeFromVert = {0};
    // 99 names no vertex.
    badMerge.mergeToVert = {99};
    MeshGL unevenMerge = Cube({0, 0, 0, 1, 1, 1});
    unevenMerge.mergeFromVert = {0, 1};
    unevenMerge.mergeToVert = {1};

    const struct {
        const char* name;
        const MeshGL& mesh;
        Error status;
    } cases[] = {
        {"NaN", withNaN, Error::NonFiniteVertex},
        {"infinity", withInf, Error::NonFiniteVertex},
        {"index out of range", outOfRange, Error::VertexOutOfBounds},
        {"open", open, Error::NotManifold},
        {"one face flipped", flipped, Error::NotManifold},
        {"properties length", shortProps, Error::PropertiesWrongLength},
        {"two properties", twoProps, Error::MissingPositionProperties},
        {"merge index", badMerge, Error::MergeIndexOutOfBounds},
        {"merge lengths", unevenMerge, Error::MergeVectorsDifferentLengths},
    };
    const Manifold good(Cube({0.5, 0.5, 0.5, 3, 3, 3}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshGL mesh = c.mesh;
        // Merge runs on a copy; the solid below is built from the unchanged case mesh.
        mesh.Merge();  // must not trip over bad input either
        const Manifold solid(c.mesh);
        EXPECT_EQ(solid.Status(), c.status);
        // The status travels through operations on either side.
        EXPECT_EQ((solid + good).Status(), c.status);
        EXPECT_EQ((good - solid).Status(), c.status);
    }
}

TEST(ManifoldTest, SelfIntersectingOperandGivesStatus) {
    // Two overlapping cubes in one mesh: valid connectivity, but the surfaces cross by far more
    // than the tolerance.
    MeshGL both = Cube({0, 0, 0, 2, 2, 2});
    const MeshGL other = Cube({1, 1, 1, 3, 3, 3});
    both.vertProperties.insert(both.vertProperties.end(), other.vertProperties.begin(),
                               other.vertProperties.end());
    for (const std::uint32_t v : other.triVerts) {
        both.triVerts.push_back(v + 8);
    }
    // Crossings are searched when an operation meets them (or on request), not on construction.
    const Manifold crossing(both);
    EXPECT_EQ(crossing.Status(), Error::NoError);
    const Manifold cutter(Cube({1.5, -1, 1.5, 2.5, 4, 2.5}));
    const struct {
        const char* name;
        Manifold result;
        int failedOperand;
    } cases[] = {
        {"as first operand", crossing - cutter, 1},
        {"as second operand", cutter + Manifold(both), 2},
        {"searched on request", Manifold(both).Checked(), 0},
        // The first search is kept with the solid.
        {"searched before", cutter ^ crossing, 2},
    };
    // FailedOperand names the operand that held the crossings, 1 or 2, and is 0 when the search
    // was asked for with Checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.Status(), Error::InvalidConstruction);
        EXPECT_EQ(c.result.NumSelfIntersections(), 18u);
        EXPECT_EQ(c.result.FailedOperand(), c.failedOperand);
    }
    // The search made while building the cases is visible on crossing itself afterwards.
    EXPECT_EQ(crossing.Status(), Error::InvalidConstruction);
    // A plain box has no crossings.
    EXPECT_EQ(cutter.Checked().Status(), Error::NoError);
    EXPECT_EQ(cutter.NumSelfIntersections(), 0u);
}

TEST(ManifoldTest, CrossingsWithinTheToleranceAreMended) {
    // The top of a unit cube as a fan around a corner pushed just past its neighbour corner:
    // two fan triangles fold over the others, closer than the tolerance to that corner.
    MeshGL folded = Cube({0, 0, 0, 1, 1, 1});
    // Keeps the ten triangles not wholly on the top ring 4 to 7.
    std::vector<std::uint32_t> tris;
    for (std::size_t t = 0; t < folded.triVerts.size(); t += 3) {
        const bool top =
            folded.triVerts[t] >= 4 && folded.triVerts[t + 1] >= 4 && folded.triVerts[t + 2] >= 4;
        if (!top) {
            tris.insert(tris.end(), folded.triVerts.begin() + t, folded.triVerts.begin() + t + 3);
        }
    }
    // The two top triangles are replaced by a fan of four around the new vertex 8.
    tris.insert(tris.end(), {8, 4, 5, 8, 5, 6, 8, 6, 7, 8, 7, 4});
    folded.triVerts = tris;
    // Vertex 8 sits 1e-4 past corner 6 at (1, 1, 1) in x and y, well inside the tolerance of 1e-3.
    folded.vertProperties.insert(folded.vertProperties.end(), {1.0001f, 1.0001f, 1.0f});
    folded.tolerance = 1e-3f;
    // 10 kept + 4 fan triangles = 14, or 42 indices.
    ASSERT_EQ(folded.triVerts.size(), 42u);

    const Manifold solid(folded);
    const Manifold mended = solid.Checked();
    ASSERT_EQ(mended.Status(), Error::NoError);
    // Mending leaves the plain cube's 12 triangles.
    EXPECT_EQ(mended.NumTri(), 12u);
    EXPECT_NEAR(Volume(mended.GetMeshGL()), 1.0, 1e-9);
    ExpectBox(mended.GetMeshGL(), {0, 0, 0, 1, 1, 1});
    // An operation that meets the fold mends it the same way.
    const Manifold cut = Manifold(folded) - Manifold(Cube({0.5, 0.5, 0.5, 2, 2, 2}));
    ASSERT_EQ(cut.Status(), Error::NoError);
    // The unit cube minus its corner cube of side 0.5 leaves 1 - 0.125.
    EXPECT_NEAR(Volume(cut.GetMeshGL()), 0.875, 1e-9);
    ExpectBox(cut.GetMeshGL(), {0, 0, 0, 1, 1, 1});
    EXPECT_TRUE(IsClosed(cut.GetMeshGL()));
}

TEST(ManifoldTest, UnsoundResultsAreRefusedBeforeConversion) {
    const MeshGL cube = Cube({0, 0, 0, 1, 1, 1});
    MeshGL open = cube;
    open.triVerts.resize(open.triVerts.size() - 6);  // one side missing: an open edge loop
    HalfedgeArrays unclosed = ToHalfedges(cube);
    // One face's walk runs h0 -> h1 -> h2 -> h1 -> ... and never comes back to h0.
    const std::uint32_t h1 = unclosed.next[0];
    // h2's next becomes h1.
    unclosed.next[unclosed.next[h1]] = h1;
    HalfedgeArrays outOfRange = ToHalfedges(cube);
    // One past the last halfedge.
    outOfRange.next[3] = std::uint32_t(outOfRange.next.size());
    const struct {
        const char* name;
        HalfedgeArrays halfedges;
        Error status;
    } cases[] = {
        {"closed cube", ToHalfedges(cube), Error::NoError},
        {"open edge loop", ToHalfedges(open), Error::InvalidConstruction},
        {"face walk that does not close", unclosed, Error::InvalidConstruction},
        {"index out of range", outOfRange, Error::InvalidConstruction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the closed cube is accepted; each broken input comes back empty with the refusal
        // status.
        const Manifold result = Manifold::FromCorefinedHalfedges(c.halfedges);
        ASSERT_EQ(result.Status(), c.status);
        if (c.status == Error::NoError) {
            EXPECT_EQ(result.NumTri(), 12u);
            EXPECT_NEAR(Volume(result.GetMeshGL()), 1.0, 1e-9);
            continue;
        }
        EXPECT_TRUE(result.IsEmpty());
        EXPECT_TRUE(result.GetMeshGL().triVerts.empty());
        // It is carried through further operations like any refusal.
        EXPECT_EQ((result + Manifold(cube)).Status(), Error::InvalidConstruction);
    }
}

TEST(ManifoldTest, PinchedVertexIsSplit) {
    // Two cubes meeting in one corner: closed, but the corner has two fans.
    MeshGL pinched = Cube({0, 0, 0, 1, 1, 1});
    const MeshGL second = Cube({1, 1, 1, 2, 2, 2});
    // The second cube's corners are appended as vertices 8 to 15.
    for (int i = 0; i < 8; ++i) {
        for (int a = 0; a < 3; ++a) {
            pinched.vertProperties.push_back(second.vertProperties[3 * i + a]);
        }
    }
    for (const std::uint32_t v : second.triVerts) {
        // Corner 0 of the second cube is corner 6 of the first.
        pinched.triVerts.push_back(v == 0 ? 6 : v + 8);
    }
    const Manifold solid(pinched);
    ASSERT_EQ(solid.Status(), Error::NoError);
    EXPECT_EQ(solid.NumVert(), 16u);
    // Two whole unit cubes.
    EXPECT_NEAR(Volume(solid.GetMeshGL()), 2.0, 1e-9);
    // Tools around the pinch, away from it and touching it (volume < 0: refused).
    const struct {
        // Union: the box [0.5, 3]^3 holds 2.5^3 and swallows the second cube, and the first cube
        // adds its 1 less the 0.125 inside the box. Difference: half the first cube plus the whole
        // second, 1.5. Intersection: 0.125 from each cube. The touching box meets the cubes only
        // on their boundary, so 2.0 stays. A volume of -1 marks a case that must be refused.
        const char* name;
        Manifold result;
        double volume;
    } cases[] = {
        {"union around the pinch", solid + Manifold(Cube({0.5, 0.5, 0.5, 3, 3, 3})),
         2.5 * 2.5 * 2.5 + 1 - 0.125},
        {"difference away from it", solid - Manifold(Cube({-1, -1, -1, 0.5, 3, 3})), 1.5},
        {"intersection around it", solid ^ Manifold(Cube({0.5, 0.5, 0.5, 1.5, 1.5, 1.5})), 0.25},
        {"difference touching the pinch", solid - Manifold(Cube({1, 1, 0, 2, 2, 1})), 2.0},
        // The second cube would meet the united box along an edge: refused, not returned.
        {"union leaving an edge of four faces", solid + Manifold(Cube({1, 0, 0, 2, 1, 1})), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.volume < 0) {
            EXPECT_EQ(c.result.Status(), Error::InvalidConstruction);
            continue;
        }
        ASSERT_EQ(c.result.Status(), Error::NoError);
        EXPECT_NEAR(Volume(c.result.GetMeshGL()), c.volume, 1e-6);
        EXPECT_TRUE(IsClosed(c.result.GetMeshGL()));
    }
}

TEST(ManifoldTest, CopiesAndSolidsApartSkipTheCorefinement) {
    const Manifold a(Cube({0, 0, 0, 2, 2, 2}));
    // Built from the same box, so equal to a in every coordinate.
    const Manifold copy(Cube({0, 0, 0, 2, 2, 2}));
    // Starts at x = 2.5, a gap of 0.5 from a; volume 0.5 x 1 x 1.
    const Manifold far(Cube({2.5, 0, 0, 3, 1, 1}));
    const struct {
        const char* name;
        Manifold result;
        double volume;
        std::size_t triangles;
    } cases[] = {
        {"union of copies", a + copy, 8.0, 12},        {"difference of copies", a - copy, 0.0, 0},
        {"intersection of copies", a ^ copy, 8.0, 12}, {"union apart", a + far, 8.5, 24},
        {"difference apart", a - far, 8.0, 12},        {"intersection apart", a ^ far, 0.0, 0},
    };
    // Triangle counts of 12, 24 or 0 show the input cubes came back uncut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.result.Status(), Error::NoError);
        EXPECT_EQ(c.result.NumTri(), c.triangles);
        EXPECT_NEAR(Volume(c.result.GetMeshGL()), c.volume, 1e-9);
    }
}

TEST(ManifoldTest, MergeWeldsOpenEdgesWithinTolerance) {
    // Volume is 577.35^3, near 1.92e8, so the volume check allows 1e3.
    const Box box{0, 0, 0, 577.35, 577.35, 577.35};
    const struct {
        float jitter;
        float tolerance;
        Error status;
    } cases[] = {
        {0.0f, 0.0f, Error::NoError},
        {0.0005f, 0.001f, Error::NoError},
        {0.002f, 0.001f, Error::NotManifold},
    };
    // A jitter below the tolerance welds each corner's copies back to 8 vertices; at twice the
    // tolerance the soup stays open and is NotManifold.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jitter);
        MeshGL soup = CubeSoup(box, c.jitter);
        soup.tolerance = c.tolerance;
        // Merge reports true for each of the three soups.
        EXPECT_TRUE(soup.Merge());
        const Manifold solid(soup);
        EXPECT_EQ(solid.Status(), c.status);
        if (c.status == Error::NoError) {
            EXPECT_NEAR(Volume(solid.GetMeshGL()), std::pow(577.35, 3), 1e3);
            EXPECT_EQ(solid.NumVert(), 8u);
        }
    }
}

TEST(ManifoldTest, MergeLeavesClosedMeshesAlone) {
    // Two separate closed cubes 1e-4 apart: no open edge, nothing welded.
    MeshGL mesh = Cube({0, 0, 0, 1, 1, 1});
    const MeshGL other = Cube({1.0001, 0, 0, 2, 1, 1});
    mesh.vertProperties.insert(mesh.vertProperties.end(), other.vertProperties.begin(),
                               other.vertProperties.end());
    for (const std::uint32_t v : other.triVerts) {
        mesh.triVerts.push_back(v + 8);
    }
    // The tolerance exceeds the 1e-4 gap, yet Merge returns false and records no weld.
    mesh.tolerance = 0.01f;
    EXPECT_FALSE(mesh.Merge());
    EXPECT_TRUE(mesh.mergeFromVert.empty());
    EXPECT_EQ(Manifold(mesh).Status(), Error::NoError);
}

TEST(ManifoldTest, MergeWeldsNothingInAMeshWithANonFiniteVertex) {
    // The tolerance rule gives an infinite tolerance for such a mesh; welding every open vertex
    // onto every other would take quadratic time for a mesh that is rejected anyway.
    for (const float bad :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        MeshGL soup = CubeSoup({0, 0, 0, 1, 1, 1}, 0.0f);
        // The y of soup vertex 1 becomes non-finite.
        soup.vertProperties[4] = bad;
        soup.tolerance = std::numeric_limits<float>::infinity();
        EXPECT_FALSE(soup.Merge());
        EXPECT_TRUE(soup.mergeFromVert.empty());
        EXPECT_EQ(Manifold(soup).Status(), Error::NonFiniteVertex);
    }
}
