#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/GenericOptionsGroup.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/WidgetOptions.h"
#include "SCADTestSupport.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadLink/SCADCodeDialog.h"
#include "ScadLink/SCADModelLogic.h"
#include "ScadLink/SCADPropertiesDialog.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/SaveAsDialog.h"
#include "TestSupport/SceneTreeClick.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

using Kavro::Test::PumpUntil;

// Opens the properties of `model` as a user does: a double click on it in the scene tree.
bool ShowModelProperties(MainWindow& window, const Model& model) {
    PumpUntil([&] { return window.sceneTree()->itemFor(model.id()) != nullptr; });
    if (!Kavro::Test::ClickSceneTreeRow(window, model, true)) {
        return false;
    }
    QCoreApplication::processEvents();
    return true;
}

// Opens `file` in the window and its properties as a user does: a double click on its model in
// the scene tree. The model, or an invalid one.
Model OpenModelProperties(MainWindow& window, QTModelManager& models, const fs::path& file) {
    bool done = false;
    Buffer<UUID> scenes;
    window.openFiles({Kavro::Test::Path(file)}, [&](u32, Buffer<UUID> ids) {
        scenes = ids;
        done = true;
    });
    PumpUntil([&] { return done; });
    if (scenes.size() != 1) {
        return {};
    }
    Model model;
    {
        RLock lock = models.lookup().readLock();
        model = models.lookup().model(scenes[0]).child(0);
    }
    return ShowModelProperties(window, model) ? model : Model();
}

SCADCodeDialog* CodePage(QTModelManager& models) {
    DesignObjectDialog* dialog = models.propertiesDialog();
    SCADCodeDialog* page = nullptr;
    for (Editor* editor : dialog ? dialog->editors() : std::vector<Editor*>()) {
        page = page ? page : dynamic_cast<SCADCodeDialog*>(editor);
    }
    return page;
}

SCADPropertiesDialog* CustomizerPage(QTModelManager& models) {
    DesignObjectDialog* dialog = models.propertiesDialog();
    SCADPropertiesDialog* page = nullptr;
    for (Editor* editor : dialog ? dialog->editors() : std::vector<Editor*>()) {
        page = page ? page : dynamic_cast<SCADPropertiesDialog*>(editor);
    }
    return page;
}

// Types `value` into the field of `name` on the customizer page and presses Return.
void EnterValue(SCADPropertiesDialog& page, StringView name, const QString& value) {
    auto* field = qobject_cast<QLineEdit*>(page.optionWidgets()[0]->editorFor(name));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, value);
    QTest::keyClick(field, Qt::Key_Return);
}

// As EnterValue, and waits for the rebuild that starts.
void TypeValue(SCADPropertiesDialog& page, StringView name, const QString& value) {
    ASSERT_NO_FATAL_FAILURE(EnterValue(page, name, value));
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return page.isRebuilding(); }));
}

// Types `text` at the end of the code on the SCAD Code page; a completion popup goes with Escape.
void TypeAtEndOfCode(SCADCodeDialog& page, const QString& text) {
    page.editor()->setFocus();
    QTest::keyClick(page.editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(page.editor(), text);
    if (QWidget* popup = QApplication::activePopupWidget()) {
        QTest::keyClick(popup, Qt::Key_Escape);
    }
}

// File > Save As as a user goes: the ribbon's button, the filter chosen by typing its name in
// the type box, the path typed, Return. Whether the save succeeded.
bool SaveAsThroughTheDialog(MainWindow& window, const fs::path& path, const QString& filter) {
    const std::optional<QStringList> lines = Kavro::Test::SaveAsThroughFileDialog(
        window, path, [&](QComboBox& types) { QTest::keyClicks(&types, filter); });
    const QString saved = QStringLiteral(" Saved ") + Kavro::Test::Path(path);
    return lines && std::any_of(lines->begin(), lines->end(),
                                [&](const QString& l) { return l.endsWith(saved); });
}

// The size in millimetres on each axis of a binary STL file; all 0 when it cannot be read.
std::array<double, 3> StlSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[84];
    std::array<double, 3> size{0, 0, 0};
    if (!in.read(header, 84)) {
        return size;
    }
    uint32_t count = 0;
    std::memcpy(&count, header + 80, 4);
    double low[3] = {1e30, 1e30, 1e30};
    double high[3] = {-1e30, -1e30, -1e30};
    for (uint32_t t = 0; t < count; ++t) {
        char record[50];
        if (!in.read(record, 50)) {
            return size;
        }
        for (int corner = 0; corner < 3; ++corner) {
            float p[3];
            std::memcpy(p, record + 12 + corner * 12, 12);
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], double(p[axis]));
                high[axis] = std::max(high[axis], double(p[axis]));
            }
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        size[axis] = count ? high[axis] - low[axis] : 0;
    }
    return size;
}

