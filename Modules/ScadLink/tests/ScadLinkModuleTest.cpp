/*
 * Checks the ScadLink module record and the SCADModelLogic singleton. One test registers the
 * module, finds its record in ModuleManager by name and compares its fields. The fixture tests
 * enable the logic on a QTModelManager and check that only the first manager receives it. They
 * also open a properties dialog for a SCAD model whose diagnostics metadata the code page must
 * show. TearDown disables the logic so no instance carries into the next test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTModelManager.h"
#include "Plintor/JSONNode.h"
#include "Plintor/ModuleManager.h"
#include "SCADTestSupport.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADCodeDialog.h"
#include "ScadLink/SCADModelLogic.h"
#include "ScadLink/ScadLinkModule.h"
#include "Scenia/Scene.h"

using namespace Kavro;

namespace {

Module RegisteredRecord() {
    for (const Module& module : ModuleManager::Instance().modules()) {
        if (module.name == "ScadLink") {
            return module;
        }
    }
    // When no module is named ScadLink, this returns a record with another name, so the name check
    // in the test stops it.
    return Module(StringView(""));
}

TEST(ScadLinkModuleTest, RegistersItsRecordAndHooks) {
    AddScadLinkFunctionsToModuleManager();
    const Module module = RegisteredRecord();
    const Module fresh(StringView("ScadLink"));
    ASSERT_EQ(module.name, "ScadLink");
    EXPECT_EQ(module.version, "1.0.0");
    EXPECT_EQ(module.display_name.text(), "Scad Link");
    EXPECT_EQ(module.display_name.id(), Translator::DefaultID("Scad Link"));
    EXPECT_EQ(module.description.id(), Translator::DefaultFastID("scad_link_ui_description"));
    EXPECT_EQ(module.description.text(),
              "Provides Qt dialogs for editing OpenSCAD model properties and source code.");
    EXPECT_EQ(module.icon, "Imports/scad");
    EXPECT_EQ(module.module_class, 1u);
    // The optional and listed flags are compared with a default-constructed Module, so the
    // registration must leave them at their defaults.
    EXPECT_EQ(module.is_optional, fresh.is_optional);
    EXPECT_EQ(module.is_listed, fresh.is_listed);
    EXPECT_TRUE(module.library_web_page.empty());
    // The record holds three hooks, and only SetupUIForKavro is compared with its function.
    EXPECT_EQ(module.hook_functions.size(), 3u);
    EXPECT_EQ(*module.hook_functions.get(String("SetupUIForKavro")),
              ToModuleFunction(&ScadLinkSetupUIForKavro));
    Buffer<ModuleDependency> dependencies;
    // Defining the module's resources adds no dependencies.
    ScadLinkDefineModuleResourcesForKavro(dependencies);
    EXPECT_TRUE(dependencies.empty());
}

class SCADModelLogicTest : public ::testing::Test {
protected:
    // Disables the logic after each test, before the fixture's manager is destroyed, so the static
    // instance does not outlive it.
    void TearDown() override { SCADModelLogic::SetEnabled(false, nullptr); }

    Model addModel(StringView code) {
        return Kavro::Test::AddSCADScene(manager.lookup(), code).model();
    }
    QTModelManager manager;
};

TEST_F(SCADModelLogicTest, OneInstanceForTheFirstManager) {
    // Setup with no manager creates no instance. The first non-null manager gets the instance and
    // registers it as the logic for SCAD models. A later manager gets neither, and disabling
    // clears both the instance and the registration.
    ScadLinkSetupUIForKavro(nullptr, nullptr);
    EXPECT_EQ(SCADModelLogic::Instance(), nullptr);
    ScadLinkSetupUIForKavro(&manager, nullptr);
    SCADModelLogic* first = SCADModelLogic::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.modelLogic(SCADModel::TypeName()), first);
    QTModelManager other;
    ScadLinkSetupUIForKavro(&other, nullptr);
    EXPECT_EQ(SCADModelLogic::Instance(), first);
    EXPECT_EQ(other.modelLogic(SCADModel::TypeName()), nullptr);
    EXPECT_FALSE(first->canBeHandledBySelectionWidget());
    SCADModelLogic::SetEnabled(false, nullptr);
    EXPECT_EQ(SCADModelLogic::Instance(), nullptr);
    EXPECT_EQ(manager.modelLogic(SCADModel::TypeName()), nullptr);
}

TEST_F(SCADModelLogicTest, PropertiesShowTheCustomizerThenTheCode) {
    SCADModelLogic::SetEnabled(true, &manager);
    const Model model = addModel("cube(1); // Block\n");
    {
        WLock lock = manager.lookup().writeLock();
        SCADModel(model).model().setMetaData(
            "scad_diagnostics",
            JSONNode::FromText("[{\"level\": 150, \"line\": 1, \"text\": \"broken\"}]"));
    }
    std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(model.id()));
    ASSERT_TRUE(dialog);
    // The properties dialog holds two editors: the customizer page first and the code page second.
    ASSERT_EQ(dialog->editorCount(), 2u);
    EXPECT_EQ(dialog->editors()[0]->customDialogTitle().text(), "SCAD Properties");
    auto* code = dynamic_cast<SCADCodeDialog*>(dialog->editors()[1]);
    ASSERT_NE(code, nullptr);
    // updateValues loads the model's code into the editor before its text is read.
    code->updateValues();
    EXPECT_EQ(code->customDialogTitle().text(), "SCAD Code");
    EXPECT_TRUE(code->showsCodePage());
    EXPECT_EQ(code->editor()->toPlainText(), QStringLiteral("cube(1); // Block\n"));
    ASSERT_EQ(code->editor()->diagnostics().size(), 1u);
    EXPECT_EQ(code->editor()->diagnostics()[0].line, 1u);

    // Not a model: nothing is added.
    DesignObjectDialog orphan(&manager, QTDesignObject::Create(&manager, UUID::CreateUUID()));
    SCADModelLogic::Instance()->setupPropertiesDialog(&orphan, orphan.target());
    EXPECT_EQ(orphan.editorCount(), 0u);
    // Clears the lookup's history of the changes this test made.
    manager.lookup().clearHistory();
}

}  // namespace
