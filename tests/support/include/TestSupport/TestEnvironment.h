#pragma once

#include <filesystem>

namespace Kavro::Test {

// The private folder of this test process; removed when the process ends.
std::filesystem::path TempRoot();

// Points KAVRO_USER_SETTINGS, KAVRO_RESOURCES and TMPDIR into TempRoot().
void SetUpEnvironment();

// Removes TempRoot().
void TearDownEnvironment();

// A fresh, empty folder under TempRoot() for one test.
std::filesystem::path MakeTempDir(const char* prefix = "case");

}  // namespace Kavro::Test