std::array<double, 3> ModelSize(QTModelManager& models, const Model& model) {
    RLock lock = models.lookup().readLock();
    const Bounds3d b = model.getGlobalBounds();
    return {(b.max[0] - b.min[0]) * 1000.0, (b.max[1] - b.min[1]) * 1000.0,
            (b.max[2] - b.min[2]) * 1000.0};
}

// The main window over its own managers, shown and active, with the SCAD model logic on. Closes
// the window and puts back what a window test changed, also when the test stops early.
struct ScadWindow {
    QTModelManager models;
    QTWindowManager windows;
    std::unique_ptr<MainWindow> window;

    ScadWindow() {
        models.setWindowManager(&windows);
        window = std::make_unique<MainWindow>(&models, &windows);
        SCADModelLogic::SetEnabled(true, &models);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    ~ScadWindow() {
        if (window) {
            window->setDiscardQuestion([] { return true; });
            window.reset();
        }
        SCADModelLogic::SetEnabled(false, nullptr);
        OpenSCADOptions::Program().set("");
        WidgetOptions::animation_scale.set(1.0);
        models.lookup().clearHistory();
    }
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A .scad file whose build fails, opened in the main window as a user opens it: the file
// opens, and its code page shows the code and openscad's message to mend it.
TEST(SCADOpenWindowTest, AFileWhoseBuildFailsOpensToBeMended) {
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadopenwindow");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    // Fails on the broken line as openscad does; builds the mended code.
    OpenSCADOptions::Program().set(String(Kavro::Test::WriteFakeProgram(
        dir, "openscad",
        "if grep -q 'cube(2;' \"$(eval echo \\${$#})\"; then\n"
        "  echo \"ERROR: Parser error: syntax error in file $(pwd)/kavro_build_model.scad, line "
        "2\" >&2; exit 1\n"
        "fi\n"
        "cat '" +
            (dir / "cube.stl").string() + "'")));
    const std::string broken = "cube(1);\ncube(2;\n";
    std::ofstream(dir / "broken.scad") << broken;

    ScadWindow scad;
    QTModelManager& models = scad.models;
    std::unique_ptr<MainWindow>& window = scad.window;

    const u32 dialogs = QTErrorDialog::OpenDialogCount();
    bool done = false;
    u32 opened = 0;
    Buffer<UUID> scenes;
    window->openFiles({Kavro::Test::Path(dir / "broken.scad")}, [&](u32 count, Buffer<UUID> ids) {
        opened = count;
        scenes = ids;
        done = true;
    });
    PumpUntil([&] { return done; });
    ASSERT_TRUE(done);
    EXPECT_EQ(opened, 1u);
    ASSERT_EQ(scenes.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), dialogs) << "no \"Cannot open\"";
    const QString log = window->logPanel()->toPlainText();
    EXPECT_TRUE(log.contains("Line 2: Parser error: syntax error")) << log.toStdString();
    EXPECT_TRUE(log.contains("The build of broken.scad failed")) << log.toStdString();
    EXPECT_FALSE(log.contains("Cannot open")) << log.toStdString();

    // Its properties, as a user opens them: a double click on the model in the scene tree.
    Model model;
    {
        RLock lock = models.lookup().readLock();
        model = models.lookup().model(scenes[0]).child(0);
    }
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    ASSERT_TRUE(ShowModelProperties(*window, model));
    ASSERT_NE(models.propertiesDialog(), nullptr);
    SCADCodeDialog* code = CodePage(models);
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->showsCodePage());
    EXPECT_EQ(code->editor()->toPlainText().toStdString(), broken);
    EXPECT_EQ(code->statusLabel()->text(), QStringLiteral("Line 2: Parser error: syntax error"));
    ASSERT_EQ(code->editor()->diagnostics().size(), 1u);
    EXPECT_EQ(code->editor()->diagnostics()[0].line, 2u);

