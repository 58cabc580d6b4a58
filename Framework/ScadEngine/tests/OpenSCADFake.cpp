/*
 * Builds fixtures for tests of the openscad runner. CubeStl makes a binary STL cube that a fake
 * program can output. FakeOpenSCAD writes a script and points the "OpenSCAD Program" option at it
 * for as long as the object lives. RealOpenSCAD looks up the installed program.
 */
#include "OpenSCADFake.h"

#include <cstring>

#include "Plintor/ProcessRunner.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "TestSupport/FakeProgram.h"

namespace Kavro::Test {

namespace fs = std::filesystem;

std::string CubeStl(float s) {
    const float v[8][3] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0},
                           {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    // Two triangles for each of the six sides, as indices into v.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    // Binary STL layout: an 80-byte header (spaces here) and a 4-byte triangle count. Each
    // triangle then takes a 12-byte normal, three 12-byte vertices and 2 attribute bytes, so 84 +
    // 12 * 50 = 684 bytes. Values are copied in the host's native byte order.
    std::string out(80, ' ');
    const uint32_t count = 12;
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& f : faces) {
        const float normal[3] = {0, 0, 0};
        out.append(reinterpret_cast<const char*>(normal), 12);
        for (int k = 0; k < 3; ++k) {
            out.append(reinterpret_cast<const char*>(v[f[k]]), 12);
        }
        out.append(2, '\0');
    }
    return out;
}

FakeOpenSCAD::FakeOpenSCAD(const fs::path& folder, const std::string& body)
    : m_previous(OpenSCADOptions::Program().value()) {
    fs::create_directories(folder);
    m_path = WriteFakeProgram(folder, "fake-openscad", body);
    OpenSCADOptions::Program().set(String(m_path.string()));
}

FakeOpenSCAD::~FakeOpenSCAD() {
    OpenSCADOptions::Program().set(m_previous);
}

std::string RealOpenSCAD() {
    return ProcessRunner::FindProgram("openscad").toStdString();
}

}  // namespace Kavro::Test
