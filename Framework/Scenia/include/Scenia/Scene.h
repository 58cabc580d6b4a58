#pragma once

#include "Plintor/String.h"
#include "Scenia/Model.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class File;

// A scene: a root model of type "scene" holding what one file or document brought in. It
// starts detached (or under `parent`); add it to a lookup with DesignObjectLookup::addScene.
class SCENIA_EXPORT Scene : public Model {
public:
    // Named after the file's name without extension.
    explicit Scene(const File& file, const Model& parent = Model());
    explicit Scene(StringView name, const Model& parent = Model());
    // Wraps an existing model (no change to it).
    static Scene Wrap(const Model& model);

    static StringView TypeName() noexcept { return "scene"; }

private:
    Scene() = default;
};

}  // namespace Kavro
