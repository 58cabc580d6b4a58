#pragma once

#include "Filegate/FilegateExport.h"
#include "Filegate/IOFactory.h"

namespace Kavro {

// The framework's own model factory: STL (binary and ASCII) reading and writing. Registered
// with the factory registry under "Model Factory" (auto-enabled).
class FILEGATE_EXPORT ModelFactory : public IOFactory {
public:
    static ModelFactory& DefaultFactory();
    static StringView FactoryID() noexcept { return "Model Factory"; }

    ModelFactory();
    ~ModelFactory() override;

    using IOFactory::getSupportedFormats;
    // Read: "STL File" (.stl). Write: "STL File" (.stl, binary) and "STL File (ASCII)" (.stl).
    void getSupportedFormats(Buffer<FileFormat>& out, bool read) const override;
    bool isAutoEnabled() const override { return true; }
    FactoryFeatures factoryFeatures(const FactoryParameters& parameters, bool read) const override;
    // Reads one STL file into a new scene with one model. Logs (level 150) and returns false on
    // an unreadable or malformed file; throws nothing.
    bool readFile(FactoryParameters& parameters) override;
    // Writes the triangles of every chosen model (complete transforms applied) to one STL file,
    // binary unless the ASCII format is chosen; written to a temporary file and renamed.
    bool writeFile(FactoryParameters& parameters) override;
};

}  // namespace Kavro
