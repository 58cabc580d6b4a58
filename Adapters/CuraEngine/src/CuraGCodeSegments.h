#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include "Beadline/ToolpathSegment.h"
#include "Plintor/Buffer.h"
#include "Plintor/StringView.h"

namespace Kavro {

// Turns CuraEngine's G-code into toolpath segments in one pass, line by line.
//
// ";TYPE:" names the feature of the extrusions that follow; ";LAYER:n" (negative for raft
// layers) opens a layer and ";TIME_ELAPSED:<s>" ends it. Moves outside a layer (start and end
// G-code) are not drawn (NaN width). Inside a layer an extruding move gets its feature, the width
// dE x filament area / (length x layer height), at most three nozzles, and the speed F / 60; any
// other move is a travel (feature 8, or 9 after a retraction) of width 0.
class CURAENGINEADAPTER_EXPORT CuraGCodeSegments {
public:
    CuraGCodeSegments(double nozzle_mm, double filament_diameter_mm, Buffer<ToolpathSegment>& out);

    void line(StringView text);

    // Layers opened so far.
    u32 layers() const { return m_layers; }
    // The last ";TIME_ELAPSED:"; NaN when none.
    double printTimeSeconds() const { return m_time; }
    // ";Filament used: <m>m" x 1000; NaN when none.
    double filamentMillimeters() const { return m_filament; }

    static PrintFeature FeatureForType(StringView type);

private:
    Buffer<ToolpathSegment>& m_out;
    double m_max_width;
    double m_filament_area;
    double m_x = 0, m_y = 0, m_z = 0, m_e = 0, m_f = 0;
    bool m_absolute = true;
    bool m_absolute_e = true;
    bool m_retracted = false;
    bool m_in_layer = false;
    bool m_layer_z_known = false;
    double m_last_layer_z = 0;  // print height of the last layer that has one
    double m_layer_height = 0;
    PrintFeature m_feature = PrintFeature::e_other;
    u32 m_layers = 0;
    double m_time;
    double m_filament;
};

}  // namespace Kavro
