/*
 * Builds small models with the real openscad and skips every test when RealOpenSCAD finds none. It
 * checks how sent values reach the code, how errors and warnings land on lines, how include and
 * import paths resolve against the source folder, how material names in color() are handled, and
 * how messages name the model. build keeps each build's log in `log` so that Messages can print it
 * next to a failed check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OpenSCADFake.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

// A few small builds with the real openscad.
class SCADModelOpenSCADTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Kavro::Test::RealOpenSCAD().empty()) {
            GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
        }
        OpenSCADOptions::Program().set("");
    }

    bool build(SCADModel& model) {
        auto [handle, collector] = LogCollector::Create();
        log = collector;
        return model.rebuild(handle);
    }
    // The scene stores sizes scaled by 1/1000, so this multiplies the x extent back into the
    // code's units: cube(14) gives 14.0.
    static double SizeX(const Model& model) {
        const Bounds3d b = model.getGlobalBounds();
        return (b.max[0] - b.min[0]) * 1000.0;
    }
    std::string Messages() const {
        std::string out;
        for (const String& m : log->messages()) {
            out += m.toStdString() + "\n";
        }
        return out;
    }
    std::shared_ptr<LogCollector> log;
};

TEST_F(SCADModelOpenSCADTest, StringValueIsBuiltAsTheLiteralItHolds) {
    // The injection text is a string of 14 bytes: one cube of 14 mm, nothing else.
    SCADModel model = SCADModel::CreateRoot();
    // The default label is 2 bytes long; the cube's size shows the length of the string that
    // openscad actually received.
    model.setSCAD("label = \"ab\";\ncube(len(label));\n");
    GenericOptionGroup options("o", "o");
    options.addOption(GenericOption("label", GenericOptionKind::e_text, GenericValueType::e_string,
                                    "\"; cube(9); //"));
    model.setOptions(options);
    ASSERT_TRUE(build(model)) << Messages();
    EXPECT_NEAR(SizeX(model.model()), 14.0, 1e-3);
    // a, quote, b, backslash, c, newline and d are 7 bytes; the quote, backslash and newline must
    // all survive escaping.
    options.option("label")->value = "a\"b\\c\nd";
    model.setOptions(options);
    ASSERT_TRUE(build(model));
    EXPECT_NEAR(SizeX(model.model()), 7.0, 1e-3);
}

TEST_F(SCADModelOpenSCADTest, FailuresNameTheirLines) {
    struct Case {
        const char* code;
        u32 line;
        const char* text;
    };
    const Case cases[] = {
        {"cube(1);\ncube(2;\n", 2, "syntax error"},
        {"square(5);\n", 0, "not a 3D object"},
        {"cube(1);\nassert(false, \"too small\");\n", 2, "too small"},
    };
    for (const Case& c : cases) {
        SCADModel model = SCADModel::CreateRoot();
        model.setSCAD(c.code);
        EXPECT_FALSE(build(model)) << c.code;
        bool found = false;
        for (const SCADDiagnostic& d : model.diagnostics()) {
            if (d.level == LogLevel::Error && d.text.view().hasSubString(c.text)) {
                found = true;
                EXPECT_EQ(d.line, c.line) << c.code;
            }
        }
        EXPECT_TRUE(found) << c.code;
        // A fresh model that failed has no geometry at all.
        EXPECT_FALSE(model.model().getGeometry());
    }
    // Warnings do not fail; "nan" is an unknown variable.
    SCADModel model = SCADModel::CreateRoot();
    model.setSCAD("x = nan;\ncube(2);\n");
    EXPECT_TRUE(build(model));
    ASSERT_FALSE(model.diagnostics().empty());
    EXPECT_EQ(model.diagnostics()[0].level, LogLevel::Warning);
    EXPECT_EQ(model.diagnostics()[0].line, 1u);
}

TEST_F(SCADModelOpenSCADTest, SubModelsAndIncludesBesideTheFile) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadinclude");
    fs::create_directories(dir / "lib");
    std::ofstream(dir / "lib" / "parts.scad")
        << "module peg(h) { cylinder(h = h, r = 1, $fn = 8); }\n";
    std::ofstream(dir / "size.scad") << "size = 4;\n";
    SCADModel model = SCADModel::CreateRoot();
    // Include paths resolve against this folder; the trailing slash marks it as a folder.
    model.setSourceFolder(File(String(dir.string() + "/")));
    model.setSCAD(
        "include <lib/parts.scad>\ninclude <size.scad>\ncube(size); // Block\n"
        "translate([10, 0, 0]) peg(3); // Peg\n");
    ASSERT_TRUE(build(model));
    ASSERT_EQ(model.model().childCount(), 2u);
    EXPECT_NEAR(SizeX(model.model().child(0)), 4.0, 1e-3);
    // A peg of radius 1 is about 2 wide; the looser tolerance allows for the 8-sided cylinder.
    EXPECT_NEAR(SizeX(model.model().child(1)), 2.0, 0.2);
    EXPECT_FALSE(model.model().getGeometry());
    // Nothing was written beside the file.
    u32 entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) {
        ++entries;
    }
    // Only "lib" and "size.scad" are present, so the build wrote no file into the source folder.
    EXPECT_EQ(entries, 2u);

    // A folder named relative to the working folder (a file opened as "lib/../model.scad").
    SCADModel relative = SCADModel::CreateRoot();
    // A source folder given relative to the working folder must resolve the same includes.
    relative.setSourceFolder(File(String(fs::relative(dir).string() + "/")));
    relative.setSCAD("include <lib/parts.scad>\npeg(3);\n");
    ASSERT_TRUE(build(relative));
}

TEST_F(SCADModelOpenSCADTest, FilesBesideTheModelsFolderResolveAsThereOrWarn) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadparent");
    fs::create_directories(dir / "lib");
    fs::create_directories(dir / "model");
    std::ofstream(dir / "lib" / "part.scad") << "module part() { cube(30); }\n";
    std::ofstream(dir / "lib" / "plate.stl", std::ios::binary) << Kavro::Test::CubeStl(10);
    SCADModel model = SCADModel::CreateRoot();
    // The code lives in "model", so "../lib" reaches the sibling folder for both include and
    // import.
    model.setSourceFolder(File(String((dir / "model").string() + "/")));
    model.setSCAD(
        "include <../lib/part.scad>\npart(); // Part\n"
        "translate([100, 0, 0]) import(file = \"../lib/plate.stl\"); // Plate\n");
    ASSERT_TRUE(build(model)) << Messages();
    ASSERT_EQ(model.model().childCount(), 2u);
    EXPECT_NEAR(SizeX(model.model().child(0)), 30.0, 1e-3);
    // The imported cube STL is 10 wide.
    EXPECT_NEAR(SizeX(model.model().child(1)), 10.0, 1e-3);

    // A file still missing: openscad's warning reaches the model's messages.
    model.setSCAD("include <../lib/gone.scad>\ncube(1);\n");
    // The build's result is not checked here; only the warning about the missing file matters.
    build(model);
    bool warned = false;
    for (const SCADDiagnostic& d : model.diagnostics()) {
        warned = warned || d.text.view().indexOf("gone.scad") != StringView::npos;
    }
    EXPECT_TRUE(warned) << Messages();
}

TEST_F(SCADModelOpenSCADTest, MaterialNamesBuildWithoutAColourWarning) {
    SCADModel model = SCADModel::CreateRoot();
    // "brushed_steel" is not a colour openscad knows; the build must use it as a material name
    // without giving any diagnostic.
    model.setSCAD(
        "/* @materials\n{\n  \"brushed_steel\": {\n    \"color\": [180, 180, 190],\n"
        "    \"shading\": \"phong\",\n    \"shininess\": 0.6\n  }\n}\n*/\n"
        "color(\"brushed_steel\") cube([10, 10, 1]); // Faceplate\n"
        "color(\"red\") translate([20, 0, 0]) cube(2);\n");
    ASSERT_TRUE(build(model)) << Messages();
    EXPECT_TRUE(model.diagnostics().empty()) << Messages();
    // The unnamed red cube stays on the root, so only Faceplate becomes a child, and it carries
    // the material.
    ASSERT_EQ(model.model().childCount(), 1u);
    EXPECT_NEAR(SizeX(model.model().child(0)), 10.0, 1e-3);
    ASSERT_TRUE(model.model().child(0).getMaterial());
}

