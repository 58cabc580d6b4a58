#pragma once

#include "Beadline/PrintSettings.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/String.h"
#include "Scenia/Model.h"

namespace Kavro {

// The print dialog's access to a print preview model: its type, its settings and its backend id.
// The caller holds the scene lookup's read lock for the reads and its write lock for the write.
namespace PreviewAccess {

BEADLINEINTERFACE_EXPORT StringView TypeName();
BEADLINEINTERFACE_EXPORT bool IsPreview(const Model& model);
// Default settings when the preview stores none.
BEADLINEINTERFACE_EXPORT PrintSettings EngineSettings(const Model& model);
BEADLINEINTERFACE_EXPORT void SetEngineSettings(Model& model, const PrintSettings& settings);
BEADLINEINTERFACE_EXPORT String BackendID(const Model& model);

}  // namespace PreviewAccess
}  // namespace Kavro
