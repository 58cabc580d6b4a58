#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/SlicerBackend.h"
#include "Plintor/ApplicationOption.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// The process-wide registry of slicer backends, in registration order, and the user's choice of
// the default one (the option "Default Slicer Backend" in "3D Printing"). The registry owns the
// backends: it destroys one that another with the same id replaces, and all of them in clear(),
// which the printing core's exit hook calls before any module file is unloaded.
class BEADLINE_EXPORT SlicerBackendFactory {
public:
    SlicerBackendFactory() = delete;

    // Takes ownership. Null is ignored; a backend already registered stays as it is; one whose
    // id (case-sensitive) is taken replaces the old backend in its place and destroys it.
    static void registerBackend(SlicerBackend* backend);
    // The first backend whose id equals the text byte for byte, or null.
    static SlicerBackend* getBackend(StringView id);
    // The backend named by the option when registered, else the first one, else null.
    static SlicerBackend* defaultBackend();
    // The option's value when set (registered or not), else defaultBackend()'s id, else empty.
    static String defaultBackendID();
    // Stores the id in the option only when such a backend is registered.
    static void setDefaultBackendID(StringView id);
    // Copies of the pointers; the registry keeps ownership.
    static Buffer<SlicerBackend*> allBackends();
    // Destroys every backend and empties the registry.
    static void clear();

    static ApplicationOption<String>& defaultBackendOption();
};

}  // namespace Kavro