TEST_F(SCADModelOpenSCADTest, ANameStartingWithADigitIsSent) {
    SCADModel model = SCADModel::CreateRoot();
    // The cube is 7 only when both the flag whose name starts with a digit and the non-ASCII label
    // arrive as sent; otherwise it is 3.
    model.setSCAD(
        "2d_mode = false;\nlabel = \"\\x41\\u00e9\";\n"
        "cube(2d_mode && label == \"A\xC3\xA9!\" ? 7 : 3);\n");
    GenericOptionGroup values("v", "v");
    values.addOption(
        GenericOption("2d_mode", GenericOptionKind::e_checkbox, GenericValueType::e_bool, "true"));
    values.addOption(GenericOption("label", GenericOptionKind::e_text, GenericValueType::e_string,
                                   "A\xC3\xA9!"));
    model.setOptions(values);
    ASSERT_TRUE(build(model)) << Messages();
    EXPECT_NEAR(SizeX(model.model()), 7.0, 1e-3);
}

// openscad judges code in which the outline finds no shape: its syntax errors fail the build on
// their line (keeping the last geometry), what an included file draws is the model's. A part
// that draws nothing beside a named shape is no error. Code that openscad accepts and that
// draws nothing makes no shape, whether or not the outline finds shape statements in it: the
// model keeps no geometry the code no longer makes, and a named part stays, empty.
TEST_F(SCADModelOpenSCADTest, OpenscadJudgesCodeTheOutlineFindsNoShapeIn) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadnoshape");
    fs::create_directories(dir / "parts");
    std::ofstream(dir / "parts" / "box.scad") << "cube(3);\n";
    struct Case {
        const char* code;
        bool built;
        u32 line;             // of the message
        const char* message;  // a message of the build, or null for none
        double root_size;     // 0: no geometry of its own
        u32 children;         // named parts
        double child_size;    // of the first named part; 0: no geometry
    };
    const Case cases[] = {
        {"x = 10\ncube(x);\n", false, 2, "syntax error", 5, 0, 0},
        {"module m() {\n  cube(1);\n", false, 2, "syntax error", 5, 0, 0},
        {"include <parts/box.scad>\n", true, 0, nullptr, 3, 0, 0},
        {"x = 1;\nmodule m() { cube(x); }\n", true, 0, "The code makes no shape.", 0, 0, 0},
        {"echo(\"b\");\ncube(2); // x\n", true, 0, nullptr, 0, 1, 2},
        {"assert(true);\ncube(2); // x\n", true, 0, nullptr, 0, 1, 2},
        {"module nothing() {}\nnothing();\ncube(2); // x\n", true, 0, nullptr, 0, 1, 2},
        {"x = 10;\n{ x = 20; }\ncube(x); // x\n", true, 0, nullptr, 0, 1, 20},
        {"show = false;\nif (show) cube(5);\n", true, 0, "The code makes no shape.", 0, 0, 0},
        {"echo(\"b\"); // x\n", true, 0, "The code makes no shape.", 0, 1, 0},
        {"show = false;\nif (show) cube(2); // x\ncube(0);\n", true, 0, "The code makes no shape.",
         0, 1, 0},
    };
    // Every case starts from a successful cube(5) build, so a root_size of 5 in a failed case
    // shows the earlier geometry was kept.
    for (const Case& c : cases) {
        SCADModel model = SCADModel::CreateRoot();
        model.setSourceFolder(File(String(dir.string() + "/")));
        model.setSCAD("cube(5);\n");
        ASSERT_TRUE(build(model));
        model.setSCAD(c.code);
        // In the nested-block case, the expected child size of 20 means the block's assignment is
        // the one cube(x) sees.
        EXPECT_EQ(build(model), c.built) << c.code << Messages();
        bool found = !c.message;
        for (const SCADDiagnostic& d : model.diagnostics()) {
            if (c.message && d.text.view().hasSubString(c.message)) {
                found = true;
                EXPECT_EQ(d.line, c.line) << c.code;
                // The same message is an error when the build failed and a warning when it
                // succeeded.
                EXPECT_EQ(d.level, c.built ? LogLevel::Warning : LogLevel::Error) << c.code;
            }
        }
        EXPECT_TRUE(found) << c.code << Messages();
        EXPECT_EQ(bool(model.model().getGeometry()), c.root_size > 0) << c.code;
        if (c.root_size > 0 && model.model().getGeometry()) {
            EXPECT_NEAR(SizeX(model.model()), c.root_size, 1e-3) << c.code;
        }
        ASSERT_EQ(model.model().childCount(), c.children) << c.code;
        if (c.children > 0) {
            EXPECT_EQ(bool(model.model().child(0).getGeometry()), c.child_size > 0) << c.code;
        }
        if (c.child_size > 0) {
            EXPECT_NEAR(SizeX(model.model().child(0)), c.child_size, 1e-3) << c.code;
        }
    }
}

