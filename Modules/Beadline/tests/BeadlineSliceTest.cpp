/*
 * Exercises BeadlinePreview::slice and generateCalibration end to end against test slicer backends
 * and a scripted boolean engine. Each test registers a backend with SlicerBackendFactory
 * (FakeSlicer, or GatedBackend for the concurrency case), adds a ScriptedEngine through
 * SolidMerge::AddAvailableBooleanEngine when clipping must be possible, and adds boxes to the
 * lookup in scene metres. It then checks the log sink, the G-code file in a fresh temporary
 * folder, FakeSlicer::LastJob() (whose bounds are in millimetres, so 0.05 m reads as 50) and the
 * children of the preview model. The fixture resets the factory and FakeSlicer before and after
 * each test so registrations never carry over, and each test removes its engine at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/PrintToolpath.h"
#include "Beadline/SlicerBackendFactory.h"
#include "Plintor/JSONNode.h"
#include "PrintSceneFixtures.h"
#include "Scenia/SolidMerge.h"
#include "TestSupport/FakeSlicer.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using Kavro::Test::FakeSlicer;
namespace fs = std::filesystem;

namespace {

// A boolean engine whose answer the test chooses: the targets handed back as they came, or
// marked as not processed, or nothing.
class ScriptedEngine final : public SolidMerge {
public:
    // e_clamp: the targets with every vertex moved into the default 220 x 220 x 250 mm volume,
    // as an intersect gives for boxes.
    enum class Answer { e_echo, e_pass_through, e_nothing, e_clamp };
    // Registers under a fixed name and id; the tests reach it only through SolidMerge's list of
    // available engines.
    ScriptedEngine() : SolidMerge(TR("Scripted"), "scripted") {}
    // Counts every call in runs, whatever the answer. For e_nothing it reports success with empty
    // output; otherwise it copies each mesh of the first group into the output, marks it
    // passed_through only for e_pass_through, and for e_clamp pulls each coordinate into range, so
    // a vertex at (300, 50, -5) becomes (220, 50, 0).
    BooleanResult runBoolean(SolidMergeParameters& parameters) override {
        ++runs;
        if (answer == Answer::e_nothing) {
            return BooleanResult::e_success;
        }
        // Only groups[0] is read; any other group the caller passes is ignored.
        for (const MeshDefinition& mesh : parameters.groups[0]) {
            parameters.output.push_back(mesh);
            parameters.output.back().passed_through = answer == Answer::e_pass_through;
            if (answer == Answer::e_clamp) {
                for (Vector3d& v : parameters.output.back().vertices) {
                    v = Vector3d(std::clamp(v[0], 0.0, 220.0), std::clamp(v[1], 0.0, 220.0),
                                 std::clamp(v[2], 0.0, 250.0));
                }
            }
        }
        return BooleanResult::e_success;
    }
    // Always eligible, so the slicer can pick this engine whenever it is registered.
    bool canRunBoolean(const SolidMergeParameters&) override { return true; }
    u32 priority() const override { return 1; }
    u32 capabilities() const override { return 0; }
    Buffer<BooleanDescription> defaultBooleanArguments() override { return {}; }

    // Public so a test can switch the answer between slices and read the call count afterwards.
    Answer answer = Answer::e_echo;
    int runs = 0;
};

// Reads in binary so G-code is compared byte for byte; a missing file gives an empty string, since
// nothing is copied from an unopened stream.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Files in the folder other than the G-code file itself (temporary leftovers).
int OtherFiles(const fs::path& dir, const fs::path& gcode) {
    // Counts subfolders as well as files, so any leftover entry in the folder shows up.
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Plain path equality, so gcode must be spelled as dir / name, the same form the directory
        // iterator yields.
        count += entry.path() != gcode ? 1 : 0;
    }
    return count;
}

// A backend whose runs each wait until the test lets the run of their print title finish; a
// run writes its title as the G-code and reports the title's length as its print time.
class GatedBackend final : public SlicerBackend {
public:
    StringView id() const override { return "gated"; }
    TranslatedString displayName() const override { return TR("Gated"); }
    // Records the title as entered, then blocks until open() has been called for it. After the
    // lock is released it writes the title into the requested file and reports its length as the
    // time, so "newer request" gives 13 seconds; filament is always 1.0 and the meshes and
    // toolpath are ignored.
    bool slice(const Buffer<MeshDefinition>&, const PrintSettings& settings, const File& gcodeOut,
               Buffer<ToolpathSegment>&, LogPtr, double* time, double* filament) override {
        const std::string title = settings.print.title.c_str();
        {
            std::unique_lock lock(m_mutex);
            m_entered.insert(title);
            // notify_all, not notify_one: waitUntilEntered callers and other blocked slices share
            // one condition variable, and a single wakeup could reach a waiter whose predicate is
            // still false.
            m_changed.notify_all();
            // The predicate is checked before waiting, so a title opened before its run arrives
            // does not block at all.
            m_changed.wait(lock, [&] { return m_open.count(title) > 0; });
        }
        // Written outside the lock so a slow write does not hold up other runs or the test thread.
        std::ofstream(gcodeOut.path().c_str()) << title;
        *time = double(title.size());
        *filament = 1.0;
        return true;
    }
    // Returns at once if the title has already entered; titles are never removed from the set.
    void waitUntilEntered(const std::string& title) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered.count(title) > 0; });
    }
    // A title stays open for good, so every later run with the same title passes straight through.
    void open(const std::string& title) {
        std::lock_guard lock(m_mutex);
        m_open.insert(title);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_entered, m_open;
};

class BeadlineSliceTest : public ::testing::Test {
protected:
    // Clearing the factory and FakeSlicer first keeps a previous test's backend or scripted
    // controls from leaking in. Each test gets its own temporary folder with out.gcode inside it,
    // a preview model added to the lookup, and a log paired with the sink the tests read.
    void SetUp() override {
        FakeSlicer::Reset();
        SlicerBackendFactory::clear();
        dir = Kavro::Test::MakeTempDir("slice");
        gcode = dir / "out.gcode";
        preview_model = Kavro::Test::AddPreviewModel(lookup);
        BeadlinePreview preview(preview_model);
        std::tie(log, sink) = LogCollector::Create();
    }
    // Clears again so a backend this test registered is not seen by the next one.
    void TearDown() override {
        SlicerBackendFactory::clear();
        FakeSlicer::Reset();
    }
    // Each call wraps the same preview_model; the tests set settings through one wrapper and slice
    // or read estimates through another.
    BeadlinePreview preview() { return BeadlinePreview(preview_model); }
    // Slices into the fixture's gcode path with the fixture lookup and log.
    bool Slice() { return preview().slice(File(gcode.c_str()), &lookup, log); }

    DesignObjectLookup lookup;
    Model preview_model;
    fs::path dir, gcode;
    LogPtr log;
    std::shared_ptr<LogCollector> sink;
};

}  // namespace

TEST_F(BeadlineSliceTest, FailuresBeforeTheBackend) {
    // A null lookup is refused before the backend is looked up, since no backend is registered
    // yet.
    EXPECT_FALSE(preview().slice(File(gcode.c_str()), nullptr, log));
    EXPECT_TRUE(sink->contains("No scene lookup provided to slice.", 150));
    EXPECT_FALSE(Slice());
    EXPECT_TRUE(sink->contains("No slicer backend is registered.", 150));

    SlicerBackendFactory::registerBackend(new FakeSlicer);
    BeadlinePreview p = preview();
    PrintSettings settings = p.engineSettings();
    // Only the box from x = 0.25 to 0.3 meets the volume, at a single face, so touching does not
    // count as inside.
    settings.printer.machine_width = 0.25;  // exact in float, so the box below only touches
    p.setEngineSettings(settings);
    Model hidden = Kavro::Test::AddBox(lookup, Vector3d(0.05, 0.05, 0), Vector3d(0.1, 0.1, 0.05));
    hidden.setDesignVisible(false);
    Kavro::Test::AddBox(lookup, Vector3d(0.3, 0.3, 0), Vector3d(0.4, 0.4, 0.1));   // outside
    Kavro::Test::AddBox(lookup, Vector3d(0.25, 0.0, 0), Vector3d(0.3, 0.1, 0.1));  // touches
    sink->clear();
    EXPECT_FALSE(Slice());
    EXPECT_TRUE(sink->contains("No visible models intersect the print volume.", 50));
    // Four roots: the hidden box, the box outside, the touching box and the preview; none is
    // printable.
    EXPECT_TRUE(sink->contains("Slice inputs: roots=4, printable=0, meshes=0, triangles=0", 5))
        << "the preview counts as a root";

    // Inside the volume, but no boolean engine.
    Kavro::Test::AddBox(lookup, Vector3d(0.05, 0.05, 0), Vector3d(0.1, 0.1, 0.05));
    sink->clear();
    EXPECT_FALSE(Slice());
    EXPECT_TRUE(sink->contains("No boolean engine registered \xE2\x80\x94 cannot slice.", 150));
    // The missing engine stops the run before the backend is called, and no G-code file is
    // created.
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
    EXPECT_FALSE(fs::exists(gcode));
}

TEST_F(BeadlineSliceTest, InsideModelsGoUnclippedAndTheToolpathIsFilled) {
    ScriptedEngine engine;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    // The box lies fully inside the default volume, so no intersect is needed.
    Kavro::Test::AddBox(lookup, Vector3d(0.05, 0.06, 0), Vector3d(0.07, 0.08, 0.01), "cube");
    ASSERT_TRUE(Slice()) << sink->messages().back().c_str();
    EXPECT_EQ(engine.runs, 0) << "nothing sticks out";

    const FakeSlicer::Job job = FakeSlicer::LastJob();
    EXPECT_EQ(job.meshes, 1u);
    // A box has six faces of two triangles each, which gives 12.
    EXPECT_EQ(job.triangles, 12u) << "corners welded into one closed mesh";
    // Metres become millimetres: x from 0.05 m gives 50, the top y of 0.08 m gives 80.
    EXPECT_NEAR(job.bounds.min[0], 50, 1e-4);
    EXPECT_NEAR(job.bounds.max[1], 80, 1e-4);
    EXPECT_NEAR(job.bounds.min[2], 0, 1e-4);
    EXPECT_GT(job.signed_volume, 0);
    // The backend writes somewhere else and the result is moved into gcode; OtherFiles == 0 shows
    // the temporary file is gone afterwards.
    EXPECT_NE(job.gcode_path, String(gcode.c_str())) << "the backend writes a temporary file";
    EXPECT_TRUE(fs::exists(gcode));
    EXPECT_EQ(OtherFiles(dir, gcode), 0);

    BeadlinePreview p = preview();
    EXPECT_EQ(p.backendID(), "fake-slicer");
    EXPECT_GT(p.estimatedPrintTimeSeconds(), 0);
    EXPECT_GT(p.estimatedFilamentUsedMillimeters(), 0);
    // Child 1 holds the toolpath in millimetres, scaled by 0.001 back to scene metres; child 2
    // holds a copy of each sliced model under its own name.
    const Model toolpath = preview_model.child(1);
    EXPECT_GT(toolpath.childCount(), 0u);
    EXPECT_EQ(toolpath.getTransform(), Matrix4d::Scale(0.001));
    for (const Model& child : toolpath.children()) {
        EXPECT_TRUE(child.hasFlag(ModelFlag::e_print_preview));
    }
    const Model inputs = preview_model.child(2);
    ASSERT_EQ(inputs.childCount(), 1u);
    EXPECT_EQ(inputs.child(0).name().text(), "cube");
    // Two roots here: the cube and the preview model.
    EXPECT_TRUE(sink->contains("Slice inputs: roots=2, printable=1, meshes=1, triangles=12", 5));
    EXPECT_TRUE(sink->contains("Slicing Model...", 5));
    EXPECT_TRUE(sink->contains("Generating Paths", 5));

    // Estimates the backend leaves NaN are not stored.
    FakeSlicer::Configure([](FakeSlicer::Controls& c) {
        c.print_time_seconds = std::nan("");
        c.filament_millimeters = std::nan("");
    });
    ASSERT_TRUE(Slice());
    EXPECT_TRUE(std::isnan(p.estimatedFilamentUsedMillimeters()));
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}

// Models above the bed reach the backend with their lowest point on it, together; the preview's
// framing stays as it was.
TEST_F(BeadlineSliceTest, ModelsAboveTheBedArePrintedFromIt) {
    ScriptedEngine engine;
    // e_clamp lets the rows that reach outside the volume or below the bed be cut by the engine.
    engine.answer = ScriptedEngine::Answer::e_clamp;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    struct Row {
        const char* what;
        std::vector<std::pair<Vector3d, Vector3d>> boxes;  // scene metres
        bool centre;                                       // framed with offsetToSceneCenter
        double low, high;                                  // z the backend gets, mm
    };
    // Row 1: a 0.3 to 0.32 m box becomes 0 to 20 mm. Row 2: the lowest bottom, 0.01 m, drops to 0,
    // so the boxes span 0 to 20 and 10 to 15 mm together. Row 3 sticks out past x = 0.22 m and
    // still drops 4 mm. Row 5's part below z = 0 is clamped away, leaving 0 to 10 mm.
    const Row rows[] = {
        {"a 20 mm cube framed by Center",
         {{Vector3d(0.1, 0.1, 0.3), Vector3d(0.12, 0.12, 0.32)}},
         true,
         0,
         20},
        {"two models keep their heights",
         {{Vector3d(0.05, 0.05, 0.01), Vector3d(0.07, 0.07, 0.03)},
          {Vector3d(0.1, 0.1, 0.02), Vector3d(0.12, 0.12, 0.025)}},
         false,
         0,
         20},
        {"sticking out sideways, above the bed",
         {{Vector3d(0.2, 0.05, 0.004), Vector3d(0.3, 0.07, 0.014)}},
         false,
         0,
         10},
        {"on the bed", {{Vector3d(0.05, 0.05, 0), Vector3d(0.07, 0.07, 0.01)}}, false, 0, 10},
        {"reaching below the bed: cut there",
         {{Vector3d(0.05, 0.05, -0.005), Vector3d(0.07, 0.07, 0.01)}},
         false,
         0,
         10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Buffer<Model> models;
        for (const auto& [low, high] : row.boxes) {
            models.push_back(Kavro::Test::AddBox(lookup, low, high));
        }
        // Reset on every row, because offsetToSceneCenter in the first row changes the preview's
        // transform.
        preview_model.setTransform(Matrix4d::Identity());
        if (row.centre) {
            preview().offsetToSceneCenter(models, &lookup);
            // After framing, the build bounds sit 1 mm (0.001 m) below the box bottom, so 0.3 m
            // gives 0.299.
            EXPECT_NEAR(preview().globalBuildBounds().min[2], row.boxes[0].first[2] - 0.001, 1e-6)
                << "the framing keeps its gap";
        }
        ASSERT_TRUE(Slice()) << sink->messages().back().c_str();
        const Bounds3d bounds = FakeSlicer::LastJob().bounds;
        EXPECT_NEAR(bounds.min[2], row.low, 1e-3);
        EXPECT_NEAR(bounds.max[2], row.high, 1e-3);
        for (const Model& model : models) {
            // Removal happens under the lookup's write lock; removing the row's boxes leaves only
            // the preview root for the next row.
            WLock lock = lookup.writeLock();
            ASSERT_TRUE(lookup.removeModel(model.id()));
        }
    }
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}

TEST_F(BeadlineSliceTest, FailingOrThrowingBackendChangesNothing) {
    ScriptedEngine engine;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    Kavro::Test::AddBox(lookup, Vector3d(0.05, 0.05, 0), Vector3d(0.07, 0.07, 0.01));
    // A successful slice first, so the G-code, the toolpath child count and the time are known
    // values that a failed run must leave alone.
    ASSERT_TRUE(Slice());
    const std::string good = ReadText(gcode);
    const u32 children = preview_model.child(1).childCount();
    const double time = preview().estimatedPrintTimeSeconds();

    // FakeSlicer reacts to these print titles: "fail" makes it return false with a logged reason,
    // and "throw" makes it throw.
    for (const char* title : {"fail", "throw"}) {
        BeadlinePreview p = preview();
        PrintSettings settings = p.engineSettings();
        settings.print.title = title;
        p.setEngineSettings(settings);
        p.setBackendID("gone");  // an unknown id falls back to the default backend
        if (std::string(title) == "throw") {
            EXPECT_THROW(Slice(), std::runtime_error);
        } else {
            EXPECT_FALSE(Slice());
            EXPECT_TRUE(sink->contains("fake-slicer: the print profile asks to fail", 150));
        }
        EXPECT_EQ(ReadText(gcode), good) << title << ": the old G-code stays";
        EXPECT_EQ(OtherFiles(dir, gcode), 0) << title << ": no temporary file is left";
        EXPECT_EQ(preview_model.child(1).childCount(), children) << title;
        EXPECT_EQ(p.estimatedPrintTimeSeconds(), time) << title;
        // The unknown id the user chose is kept even though the default backend did the work.
        EXPECT_EQ(p.backendID(), "gone") << title;
    }
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}

TEST_F(BeadlineSliceTest, ClippingFailuresNameTheModel) {
    ScriptedEngine engine;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    // The box's x range, 0.2 to 0.3 m, crosses the volume's edge, so every slice runs the
    // intersect.
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    // Sticks out of the 0.22 m wide volume.
    Kavro::Test::AddBox(lookup, Vector3d(0.2, 0.05, 0), Vector3d(0.3, 0.1, 0.01), "open part");

    // Output marked passed_through counts as a failed cut, and the error names the model.
    engine.answer = ScriptedEngine::Answer::e_pass_through;
    EXPECT_FALSE(Slice());
    EXPECT_TRUE(sink->contains("open part", 150));
    engine.answer = ScriptedEngine::Answer::e_nothing;
    sink->clear();
    EXPECT_FALSE(Slice());
    EXPECT_TRUE(
        sink->contains("Boolean intersect with print volume produced no usable geometry.", 150));
    // One engine run per slice; neither failure reaches the backend.
    EXPECT_EQ(engine.runs, 2);
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}

TEST_F(BeadlineSliceTest, NonFiniteModelIsLeftOut) {
    ScriptedEngine engine;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    Kavro::Test::AddBox(lookup, Vector3d(0.05, 0.05, 0), Vector3d(0.07, 0.07, 0.01), "good");
    Model bad =
        Kavro::Test::AddBox(lookup, Vector3d(0.1, 0.1, 0), Vector3d(0.12, 0.12, 0.01), "broken");
    // One NaN coordinate makes the geometry non-finite; updateVertexColumns refreshes the derived
    // vertex data so the slicer sees the changed position.
    bad.getGeometry()->setPosition(0, Vector3d(std::nan(""), 0.11, 0.005));
    bad.getGeometry()->updateVertexColumns(true, true);
    // The slice still succeeds with the good box alone; the log names the model that was left out.
    ASSERT_TRUE(Slice());
    EXPECT_TRUE(sink->contains("broken", 50));
    EXPECT_EQ(FakeSlicer::LastJob().meshes, 1u);
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}

TEST_F(BeadlineSliceTest, CalibrationRuns) {
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    CalibrationParams params;
    params.mode = CalibrationMode::e_flow_rate;
    // FakeSlicer does not support flow-rate calibration, and this is checked before the backend is
    // asked to run.
    EXPECT_FALSE(preview().generateCalibration(params, File(gcode.c_str()), &lookup, log));
    EXPECT_TRUE(sink->contains("Active backend does not support calibration mode: Flow Rate", 150));
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
    // This call has both an unsupported mode and no lookup, and the lookup error is the one
    // reported, so the lookup is checked first.
    EXPECT_FALSE(preview().generateCalibration(params, File(gcode.c_str()), nullptr, log));
    EXPECT_TRUE(sink->contains("No scene lookup provided to generateCalibration.", 150));

    BeadlinePreview p = preview();
    PrintSettings settings = p.engineSettings();
    settings.print.title = "Fine";
    p.setEngineSettings(settings);
    params.mode = CalibrationMode::e_temperature_tower;
    params.print.title = "other";
    // params is taken by reference and its print profile is overwritten with the preview's, as the
    // next check shows.
    ASSERT_TRUE(p.generateCalibration(params, File(gcode.c_str()), &lookup, log));
    EXPECT_EQ(params.print.title, "Fine") << "the preview's profiles are used";
    EXPECT_TRUE(FakeSlicer::LastJob().calibration);
    EXPECT_TRUE(fs::exists(gcode));
    EXPECT_EQ(p.backendID(), "fake-slicer");
    EXPECT_GT(preview_model.child(1).childCount(), 0u);
}

// A printer too large to be real is named as the cause, before a model is gathered or cut and
// before a calibration is asked for.
TEST_F(BeadlineSliceTest, APrinterBeyondTenMetresIsNamedBeforeAnyModelIsCut) {
    ScriptedEngine engine;
    engine.answer = ScriptedEngine::Answer::e_clamp;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    // Sticks out of the default volume: it would be cut.
    Kavro::Test::AddBox(lookup, Vector3d(0.2, 0.05, 0), Vector3d(0.3, 0.07, 0.02), "cube20");
    // An edited library profile, as the catalog turns it into a printer.
    PrinterPreset preset;
    ASSERT_TRUE(PrintProfileCatalog::ParseOrcaPrinterProfile(
        JSONNode::FromText(R"({"type": "machine", "name": "Endless", "printable_height": "250",
            "printable_area": ["0x0", "1e70x0", "1e70x1e70", "0x1e70"]})"),
        "Test", preset));
    const PrinterProfile endless = PrinterProfile::FromPreset(preset);
    // Confirms that the huge area from the JSON really reaches the printer's width, so the first
    // row tests the size check.
    ASSERT_GT(endless.machine_width, 1e60);
    const auto sized = [](double width, double depth, double height) {
        PrinterProfile printer;
        printer.setTitle("Odd");
        printer.machine_width = width;
        printer.machine_depth = depth;
        printer.machine_height = height;
        return printer;
    };
    // A plate of 300 x 300 x 250 mm whose printable_area extra overrides the plain size.
    PrinterProfile squeezed = sized(0.3, 0.3, 0.25);
    squeezed.extras.emplace_back(String("printable_area"),
                                 String("100x100,100.05x100,100.05x100.05,100x100.05"));
    struct Row {
        const char* what;
        PrinterProfile printer;
        const char* message;
    };
    const Row rows[] = {
        {"area 1e70 mm wide", endless,
         "The printable area of printer \"Endless\" reaches more than 10 m from its origin: "
         "correct its printable_area."},
        {"a 0.05 mm area on a 300 mm plate", squeezed,
         "The printable area of printer \"Odd\" reaches more than 10 m from its origin on its "
         "build plate of 300 x 300 mm"},
        {"width not a number", sized(std::nan(""), 0.22, 0.25),
         "Printer \"Odd\" has no number as its build plate width"},
        {"depth infinite", sized(0.22, INFINITY, 0.25),
         "Printer \"Odd\" has a build plate depth of inf m"},
        {"height negative", sized(0.22, 0.22, -0.25),
         "Printer \"Odd\" has a build plate height of -0.25 m"},
        {"width 0", sized(0, 0.22, 0.25), "Printer \"Odd\" has a build plate width of 0 m"},
        {"height over 10 m", sized(0.22, 0.22, 10.5),
         "Printer \"Odd\" has a build plate height of 10.5 m"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BeadlinePreview p = preview();
        PrintSettings settings = p.engineSettings();
        settings.printer = row.printer;
        p.setEngineSettings(settings);
        sink->clear();
        EXPECT_FALSE(Slice());
        EXPECT_TRUE(sink->contains(row.message, 150));
        // Exactly one log line per bad printer, and nothing about the model.
        ASSERT_EQ(sink->messages().size(), 1u) << "nothing about the model";
        EXPECT_EQ(sink->messages()[0].view().indexOf("\n"), StringView::npos)
            << sink->messages()[0].c_str();
        EXPECT_EQ(engine.runs, 0);

        CalibrationParams params;
        params.mode = CalibrationMode::e_temperature_tower;
        sink->clear();
        EXPECT_FALSE(p.generateCalibration(params, File(gcode.c_str()), &lookup, log));
        EXPECT_TRUE(sink->contains(row.message, 150));
        // Calibration refuses with the same message and never calls the backend.
        EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
    }
    EXPECT_FALSE(fs::exists(gcode));

    // The same printers within the limits slice.
    BeadlinePreview p = preview();
    PrintSettings settings = p.engineSettings();
    // A height of exactly 10 m passes, while 10.5 m above fails, so the limit is inclusive.
    settings.printer = sized(0.22, 0.22, 10);
    p.setEngineSettings(settings);
    sink->clear();
    EXPECT_TRUE(Slice());
    // The box crosses the 0.22 m width, so this run clips once.
    EXPECT_EQ(engine.runs, 1);
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}

TEST_F(BeadlineSliceTest, AnOlderRunThatEndsLastLeavesTheNewerResult) {
    ScriptedEngine engine;
    SolidMerge::AddAvailableBooleanEngine(&engine);
    auto* backend = new GatedBackend;
    SlicerBackendFactory::registerBackend(backend);
    Kavro::Test::AddBox(lookup, Vector3d(0.05, 0.06, 0), Vector3d(0.07, 0.08, 0.01), "cube");
    // Settings set through a temporary wrapper stay on preview_model, so the next Slice() passes
    // this title to GatedBackend.
    const auto titled = [&](const char* title) {
        BeadlinePreview p = preview();
        PrintSettings settings = p.engineSettings();
        settings.print.title = title;
        p.setEngineSettings(settings);
    };

    titled("older");
    // Starts true so that the check below proves Slice() really returned false.
    bool older_ok = true;
    std::thread older([&] { older_ok = Slice(); });
    // Waits until the older run is blocked inside the backend before the title changes, so the
    // newer run starts second.
    backend->waitUntilEntered("older");
    titled("newer request");
    bool newer_ok = false;
    std::thread newer([&] { newer_ok = Slice(); });
    backend->waitUntilEntered("newer request");
    // The newer run finishes first; the older run is released only after it has been joined, so
    // the older one ends last.
    backend->open("newer request");
    newer.join();
    backend->open("older");
    older.join();

    EXPECT_TRUE(newer_ok);
    EXPECT_FALSE(older_ok) << "its result is dropped";
    EXPECT_EQ(ReadText(gcode), "newer request");
    // 13 is the length of "newer request"; the older run would have reported 5.
    EXPECT_EQ(preview().estimatedPrintTimeSeconds(), 13.0) << "the newer run's toolpath";
    EXPECT_EQ(OtherFiles(dir, gcode), 0) << "the older run's file is gone";
    SolidMerge::RemoveAvailableBooleanEngine(&engine);
}
