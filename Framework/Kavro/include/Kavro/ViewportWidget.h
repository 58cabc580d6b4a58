#pragma once

#include <QColor>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <memory>
#include <vector>

#include "Kavro/KavroExport.h"
#include "Plintor/Bounds.h"
#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"
#include "Plintor/Vector.h"

class QOpenGLShaderProgram;

namespace Kavro {

class QTModelManager;

// The 3D view of a model manager's scene (z up). Triangles are shaded with their material's
// colour or their vertex colours, line strips drawn in their colours; hidden models and models
// on hidden layers are left out. Triangles of a material whose opacity is below 1 are blended
// over the opaque ones (and cannot be picked). Left drag orbits, right or middle drag pans, the
// wheel zooms; a left click selects the model under the cursor (with Ctrl: adds or removes it).
class KAVRO_EXPORT ViewportWidget : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit ViewportWidget(QTModelManager* manager, QWidget* parent = nullptr);
    ~ViewportWidget() override;

    // Whether this platform can show an OpenGL widget (the offscreen and minimal platforms
    // cannot: Qt would crash drawing one).
    static bool IsSupported();

    // Frames the models of these ids (all visible models for an empty list).
    void frameModels(const Buffer<UUID>& ids);
    QColor backgroundColor() const;
    // Triangles and segments of the last scene read (for tests and status).
    u32 triangleCount() const { return m_triangle_count; }
    u32 segmentCount() const { return m_segment_count; }
    // Reads the scene again now (normally done on the next paint after a change).
    void rebuildScene();
    // The OpenGL renderer's name; empty until the view has a working context.
    QString rendererName() const { return m_renderer; }

    // The model drawn at a widget position (the nearest hit), or the null id.
    UUID pickModel(const QPoint& position) const;

    // Camera.
    Vector3d target() const { return m_target; }
    double distance() const { return m_distance; }
    // The distance at which an empty scene is shown: 200 mm across the view's height.
    static double EmptyViewDistance();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void markDirty();
    void upload();
    QMatrix4x4 viewMatrix() const;
    QMatrix4x4 projectionMatrix() const;
    void drawScaleBar();

    QTModelManager* m_manager;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    std::vector<float> m_triangles;  // x y z nx ny nz r g b a
    std::vector<float> m_translucent;
    std::vector<float> m_lines;
    std::vector<UUID> m_triangle_models;  // the model of each triangle
    u32 m_triangle_count = 0;
    u32 m_segment_count = 0;
    Bounds3d m_scene_bounds;
    bool m_dirty = true;
    bool m_frame_pending = false;
    Buffer<UUID> m_frame_ids;

    Vector3d m_target{0, 0, 0};
    double m_distance = EmptyViewDistance();
    double m_yaw = -0.9;    // radians about z
    double m_pitch = 0.55;  // radians above the xy plane
    QPoint m_last_mouse;
    Qt::MouseButton m_drag = Qt::NoButton;
    QPoint m_press_position;
    bool m_moved = false;
    QString m_renderer;
};

}  // namespace Kavro