// A message about the code names the model's file (or its name), never the build's own file.
TEST_F(SCADModelOpenSCADTest, MessagesNameTheModelsFile) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadshownname");
    std::ofstream(dir / "sets_x.scad") << "x = 20;\n";
    // An empty source name makes messages use the model's name, "Bracket", instead.
    for (const char* source : {"bracket.scad", ""}) {
        SCADModel model = SCADModel::CreateRoot("Bracket");
        model.setSourceFolder(File(String(dir.string() + "/")));
        model.setSourceName(source);
        // The included file inside braces sets x to 20, and the build must give a message that
        // names the model.
        model.setSCAD("x = 10;\n{ include <sets_x.scad> }\ncube(x);\n");
        ASSERT_TRUE(build(model)) << Messages();
        EXPECT_NEAR(SizeX(model.model()), 20.0, 1e-3);
        const String shown = String("\"") + (*source ? source : "Bracket") + "\"";
        bool named = false;
        for (const SCADDiagnostic& d : model.diagnostics()) {
            // Messages must never show the build's own input file name.
            EXPECT_FALSE(d.text.view().hasSubString("kavro_build_model")) << d.text.toStdString();
            named = named || d.text.view().hasSubString(shown);
        }
        EXPECT_TRUE(named) << source << ": " << Messages();
    }
}
