#pragma once

#include "Filegate/FilegateExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"

namespace Kavro {

class DesignObjectLookup;

namespace FactoryModelFilters {

// The ids (in order) of models that carry geometry themselves or below them.
FILEGATE_EXPORT Buffer<UUID> FilterGeometryModels(DesignObjectLookup* lookup,
                                                  const Buffer<UUID>& candidates);
// The ids of models that exist.
FILEGATE_EXPORT Buffer<UUID> FilterValidModels(DesignObjectLookup* lookup,
                                               const Buffer<UUID>& candidates);

}  // namespace FactoryModelFilters

}  // namespace Kavro
