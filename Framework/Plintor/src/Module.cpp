/*
 * Constructs a module at version 0.0.0 whose display name is built from its name.
 */
#include "Plintor/Module.h"

namespace Kavro {

Module::Module(StringView module_name)
    : version("0.0.0"),
      display_name(Translator::DefaultID(module_name), module_name),
      name(module_name) {}

}  // namespace Kavro
