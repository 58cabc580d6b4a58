/*
 * Tests BeadlinePreview on models made by the shared fixtures. The tests cover how the constructor
 * builds or repairs the preview's children and its settings metadata, and where engine settings
 * come from. They check how zoomTo, setEffectiveScale and offsetToSceneCenter change the model's
 * transform. They also check how a bed model file is loaded and cached by path. TearDown clears
 * the default settings provider, so a provider set in one test does not reach the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintToolpath.h"
#include "PrintSceneFixtures.h"
#include "Scenia/Material.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Settings that differ from the defaults only in machine size, which drives the build bounds and
// the zoom.
PrintSettings Machine(double w, double d, double h) {
    PrintSettings settings;
    settings.printer.machine_width = w;
    settings.printer.machine_depth = d;
    settings.printer.machine_height = h;
    return settings;
}

class BeadlinePreviewTest : public ::testing::Test {
protected:
    void TearDown() override { BeadlinePreview::SetDefaultSettingsProvider({}); }

    // Every model below `model` (and itself) carries the preview flag.
    static bool AllFlagged(const Model& model) {
        if (!model.hasFlag(ModelFlag::e_print_preview)) {
            return false;
        }
        for (const Model& child : model.children()) {
            if (!AllFlagged(child)) {
                return false;
            }
        }
        return true;
    }

    // Scene for most tests' models; each zoom case builds its own so that the lookup's roots hold
    // just that case's box.
    DesignObjectLookup lookup;
};

}  // namespace

TEST_F(BeadlinePreviewTest, ConstructorMakesMissingPartsOnly) {
    // A new model becomes a complete preview.
    Model model = Kavro::Test::AddPreviewModel(lookup);
    BeadlinePreview preview(model);
    ASSERT_EQ(model.typeName(), "beadline_preview");
    ASSERT_EQ(model.childCount(), 3u);
    // Child 0 is the print volume visual, which holds the bed texture and the bed model; child 1
    // is the toolpath.
    const Model volume = model.child(0);
    EXPECT_EQ(volume.name().text(), "Print Volume Visuals");
    EXPECT_TRUE(volume.getGeometry());
    ASSERT_EQ(volume.childCount(), 2u);
    EXPECT_EQ(volume.child(0).typeName(), "print_bed_texture");
    EXPECT_EQ(volume.child(1).typeName(), "print_bed_model");
    EXPECT_EQ(model.child(1).typeName(), PrintToolpath::TypeName());
    EXPECT_EQ(model.getMaterial()->name().text(), "Print Volume Material");
    EXPECT_EQ(model.icon(), "3d_printer");
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(AllFlagged(model.child(i))) << "child " << i;
    }
    // The bed has a material from the start, so the grid is set.
    const DynamicPointer<Material> bed = volume.child(1).getMaterial();
    ASSERT_TRUE(bed);
    EXPECT_EQ(bed->gridProperty()[3], 5.0);
    EXPECT_TRUE(model.hasMetaData("print_engine_settings"));
    // Before any slice, the estimated time is NaN and no backend is named.
    EXPECT_TRUE(std::isnan(preview.estimatedPrintTimeSeconds()));
    EXPECT_TRUE(preview.backendID().empty());

    // Wrapping a complete preview changes nothing.
    preview.setEngineSettings(Machine(0.3, 0.2, 0.1));
    const String stored = model.getMetaData("print_engine_settings");
    BeadlinePreview again(model);
    EXPECT_EQ(model.getMetaData("print_engine_settings"), stored);
    EXPECT_EQ(model.childCount(), 3u);

    // A preview with two children gets its third; its settings and parts stay.
    model.deleteChild(2);
    BeadlinePreview repaired(model);
    EXPECT_EQ(model.childCount(), 3u);
    EXPECT_EQ(model.getMetaData("print_engine_settings"), stored);
    EXPECT_EQ(model.child(0).childCount(), 2u) << "no duplicated bed children";
    EXPECT_DOUBLE_EQ(repaired.engineSettings().printer.machine_width, 0.3);
    // The build bounds follow the stored machine size: with 0.3 x 0.2 x 0.1, the max corner is
    // (0.3, 0.2, 0.1).
    const Bounds3d volume_bounds = repaired.globalBuildBounds();
    EXPECT_NEAR(volume_bounds.max[0], 0.3, 1e-12);
    EXPECT_NEAR(volume_bounds.max[1], 0.2, 1e-12);
    EXPECT_NEAR(volume_bounds.max[2], 0.1, 1e-12);
}

TEST_F(BeadlinePreviewTest, SettingsComeFromTheProviderAndBackendIdIsStored) {
    Model plain = Kavro::Test::AddPreviewModel(lookup);
    // With no provider set, a new preview gets PrinterProfile's default machine size.
    BeadlinePreview defaults(plain);
    EXPECT_DOUBLE_EQ(defaults.engineSettings().printer.machine_width,
                     PrinterProfile().machine_width);

    // A provider set before construction supplies the settings of every preview built afterwards.
    BeadlinePreview::SetDefaultSettingsProvider([] { return Machine(0.4, 0.3, 0.2); });
    Model model = Kavro::Test::AddPreviewModel(lookup);
    BeadlinePreview preview(model);
    EXPECT_DOUBLE_EQ(preview.engineSettings().printer.machine_depth, 0.3);
    EXPECT_NEAR(preview.globalBuildBounds().max[2], 0.2, 1e-12);

    preview.setBackendID("fake-slicer");
    EXPECT_EQ(preview.backendID(), "fake-slicer");
    // After the metadata is removed, engineSettings returns defaults, so the value is read from
    // the model's metadata at the time of the call.
    model.removeMetaData("print_engine_settings");
    EXPECT_DOUBLE_EQ(preview.engineSettings().printer.machine_width, PrinterProfile().machine_width)
        << "missing settings read as defaults";
}

TEST_F(BeadlinePreviewTest, ZoomToFramesTheModels) {
    struct Case {
        const char* name;
        Vector3d high;  // box from the origin
        PrintSettings settings;
        bool use_list;
        double factor;  // NaN: the transform stays
    };
    // Each case frames a 0.5 x 0.2 x 0.1 box, or a flat one, in a 0.25 m machine. A flat box or a
    // NaN or infinite machine size must leave the transform untouched.
    const Case cases[] = {
        {"factor 2.2", {0.5, 0.2, 0.1}, Machine(0.25, 0.25, 0.25), true, 2.2},
        {"roots of the lookup", {0.5, 0.2, 0.1}, Machine(0.25, 0.25, 0.25), false, 2.2},
        {"flat model", {0.5, 0.2, 0.0}, Machine(0.25, 0.25, 0.25), true, kNaN},
        {"NaN machine", {0.5, 0.2, 0.1}, Machine(kNaN, 0.25, 0.25), true, kNaN},
        {"infinite machine", {0.5, 0.2, 0.1}, Machine(0.25, kInf, 0.25), true, kNaN},
    };
    for (const Case& c : cases) {
        DesignObjectLookup scene;
        const Model box = Kavro::Test::AddBox(scene, Vector3d(0, 0, 0), c.high);
        Model model = Kavro::Test::AddPreviewModel(scene);
        BeadlinePreview preview(model);
        preview.setEngineSettings(c.settings);
        const Matrix4d before = model.getTransform();
        // When use_list is false, an empty list is passed and the models come from the lookup's
        // roots; both ways must give factor 2.2.
        preview.zoomTo(c.use_list ? Buffer<Model>{box} : Buffer<Model>{}, &scene);
        if (std::isnan(c.factor)) {
            EXPECT_EQ(model.getTransform(), before) << c.name;
            continue;
        }
        const Matrix4d t = model.getTransform();
        EXPECT_NEAR(t(0, 0), c.factor, 1e-12) << c.name;
        // Row 3 holds the translation. For factor 2.2 the expected x shift is 0.25 - 0.25 * 2.2 *
        // 0.5 = -0.025; here the box's x centre and the machine width are both 0.25.
        EXPECT_NEAR(t(3, 0), 0.25 - 0.25 * c.factor * 0.5, 1e-12) << c.name;
        // The box starts at z = 0, so the volume's floor is not shifted.
        EXPECT_NEAR(t(3, 2), 0.0, 1e-12) << c.name;
        // The effective scale reads as the inverse of the zoom: 1 / 2.2.
        EXPECT_NEAR(preview.effectiveScale(), 1.0 / c.factor, 1e-12) << c.name;
    }
    // An empty list without a lookup frames nothing.
    Model model = Kavro::Test::AddPreviewModel(lookup);
    BeadlinePreview preview(model);
    // With no models and no lookup there is nothing to frame, so the default transform stays.
    preview.zoomTo({}, nullptr);
    EXPECT_EQ(model.getTransform(), Matrix4d());
}

TEST_F(BeadlinePreviewTest, EffectiveScaleAcceptsFinitePositiveOnly) {
    // Only 2.0 is finite and positive; zero, negative, NaN and infinite values leave the scale at
    // 1.
    const double values[] = {2.0, 0.0, -1.0, kNaN, kInf};
    for (double value : values) {
        Model model = Kavro::Test::AddPreviewModel(lookup);
        BeadlinePreview preview(model);
        model.setTransform(Matrix4d::Translation(Vector3d(1, 2, 3)));
        preview.setEffectiveScale(value);
        const double expected = value == 2.0 ? 2.0 : 1.0;
        EXPECT_NEAR(preview.effectiveScale(), expected, 1e-12) << value;
        // The translation set beforehand must survive whichever value is given.
        EXPECT_EQ(model.getTransform().translation(), Vector3d(1, 2, 3)) << value;
    }
}

TEST_F(BeadlinePreviewTest, OffsetToSceneCenterLeavesAGapUnderTheModels) {
    // The box spans (1, 1, 0.5) to (1.1, 1.2, 0.6), so its x, y centre is (1.05, 1.1) and its
    // lowest point is at z = 0.5.
    const Model box = Kavro::Test::AddBox(lookup, Vector3d(1, 1, 0.5), Vector3d(1.1, 1.2, 0.6));
    Model model = Kavro::Test::AddPreviewModel(lookup);
    BeadlinePreview preview(model);
    preview.setEngineSettings(Machine(0.2, 0.2, 0.2));
    preview.offsetToSceneCenter({box}, &lookup);
    const Bounds3d volume = preview.globalBuildBounds();
    // The volume's floor sits 0.001 below the box's lowest point instead of touching it.
    EXPECT_NEAR(volume.min[2], 0.5 - 0.001, 1e-6);
    EXPECT_NEAR(volume.center()[0], 1.05, 1e-6);
    EXPECT_NEAR(volume.center()[1], 1.1, 1e-6);
}

TEST_F(BeadlinePreviewTest, BedModelIsReadOncePerPath) {
    const auto dir = Kavro::Test::MakeTempDir("bed");
    // A small ASCII STL: two triangles forming a 100 x 100 square at z = 0.
    const auto stl = dir / "bed.stl";
    {
        std::ofstream out(stl);
        out << "solid bed\n";
        const float tri[2][3][3] = {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}},
                                    {{0, 0, 0}, {100, 100, 0}, {0, 100, 0}}};
        for (const auto& t : tri) {
            out << "facet normal 0 0 1\nouter loop\n";
            for (const auto& v : t) {
                out << "vertex " << v[0] << " " << v[1] << " " << v[2] << "\n";
            }
            out << "endloop\nendfacet\n";
        }
        out << "endsolid bed\n";
    }
    Model model = Kavro::Test::AddPreviewModel(lookup);
    BeadlinePreview preview(model);
    preview.setEngineSettings(Machine(0.2, 0.2, 0.2));
    const Model bed = model.child(0).child(1);

    preview.setBedModel(File(stl.c_str()));
    // Loading puts the mesh in as the bed model's only child, and that child carries the preview
    // flag.
    ASSERT_EQ(bed.childCount(), 1u);
    EXPECT_EQ(bed.typeName(), "print_bed_model");
    const UUID first = bed.child(0).id();
    EXPECT_TRUE(bed.child(0).hasFlag(ModelFlag::e_print_preview));
    // Centred on the bed: the 0.1 m plate spans 0.05 to 0.15.
    EXPECT_NEAR(bed.getGlobalBounds().min[0], 0.05, 1e-6);

    // Loading the same path again keeps the existing child, which the unchanged id shows.
    preview.setBedModel(File(stl.c_str()));
    ASSERT_EQ(bed.childCount(), 1u);
    EXPECT_EQ(bed.child(0).id(), first) << "the same path is not read again";

    // A path that does not exist leaves the bed model with no children rather than keeping the old
    // mesh.
    preview.setBedModel(File((dir / "missing.stl").c_str()));
    EXPECT_EQ(bed.childCount(), 0u);
}
