#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/ShowPropertiesSettings.h"
#include "Panelkit/Button.h"
#include "Plintor/ProcessRunner.h"
#include "SCADTestSupport.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadLink/SCADCodeDialog.h"
#include "ScadLink/SCADModelLogic.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

// The properties window of a model has no owner window when the model manager has no main
// window; it goes with the manager, whose scene then goes too.
TEST(SCADBuildKeeperTest, ABuildRunningInAWindowWithoutOwnerEndsBeforeTheScene) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadkeeper");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    auto manager = std::make_unique<QTModelManager>();
    SCADModelLogic::SetEnabled(true, manager.get());
    const SCADModel model = Kavro::Test::AddSCADScene(manager->lookup(), "cube(1);\n");
    manager->showProperties(
        ShowPropertiesSettings(model.model().id(), DesignDialogStyle::e_window, PopupInfo()));
    DesignObjectDialog* dialog = manager->propertiesDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->parentWidget(), nullptr);
    SCADCodeDialog* code = nullptr;
    for (Editor* editor : dialog->editors()) {
        code = code ? code : dynamic_cast<SCADCodeDialog*>(editor);
    }
    ASSERT_NE(code, nullptr);
    QTest::mouseClick(code->evaluateButton(), Qt::LeftButton);
    ASSERT_TRUE(code->isEvaluating());
    ASSERT_TRUE(Kavro::Test::WaitWhile([] { return ProcessRunner::RunningChildren() == 0; }));

    // The manager's children go after its scene: what runs then outlived the scene.
    bool running_without_scene = true;
    QObject::connect(manager.get(), &QObject::destroyed,
                     [&] { running_without_scene = ProcessRunner::RunningChildren() > 0; });
    manager.reset();
    EXPECT_FALSE(running_without_scene);
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
    SCADModelLogic::SetEnabled(false, nullptr);
    OpenSCADOptions::Program().set("");
}

}  // namespace
