#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/WidgetOptions.h"
#include "SCADTestSupport.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadLink/SCADCodeDialog.h"
#include "ScadLink/SCADModelLogic.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

using Kavro::Test::PumpUntil;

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

    QTModelManager models;
    QTWindowManager windows;
    models.setWindowManager(&windows);
    auto window = std::make_unique<MainWindow>(&models, &windows);
    SCADModelLogic::SetEnabled(true, &models);
    window->show();
    QApplication::setActiveWindow(window.get());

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
    PumpUntil([&] { return window->sceneTree()->itemFor(model.id()) != nullptr; });
    QTreeWidget* tree = window->sceneTree()->tree();
    QTreeWidgetItem* item = window->sceneTree()->itemFor(model.id());
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    DesignObjectDialog* dialog = models.propertiesDialog();
    ASSERT_NE(dialog, nullptr);
    SCADCodeDialog* code = nullptr;
    for (Editor* editor : dialog->editors()) {
        code = code ? code : dynamic_cast<SCADCodeDialog*>(editor);
    }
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

    window->setDiscardQuestion([] { return true; });
    window.reset();
    SCADModelLogic::SetEnabled(false, nullptr);
    OpenSCADOptions::Program().set("");
    WidgetOptions::animation_scale.set(1.0);
    models.lookup().clearHistory();
}

}  // namespace
