/*
 * Turns the toolpath segments of a slice into preview geometry under one model. BuildFeatureStrips
 * groups the segments by feature. Each group with at least two points becomes a child model
 * holding line-strip geometry on a scene layer coloured from kStyles, and its time and volume are
 * stored as model metadata. featureStats and the estimate getters read only that metadata, so they
 * also work on a model that has no segments at hand. The constructor tags the model, and populate
 * deletes the old children and statistics before it rebuilds.
 */
#include "Beadline/PrintToolpath.h"

#include <cmath>
#include <limits>

#include "Plintor/StringStream.h"
#include "Scenia/DesignObject.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "ToolpathStrips.h"

namespace Kavro {
namespace {

// Statistic keys are this prefix, the decimal feature code and a suffix, for example
// "print_feature_stat_6_time".
constexpr StringView kStatPrefix = "print_feature_stat_";
constexpr u32 kKnownFeatures = 12;  // codes 0 to 11

// Indexed by feature code, so the row count must match kKnownFeatures; the two travel rows have
// alpha 80, lower than the 255 of the others.
constexpr PrintToolpath::FeatureStyle kStyles[] = {
    {"Other", {200, 200, 200, 255}},
    {"Outer Wall", {255, 64, 64, 255}},
    {"Inner Wall", {0, 170, 255, 255}},
    {"Skin", {255, 224, 0, 255}},
    {"Support", {0, 192, 128, 255}},
    {"Skirt / Brim", {128, 128, 255, 255}},
    {"Infill", {255, 136, 0, 255}},
    {"Support Infill", {0, 160, 80, 255}},
    {"Travel (Combing)", {180, 180, 180, 80}},
    {"Travel (Retract)", {120, 120, 120, 80}},
    {"Support Interface", {0, 224, 112, 255}},
    {"Prime Tower", {224, 112, 255, 255}},
};

// Travel features get hidden layers in populate.
bool IsTravel(PrintFeature feature) {
    return feature == PrintFeature::e_travel_combing || feature == PrintFeature::e_travel_retract;
}

// A metadata entry as a double; nothing when absent.
bool ReadStat(const Model& model, StringView key, double& value) {
    if (!model.hasMetaData(key)) {
        return false;
    }
    // The value is reset to NaN before parsing, so the caller's earlier value is not carried in;
    // the result reports that the key exists, not that its text parsed.
    value = std::numeric_limits<double>::quiet_NaN();
    StringStream<double>::fromString(model.getMetaData(key), value);
    return true;
}

// The layer of a feature: an existing scene layer of the same name and colour is reused, so
// repeated slices do not pile layers up in the scene. Made visible, travel hidden.
Model LayerFor(Model& toolpath, const PrintToolpath::FeatureStyle& style, bool visible) {
    // A layer is reused only when both name and colour match; a layer of the same name with
    // another colour is left alone and a new one is made.
    for (Model& layer : toolpath.sceneLayers()) {
        if (layer.name().text() == StringView(style.name) && layer.layerColor() == style.color) {
            layer.setDesignVisible(visible);
            return layer;
        }
    }
    return toolpath.createSceneLayer(style.name, style.color, visible);
}

void FillLineStrips(Geometry& geometry, const FeatureStrips& strips) {
    geometry.setGeometryType(GeometryType::e_lines);
    geometry.setPrimitiveMode(PrimitiveProperty::e_definition, PrimitiveMode::e_line_strip);
    geometry.setPrimitiveMode(PrimitiveProperty::e_render, PrimitiveMode::e_line_strip);
    geometry.setupVertexTable(strips.points.size(), 5, 0, 0, 0, 0, 0, 0);
    TableColumnBuffer<float>& positions = geometry.positions();
    // At most three coordinates are copied; if the position column holds fewer, the rest are
    // dropped.
    const u32 components = std::min<u32>(positions.componentCount(), 3);
    const u32 first = geometry.vertexOffset();
    for (u32 i = 0; i < strips.points.size(); ++i) {
        const StripPoint& p = strips.points[i];
        const double xyz[3] = {p.x, p.y, p.z};
        float* row = positions.row(first + i);
        for (u32 c = 0; c < components; ++c) {
            row[c] = static_cast<float>(xyz[c]);
        }
    }
    // Strip indices count from the strips' first point; when the geometry's vertices start at an
    // offset, each index moves by it (offset 100 turns 3 into 103), while restart markers stay as
    // they are.
    if (first == 0) {
        geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_line_strip,
                               strips.indices);
    } else {
        Buffer<u32> shifted(strips.indices);
        for (u32& index : shifted) {
            index = index == kStripRestart ? kStripRestart : index + first;
        }
        geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_line_strip,
                               shifted);
    }
    geometry.updateVertexColumns(true, true);
    geometry.autoCalculateIndices(PrimitiveProperty::e_render, nullptr, Matrix4d::Identity(),
                                  LogPtr());
    geometry.updatePrimitiveColumns(true);
    geometry.updateModifiedTime(Time::SystemTime());
}

}  // namespace

PrintToolpath::FeatureStyle PrintToolpath::StyleFor(PrintFeature feature) {
    // Feature codes from 12 up fall back to the "Other" style.
    const u32 code = static_cast<u8>(feature);
    return code < kKnownFeatures ? kStyles[code] : kStyles[0];
}

String PrintToolpath::FeatureStatKey(PrintFeature feature, StringView suffix) {
    String key(kStatPrefix);
    // The feature is widened through u8 to u32 so it is written as a decimal number, not as a
    // character.
    StringStream<u32>::toString(key, u32(static_cast<u8>(feature)));
    key.append(suffix);
    return key;
}

