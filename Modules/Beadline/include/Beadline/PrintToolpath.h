#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/ToolpathSegment.h"
#include "Plintor/Buffer.h"
#include "Plintor/RGBColor.h"
#include "Plintor/StringView.h"
#include "Scenia/Model.h"

namespace Kavro {

class BeadlinePreview;

// A handle on the toolpath model of a print preview: one coloured line-strip child per print
// feature, per-feature time and volume statistics and the whole-print estimates as metadata.
// The scene owns the model; callers hold the scene's write lock while changing it.
class BEADLINE_EXPORT PrintToolpath {
public:
    struct FeatureStyle {
        const char* name;  // static English text
        RGBColor color;
    };
    struct alignas(16) FeatureStat {
        PrintFeature feature = PrintFeature::e_other;
        double time = 0.0;    // seconds
        double volume = 0.0;  // length x width x layer height of the feature's moves
    };

    static StringView TypeName() { return "print_toolpath"; }
    static StringView EstimatedPrintTimeMetaDataKey() { return "print_estimated_print_time_s"; }
    static StringView EstimatedFilamentUsedMetaDataKey() { return "print_estimated_filament_mm"; }
    // Name and colour of a feature; "Other" for 0 and codes above 11.
    static FeatureStyle StyleFor(PrintFeature feature);

    // Wraps the model, giving it the toolpath type (and name and flags) when it has another.
    explicit PrintToolpath(const Model& model);
    PrintToolpath(const PrintToolpath&) = default;
    PrintToolpath& operator=(const PrintToolpath&) = default;
    PrintToolpath(PrintToolpath&&) noexcept = default;
    PrintToolpath& operator=(PrintToolpath&&) noexcept = default;

    const Model& model() const noexcept { return m_model; }

    // Deletes the feature children; metadata stays.
    void clearToolpaths();
    // Rebuilds the children and the per-feature statistics from the segments; with no segments
    // the children and the statistics of the previous slice are removed. `preview` is unused.
    void populate(const Buffer<ToolpathSegment>& segments,
                  const BeadlinePreview* preview = nullptr);
    // For feature codes 0 to 11, those with statistics, in code order.
    Buffer<FeatureStat> featureStats() const;
    // The backend's estimate, else the sum of the per-feature times, else NaN.
    double estimatedPrintTimeSeconds() const;
    // The backend's estimate, else NaN.
    double estimatedFilamentUsedMillimeters() const;
    // Stores both estimates; NaN removes one.
    void setEstimates(double printTimeSeconds, double filamentMillimeters);

    static String FeatureStatKey(PrintFeature feature, StringView suffix);

private:
    Model m_model;
};

}  // namespace Kavro
