#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ScadEngine/SCADModel.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Scene.h"

namespace Kavro::Test {

// A new SCAD model of that code below `parent` (a scene or a model).
inline SCADModel NewSCADChild(Model parent, StringView code) {
    SCADModel model(parent.createChild());
    model.model().setTypeName(SCADModel::TypeName());
    model.setSCAD(code);
    return model;
}

// Adds `scene` to `lookup`.
inline void AddScene(DesignObjectLookup& lookup, const Scene& scene) {
    WLock lock = lookup.writeLock();
    lookup.addScene(scene);
}

// A SCAD model of that code in a scene of its own, added to `lookup`.
inline SCADModel AddSCADScene(DesignObjectLookup& lookup, StringView code) {
    Scene scene("scene");
    SCADModel model = NewSCADChild(scene, code);
    AddScene(lookup, scene);
    return model;
}

// Handles the window's events while `busy()` holds, at most `ms` milliseconds; whether it ended.
template <class Busy>
bool WaitWhile(Busy busy, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (busy() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return !busy();
}

}  // namespace Kavro::Test
