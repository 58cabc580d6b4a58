/*
 * Entry point for Qt test binaries: prepares the test environment, defaults Qt to the offscreen
 * platform, runs every test inside a QApplication and then tears the environment down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TestSupport/TestEnvironment.h"

int main(int argc, char** argv) {
    Kavro::Test::SetUpEnvironment();
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        // The block destroys the QApplication before TearDownEnvironment() runs.
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    Kavro::Test::TearDownEnvironment();
    return result;
}
