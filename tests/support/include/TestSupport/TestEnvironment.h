#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Kavro::Test {

// The private folder of this test process; removed when the process ends.
std::filesystem::path TempRoot();

// Whether KAVRO_RESOURCES points into TempRoot() too, or the installed resources stay in use.
enum class Resources { e_private, e_installed };

// Makes TempRoot() ("<prefix>-XXXXXX" under $TMPDIR) and points KAVRO_USER_SETTINGS, TMPDIR
// and, unless `resources` keeps the installed ones, KAVRO_RESOURCES into it.
void SetUpEnvironment(const char* prefix = "kavro-test",
                      Resources resources = Resources::e_private);

// Removes TempRoot().
void TearDownEnvironment();

// A fresh, empty folder under TempRoot() for one test.
std::filesystem::path MakeTempDir(const char* prefix = "case");

// The names of what a folder holds, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& dir);

}  // namespace Kavro::Test
