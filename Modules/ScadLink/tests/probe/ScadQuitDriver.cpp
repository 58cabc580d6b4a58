// A module file for the program tests: loaded by the real program beside the SCAD module, it
// acts as a user in the window. It opens the properties of the first SCAD model (a double click
// in the scene tree); with KAVRO_TEST_SCAD_QUIT "save-first" it then saves the scene through
// Save As to the file KAVRO_TEST_SCAD_SAVE_AS names. It types 6 into the customizer field "n"
// and presses Return; once the build of that value runs (the file named by
// KAVRO_TEST_SCAD_BUILD_STARTED exists) it does what KAVRO_TEST_SCAD_QUIT names first
// ("close-properties": closes the properties window; "delete-model": selects the model and
// presses Delete; "quit", "save-first": nothing), then closes the main window and answers
// "Discard" when asked. Each step is written to standard error.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/GenericOptionsGroup.h"
#include "Panelkit/RibbonGroup.h"
#include "Plintor/ModuleManager.h"
#include "Scenia/DesignObjectLookup.h"
#include "TestSupport/SceneTreeClick.h"

namespace {

using namespace Kavro;

void Say(const char* step) {
    std::fprintf(stderr, "scad-quit-driver: %s\n", step);
    std::fflush(stderr);
}

// The first SCAD model below a scene, or an invalid one.
Model FirstSCADModel(QTModelManager& models) {
    RLock lock = models.lookup().readLock();
    for (const Model& root : models.lookup().getRootObjects(false)) {
        for (const Model& child : root.children()) {
            if (child.typeName().view() == "scad_model") {
                return child;
            }
        }
    }
    return {};
}

QLineEdit* FieldOf(QTModelManager& models, StringView name) {
    DesignObjectDialog* dialog = models.propertiesDialog();
    if (!dialog) {
        return nullptr;
    }
    for (GenericOptionsGroup* group : dialog->findChildren<GenericOptionsGroup*>()) {
        if (auto* field = qobject_cast<QLineEdit*>(group->editorFor(name))) {
            return field;
        }
    }
    return nullptr;
}

Button* SaveAsButton(MainWindow& window) {
    for (Button* button : window.ribbon()->generalHomeGroup()->buttons()) {
        if (button->iconName().view() == "document-save-as") {
            return button;
        }
    }
    return nullptr;
}

void Drive(QTModelManager* models, MainWindow* window) {
    const QByteArray mode = qgetenv("KAVRO_TEST_SCAD_QUIT");
    const QString started = QString::fromLocal8Bit(qgetenv("KAVRO_TEST_SCAD_BUILD_STARTED"));
    const QString save_as = QString::fromLocal8Bit(qgetenv("KAVRO_TEST_SCAD_SAVE_AS"));
    auto* timer = new QTimer(window);  // goes with the window, before the modules do
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, window, [=] {
        const Model model = FirstSCADModel(*models);
        switch (*step) {
            case 0:
                if (model.valid() && Test::ClickSceneTreeRow(*window, model, true)) {
                    Say("opened the properties");
                    *step = mode == "save-first" ? 10 : 1;
                }
                return;
            case 10:
                if (Button* button = SaveAsButton(*window)) {
                    *step = 11;
                    // The file dialog, once it is the active window: the name typed, Return.
                    // Its own timer: this one does not fire while its handler waits.
                    auto* typing = new QTimer(window);
                    QObject::connect(typing, &QTimer::timeout, window, [=] {
                        auto* dialog =
                            qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                        auto* name =
                            dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
                        if (name && QApplication::activeWindow() == dialog) {
                            typing->stop();
                            name->setFocus();
                            QTest::keyClicks(name, save_as);
                            QTest::keyClick(name, Qt::Key_Return);
                        }
                    });
                    typing->start(50);
                    QTest::mouseClick(button, Qt::LeftButton);  // returns with the dialog
                    *step = 12;
                }
                return;
            case 12:
                if (window->pendingJobs() == 0 && QFileInfo::exists(save_as)) {
                    Say("saved the scene");
                    *step = 1;
                }
                return;
            case 1:
                if (QLineEdit* field = FieldOf(*models, "n")) {
                    field->setFocus();
                    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(field, "6");
                    QTest::keyClick(field, Qt::Key_Return);
                    Say("typed 6 into n");
                    *step = 2;
                }
                return;
            case 2:
                if (!QFileInfo::exists(started)) {
                    return;
                }
                if (mode == "close-properties") {
                    if (DesignObjectDialog* dialog = models->propertiesDialog()) {
                        dialog->close();
                        Say("closed the properties during the build");
                    }
                } else if (mode == "delete-model") {
                    QApplication::setActiveWindow(window);
                    if (Test::ClickSceneTreeRow(*window, model, false)) {
                        QTest::keyClick(window->sceneTree()->tree(), Qt::Key_Delete);
                    }
                    *step = 3;
                    return;
                }
                *step = 4;
                return;
            case 3:
                if (!model.valid()) {
                    Say("deleted the model during the build");
                    *step = 4;
                }
                return;
            case 4: {
                *step = 5;
                // The question about unsaved changes is answered "Discard".
                auto* answer = new QTimer(window);
                QObject::connect(answer, &QTimer::timeout, window, [] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        if (QAbstractButton* discard = box->button(QMessageBox::Discard)) {
                            Say("asked about unsaved changes: Discard");
                            QTest::mouseClick(discard, Qt::LeftButton);
                        }
                    }
                });
                answer->start(50);
                Say("closing the window during the build");
                window->close();
                return;
            }
            default:
                return;
        }
    });
    timer->start(50);
}

void SetupUI(QTModelManager* models, QTWindowManager* windows) {
    auto* window = windows ? qobject_cast<MainWindow*>(windows->mainWindow()) : nullptr;
    if (models && window) {
        Drive(models, window);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void AddScadQuitDriverFunctionsToModuleManager() {
    Module module("ScadQuitDriver");
    module.version = "1.0.0";
    module.hook_functions.insert(String("SetupUIForKavro"), ToModuleFunction(&SetupUI));
    ModuleManager::AddModule(module);
}
