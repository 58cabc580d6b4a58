#pragma once

#include "Plintor/ApplicationOption.h"
#include "ScadEngine/ScadEngineExport.h"

namespace Kavro {

// User options of the SCAD engine, in the "External Programs" category.
class SCADENGINE_EXPORT OpenSCADOptions {
public:
    // "OpenSCAD Program": path or name of openscad; empty looks "openscad" up in PATH.
    static ApplicationOption<String>& Program();
    // "OpenSCAD Timeout": seconds one build may take (120); 0 or less: no limit.
    static ApplicationOption<double>& Timeout();
    // "OpenSCAD Memory Limit": megabytes of address space openscad may use (4096); 0: none.
    static ApplicationOption<double>& MemoryLimit();
};

}  // namespace Kavro
