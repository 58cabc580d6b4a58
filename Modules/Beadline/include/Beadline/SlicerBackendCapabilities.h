#pragma once

#include "Beadline/PrintEnums.h"

namespace Kavro {

// What a slicer backend offers beyond the basics; the base backend offers nothing.
struct SlicerBackendCapabilities {
    bool tree_support = false;
    bool organic_tree_support = false;
    bool reserved = false;  // read by nobody
    bool precise_wall = false;
    bool polyhole_compensation = false;
    bool pressure_advance = false;
    bool input_shaping = false;
    bool lightning_infill = false;
    bool adaptive_layer_height = false;
    bool ironing = false;
    // Used for new print settings when no recent print profile exists.
    SupportType preferred_support_type = SupportType::e_everywhere;
    SeamPosition preferred_seam_position = SeamPosition::e_aligned;
};

}  // namespace Kavro
