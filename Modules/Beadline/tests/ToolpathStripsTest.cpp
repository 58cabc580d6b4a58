/*
 * Tests BuildFeatureStrips, which splits a run of toolpath segments into one FeatureStrips per
 * print feature, in ascending feature code. In each strip, R in the index list ends a polyline. A
 * polyline opens at the point before its first segment, or at the segment's own point when none
 * came before. A segment with NaN width draws nothing but becomes the next opening point. Each
 * strip sums time (length over positive speed) and volume (length times width times layer height)
 * of its drawn moves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ToolpathStrips.h"

using namespace Kavro;

namespace {

// Used as a segment width to mark a break in the path.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr u32 R = kStripRestart;

// Builds a segment at (x, y, z) with the given feature code. With the defaults (width 0.4, height
// 0.2, speed 10), a 1 mm move takes 0.1 and adds 0.08 of volume.
ToolpathSegment Seg(u8 feature, double x, double y = 0.0, double z = 0.0, double width = 0.4,
                    double height = 0.2, double speed = 10.0) {
    ToolpathSegment s;
    s.feature = static_cast<PrintFeature>(feature);
    s.x = x;
    s.y = y;
    s.z = z;
    s.width = width;
    s.layer_height = height;
    s.speed = speed;
    return s;
}

std::vector<double> Xs(const FeatureStrips& s) {
    std::vector<double> xs;
    for (const StripPoint& p : s.points) {
        xs.push_back(p.x);
    }
    return xs;
}

std::vector<u32> Indices(const FeatureStrips& s) {
    return {s.indices.begin(), s.indices.end()};
}

// Returns the first strip with the feature code, or null when none has it, so tests do not depend
// on the order of strips.
const FeatureStrips* Find(const Buffer<FeatureStrips>& all, u8 feature) {
    for (const FeatureStrips& s : all) {
        if (s.feature == static_cast<PrintFeature>(feature)) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

TEST(ToolpathStripsTest, EmptyInputGivesNoStrips) {
    EXPECT_TRUE(BuildFeatureStrips({}).empty());
}

TEST(ToolpathStripsTest, SingleSegmentIsOneStripOfItsOwnPointTwice) {
    const auto strips = BuildFeatureStrips({Seg(1, 5.0, 6.0, 7.0)});
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(strips[0].points.size(), 2u);
    EXPECT_EQ(strips[0].points[0].x, 5.0);
    EXPECT_EQ(strips[0].points[1].z, 7.0);
    EXPECT_EQ(Indices(strips[0]), (std::vector<u32>{0, 1, R}));
    EXPECT_EQ(strips[0].time, 0.0);
    EXPECT_EQ(strips[0].volume, 0.0);
}

TEST(ToolpathStripsTest, FeatureChangeStartsAtThePreviousPoint) {
    const auto strips = BuildFeatureStrips({Seg(1, 1.0), Seg(1, 2.0), Seg(6, 3.0), Seg(1, 4.0)});
    ASSERT_EQ(strips.size(), 2u);
    const FeatureStrips* walls = Find(strips, 1);
    const FeatureStrips* infill = Find(strips, 6);
    ASSERT_TRUE(walls && infill);
    EXPECT_EQ(Xs(*walls), (std::vector<double>{1, 1, 2, 3, 4}));
    EXPECT_EQ(Indices(*walls), (std::vector<u32>{0, 1, 2, R, 3, 4, R}));
    EXPECT_EQ(Xs(*infill), (std::vector<double>{2, 3}));
    EXPECT_EQ(Indices(*infill), (std::vector<u32>{0, 1, R}));
    // Moves 1->2 (1 mm) and 3->4 (1 mm) are walls, 2->3 infill; 10 mm/s.
    EXPECT_DOUBLE_EQ(walls->time, 0.2);
    EXPECT_DOUBLE_EQ(infill->time, 0.1);
    EXPECT_DOUBLE_EQ(walls->volume, 2 * 0.4 * 0.2);
    EXPECT_EQ(walls->points.capacity(), walls->points.size());  // counted, not grown
    EXPECT_EQ(walls->indices.capacity(), walls->indices.size());
}

TEST(ToolpathStripsTest, NaNWidthBreaksTheStrip) {
    const auto strips =
        BuildFeatureStrips({Seg(1, 0.0), Seg(1, 10.0, 0, 0, kNaN), Seg(1, 13.0, 4.0)});
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(Xs(strips[0]), (std::vector<double>{0, 0, 10, 13}));
    EXPECT_EQ(Indices(strips[0]), (std::vector<u32>{0, 1, R, 2, 3, R}));
    // Only the move from the undrawn point (10,0) to (13,4) counts: 5 mm.
    EXPECT_DOUBLE_EQ(strips[0].time, 0.5);
    EXPECT_DOUBLE_EQ(strips[0].volume, 5 * 0.4 * 0.2);
}

TEST(ToolpathStripsTest, LeadingBreaksAndZeroSpeed) {
    const auto strips = BuildFeatureStrips({Seg(2, 0.0, 0, 0, kNaN), Seg(2, 0.0, 0, 0, kNaN),
                                            Seg(2, 3.0, 4.0, 0, 0.5, 0.1, 0.0),
                                            Seg(2, 3.0, 4.0, 0, 0.5, 0.1, -1.0)});
    ASSERT_EQ(strips.size(), 1u);
    // Both NaN segments sit at 0, and only one opening point is kept for them. The zero-length
    // last move still adds its point.
    EXPECT_EQ(Xs(strips[0]), (std::vector<double>{0, 3, 3}));
    EXPECT_EQ(strips[0].time, 0.0);  // speeds of 0 or less add no time
    // Volume still counts the 5 mm move made at speed 0: 5 × 0.5 × 0.1 = 0.25. The zero-length
    // last move adds none.
    EXPECT_DOUBLE_EQ(strips[0].volume, 5 * 0.5 * 0.1);
}

TEST(ToolpathStripsTest, FeatureCodesBeyondTheTableKeepTheirOwnStrips) {
    const auto strips = BuildFeatureStrips({Seg(200, 1.0), Seg(0, 2.0), Seg(200, 3.0)});
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].feature, PrintFeature(0));  // ascending codes
    EXPECT_EQ(strips[1].feature, PrintFeature(200));
    // Feature 200 opens at its own point 1, then reopens at point 2, left by feature 0, so its
    // points run 1, 1, 2, 3.
    EXPECT_EQ(Indices(strips[1]), (std::vector<u32>{0, 1, R, 2, 3, R}));
}