PrintToolpath::PrintToolpath(const Model& model) : m_model(model) {
    // A model that is invalid or already tagged is left as it is, so the name and flags are set
    // only once per model.
    if (!m_model.valid() || m_model.typeName() == TypeName()) {
        return;
    }
    m_model.setTypeName(TypeName());
    m_model.setName(TR("Toolpaths"));
    m_model.setFlag(ModelFlag::e_print_preview, true);
    m_model.setFlag(ModelFlag::e_application_owned, true);
}

void PrintToolpath::clearToolpaths() {
    m_model.deleteChildren();
}

void PrintToolpath::populate(const Buffer<ToolpathSegment>& segments, const BeadlinePreview*) {
    if (!m_model.valid()) {
        return;
    }
    // Children go before anything else, also when the segment list is empty.
    m_model.deleteChildren();
    // Every per-feature entry goes, whatever its code, also when there are no segments: stale
    // statistics must not outlive the toolpath they describe.
    if (DesignObject* object = m_model.object()) {
        for (const String& key : object->metaDataKeys()) {
            if (key.startsWith(kStatPrefix)) {
                object->removeMetaData(key, nullptr);
            }
        }
    }
    if (segments.empty()) {
        m_model.updateModifiedTime(Time::SystemTime());
        return;
    }

    Buffer<FeatureStrips> features = BuildFeatureStrips(segments);

    // One material serves every feature child and layer; with the layer-colour UV modes each
    // feature shows its layer's colour.
    DynamicPointer<Material> material = m_model.createChildMaterial(false);
    material->setupAsDefault();
    material->setUVMode(UVType::e_diffuse, UVMode::e_layer_color);
    material->setUVMode(UVType::e_occlusion, UVMode::e_layer_color);
    material->setUVMode(UVType::e_specular, UVMode::e_layer_color);

    for (FeatureStrips& strips : features) {
        // Fewer than two points cannot make a line, so such a group gets no child and no
        // statistics.
        if (strips.points.size() < 2) {
            continue;
        }
        const FeatureStyle style = StyleFor(strips.feature);
        Model layer = LayerFor(m_model, style, !IsTravel(strips.feature));
        layer.setMaterial(material);

        Model child = m_model.createChild();
        child.setFlag(ModelFlag::e_print_preview, true);
        child.setMaterial(material);
        child.setName(TR(style.name));
        child.setLayer(layer);
        child.setMaterialMode(MaterialMode::e_own);
        DynamicPointer<Geometry> geometry = child.createChildGeometry();
        FillLineStrips(*geometry, strips);
        child.updateModifiedTime(Time::SystemTime());

        // Statistics are keyed by feature, so a later group with the same feature replaces the
        // earlier group's entries.
        m_model.setMetaData(FeatureStatKey(strips.feature, "_time"), strips.time);
        m_model.setMetaData(FeatureStatKey(strips.feature, "_volume"), strips.volume);
        // The geometry holds the points now.
        strips.points.setCapacity(0);
        strips.indices.setCapacity(0);
    }
    m_model.updateModifiedTime(Time::SystemTime());
}

Buffer<PrintToolpath::FeatureStat> PrintToolpath::featureStats() const {
    Buffer<FeatureStat> stats;
    // Only codes 0 to 11 are checked; a feature is listed when it has a time or a volume entry.
    for (u32 code = 0; code < kKnownFeatures; ++code) {
        const auto feature = static_cast<PrintFeature>(code);
        FeatureStat stat;
        stat.feature = feature;
        const bool has_time = ReadStat(m_model, FeatureStatKey(feature, "_time"), stat.time);
        const bool has_volume = ReadStat(m_model, FeatureStatKey(feature, "_volume"), stat.volume);
        if (has_time || has_volume) {
            stats.push_back(stat);
        }
    }
    return stats;
}

double PrintToolpath::estimatedPrintTimeSeconds() const {
    double value = 0.0;
    // A stored overall estimate wins; otherwise per-feature times are added, so times of 60 and 40
    // give 100, and NaN means no time is stored at all.
    if (ReadStat(m_model, EstimatedPrintTimeMetaDataKey(), value)) {
        return value;
    }
    double sum = 0.0;
    bool any = false;
    for (u32 code = 0; code < kKnownFeatures; ++code) {
        if (ReadStat(m_model, FeatureStatKey(static_cast<PrintFeature>(code), "_time"), value)) {
            sum += value;
            any = true;
        }
    }
    return any ? sum : std::numeric_limits<double>::quiet_NaN();
}

double PrintToolpath::estimatedFilamentUsedMillimeters() const {
    double value = 0.0;
    return ReadStat(m_model, EstimatedFilamentUsedMetaDataKey(), value)
               ? value
               : std::numeric_limits<double>::quiet_NaN();
}

// NaN removes a key, so a later read of the time falls back to the per-feature sum, and one of
// filament gives NaN.
void PrintToolpath::setEstimates(double printTimeSeconds, double filamentMillimeters) {
    const auto store = [this](StringView key, double value) {
        if (std::isnan(value)) {
            m_model.removeMetaData(key, nullptr);
        } else {
            m_model.setMetaData(key, value);
        }
    };
    store(EstimatedPrintTimeMetaDataKey(), printTimeSeconds);
    store(EstimatedFilamentUsedMetaDataKey(), filamentMillimeters);
    m_model.updateModifiedTime(Time::SystemTime());
}

}  // namespace Kavro
