// The one translation unit that compiles tinygltf, configured as GltfInternal.h says.
#define TINYGLTF_IMPLEMENTATION
#include "GltfInternal.h"
