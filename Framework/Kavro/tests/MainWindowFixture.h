#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "TestSupport/EventPump.h"

namespace Kavro::Test {

// A main window over its own model and window managers, with STL files enabled; its jobs end
// before it goes.
class MainWindowFixture : public testing::Test {
protected:
    void SetUp() override {
        IOFactory::EnableFactory(ModelFactory::DefaultFactory());
        models.setWindowManager(&windows);
        window = std::make_unique<MainWindow>(&models, &windows);
    }
    void TearDown() override {
        PumpUntil([&] { return window->pendingJobs() == 0; });
        window.reset();
    }

    QTModelManager models;
    QTWindowManager windows;
    std::unique_ptr<MainWindow> window;
};

// The texts of the error boxes the window shows, closed once read.
inline QStringList TakeErrorBoxes(QWidget& window) {
    QStringList texts;
    for (QTErrorDialog* box : window.findChildren<QTErrorDialog*>()) {
        texts << box->text();
        box->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return texts;
}

}  // namespace Kavro::Test
