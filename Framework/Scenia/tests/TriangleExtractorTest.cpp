/*
 * Checks how TriangleExtractor turns index streams in each primitive mode into triangles and
 * segments, using table-driven cases plus null input and the Geometry helpers. Each case gives
 * indices, a vertex offset and a vertex count. Indices are made relative to the offset, and any
 * index outside the count, a repeat within a triangle, or the restart marker drops that primitive.
 * The restart marker also starts a new strip or fan. Extract collects the callback's triangles so
 * that each case compares them as a whole.
 */
#include "Scenia/TriangleExtractor.h"

#include <gtest/gtest.h>

#include <vector>

#include "Scenia/Geometry.h"

namespace Kavro {
namespace {

using Tri = std::vector<u32>;
// All bits set, the restart marker in these cases: in a list it drops the triangle it falls in,
// and in a strip or fan it ends the current one.
constexpr u32 R = 0xFFFFFFFFu;

// vertex_offset is subtracted from every index and vertex_count bounds the result; in the offset
// case, index 9 with offset 10 falls outside, so its triangle is dropped.
struct ExtractCase {
    const char* name;
    PrimitiveMode mode;
    std::vector<u32> indices;
    u32 vertex_offset;
    u32 vertex_count;
    std::vector<Tri> expected;
};

std::vector<Tri> Extract(const ExtractCase& c) {
    std::vector<Tri> out;
    TriangleExtractor::ForEachTriangle(c.mode, c.indices.data(), u32(c.indices.size()),
                                       c.vertex_offset, c.vertex_count, [&](u32 a, u32 b, u32 d) {
                                           out.push_back({a, b, d});
                                       });
    return out;
}

TEST(TriangleExtractorTest, Table) {
    // Odd strip triangles swap their first two vertices, so 1,2,3 comes out as {2,1,3}. A bad
    // index drops only the triangles that use it: with 99 in third place, the windows 0-1-99,
    // 1-99-3 and 99-3-4 all contain it, so nothing comes out. A fan whose centre 7 is past 4
    // vertices loses every triangle.
    const std::vector<ExtractCase> cases = {
        {"list", PrimitiveMode::e_triangles, {0, 1, 2, 2, 1, 3}, 0, 4, {{0, 1, 2}, {2, 1, 3}}},
        {"list remainder dropped", PrimitiveMode::e_triangles, {0, 1, 2, 3, 4}, 0, 5, {{0, 1, 2}}},
        {"list out of range dropped",
         PrimitiveMode::e_triangles,
         {0, 1, 9, 1, 2, 3},
         0,
         4,
         {{1, 2, 3}}},
        {"list restart dropped", PrimitiveMode::e_triangles, {0, R, 2, 1, 2, 3}, 0, 4, {{1, 2, 3}}},
        {"list degenerate dropped",
         PrimitiveMode::e_triangles,
         {0, 0, 1, 1, 2, 3},
         0,
         4,
         {{1, 2, 3}}},
        {"strip alternates winding",
         PrimitiveMode::e_triangle_strip,
         {0, 1, 2, 3, 4},
         0,
         5,
         {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {"strip restart starts a new strip",
         PrimitiveMode::e_triangle_strip,
         {0, 1, 2, 3, R, 4, 5, 6, 7},
         0,
         8,
         {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}, {6, 5, 7}}},
        {"strip too short", PrimitiveMode::e_triangle_strip, {0, 1}, 0, 2, {}},
        {"strip keeps parity past a bad index",
         PrimitiveMode::e_triangle_strip,
         {0, 1, 99, 3, 4},
         0,
         5,
         {}},
        {"strip out of range only drops its triangles",
         PrimitiveMode::e_triangle_strip,
         {0, 1, 2, 3, 4, 99},
         0,
         5,
         {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {"fan",
         PrimitiveMode::e_triangle_fan,
         {0, 1, 2, 3, 4},
         0,
         5,
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"fan restart starts a new fan",
         PrimitiveMode::e_triangle_fan,
         {0, 1, 2, R, 3, 4, 5, 6},
         0,
         7,
         {{0, 1, 2}, {3, 4, 5}, {3, 5, 6}}},
        {"fan out of range centre drops all",
         PrimitiveMode::e_triangle_fan,
         {7, 1, 2, 3},
         0,
         4,
         {}},
        {"offset makes indices relative",
         PrimitiveMode::e_triangles,
         {10, 11, 12, 9, 10, 11},
         10,
         3,
         {{0, 1, 2}}},
        {"leading restart ignored", PrimitiveMode::e_triangle_fan, {R, 0, 1, 2}, 0, 3, {{0, 1, 2}}},
        {"lines give no triangle", PrimitiveMode::e_lines, {0, 1, 2, 3}, 0, 4, {}},
        {"points give no triangle", PrimitiveMode::e_points, {0, 1, 2}, 0, 3, {}},
    };
    for (const ExtractCase& c : cases) {
        // Reporting by name shows which table row failed.
        EXPECT_EQ(Extract(c), c.expected) << c.name;
    }
}

// Every case uses offset 0 and 5 vertices, so index 8 drops both strip segments it touches, 1-8
// and 8-2. A loop adds the closing segment from the last index back to the first, and a lone
// trailing index in a line list is dropped.
TEST(TriangleExtractorTest, SegmentTable) {
    struct Case {
        const char* name;
        PrimitiveMode mode;
        std::vector<u32> indices;
        std::vector<std::vector<u32>> expected;
    };
    const std::vector<Case> cases = {
        {"lines", PrimitiveMode::e_lines, {0, 1, 2, 3, 4}, {{0, 1}, {2, 3}}},
        {"strip", PrimitiveMode::e_line_strip, {0, 1, 2, R, 3, 4}, {{0, 1}, {1, 2}, {3, 4}}},
        {"loop closes", PrimitiveMode::e_line_loop, {0, 1, 2}, {{0, 1}, {1, 2}, {2, 0}}},
        {"out of range", PrimitiveMode::e_line_strip, {0, 1, 8, 2}, {{0, 1}}},
        {"triangles give none", PrimitiveMode::e_triangles, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<u32>> out;
        TriangleExtractor::ForEachSegment(c.mode, c.indices.data(), u32(c.indices.size()), 0, 5,
                                          [&](u32 a, u32 b) {
                                              out.push_back({a, b});
                                          });
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// A null index pointer with a non-zero count must give no triangles.
TEST(TriangleExtractorTest, NullIndicesAreSafe) {
    u32 calls = 0;
    TriangleExtractor::ForEachTriangle(PrimitiveMode::e_triangles, nullptr, 30, 0, 10,
                                       [&](u32, u32, u32) { ++calls; });
    EXPECT_EQ(calls, 0u);
}

// Triangles() reads only the definition channel's four-index strip, which gives two triangles, the
// second wound 2,1,3; the render channel was never set, so its count is 0.
TEST(TriangleExtractorTest, GeometryChannelUsesItsRange) {
    Geometry geometry;
    geometry.setupVertexTable(4);
    geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangle_strip,
                           Buffer<u32>{0, 1, 2, 3});
    const auto triangles = TriangleExtractor::Triangles(geometry, PrimitiveProperty::e_definition);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[1], (Vector<3, u32>(2, 1, 3)));
    EXPECT_EQ(TriangleExtractor::TriangleCount(geometry, PrimitiveProperty::e_render), 0u);
}

}  // namespace
}  // namespace Kavro