    // Mended and evaluated, the model builds.
    code->editor()->setFocus();
    QTextCursor cursor = code->editor()->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Up);
    cursor.movePosition(QTextCursor::EndOfLine);
    code->editor()->setTextCursor(cursor);
    QTest::keyClick(code->editor(), Qt::Key_Backspace);
    QTest::keyClicks(code->editor(), ");");
    EXPECT_EQ(code->editor()->getValue().toStdString(), "cube(1);\ncube(2);\n");
    QTest::mouseClick(code->evaluateButton(), Qt::LeftButton);
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return code->isEvaluating(); }));
    EXPECT_EQ(code->statusLabel()->text(), QStringLiteral("Evaluation complete."));
    {
        RLock lock = models.lookup().readLock();
        EXPECT_TRUE(model.getGeometry());
    }
}

// A value typed on the customizer page is what Save As ".scad" writes: openscad alone builds
// the saved file as the window built it, again after a second Save As, and closing asks
// nothing.
TEST(SCADOpenWindowTest, SaveAsScadKeepsTheTypedValue) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    OpenSCADOptions::Program().set("");
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadsaveas");
    std::ofstream(dir / "model.scad") << "x = 10; // edge length\ncube(x);\n";

    ScadWindow scad;
    QTModelManager& models = scad.models;
    std::unique_ptr<MainWindow>& window = scad.window;
    int asked = 0;
    window->setDiscardQuestion([&] {
        ++asked;
        return true;
    });

    const Model model = OpenModelProperties(*window, models, dir / "model.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    SCADPropertiesDialog* page = CustomizerPage(models);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->optionWidgets().empty());
    TypeValue(*page, "x", "30");
    TypeValue(*page, "x", "30");  // the same value again
    const std::array<double, 3> shown = ModelSize(models, model);
    EXPECT_NEAR(shown[0], 30.0, 1e-3) << "the window shows the typed value";

    const QString filter = QStringLiteral("OpenSCAD");
    ASSERT_TRUE(SaveAsThroughTheDialog(*window, dir / "saved.scad", filter))
        << window->logPanel()->toPlainText().toStdString();
    EXPECT_FALSE(window->hasUnsavedChanges());
    EXPECT_EQ(ReadText(dir / "saved.scad"), "x = 30; // edge length\ncube(x);\n");
    ASSERT_TRUE(SaveAsThroughTheDialog(*window, dir / "again.scad", filter));
    EXPECT_EQ(ReadText(dir / "again.scad"), ReadText(dir / "saved.scad"));

    // openscad alone builds the saved file as the window built the model.
    const QString openscad = QStandardPaths::findExecutable("openscad");
    for (const char* name : {"saved", "again"}) {
        const fs::path stl = dir / (std::string(name) + ".stl");
        const Kavro::Test::ProgramRun run = Kavro::Test::RunProgram(
            openscad, {"-o", Kavro::Test::Path(stl), "--export-format", "binstl",
                       Kavro::Test::Path(dir / (std::string(name) + ".scad"))});
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        const std::array<double, 3> built = StlSize(stl);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(built[axis], shown[axis], 1e-3) << name << " axis " << axis;
        }
    }

    window->close();
    EXPECT_EQ(asked, 0) << "saved: nothing to discard";
}

