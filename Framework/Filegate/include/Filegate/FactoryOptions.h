#pragma once

#include "Filegate/FilegateExport.h"
#include "Plintor/Log.h"
#include "Plintor/Matrix.h"
#include "Scenia/Model.h"
#include "Scenia/SceneTypes.h"

namespace Kavro {

class SceneLock;

// Options of one read or write, made by the factory's defaultReadOptions/defaultWriteOptions.
class FILEGATE_EXPORT FactoryOptions {
public:
    // Exchanges the file's axes with the scene's (row-vector convention).
    Matrix4d axis_matrix;
    // Scales file units to scene units (metres).
    Matrix4d unit_matrix;
    // How normals are made: 0 keep the file's, 1 smooth, 2 flat.
    u32 normal_mode = 0;
    bool read_materials = true;
    bool read_textures = true;
    bool center_geometry = false;

    // Whether a geometry type is read / written (all are by default).
    bool useValue(GeometryType type) const noexcept;
    void setUseValue(GeometryType type, bool use) noexcept;

    // axis_matrix * unit_matrix.
    Matrix4d fileToScene() const noexcept { return axis_matrix * unit_matrix; }

    // Finishing touches after a read: validates every geometry of the scene (bounds, render
    // indices) under `lock` (a write lock is taken when given).
    void postProcess(const Model& scene, LogPtr progress, SceneLock* lock) const;

private:
    u32 m_geometry_types = 0xFFFFFFFFu;
};

}  // namespace Kavro
