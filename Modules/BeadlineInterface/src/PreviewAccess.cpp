/*
 * Checks a model's type name against BeadlinePreview and wraps the model only when that is
 * harmless. The readers return defaults or nothing unless the model is a preview with at least
 * three children. Complete builds a wrapper purely for its constructor's effect.
 */
#include "PreviewAccess.h"

#include "Beadline/BeadlinePreview.h"

namespace Kavro::PreviewAccess {

namespace {
constexpr u32 kPreviewChildren = 3;
}  // namespace

bool IsPreview(const Model& model) {
    return model.valid() && model.typeName() == BeadlinePreview::TypeName();
}

bool NeedsCompletion(const Model& model) {
    return IsPreview(model) && model.childCount() < kPreviewChildren;
}

void Complete(const Model& model) {
    if (NeedsCompletion(model)) {
        // The temporary is discarded at once; only its construction matters.
        BeadlinePreview preview(model);
    }
}

PrintSettings EngineSettings(const Model& model) {
    if (!IsPreview(model) || NeedsCompletion(model)) {
        return PrintSettings();
    }
    return BeadlinePreview(model).engineSettings();
}

String BackendID(const Model& model) {
    if (!IsPreview(model) || NeedsCompletion(model)) {
        return String();
    }
    return BeadlinePreview(model).backendID();
}

std::optional<double> EffectiveScale(const Model& model) {
    if (!IsPreview(model) || NeedsCompletion(model)) {
        return std::nullopt;
    }
    return BeadlinePreview(model).effectiveScale();
}

void SetEngineSettings(const Model& model, const PrintSettings& settings) {
    if (IsPreview(model)) {
        // There is no completeness check here, so an incomplete preview is completed as a side
        // effect.
        BeadlinePreview(model).setEngineSettings(settings);
    }
}

}  // namespace Kavro::PreviewAccess