// A value that cannot be written where openscad reads it refuses the save: no file, a message
// naming the variable, and the scene still counts as changed.
TEST(SCADOpenWindowTest, SaveAsScadRefusesAValueItCannotWrite) {
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadsaverefused");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    OpenSCADOptions::Program().set(String(Kavro::Test::WriteFakeProgram(
        dir, "openscad", "cat '" + (dir / "cube.stl").string() + "'")));
    std::ofstream(dir / "model.scad") << "x = 10;\nmodule part() {}\nx = 2 * 5;\ncube(x);\n";

    ScadWindow scad;
    QTModelManager& models = scad.models;
    std::unique_ptr<MainWindow>& window = scad.window;
    const Model model = OpenModelProperties(*window, models, dir / "model.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    SCADPropertiesDialog* page = CustomizerPage(models);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->optionWidgets().empty());
    TypeValue(*page, "x", "30");

    const u32 dialogs = QTErrorDialog::OpenDialogCount();
    EXPECT_FALSE(SaveAsThroughTheDialog(*window, dir / "saved.scad", "OpenSCAD"));
    EXPECT_FALSE(fs::exists(dir / "saved.scad"));
    EXPECT_TRUE(window->hasUnsavedChanges());
    PumpUntil([&] { return QTErrorDialog::OpenDialogCount() > dialogs; });
    EXPECT_GT(QTErrorDialog::OpenDialogCount(), dialogs);
    const QString log = window->logPanel()->toPlainText();
    EXPECT_TRUE(log.contains("\"x\" is set by an expression on line 3")) << log.toStdString();
}

}  // namespace

// A value set again in a bare top-level block: Save As ".scad" writes the typed value where
// openscad reads it, so openscad alone builds the saved file as the window built the model.
TEST(SCADOpenWindowTest, SaveAsScadWritesAValueThatABlockSetsAgain) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    OpenSCADOptions::Program().set("");
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadsaveblock");
    std::ofstream(dir / "model.scad") << "x = 10; // edge length\n{ x = 20; }\ncube(x);\n";

    ScadWindow scad;
    const Model model = OpenModelProperties(*scad.window, scad.models, dir / "model.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    SCADPropertiesDialog* page = CustomizerPage(scad.models);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->optionWidgets().empty());
    TypeValue(*page, "x", "30");
    const std::array<double, 3> shown = ModelSize(scad.models, model);
    EXPECT_NEAR(shown[0], 30.0, 1e-3) << "the window shows the typed value";

    ASSERT_TRUE(SaveAsThroughTheDialog(*scad.window, dir / "saved.scad", "OpenSCAD"))
        << scad.window->logPanel()->toPlainText().toStdString();
    EXPECT_EQ(ReadText(dir / "saved.scad"), "x = 10; // edge length\n{ x = 30; }\ncube(x);\n");
    const Kavro::Test::ProgramRun run =
        Kavro::Test::RunProgram(QStandardPaths::findExecutable("openscad"),
                                {"-o", Kavro::Test::Path(dir / "saved.stl"), "--export-format",
                                 "binstl", Kavro::Test::Path(dir / "saved.scad")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const std::array<double, 3> built = StlSize(dir / "saved.stl");
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(built[axis], shown[axis], 1e-3) << "axis " << axis;
    }
}

// Code typed on the SCAD Code page and not evaluated is in no saved file: after a save, to
// ".scad" or to another format, closing still asks; so it does after the properties were
// closed (they open on the typed code again) and while a second model holds none. Typing
// undone leaves nothing pending, and closing then asks nothing.
TEST(SCADOpenWindowTest, CodeTypedButNotEvaluatedKeepsTheSceneUnsaved) {
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadpending");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    OpenSCADOptions::Program().set(String(Kavro::Test::WriteFakeProgram(
        dir, "openscad", "cat '" + (dir / "cube.stl").string() + "'")));
    std::ofstream(dir / "a.scad") << "cube(10);\n";
    std::ofstream(dir / "b.scad") << "cube(20);\n";

    ScadWindow scad;
    MainWindow& window = *scad.window;
    int asked = 0;
    window.setDiscardQuestion([&] {
        ++asked;
        return false;  // Cancel: the window stays
    });
    auto closing_asks = [&] {
        const int before = asked;
        window.close();
        return asked > before && window.isVisible();
    };
    auto type_at_end = [&](const QString& text) {
        SCADCodeDialog* page = CodePage(scad.models);
        ASSERT_NE(page, nullptr);
        TypeAtEndOfCode(*page, text);
    };

    const Model a = OpenModelProperties(window, scad.models, dir / "a.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(a));
    type_at_end("cube(2);");
    ASSERT_EQ(CodePage(scad.models)->editor()->getValue().toStdString(), "cube(10);\ncube(2);");

    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "saved.scad", "OpenSCAD"));
    EXPECT_EQ(ReadText(dir / "saved.scad"), "cube(10);\n") << "the evaluated code";
    EXPECT_TRUE(window.logPanel()->toPlainText().contains("not evaluated yet"));
    ASSERT_TRUE(closing_asks()) << "saved to .scad";
    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "saved.stl", "STL"));
    ASSERT_TRUE(closing_asks()) << "saved to .stl";

    // The properties closed: the typed code stays with the model.
    ASSERT_NE(scad.models.propertiesDialog(), nullptr);
    scad.models.propertiesDialog()->close();
    PumpUntil([&] { return scad.models.propertiesDialog() == nullptr; });
    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "closed.scad", "OpenSCAD"));
    ASSERT_TRUE(closing_asks()) << "the properties closed";
    ASSERT_TRUE(ShowModelProperties(window, a));
    ASSERT_NE(CodePage(scad.models), nullptr);
    EXPECT_EQ(CodePage(scad.models)->editor()->getValue().toStdString(), "cube(10);\ncube(2);");
    EXPECT_TRUE(CodePage(scad.models)->revertButton()->isEnabled());

    // A second model, typed into and evaluated: the first one's code is still pending.
    const Model b = OpenModelProperties(window, scad.models, dir / "b.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(b));
    type_at_end("cube(3);");
    SCADCodeDialog* page = CodePage(scad.models);
    QTest::mouseClick(page->evaluateButton(), Qt::LeftButton);
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return page->isEvaluating(); }));
    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "both.stl", "STL"));
    ASSERT_TRUE(closing_asks()) << "the first model's code is pending";

    // Typing undone: nothing pending.
    ASSERT_TRUE(ShowModelProperties(window, a));
    ASSERT_NE(CodePage(scad.models), nullptr);
    QTest::keyClick(CodePage(scad.models)->editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CodePage(scad.models)->editor()->getValue().toStdString(), "cube(10);\n");
    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "undone.stl", "STL"));
    const int before = asked;
    window.close();
    EXPECT_EQ(asked, before) << "nothing pending, all saved";
    EXPECT_FALSE(window.isVisible());
}

