#pragma once

#include "Filegate/FactoryParameters.h"
#include "Scenia/ModelIterator.h"

namespace Kavro {

// Calls `visit` for each geometry of the models chosen for a write (parameters.models), their
// visible (with visible_only), not excluded parts, under the lookup's read lock; `visit`
// returns false to stop. False when it stopped the walk.
bool ForEachChosenGeometry(const FactoryParameters& parameters,
                           const ModelIterator::GeometryCallback& visit);

// True when the models chosen for a write (their visible, not excluded parts) hold some
// geometry with a primitive.
bool ChosenModelsHoldGeometry(const FactoryParameters& parameters);

}  // namespace Kavro
