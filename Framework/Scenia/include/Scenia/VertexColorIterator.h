#pragma once

#include "Plintor/RGBColor.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/Model.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

// The colour each vertex of a geometry shows with a material on a model: the colour column when
// the diffuse slot uses per-vertex colours and the geometry has one, otherwise the material's
// constant diffuse colour (kDefaultColor without a material or a constant colour).
class SCENIA_EXPORT VertexColorIterator {
public:
    VertexColorIterator(const Geometry& geometry, const Material* material, const Model& model);

    RGBColor color(u32 row) const noexcept;
    RGBColor operator[](u32 row) const noexcept { return color(row); }
    u32 count() const noexcept { return m_geometry.vertexCount(); }

private:
    const Geometry& m_geometry;
    const TableColumnBuffer<u8>* m_colors = nullptr;
    RGBColor m_constant;
};

}  // namespace Kavro