namespace {

// A change the user makes while its build runs: values typed on the customizer page, each
// superseding the build of the one before, or code typed and evaluated on the code page.
struct ChangeDuringItsBuild {
    const char* name;
    bool code_page;
    std::vector<QString> typed;
    bool close_properties;  // before the window is closed
    std::string saved;      // what Save As ".scad" then writes
};

// Opens a .scad, saves it, makes the change and closes the window while the change builds:
// closing asks, Cancel keeps the window and the build, a Save then writes the change, and the
// build runs to its end.
void ChangeTheModelDuringItsBuild(const ChangeDuringItsBuild& c) {
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadchangeduringbuild");
    const fs::path started = dir / "started";
    const fs::path release = dir / "release";
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    // The file as opened builds at once; a typed value or the typed code waits for `release`.
    OpenSCADOptions::Program().set(String(
        Kavro::Test::WriteFakeProgram(dir, "openscad",
                                      "here=$(dirname \"$0\")\n"
                                      "case \"$*\" in *x=*) wait=1;; esac\n"
                                      "grep -q 'cube(2)' \"$(eval echo \\${$#})\" && wait=1\n"
                                      "if [ -n \"$wait\" ]; then\n"
                                      "  echo $$ > \"$here/started\"\n"
                                      "  while [ ! -e \"$here/release\" ]; do sleep 0.05; done\n"
                                      "fi\n"
                                      "cat \"$here/cube.stl\"")));
    std::ofstream(dir / "model.scad") << "x = 10; // edge length\ncube(x);\n";

    ScadWindow scad;
    MainWindow& window = *scad.window;
    int asked = 0;
    window.setDiscardQuestion([&] {
        ++asked;
        return false;  // Cancel
    });
    const Model model = OpenModelProperties(window, scad.models, dir / "model.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "first.scad", "OpenSCAD"));
    ASSERT_FALSE(window.hasUnsavedChanges());

    // The change, made as a user makes it; each build waits.
    std::vector<pid_t> builds;
    for (const QString& text : c.typed) {
        fs::remove(started);
        if (c.code_page) {
            SCADCodeDialog* page = CodePage(scad.models);
            ASSERT_NE(page, nullptr);
            TypeAtEndOfCode(*page, text);
            QTest::mouseClick(page->evaluateButton(), Qt::LeftButton);
        } else {
            SCADPropertiesDialog* page = CustomizerPage(scad.models);
            ASSERT_NE(page, nullptr);
            ASSERT_FALSE(page->optionWidgets().empty());
            ASSERT_NO_FATAL_FAILURE(EnterValue(*page, "x", text));
        }
        ASSERT_TRUE(Kavro::Test::WaitWhile([&] {
            return !Kavro::Test::ReadFileText(started).ends_with('\n');
        })) << "the build of "
            << text.toStdString() << " started";
        builds.push_back(pid_t(std::atoi(Kavro::Test::ReadFileText(started).c_str())));
    }
    for (size_t i = 0; i + 1 < builds.size(); ++i) {
        EXPECT_TRUE(Kavro::Test::WaitWhile([&] { return ::kill(builds[i], 0) == 0; }))
            << "the superseded build " << i << " was stopped";
    }
    const pid_t build = builds.back();
    if (c.close_properties) {
        ASSERT_NE(scad.models.propertiesDialog(), nullptr);
        scad.models.propertiesDialog()->close();
        PumpUntil([&] { return scad.models.propertiesDialog() == nullptr; });
    }

    window.close();
    EXPECT_EQ(asked, 1) << "closing during the build asks";
    ASSERT_TRUE(window.isVisible()) << "Cancel keeps the window";
    EXPECT_EQ(::kill(build, 0), 0) << "Cancel keeps the build";

    // Saved during the build, the file holds the change.
    ASSERT_TRUE(SaveAsThroughTheDialog(window, dir / "saved.scad", "OpenSCAD"))
        << window.logPanel()->toPlainText().toStdString();
    EXPECT_EQ(ReadText(dir / "saved.scad"), c.saved);

    // The build runs to its end.
    std::ofstream(release) << "";
    EXPECT_TRUE(Kavro::Test::WaitWhile([&] { return ::kill(build, 0) == 0; }));
    if (SCADCodeDialog* code = c.code_page ? CodePage(scad.models) : nullptr) {
        ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return code->isEvaluating(); }));
        EXPECT_EQ(code->statusLabel()->text(), QStringLiteral("Evaluation complete."));
    }
    if (SCADPropertiesDialog* page = c.code_page ? nullptr : CustomizerPage(scad.models)) {
        ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return page->isRebuilding(); }));
        EXPECT_TRUE(page->errorLabel()->text().isEmpty())
            << page->errorLabel()->text().toStdString();
    }
}

}  // namespace

