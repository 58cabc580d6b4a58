#include "ScadEngine/OpenSCADOptions.h"

#include "Plintor/ProcessRunner.h"

namespace Kavro {

namespace {

// Made at library load, so the options are listed before the first build.
ApplicationOption<String> program_option(ExternalProgramsCategory(), TR("OpenSCAD Program"),
                                         String());
ApplicationOption<double> timeout_option(ExternalProgramsCategory(), TR("OpenSCAD Timeout"), 120.0);
ApplicationOption<double> memory_option(ExternalProgramsCategory(), TR("OpenSCAD Memory Limit"),
                                        4096.0);

}  // namespace

ApplicationOption<String>& OpenSCADOptions::Program() {
    return program_option;
}

ApplicationOption<double>& OpenSCADOptions::Timeout() {
    return timeout_option;
}

ApplicationOption<double>& OpenSCADOptions::MemoryLimit() {
    return memory_option;
}

}  // namespace Kavro
