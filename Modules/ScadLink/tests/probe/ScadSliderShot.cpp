// Test helper: opens a .scad in the main window, grabs the viewport, moves the first slider of
// the customizer page to its end, waits for the rebuild and grabs the viewport again.
// Usage: scad-slider-shot FILE.scad BEFORE.png AFTER.png (prints "opengl: <renderer>").
#include <QApplication>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/ViewportWidget.h"
#include "Panelkit/GenericOptionsGroup.h"
#include "Panelkit/WidgetOptions.h"
#include "ScadLink/SCADModelLogic.h"
#include "ScadLink/SCADPropertiesDialog.h"

using namespace Kavro;

// Exits with 2 on wrong arguments and with 1 on any failure sent through fail. It exits with 0
// only after the second capture is saved. Any other non-zero result from the event loop is
// returned as it is.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: scad-slider-shot FILE.scad BEFORE.png AFTER.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    // Animations are scaled to zero so the captures are not taken partway through one.
    WidgetOptions::animation_scale.set(0.0);
    QTModelManager models;
    QTWindowManager windows;
    models.setWindowManager(&windows);
    MainWindow window(&models, &windows);
    window.resize(1000, 700);
    window.show();
    // The SCAD logic is enabled on this manager before the file opens, so the properties dialog
    // gets the SCAD pages. It is disabled again after the loop returns.
    SCADModelLogic::SetEnabled(true, &models);
    std::unique_ptr<DesignObjectDialog> dialog;
    const QString before = QString::fromLocal8Bit(argv[2]);
    const QString after = QString::fromLocal8Bit(argv[3]);
    int code = 1;
    // fail leaves code at 1 and ends the loop with 1. The callbacks return its result only to
    // leave early.
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "%s\n", why);
        QCoreApplication::exit(1);
    };
    window.openFiles({QString::fromLocal8Bit(argv[1])}, [&](u32 opened, Buffer<UUID> scenes) {
        // Exactly one file must open, and it must yield at least one scene.
        if (opened != 1 || scenes.empty()) {
            return fail("the file did not open");
        }
        // Each step waits on a single-shot timer: 500 ms after opening before framing, and 300 ms
        // after each update before a capture. The waits let queued paints and builds run first.
        QTimer::singleShot(500, &window, [&, scenes] {
            ViewportWidget* view = window.viewport();
            std::printf("opengl: %s\n", view && view->isValid() && !view->rendererName().isEmpty()
                                            ? qPrintable(view->rendererName())
                                            : "unavailable");
            std::fflush(stdout);
            if (!view || !view->isValid()) {
                return fail("no viewport");
            }
            view->frameModels({});
            view->update();
            QTimer::singleShot(300, &window, [&, scenes, view] {
                view->grabFramebuffer().save(before);
                Model root;
                {
                    RLock lock = models.lookup().readLock();
                    // The first child of the opened scene is taken as the SCAD model. It is read
                    // under the read lock, which is released before the dialog is created.
                    root = models.lookup().model(scenes[0]).child(0);
                }
                dialog.reset(models.createPropertiesDialog(root.id()));
                if (!dialog) {
                    return fail("no properties");
                }
                dialog->updateValues();
                // The first editor is taken as the customizer page, and the slider is the first
                // QSlider inside its first option widget. Any missing piece ends the run with "no
                // slider".
                auto* page = dynamic_cast<SCADPropertiesDialog*>(dialog->editors()[0]);
                QSlider* slider =
                    page && !page->optionWidgets().empty()
                        ? qobject_cast<QSlider*>(page->optionWidgets()[0]->findChild<QSlider*>())
                        : nullptr;
                if (!slider) {
                    return fail("no slider");
                }
                // The value is set while the slider is held down, so it arrives the way a drag
                // ending at the maximum does, with pressed and released signals around the change.
                slider->setSliderDown(true);
                slider->setValue(slider->maximum());
                slider->setSliderDown(false);
                auto* poll = new QTimer(&window);
                // Polls every 50 ms until the page reports no rebuild. It then stops the poll and
                // rebuilds the view's scene before the second capture.
                QObject::connect(poll, &QTimer::timeout, &window, [&, poll, page, view] {
                    if (page->isRebuilding()) {
                        return;
                    }
                    poll->stop();
                    view->rebuildScene();
                    view->update();
                    QTimer::singleShot(300, &window, [&, view] {
                        view->grabFramebuffer().save(after);
                        // code becomes 0 only here, so an exit with 0 means the second capture
                        // step was reached.
                        code = 0;
                        QCoreApplication::exit(0);
                    });
                });
                poll->start(50);
            });
        });
    });
    const int result = app.exec();
    // The dialog is destroyed before the SCAD logic is disabled and before the managers and the
    // window go out of scope.
    dialog.reset();
    SCADModelLogic::SetEnabled(false, nullptr);
    return result == 0 ? code : result;
}