// A change counts as unsaved from the moment the user makes it, not when its build ends: after a
// save, closing while the change builds asks, also with the properties closed.
TEST(SCADOpenWindowTest, AChangeMadeWhileItsBuildRunsIsNotDroppedWithoutAQuestion) {
    const ChangeDuringItsBuild cases[] = {
        {"a value", false, {"30"}, false, "x = 30; // edge length\ncube(x);\n"},
        {"a second value before the first built, the properties closed",
         false,
         {"30", "40"},
         true,
         "x = 40; // edge length\ncube(x);\n"},
        {"code evaluated", true, {"cube(2);"}, false, "x = 10; // edge length\ncube(x);\ncube(2);"},
        {"code evaluated, the properties closed",
         true,
         {"cube(2);"},
         true,
         "x = 10; // edge length\ncube(x);\ncube(2);"},
    };
    for (const ChangeDuringItsBuild& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeTheModelDuringItsBuild(c);
    }
}

// A customizer value that switches every shape off, clicked as a user does: the model shows
// nothing, as the code now draws nothing, and says so; its named part stays, empty, and takes
// its shape again when the value is clicked back.
TEST(SCADOpenWindowTest, AValueThatSwitchesEveryShapeOffEmptiesTheModel) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    OpenSCADOptions::Program().set("");
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadswitchoff");
    std::ofstream(dir / "model.scad") << "show = true;\nif (show) cube(5); // Box\n";

    ScadWindow scad;
    const Model model = OpenModelProperties(*scad.window, scad.models, dir / "model.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    Model box;
    {
        RLock lock = scad.models.lookup().readLock();
        ASSERT_EQ(model.childCount(), 1u);
        box = model.child(0);
    }
    EXPECT_NEAR(ModelSize(scad.models, box)[0], 5.0, 1e-3);
    SCADPropertiesDialog* page = CustomizerPage(scad.models);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->optionWidgets().empty());
    QWidget* show = page->optionWidgets()[0]->editorFor("show");  // a check box
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->property("checked").toBool());

    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(4, show->height() / 2));
    ASSERT_FALSE(show->property("checked").toBool());
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return page->isRebuilding(); }));
    {
        RLock lock = scad.models.lookup().readLock();
        EXPECT_FALSE(model.getGeometry());
        ASSERT_EQ(model.childCount(), 1u);
        EXPECT_EQ(model.child(0).id(), box.id());
        EXPECT_FALSE(box.getGeometry()) << "no shape of a value no longer set";
        for (const SCADDiagnostic& d : SCADModel(model).diagnostics()) {
            EXPECT_LT(d.level, LogLevel::Error) << d.text.toStdString();
        }
    }
    EXPECT_EQ(page->errorLabel()->text().toStdString(), "The code makes no shape.");

    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(4, show->height() / 2));
    ASSERT_TRUE(show->property("checked").toBool());
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return page->isRebuilding(); }));
    EXPECT_NEAR(ModelSize(scad.models, box)[0], 5.0, 1e-3);
    EXPECT_EQ(page->errorLabel()->text().toStdString(), "");
}

