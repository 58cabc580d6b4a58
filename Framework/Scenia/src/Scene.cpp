/*
 * Builds a scene as a named model carrying the scene type name, either as a child of a valid
 * parent or as a new root. Wrap treats an existing model as a scene without changing it.
 */
#include "Scenia/Scene.h"

#include "Plintor/File.h"

namespace Kavro {

Scene::Scene(const File& file, const Model& parent)
    : Scene(file.getPath(PathPart::e_name), parent) {}

Scene::Scene(StringView name, const Model& parent) {
    Model node;
    if (parent.valid()) {
        node = const_cast<Model&>(parent).createChild();
    } else {
        node = Model::CreateRoot();
    }
    node.setTypeName(TypeName());
    node.setName(name);
    static_cast<Model&>(*this) = node;
}

Scene Scene::Wrap(const Model& model) {
    Scene scene;
    static_cast<Model&>(scene) = model;
    return scene;
}

}  // namespace Kavro
