#pragma once

#include "Filegate/IOFactory.h"
#include "GltfPort/GltfPortExport.h"

namespace tinygltf {
class Model;
}

namespace Kavro {

// The glTF 2.0 file factory: reads .gltf and .glb files into a new scene and writes chosen
// models as either container. Parsing and serialising go through tinygltf.
class GLTFPORT_EXPORT GLTFFactory : public IOFactory {
public:
    static StringView FactoryID() noexcept { return "glTF Factory"; }
    static GLTFFactory& DefaultFactory();

    ~GLTFFactory() override;

    using IOFactory::getSupportedFormats;
    // "glTF 2.0 (JSON)" (.gltf) and "glTF 2.0 (Binary)" (.glb), in that order; `read` says
    // whether they are offered for reading (else for writing).
    void getSupportedFormats(Buffer<FileFormat>& out, bool read) const override;
    // For .gltf and .glb (any case) the models that carry geometry; else the base rule.
    Buffer<UUID> filterModelsToExport(DesignObjectLookup* lookup, const Buffer<UUID>& models,
                                      const FileFormat& format) const override;
    bool isAutoEnabled() const override { return true; }
    String getIcon(const File& file) const override;
    FactoryOptions defaultReadOptions(const FactoryParameters& parameters) const override;
    FactoryOptions defaultWriteOptions(const FactoryParameters& parameters) const override;
    FactoryFeatures factoryFeatures(const FactoryParameters& parameters, bool read) const override;

    // Reads parameters.file() into a new scene of parameters.lookup. Throws FileException when
    // the file cannot be opened or parsed and CancelException on a cancel; the document is
    // changed only when the whole scene was built.
    bool readFile(FactoryParameters& parameters) override;
    // Writes parameters.models as .glb or .gltf (+ "<stem>.bin") through temporary files.
    // Throws FileException when the file cannot be written and CancelException on a cancel.
    bool writeFile(FactoryParameters& parameters) override;

    // Builds a new scene from a parsed asset and hands it to parameters.lookup. False only
    // without a lookup.
    static bool ConvertFromFastGltf(tinygltf::Model& asset, FactoryParameters& parameters);
    // Builds an asset from parameters.models; false without models or lookup.
    static bool ConvertToFastGltf(tinygltf::Model& asset, FactoryParameters& parameters);

    // The 4 x 4 matrix (row-vector form) that takes scene coordinates to glTF's.
    static Matrix4d ExchangeMatrix(const FactoryOptions& options);

private:
    GLTFFactory();
};

}  // namespace Kavro
