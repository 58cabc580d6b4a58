#pragma once

#include "Kavro/Editor.h"
#include "Plintor/Bounds.h"

namespace Kavro {

// The global bounds of the model an editor works on, read under the scene's read lock; empty when
// the editor has no target, no model manager or no valid model.
Bounds3d EditedModelBounds(const Editor& editor);

}  // namespace Kavro
