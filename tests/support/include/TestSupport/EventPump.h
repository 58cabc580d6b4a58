#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace Kavro::Test {

// Runs the event loop until `done()` holds, for at most about `rounds` short waits.
template <class Done>
void PumpUntil(Done done, int rounds = 5000) {
    for (int i = 0; i < rounds && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

}  // namespace Kavro::Test
