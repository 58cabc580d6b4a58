/*
 * Tests PrintToolpath, which turns a flat list of ToolpathSegment points under a "print_toolpath"
 * model into one line-geometry child per print feature, each on a layer for that feature, with
 * per-feature time and volume kept as model metadata. Each test populates the fixture's toolpath,
 * a child of a fresh root, then inspects children by name, their vertex x values and line-strip
 * indices, and featureStats(). Later tests cover backend estimates that replace the summed times,
 * what an empty populate or clearToolpaths removes, and a handle on an invalid model that does
 * nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Beadline/PrintToolpath.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"

using namespace Kavro;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds one point of the path. The feature code is cast unchecked so tests can pass unknown codes
// such as 200, and the layer height is fixed at 0.2, so volume is length × width × 0.2.
ToolpathSegment Seg(u8 feature, double x, double y = 0.0, double width = 0.4, double speed = 10.0) {
    ToolpathSegment s;
    s.feature = static_cast<PrintFeature>(feature);
    s.x = x;
    s.y = y;
    s.z = 0.2;
    s.width = width;
    s.layer_height = 0.2;
    s.speed = speed;
    return s;
}

class PrintToolpathTest : public ::testing::Test {
protected:
    // m_toolpath wraps a new child of m_root, so the feature layers land in the root's scene
    // layers, which one test counts.
    PrintToolpathTest() : m_root(Model::CreateRoot("scene")), m_toolpath(m_root.createChild()) {}

    // Finds a child by display name; it returns an invalid Model when no child has that name,
    // which tests check with valid().
    Model childNamed(StringView name) const {
        for (const Model& child : m_toolpath.model().children()) {
            if (child.name().text() == name) {
                return child;
            }
        }
        return Model();
    }
    // x coordinates of every vertex in storage order, which is enough to trace paths that mostly
    // vary in x.
    static std::vector<double> Xs(const Model& child) {
        std::vector<double> xs;
        const Geometry& g = *child.getGeometry();
        for (u32 i = 0; i < g.vertexCount(); ++i) {
            xs.push_back(g.position(i).x());
        }
        return xs;
    }
    // Reads the definition channel's indices, which must form a line strip; R entries in them
    // split the strip.
    static std::vector<u32> Indices(const Model& child) {
        const PrimitiveDefinition def =
            child.getGeometry()->optimizedPrimitiveDef(PrimitiveProperty::e_definition);
        EXPECT_EQ(def.mode, PrimitiveMode::e_line_strip);
        return {def.indices, def.indices + def.count};
    }

    Model m_root;
    PrintToolpath m_toolpath;
};

// Strip break as it appears in the expected index lists, where every strip ends with it.
constexpr u32 R = 0xFFFFFFFFu;

}  // namespace

TEST_F(PrintToolpathTest, ConstructorGivesTheType) {
    const Model& model = m_toolpath.model();
    EXPECT_EQ(model.typeName(), "print_toolpath");
    EXPECT_EQ(model.name().text(), "Toolpaths");
    // The name carries the translation id of the default text "Toolpaths".
    EXPECT_EQ(model.name().id(), Translator::DefaultID("Toolpaths"));
    EXPECT_TRUE(model.hasFlag(ModelFlag::e_print_preview));

    Model renamed = model;
    renamed.setName(StringView("Mine"));
    PrintToolpath again(renamed);  // already a toolpath: left as it is
    EXPECT_EQ(again.model().name().text(), "Mine");
}

TEST_F(PrintToolpathTest, StyleTable) {
    struct Row {
        u8 code;
        const char* name;
        RGBColor color;
    };
    // Codes 12 and 255 have no named feature and get the same "Other" style as code 0; only the
    // two travel styles have alpha 80.
    const Row rows[] = {
        {0, "Other", {200, 200, 200, 255}},
        {1, "Outer Wall", {255, 64, 64, 255}},
        {2, "Inner Wall", {0, 170, 255, 255}},
        {3, "Skin", {255, 224, 0, 255}},
        {4, "Support", {0, 192, 128, 255}},
        {5, "Skirt / Brim", {128, 128, 255, 255}},
        {6, "Infill", {255, 136, 0, 255}},
        {7, "Support Infill", {0, 160, 80, 255}},
        {8, "Travel (Combing)", {180, 180, 180, 80}},
        {9, "Travel (Retract)", {120, 120, 120, 80}},
        {10, "Support Interface", {0, 224, 112, 255}},
        {11, "Prime Tower", {224, 112, 255, 255}},
        {12, "Other", {200, 200, 200, 255}},
        {255, "Other", {200, 200, 200, 255}},
    };
    for (const Row& row : rows) {
        const auto style = PrintToolpath::StyleFor(static_cast<PrintFeature>(row.code));
        EXPECT_STREQ(style.name, row.name);
        EXPECT_EQ(style.color, row.color) << int(row.code);
    }
}

TEST_F(PrintToolpathTest, FeatureChangeBuildsOneChildPerFeature) {
    // Each segment is a move that ends at its point and starts at the previous point, and the
    // first starts at itself. Walls therefore get the strip 1, 1, 2 and, after the infill move
    // from 2 to 3, a new strip 3, 4; infill gets the strip 2, 3.
    m_toolpath.populate({Seg(1, 1.0), Seg(1, 2.0), Seg(6, 3.0), Seg(1, 4.0)});
    ASSERT_EQ(m_toolpath.model().childCount(), 2u);
    const Model walls = childNamed("Outer Wall");
    const Model infill = childNamed("Infill");
    ASSERT_TRUE(walls.valid() && infill.valid());
    EXPECT_EQ(Xs(walls), (std::vector<double>{1, 1, 2, 3, 4}));
    EXPECT_EQ(Indices(walls), (std::vector<u32>{0, 1, 2, R, 3, 4, R}));
    EXPECT_EQ(Xs(infill), (std::vector<double>{2, 3}));
    EXPECT_EQ(Indices(infill), (std::vector<u32>{0, 1, R}));
    EXPECT_EQ(walls.getGeometry()->getGeometryType(), GeometryType::e_lines);
    // The render channel holds the segments as a line list.
    EXPECT_EQ(walls.getGeometry()->primitiveCount(PrimitiveProperty::e_render), 6u);

    EXPECT_EQ(walls.layer().name().text(), "Outer Wall");
    EXPECT_EQ(walls.layer().layerColor(), RGBColor(255, 64, 64, 255));
    EXPECT_TRUE(walls.isVisible());
    // Each feature child has its own material mode, but all of them share one material that
    // colours lines by their layer colour.
    EXPECT_EQ(walls.materialMode(), MaterialMode::e_own);
    ASSERT_TRUE(walls.getMaterial().get() != nullptr);
    EXPECT_EQ(walls.getMaterial().get(), infill.getMaterial().get());
    EXPECT_EQ(walls.getMaterial()->getUVMode(UVType::e_diffuse), UVMode::e_layer_color);
}

TEST_F(PrintToolpathTest, SingleSegmentAndBreaks) {
    m_toolpath.populate({Seg(3, 5.0)});
    ASSERT_EQ(m_toolpath.model().childCount(), 1u);
    // A single segment gives a zero-length strip from its point to itself.
    EXPECT_EQ(Xs(childNamed("Skin")), (std::vector<double>{5, 5}));

    // The NaN move splits the strip; only the move from it to the next point counts.
    m_toolpath.populate({Seg(1, 0.0), Seg(1, 10.0, 0.0, kNaN), Seg(1, 13.0, 4.0)});
    ASSERT_EQ(m_toolpath.model().childCount(), 1u);
    const Model walls = childNamed("Outer Wall");
    // The NaN-width point ends the first strip 0, 0 without drawing to it; the next strip runs
    // from (10, 0) to (13, 4), a move 5 long.
    EXPECT_EQ(Xs(walls), (std::vector<double>{0, 0, 10, 13}));
    EXPECT_EQ(Indices(walls), (std::vector<u32>{0, 1, R, 2, 3, R}));
    // Time is length over speed, 5 / 10 = 0.5 s, and volume is length × width × layer height; the
    // NaN move adds neither.
    const auto stats = m_toolpath.featureStats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].feature, PrintFeature::e_outer_wall);
    EXPECT_DOUBLE_EQ(stats[0].time, 0.5);
    EXPECT_DOUBLE_EQ(stats[0].volume, 5 * 0.4 * 0.2);
    EXPECT_FALSE(m_toolpath.model().hasMetaData("print_feature_stat_3_time"));  // previous slice
}

TEST_F(PrintToolpathTest, TravelIsHiddenAndUnknownFeaturesAreOther) {
    // Codes 8 and 9 are the two travel kinds; 200 has no style and joins "Other".
    m_toolpath.populate({Seg(8, 0.0), Seg(8, 1.0), Seg(9, 2.0), Seg(200, 3.0), Seg(2, 4.0)});
    // Four children: combing, retract, Other and Inner Wall.
    ASSERT_EQ(m_toolpath.model().childCount(), 4u);
    for (const char* name : {"Travel (Combing)", "Travel (Retract)"}) {
        const Model travel = childNamed(name);
        ASSERT_TRUE(travel.valid()) << name;
        EXPECT_FALSE(travel.layer().isDesignVisible()) << name;
        EXPECT_FALSE(travel.isVisible()) << name;
    }
    const Model other = childNamed("Other");
    ASSERT_TRUE(other.valid());
    EXPECT_EQ(other.layer().layerColor(), RGBColor(200, 200, 200, 255));
    EXPECT_TRUE(other.isVisible());
    // Its statistics are written under its own code but not reported.
    EXPECT_TRUE(m_toolpath.model().hasMetaData("print_feature_stat_200_time"));
    // Known features are reported in code order (2, 8, 9), not in the order they were populated,
    // and 200 is left out although its metadata is written.
    Buffer<PrintFeature> reported;
    for (const auto& stat : m_toolpath.featureStats()) {
        reported.push_back(stat.feature);
    }
    EXPECT_EQ(reported, (Buffer<PrintFeature>{PrintFeature(2), PrintFeature(8), PrintFeature(9)}));
}

TEST_F(PrintToolpathTest, RepeatedSlicesReuseTheirLayers) {
    m_toolpath.populate({Seg(1, 0.0), Seg(8, 1.0)});
    // Layer count after the first slice; the second slice must reuse those layers rather than add
    // new ones.
    const u32 layers = m_root.sceneLayers().size();
    // Hiding a layer does not survive a new slice: populate shows every non-travel feature again,
    // while travel stays hidden.
    childNamed("Outer Wall").layer().setDesignVisible(false);
    m_toolpath.populate({Seg(1, 0.0), Seg(8, 1.0)});
    EXPECT_EQ(m_root.sceneLayers().size(), layers);
    EXPECT_TRUE(childNamed("Outer Wall").isVisible());  // a new slice shows every feature
    EXPECT_FALSE(childNamed("Travel (Combing)").isVisible());
}

TEST_F(PrintToolpathTest, StatisticsAndEstimates) {
    // Walls: 3 mm at 10 mm/s and 4 mm at 20 mm/s; infill 1 mm at 0 mm/s (no time).
    m_toolpath.populate(
        {Seg(1, 0.0), Seg(1, 3.0), Seg(1, 3.0, 4.0, 0.4, 20.0), Seg(6, 3.0, 5.0, 0.5, 0.0)});
    const auto stats = m_toolpath.featureStats();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].feature, PrintFeature::e_outer_wall);
    // 0.3 s for 3 mm at 10 and 0.2 s for 4 mm at 20; the volume uses the full 7 mm. Zero speed on
    // the infill adds no time instead of dividing by zero.
    EXPECT_DOUBLE_EQ(stats[0].time, 0.3 + 0.2);
    EXPECT_DOUBLE_EQ(stats[0].volume, 7 * 0.4 * 0.2);
    EXPECT_EQ(stats[1].feature, PrintFeature::e_infill);
    EXPECT_EQ(stats[1].time, 0.0);
    EXPECT_DOUBLE_EQ(stats[1].volume, 1 * 0.5 * 0.2);

    // No backend estimate: the per-feature times are summed; no filament estimate.
    EXPECT_DOUBLE_EQ(m_toolpath.estimatedPrintTimeSeconds(), 0.5);
    EXPECT_TRUE(std::isnan(m_toolpath.estimatedFilamentUsedMillimeters()));
    // setEstimates stores both values as metadata, the time under print_estimated_print_time_s,
    // and they replace the summed time.
    m_toolpath.setEstimates(120.0, 2500.0);
    EXPECT_EQ(m_toolpath.estimatedPrintTimeSeconds(), 120.0);
    EXPECT_EQ(m_toolpath.estimatedFilamentUsedMillimeters(), 2500.0);
    EXPECT_EQ(m_toolpath.model().getMetaData("print_estimated_print_time_s"), "120");
    // NaN removes the stored estimates, so the summed 0.5 s is reported again.
    m_toolpath.setEstimates(kNaN, kNaN);
    EXPECT_FALSE(m_toolpath.model().hasMetaData("print_estimated_print_time_s"));
    EXPECT_DOUBLE_EQ(m_toolpath.estimatedPrintTimeSeconds(), 0.5);
    EXPECT_TRUE(std::isnan(m_toolpath.estimatedFilamentUsedMillimeters()));

    // Only the volume present still reports the feature, with time 0.
    m_toolpath.model().object()->removeMetaData("print_feature_stat_6_time");
    ASSERT_EQ(m_toolpath.featureStats().size(), 2u);
    EXPECT_EQ(m_toolpath.featureStats()[1].time, 0.0);
}

TEST_F(PrintToolpathTest, EmptyPopulateClearsChildrenAndStatistics) {
    m_toolpath.populate({Seg(1, 0.0), Seg(1, 1.0), Seg(200, 2.0)});
    m_toolpath.setEstimates(60.0, 100.0);
    // Copies the handle to a non-const Model to set metadata the toolpath does not own; populate
    // must keep it.
    Model(m_toolpath.model()).setMetaData("unrelated", "kept");
    ASSERT_FALSE(m_toolpath.featureStats().empty());

    // An empty populate removes the children and the stat metadata but leaves the estimates and
    // unrelated metadata.
    m_toolpath.populate({});
    EXPECT_EQ(m_toolpath.model().childCount(), 0u);
    EXPECT_TRUE(m_toolpath.featureStats().empty());
    EXPECT_FALSE(m_toolpath.model().hasMetaData("print_feature_stat_200_time"));
    EXPECT_EQ(m_toolpath.estimatedPrintTimeSeconds(), 60.0);  // until the next setEstimates
    EXPECT_EQ(m_toolpath.model().getMetaData("unrelated"), "kept");

    m_toolpath.setEstimates(kNaN, kNaN);
    // With no stats and no estimate, the print time is NaN rather than 0.
    EXPECT_TRUE(std::isnan(m_toolpath.estimatedPrintTimeSeconds()));

    m_toolpath.populate({Seg(1, 0.0), Seg(1, 1.0)});
    // clearToolpaths drops only the children, so the one wall feature is still reported from
    // metadata.
    m_toolpath.clearToolpaths();
    EXPECT_EQ(m_toolpath.model().childCount(), 0u);
    EXPECT_EQ(m_toolpath.featureStats().size(), 1u);  // clearToolpaths keeps metadata
}

TEST(PrintToolpathHandleTest, AnInvalidModelIsLeftAlone) {
    // A handle on a default Model ignores populate and setEstimates, reports no stats and gives
    // NaN for both estimates.
    PrintToolpath toolpath{Model()};
    toolpath.populate({Seg(1, 0.0), Seg(1, 1.0)});
    toolpath.setEstimates(1.0, 2.0);
    EXPECT_TRUE(toolpath.featureStats().empty());
    EXPECT_TRUE(std::isnan(toolpath.estimatedPrintTimeSeconds()));
    EXPECT_TRUE(std::isnan(toolpath.estimatedFilamentUsedMillimeters()));
}
