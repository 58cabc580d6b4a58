#pragma once

#include <filesystem>
#include <string>

#include "Plintor/String.h"

namespace Kavro::Test {

// A binary STL of one axis-aligned cube of `size` millimetres at the origin.
std::string CubeStl(float size);

// Writes an executable shell script standing in for openscad and points the "OpenSCAD Program"
// option at it (until the object goes).
class FakeOpenSCAD {
public:
    FakeOpenSCAD(const std::filesystem::path& folder, const std::string& body);
    ~FakeOpenSCAD();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    String m_previous;
};

// The real openscad, or empty when it is not installed.
std::string RealOpenSCAD();

}  // namespace Kavro::Test
