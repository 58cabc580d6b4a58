/*
 * The manager is checked before locking because the read lock comes from the lookup of the
 * target's manager.
 */
#include "EditedModelBounds.h"

#include "Kavro/QTModelManager.h"

namespace Kavro {

Bounds3d EditedModelBounds(const Editor& editor) {
    Bounds3d bounds;
    if (!editor.target() || !editor.target()->manager()) {
        return bounds;
    }
    auto lock = editor.target()->manager()->lookup().readLock();
    const Model model = editor.getModel();
    if (model.valid()) {
        bounds = model.getGlobalBounds();
    }
    return bounds;
}

}  // namespace Kavro