// Code typed into an empty file after "Begin coding" and not evaluated: when the properties
// open again, the code page shows it, not the help page of a model without code.
TEST(SCADOpenWindowTest, CodeTypedIntoAnEmptyFileShowsWhenThePropertiesOpenAgain) {
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadpendingempty");
    std::ofstream(dir / "empty.scad") << "";

    ScadWindow scad;
    const Model model = OpenModelProperties(*scad.window, scad.models, dir / "empty.scad");
    ASSERT_TRUE(SCADModel::IsSCADModel(model));
    SCADCodeDialog* page = CodePage(scad.models);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->showsCodePage());
    QToolButton* begin = nullptr;
    for (QToolButton* button : page->findChildren<QToolButton*>()) {
        begin = button->text() == QStringLiteral("Begin coding") ? button : begin;
    }
    ASSERT_NE(begin, nullptr);
    QTest::mouseClick(begin, Qt::LeftButton);
    ASSERT_TRUE(page->showsCodePage());
    QTest::keyClick(page->editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(page->editor(), "sphere(3);");
    if (QWidget* popup = QApplication::activePopupWidget()) {
        QTest::keyClick(popup, Qt::Key_Escape);
    }
    const std::string typed = page->editor()->getValue().toStdString();
    ASSERT_NE(typed.find("sphere(3);"), std::string::npos) << typed;

    scad.models.propertiesDialog()->close();
    PumpUntil([&] { return scad.models.propertiesDialog() == nullptr; });
    ASSERT_TRUE(ShowModelProperties(*scad.window, model));
    page = CodePage(scad.models);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->showsCodePage());
    EXPECT_EQ(page->editor()->getValue().toStdString(), typed);
    EXPECT_TRUE(scad.window->hasUnsavedChanges());
}
