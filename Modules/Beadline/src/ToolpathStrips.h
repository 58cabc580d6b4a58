#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/ToolpathSegment.h"
#include "Plintor/Buffer.h"

namespace Kavro {

// Index that ends a line strip.
constexpr u32 kStripRestart = 0xFFFFFFFFu;

struct StripPoint {
    double x;
    double y;
    double z;
};

// The line strips and statistics of one print feature.
struct FeatureStrips {
    PrintFeature feature = PrintFeature::e_other;
    Buffer<StripPoint> points;
    Buffer<u32> indices;  // into points; kStripRestart ends a strip
    double time = 0.0;    // seconds, for moves with a positive speed
    double volume = 0.0;  // length x width x layer height
};

// Splits toolpath segments into one set of line strips per feature. A strip starts at the
// previous segment's point (drawn or not), so consecutive strips of different features join;
// a NaN width breaks the current strip. Storage is counted first and allocated exactly.
// Returns the features met, in ascending feature code.
BEADLINE_EXPORT Buffer<FeatureStrips> BuildFeatureStrips(const Buffer<ToolpathSegment>& segments);

}  // namespace Kavro
