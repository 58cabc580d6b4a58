/*
 * Gives the color of each vertex row for drawing. It is a per-vertex RGBA color when the material
 * asks for per-vertex diffuse coloring and the geometry has a color column, and one constant color
 * otherwise.
 */
#include "Scenia/VertexColorIterator.h"

namespace Kavro {

VertexColorIterator::VertexColorIterator(const Geometry& geometry, const Material* material,
                                         const Model& model)
    : m_geometry(geometry), m_constant(Material::kDefaultColor) {
    if (material && material->hasPerVertexColoring(UVType::e_diffuse)) {
        if (const TableColumn* column = geometry.findColumn(VertexProperty::e_color)) {
            m_colors = column->as<u8>();
        }
    }
    if (material) {
        const RGBColor c =
            material->constantColor(model, Material::kDefaultColor, UVType::e_diffuse);
        // A material reporting kInvalidColor keeps the default; with no material at all, the
        // default is used and no per-vertex colors are read.
        if (!(c == Material::kInvalidColor)) {
            m_constant = c;
        }
    }
}

RGBColor VertexColorIterator::color(u32 row) const noexcept {
    // Rows past the column's end, or a column with fewer than four components, fall back to the
    // constant color.
    if (m_colors && row < m_colors->rowCount() && m_colors->componentCount() >= 4) {
        const u8* v = m_colors->row(row);
        return {v[0], v[1], v[2], v[3]};
    }
    return m_constant;
}

}  // namespace Kavro
