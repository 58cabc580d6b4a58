#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <memory>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintSettings.h"
#include "Beadline/SlicerBackendFactory.h"
#include "BeadlineInterfaceModule.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "OwnSettingsFolder.h"
#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "PrintPreviewLogic.h"
#include "PrintRibbonGroup.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Scene.h"
#include "Scenia/ShapeConstructors.h"

namespace Kavro::Test {

// A model manager with a ribbon and a scene tree as the main window has them, and helpers that
// build scenes in code. Everything the print entries install is taken out again afterwards.
class PrintEntryFixture : public testing::Test {
protected:
    // Declared first: the folder outlives everything the test makes.
    OwnSettingsFolder own_settings;

    void SetUp() override {
        SlicerBackendFactory::clear();
        // A printer was chosen before: the print dialog opens no gallery on its own.
        PrintSettings::recent_printer_profile.set(String("Test Printer"));
        manager = std::make_unique<QTModelManager>();
        windows = std::make_unique<QTWindowManager>();
        ribbon = std::make_unique<KavroRibbon>();
        tree = std::make_unique<SceneTreeWidget>(manager.get());
        windows->setRibbon(ribbon.get());
        windows->setSceneTreeContainer(tree.get());
        manager->setWindowManager(windows.get());
    }
    void TearDown() override {
        tree.reset();
        ribbon.reset();
        PrintPreviewLogic::SetEnabled(false, nullptr);
        BeadlinePreview::SetDefaultSettingsProvider({});
        manager.reset();
        windows.reset();
        SlicerBackendFactory::clear();
        PrintSettings::recent_printer_profile.reset();
        PrintSettings::recent_print_profile.reset();
    }

    // Runs the posted selection and scene notices.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // A new scene holding one box model of `size` at `origin` (scene units).
    Model addBox(StringView name, Vector3d origin = {0, 0, 0}, Vector3d size = {0.02, 0.02, 0.02}) {
        Scene scene(name);
        Model box = scene.createChild();
        box.setName(name);
        ShapeConstructors::RectangularPrism(*box.createChildGeometry(),
                                            Matrix4d::Scale(size) * Matrix4d::Translation(origin));
        auto lock = manager->lookup().writeLock();
        manager->lookup().addScene(scene);
        return box;
    }
    // A print preview root named `name` (empty: no name), made outside the history.
    Model addPrinter(StringView name) {
        Model model = Model::CreateRoot(BeadlinePreview::TypeName());
        model.setName(name);
        auto lock = manager->lookup().writeLock();
        BeadlinePreview preview(model);
        manager->lookup().addModel(model);
        return model;
    }
    void select(const Buffer<UUID>& ids) {
        manager->setSelected(ids);
        settle();
    }
    // The scene tree's "Print" button (null when it was not placed).
    Button* treePrintButton() const {
        for (Button* button : tree->findChildren<Button*>()) {
            if (button->text() == "Print") {
                return button;
            }
        }
        return nullptr;
    }
    // The ribbon's "3D Print" button (null when it was not placed).
    Button* ribbonPrintButton() const {
        for (Button* button : ribbon->generalHomeGroup()->buttons()) {
            if (button->text() == "3D Print") {
                return button;
            }
        }
        return nullptr;
    }
    Buffer<Model> printers() const { return PrintRibbonGroup::FindExistingPrinters(manager.get()); }

    std::unique_ptr<QTModelManager> manager;
    std::unique_ptr<QTWindowManager> windows;
    std::unique_ptr<KavroRibbon> ribbon;
    std::unique_ptr<SceneTreeWidget> tree;
};

}  // namespace Kavro::Test
