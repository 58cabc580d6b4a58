/*
 * Each FactoryFeature value is a bit position in FactoryFeatures' 64-bit mask. has reads that bit,
 * and set turns it on or off and returns the object, so calls can be chained.
 */
#pragma once

#include "Plintor/Types.h"

namespace Kavro {

// What a factory can carry through a file.
enum class FactoryFeature : u32 {
    e_read = 0,
    e_write = 1,
    e_geometry = 2,
    e_materials = 3,
    e_textures = 4,
    e_vertex_colors = 5,
    e_normals = 6,
    e_texture_coordinates = 7,
    e_hierarchy = 8,
    e_cameras = 9,
    e_transforms = 10,
    e_names = 11,
    e_metadata = 12,
    e_binary = 13,
    e_units = 14,
    e_multiple_models = 15,
    e_progress = 16,
    e_cancel = 17,
};

struct FactoryFeatures {
    u64 bits = 0;

    bool has(FactoryFeature feature) const noexcept {
        return (bits >> static_cast<u32>(feature)) & 1u;
    }
    FactoryFeatures& set(FactoryFeature feature, bool on = true) noexcept {
        // e_write is 1, so set(e_write) ORs in the value 2.
        const u64 bit = u64(1) << static_cast<u32>(feature);
        bits = on ? (bits | bit) : (bits & ~bit);
        return *this;
    }
};

}  // namespace Kavro
