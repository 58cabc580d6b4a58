#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <memory>

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include "Beadline/BeadlinePreview.h"
#include "Beadline/SlicerBackend.h"
#include "Beadline/SlicerBackendFactory.h"
#include "FieldTyping.h"
#include "Kavro/QTDesignObject.h"
#include "Kavro/QTModelManager.h"
#include "OwnSettingsFolder.h"

#include "Panelkit/Button.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/Toggle.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/FileResource.h"
#include "PreviewAccess.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/SolidMerge.h"

namespace Kavro::Test {

// A boolean engine that hands the targets back unchanged (slicing needs one registered).
class EchoEngine final : public SolidMerge {
public:
    EchoEngine() : SolidMerge(TR("Echo"), "echo") {}
    BooleanResult runBoolean(SolidMergeParameters& parameters) override {
        for (const MeshDefinition& mesh : parameters.groups[0]) {
            parameters.output.push_back(mesh);
        }
        return BooleanResult::e_success;
    }
    bool canRunBoolean(const SolidMergeParameters&) override { return true; }
    u32 priority() const override { return 1; }
    u32 capabilities() const override { return 0; }
    Buffer<BooleanDescription> defaultBooleanArguments() override { return {}; }
};

// A backend that offers the capabilities it is given and slices nothing.
class CapabilityBackend : public SlicerBackend {
public:
    CapabilityBackend(const char* id, SlicerBackendCapabilities caps) : m_id(id), m_caps(caps) {}
    StringView id() const override { return m_id; }
    TranslatedString displayName() const override { return TR("Test Backend"); }
    bool slice(const Buffer<MeshDefinition>&, const PrintSettings&, const File&,
               Buffer<ToolpathSegment>&, LogPtr, double*, double*) override {
        return false;
    }
    SlicerBackendCapabilities capabilities() const override { return m_caps; }

private:
    String m_id;
    SlicerBackendCapabilities m_caps;
};

// A model manager with one print preview model, and dialogs on it.
class PrintDialogFixture : public testing::Test {
protected:
    // Declared first: the folder outlives everything the test makes.
    OwnSettingsFolder own_settings;

    void SetUp() override {
        SlicerBackendFactory::clear();
        WidgetOptions::widget_mode.reset();
        WidgetOptions::animation_scale.set(0.0);
        PrintDialog::LastPrintDialogTab().reset();
        // A printer was chosen before: no gallery opens on its own.
        PrintSettings::recent_printer_profile.set(String("Test Printer"));
        manager = std::make_unique<QTModelManager>();
    }
    void TearDown() override {
        manager.reset();
        SlicerBackendFactory::clear();
        WidgetOptions::animation_scale.reset();
        WidgetOptions::widget_mode.reset();
        PrintSettings::recent_printer_profile.reset();
    }

    // A preview model holding `settings`, added to the scene.
    Model addPreview(const PrintSettings& settings, StringView name = "Benchy") {
        Model model = Model::CreateRoot(BeadlinePreview::TypeName());
        model.setName(name);
        auto lock = manager->lookup().writeLock();
        manager->lookup().addModel(model);
        BeadlinePreview(model).setEngineSettings(settings);
        return model;
    }

    std::unique_ptr<PrintDialog> openDialog(const Model& model) {
        auto dialog = std::make_unique<PrintDialog>(manager.get());
        dialog->setTarget(QTDesignObject::Create(manager.get(), model.id()));
        dialog->resize(420, 760);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }

    PrintSettings stored(const Model& model) {
        auto lock = manager->lookup().readLock();
        return PreviewAccess::EngineSettings(model);
    }

    // Picks the entry showing `text` as the user does: opens the list and clicks the entry.
    static void pick(QCustomComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        pickAt(combo, index);
    }
    // Picks the entry at that index as the user does.
    static void pickAt(QCustomComboBox* combo, int index) {
        ASSERT_LT(index, combo->count());
        QApplication::setActiveWindow(combo->window());
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 2000));
        const QRect entry = list->visualRect(combo->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 2000));
    }

    // Types into a field as the user does and presses Return.
    static void typeAndReturn(QCustomLineEdit* edit, const QString& text) {
        Kavro::Test::TypeIntoField(edit, text);
    }

    // Chooses the next item of a combo with the keyboard.
    static void chooseNext(QCustomComboBox* combo) {
        QApplication::setActiveWindow(combo->window());
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    }

    static PrintSettings twoExtruderSettings() {
        PrintSettings settings;
        settings.printer.title = "Test Printer";
        settings.printer.machine_extruder_count = 2;
        settings.syncFilamentsToExtruderCount();
        settings.filaments[0].name = "PLA Basic";
        settings.filaments[0].print_temperature = 215.0;
        settings.filaments[0].bed_temperature = 55.0;
        settings.filaments[0].diameter = 0.00175;
        settings.filaments[1].name = "PETG";
        settings.filaments[1].material_type = MaterialType::e_petg;
        settings.filaments[1].print_temperature = 240.0;
        settings.filaments[1].bed_temperature = 80.0;
        settings.filaments[1].diameter = 0.00285;
        return settings;
    }

    std::unique_ptr<QTModelManager> manager;
};

}  // namespace Kavro::Test
