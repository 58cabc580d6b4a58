#pragma once

#include "Plintor/Types.h"

namespace Kavro {

// What a geometry holds; the import filters of the file factories select by it.
enum class GeometryType : u8 {
    e_points = 0,
    e_lines = 1,
    e_triangles = 2,
};

// Primitive modes, numbered as in OpenGL.
enum class PrimitiveMode : u8 {
    e_points = 0,
    e_lines = 1,
    e_line_loop = 2,
    e_line_strip = 3,
    e_triangles = 4,
    e_triangle_strip = 5,
    e_triangle_fan = 6,
};

// Vertex columns of a geometry.
enum class VertexProperty : u8 {
    e_position = 0,            // float x 3
    e_normal = 1,              // float x 3
    e_tangent = 2,             // float x 3
    e_bitangent = 3,           // float x 3
    e_color = 4,               // u8 x 4, RGBA
    e_texture_coordinate = 5,  // double x 2
    e_flags = 6,               // u8 x 1 (VertexFlag bits)
};
constexpr u32 kVertexPropertyCount = 7;

// Bits of the vertex flag column.
namespace VertexFlag {
constexpr u8 e_selected = 1;
constexpr u8 e_hidden = 8;  // a hidden vertex is left out of exports
}  // namespace VertexFlag

// Primitive channels of a geometry: the definition the model was made with, and the render
// channel, which autoCalculateIndices derives from the definition in list form.
enum class PrimitiveProperty : u8 {
    e_definition = 0,
    e_render = 1,
};
constexpr u32 kPrimitivePropertyCount = 2;

// Texture / colour slots of a material.
enum class UVType : u8 {
    e_diffuse = 0,   // base colour
    e_specular = 1,  // metallic-roughness
    e_occlusion = 2,
    e_bump = 3,
    e_emissive = 4,
    e_normal = 5,
};
constexpr u32 kUVTypeCount = 6;

// How a material slot gets its colour.
enum class UVMode : u8 {
    e_none = 0,          // the slot is unused: constantColor gives the caller's default
    e_color = 1,         // the slot's own constant colour
    e_vertex_color = 3,  // the geometry's colour column
    e_image = 8,         // the slot's image
    e_layer_color = 9,   // the colour of the model's layer (model dependent)
};

// How a model picks its material: 0 the nearest material up the tree, 1 its own material only.
enum class MaterialMode : u8 {
    e_inherit = 0,
    e_own = 1,
};

// Texture tiling of one axis.
enum class TileTextureMode : u8 {
    e_clamp = 0,
    e_repeat = 1,
    e_mirror = 2,
};

// Flags of a model (bits of Model::flags()).
namespace ModelFlag {
constexpr u32 e_print_preview = 1u << 0;  // part of a print preview (excluded from framing)
constexpr u32 e_application_owned = 1u
                                    << 1;  // made by the application; its children are not exported
constexpr u32 e_not_selectable = 1u << 2;
constexpr u32 e_hidden_in_tree = 1u << 3;
constexpr u32 e_excluded = 1u << 4;  // left out of exports
}  // namespace ModelFlag

// Where the viewport should look after a request.
enum class AutoZoomFocus : u8 {
    e_none = 0,
    e_selection = 1,
    e_all = 2,
    e_models = 3,  // the ids handed with the request
};

}  // namespace Kavro
