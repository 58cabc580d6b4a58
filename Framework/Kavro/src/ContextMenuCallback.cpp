/*
 * Gives SoftwareService and ContextMenuCallback their defaulted virtual destructors in this one
 * file.
 */
#include "Kavro/ContextMenuCallback.h"

namespace Kavro {

SoftwareService::~SoftwareService() = default;
ContextMenuCallback::~ContextMenuCallback() = default;

}  // namespace Kavro
