#pragma once

#include "Filegate/IOFactory.h"
#include "ScadEngine/ScadEngineExport.h"

namespace Kavro {

// The file factory of SCAD source (".scad"): reading makes a scene with one SCAD model and
// builds it; writing stores a SCAD model's code. Only DefaultFactory() is in the registry: it
// is enabled while the library is loaded. Other instances (a page may keep one) stay out.
class SCADENGINE_EXPORT OpenSCADFactory : public IOFactory {
public:
    static OpenSCADFactory& DefaultFactory();
    static StringView FactoryID() noexcept { return "OpenSCAD Factory"; }
    // Files above this size are refused.
    static constexpr u64 kMaxFileSize = u64(16) << 20;

    OpenSCADFactory();
    ~OpenSCADFactory() override;

    using IOFactory::getSupportedFormats;
    // "OpenSCAD File" (.scad), read and write.
    void getSupportedFormats(Buffer<FileFormat>& out, bool read) const override;
    Buffer<UUID> filterModelsToExport(DesignObjectLookup* lookup, const Buffer<UUID>& models,
                                      const FileFormat& format) const override;
    FactoryFeatures factoryFeatures(const FactoryParameters& parameters, bool read) const override;
    // Reads UTF-8 text (a byte-order mark is dropped, invalid bytes are replaced with a warning)
    // into a new scene holding one SCAD model named after the file, and builds it. When the
    // build fails the model is still added with its code (its id in parameters.models) and the
    // read returns false; the messages, with their lines, go to the log.
    bool readFile(FactoryParameters& parameters) override;
    // Writes the code of the one SCAD model among the chosen ones (temporary file, rename),
    // with the customizer values it is built with written into their declarations; refused
    // (nothing written) when a value cannot be written there.
    bool writeFile(FactoryParameters& parameters) override;
};

}  // namespace Kavro
