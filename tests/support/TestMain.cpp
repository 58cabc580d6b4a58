/*
 * Test entry point that builds the temporary environment before gtest runs, then removes it and
 * returns gtest's result.
 */
#include <gtest/gtest.h>

#include "TestSupport/TestEnvironment.h"

int main(int argc, char** argv) {
    Kavro::Test::SetUpEnvironment();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    Kavro::Test::TearDownEnvironment();
    return result;
}
