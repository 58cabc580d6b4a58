#pragma once

#include "Beadline/BeadlineExport.h"
#include "Filegate/IOFactory.h"

namespace Kavro {

// The G-code file factory ("GCode Factory"). Reading opens a G-code file as a scene of
// per-layer line strips (millimetres in the file, scene scale 0.001 times the options'
// matrices; extruding points blue, travel grey and translucent). Writing slices the chosen
// models with the default slicer backend into the file. It logs and returns false on failure,
// never throws, and adds nothing to the lookup when a read fails.
class BEADLINE_EXPORT GCodeFactory final : public IOFactory {
public:
    static StringView FactoryID() { return "GCode Factory"; }
    // The process-wide instance (thread-safe on first use).
    static GCodeFactory* DefaultFactory();

    // Beyond this many moves a file is refused (the layer geometry would not fit in memory).
    static constexpr u64 kMaxPoints = 200'000'000;

    using IOFactory::getSupportedFormats;
    // Read: "G-Code File" (.gcode, .gco). Write: "G-Code File (Sliced)" (.gcode).
    void getSupportedFormats(Buffer<FileFormat>& formats, bool read) const override;
    FactoryFeatures factoryFeatures(const FactoryParameters& parameters, bool read) const override;
    FactoryOptions defaultReadOptions(const FactoryParameters& parameters) const override;
    FactoryOptions defaultWriteOptions(const FactoryParameters& parameters) const override;
    bool readFile(FactoryParameters& parameters) override;
    bool writeFile(FactoryParameters& parameters) override;

private:
    GCodeFactory();
};

}  // namespace Kavro
