#pragma once

#include <optional>

#include "Beadline/PrintSettings.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/String.h"
#include "Scenia/Model.h"

namespace Kavro {

// The print dialog's access to a print preview model. Wrapping a preview that lacks its
// children completes it (a change), so the dialog completes it first under the write lock
// (Complete) and afterwards reads under the read lock only.
namespace PreviewAccess {

BEADLINEINTERFACE_EXPORT bool IsPreview(const Model& model);
// True when the model is a preview that still lacks its children. Read lock.
BEADLINEINTERFACE_EXPORT bool NeedsCompletion(const Model& model);
// Gives a preview its children and seeds missing settings. Write lock.
BEADLINEINTERFACE_EXPORT void Complete(const Model& model);
// Default settings for anything but a complete preview. Read lock.
BEADLINEINTERFACE_EXPORT PrintSettings EngineSettings(const Model& model);
BEADLINEINTERFACE_EXPORT String BackendID(const Model& model);
// The preview's effective scale; nothing for anything but a complete preview. Read lock.
BEADLINEINTERFACE_EXPORT std::optional<double> EffectiveScale(const Model& model);
// Stores the settings on a preview (and sizes its print volume). Write lock.
BEADLINEINTERFACE_EXPORT void SetEngineSettings(const Model& model, const PrintSettings& settings);

}  // namespace PreviewAccess
}  // namespace Kavro
