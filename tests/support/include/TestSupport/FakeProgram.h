#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Kavro::Test {

// Writes an executable /bin/sh script `name` into `folder` with `body` after the "#!/bin/sh"
// line, and returns its path: a small stand-in for an outside program.
inline std::string WriteFakeProgram(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& body) {
    const std::filesystem::path path = folder / name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(path.c_str(), 0755);
    return path.string();
}

}  // namespace Kavro::Test
