#include "PreviewAccess.h"

namespace Kavro::PreviewAccess {

namespace {
constexpr StringView kSettingsKey = "print_engine_settings";
constexpr StringView kBackendKey = "print_backend_id";
}  // namespace

StringView TypeName() {
    return "beadline_preview";
}

bool IsPreview(const Model& model) {
    return model.valid() && model.typeName() == TypeName();
}

PrintSettings EngineSettings(const Model& model) {
    PrintSettings settings;
    if (IsPreview(model) && model.hasMetaData(kSettingsKey)) {
        settings.fromJSONNode(model.getMetaDataJSON(kSettingsKey));
    }
    return settings;
}

void SetEngineSettings(Model& model, const PrintSettings& settings) {
    if (IsPreview(model)) {
        model.setMetaData(kSettingsKey, settings.toJSONNode());
    }
}

String BackendID(const Model& model) {
    return IsPreview(model) ? model.getMetaData(kBackendKey) : String();
}

}  // namespace Kavro::PreviewAccess
