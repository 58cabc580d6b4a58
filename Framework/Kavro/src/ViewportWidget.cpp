// Before any Qt header: the extractor names a lambda "emit", which Qt defines as a macro.
#include "Scenia/TriangleExtractor.h"

#include "Kavro/ViewportWidget.h"

#include <QGuiApplication>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Kavro/DynamicScaleBarLogic.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QTResourceListener.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"

namespace Kavro {

namespace {

// Floats per vertex in every draw buffer: 3 for position, 3 for the normal and 4 for colour. A
// triangle therefore takes 30 floats.
constexpr int kStride = 10;
constexpr double kFieldOfView = 40.0;   // degrees, vertical
constexpr double kEmptyViewSize = 0.2;  // metres shown across an empty scene
const RGBColor kDefaultModelColor(0x9A, 0xA7, 0xB8);
const RGBColor kSelectionColor = RGBColor::FromARGB(0xFF3BB6FF);

// Normals are turned into eye space (w = 0, so no translation), which keeps the lighting fixed to
// the camera while the view orbits.
const char* kVertexShader = R"(
attribute vec3 position;
attribute vec3 normal;
attribute vec4 color;
uniform mat4 view_projection;
uniform mat4 view;
varying vec4 v_color;
varying vec3 v_normal;
void main() {
    v_color = color;
    v_normal = (view * vec4(normal, 0.0)).xyz;
    gl_Position = view_projection * vec4(position, 1.0);
}
)";

// The lighting uniform above 0.5 turns shading on; lines pass 0 and keep their flat colour.
// Because abs() is used, the brightness stays between 0.3 and 1.0 and back faces light the same as
// front faces.
const char* kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform float lighting;
varying vec4 v_color;
varying vec3 v_normal;
void main() {
    float light = 1.0;
    if (lighting > 0.5) {
        vec3 n = normalize(v_normal);
        // A key light from the upper left of the eye and a fill light; both sides lit.
        light = 0.3 + 0.55 * abs(dot(n, normalize(vec3(-0.4, 0.6, 1.0)))) +
                0.15 * abs(dot(n, normalize(vec3(0.8, -0.2, 0.5))));
    }
    gl_FragColor = vec4(v_color.rgb * light, v_color.a);
}
)";

// Appends one vertex in the kStride layout. Colour bytes are scaled to 0–1, so 255 becomes 1.0.
void PushVertex(std::vector<float>& out, const Vector3d& p, const Vector3d& n, RGBColor c) {
    out.insert(out.end(), {float(p.x()), float(p.y()), float(p.z()), float(n.x()), float(n.y()),
                           float(n.z()), c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f});
}

// Averages each colour channel with the tint and keeps the original alpha. For example, red 200
// tinted with 100 becomes 150.
RGBColor Tint(RGBColor c, RGBColor tint) {
    return RGBColor(u8((c.r + tint.r) / 2), u8((c.g + tint.g) / 2), u8((c.b + tint.b) / 2), c.a);
}

}  // namespace

// Offscreen and minimal platforms are refused outright; on others, support means an OpenGL context
// can actually be created.
bool ViewportWidget::IsSupported() {
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") {
        return false;
    }
    QOpenGLContext context;
    return context.create();
}

ViewportWidget::ViewportWidget(QTModelManager* manager, QWidget* parent)
    : QOpenGLWidget(parent), m_manager(manager) {
    setObjectName("viewport");
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    if (m_manager) {
        connect(m_manager, &QTModelManager::sceneChanged, this, &ViewportWidget::markDirty);
        connect(m_manager, &QTModelManager::onSelectedSignal, this, &ViewportWidget::markDirty);
        // Focus requests come as an int. The selection focus replaces the given ids with the
        // current selection, and the all focus clears them so that frameModels frames the whole
        // scene. The none focus does nothing, and any other value frames exactly the ids that were
        // passed.
        connect(m_manager, &QTModelManager::viewportFocusRequested, this,
                [this](int focus, Buffer<UUID> ids) {
                    if (focus == static_cast<int>(AutoZoomFocus::e_selection)) {
                        ids = m_manager->lookup().selected();
                    } else if (focus == static_cast<int>(AutoZoomFocus::e_all)) {
                        ids.clear();
                    } else if (focus == static_cast<int>(AutoZoomFocus::e_none)) {
                        return;
                    }
                    frameModels(ids);
                });
    }
    // A Qt child: it leaves the option with the widget and redraws on this thread.
    ViewportOptions::viewport_layout_theme.addListener(
        new QTResourceListener(this, [this] { update(); }));
}

// The context is made current so the shader program's GL objects are released in their own
// context.
ViewportWidget::~ViewportWidget() {
    makeCurrent();
    m_program.reset();
    doneCurrent();
}

QColor ViewportWidget::backgroundColor() const {
    return ViewportOptions::viewport_layout_theme.value() == ViewportLayoutTheme::e_light
               ? QColor(0xE8, 0xEC, 0xF0)
               : QColor(0x2B, 0x2F, 0x36);
}

// Defers the rebuild to the next paint, so several scene and selection signals before a repaint
// cost one rebuild.
void ViewportWidget::markDirty() {
    m_dirty = true;
    update();
}

// Flattens every visible model with geometry into scene-space vertex buffers: opaque triangles,
// translucent triangles and line segments. It also records the model of each opaque triangle and
// grows the scene bounds. Everything is read under one read lock.
void ViewportWidget::rebuildScene() {
    m_triangles.clear();
    m_translucent.clear();
    m_lines.clear();
    m_triangle_models.clear();
    m_triangle_count = 0;
    m_segment_count = 0;
    m_scene_bounds = Bounds3d();
    m_dirty = false;
    if (!m_manager) {
        return;
    }
    DesignObjectLookup& lookup = m_manager->lookup();
    auto lock = lookup.readLock();
    const Buffer<UUID> selected = lookup.selected();
    for (const Model& model : lookup.allModels()) {
        if (!model.valid() || !model.isVisible()) {
            continue;
        }
        const DynamicPointer<Geometry> geometry = model.getGeometry();
        if (!geometry || geometry->vertexCount() == 0) {
            continue;
        }
        bool is_selected = false;
        // A model counts as selected if it or any ancestor is selected, so selecting a group tints
        // all its parts.
        for (Model m = model; m.valid() && !is_selected; m = m.parent()) {
            is_selected = selected.contains(m.id());
        }
        const Matrix4d transform = model.getGeometryCompleteTransform();
        const DynamicPointer<Material> material = model.getRootMaterial();
        const bool per_vertex = material && material->hasPerVertexColoring();
        RGBColor base = kDefaultModelColor;
        // Colour choice: the material's constant colour, or the slot's colour when there is no
        // constant one. Without a material, the layer's colour is used, and the default grey when
        // there is no layer.
        if (material) {
            base = material->constantColor(model, kDefaultModelColor, UVType::e_diffuse);
            if (base == Material::kInvalidColor) {
                // Images are not drawn: show the slot's own colour.
                base = material->color(UVType::e_diffuse);
            }
        } else if (model.layer().valid()) {
            base = model.layerColor();
        }
        const Geometry& g = *geometry;
        const u32 count = g.vertexCount();
        std::vector<Vector3d> points(count);
        for (u32 i = 0; i < count; ++i) {
            points[i] = transform.transformPoint(g.position(i));
        }
        // Vertex colours override the base colour only when the geometry has them and the material
        // is per-vertex or missing.
        const bool use_vertex_colors =
            g.hasProperty(VertexProperty::e_color) && (per_vertex || !material);
        // A translucent material's triangles are blended over the opaque ones, and clicks go
        // through them.
        const double opacity = material ? std::clamp(material->opacity(), 0.0, 1.0) : 1.0;
        const bool translucent = opacity < 1.0;
        std::vector<float>& triangles = translucent ? m_translucent : m_triangles;
        auto colorOf = [&](u32 row) {
            RGBColor c = use_vertex_colors ? g.color(row) : base;
            if (translucent) {
                // Example: alpha 255 at opacity 0.5 gives lround(127.5) = 128.
                c.a = u8(std::lround(c.a * opacity));
            }
            return is_selected ? Tint(c, kSelectionColor) : c;
        };
        // Vertices without indices draw nothing: no triangle is made up of them.
        PrimitiveDefinition def = g.optimizedPrimitiveDef(PrimitiveProperty::e_render);
        // The geometry's definition primitives are the fallback when it has no render primitives.
        if (def.count == 0) {
            def = g.optimizedPrimitiveDef(PrimitiveProperty::e_definition);
        }
        // A mirroring transform turns the corner order; swapping two keeps normals outward.
        const bool flip = TriangleExtractor::FlipsWinding(transform);
        if (TriangleExtractor::IsTriangleMode(def.mode)) {
            TriangleExtractor::ForEachTriangle(
                def.mode, def.indices, def.count, g.vertexOffset(), count,
                [&](u32 a, u32 b, u32 c) {
                    if (flip) {
                        std::swap(b, c);
                    }
                    const Vector3d& pa = points[a];
                    const Vector3d& pb = points[b];
                    const Vector3d& pc = points[c];
                    if (!pa.isFinite() || !pb.isFinite() || !pc.isFinite()) {
                        // Any triangle with a non-finite corner is dropped whole.
                        return;
                    }
                    Vector3d n = (pb - pa).cross(pc - pa);
                    const double length = n.magnitude();
                    // A degenerate triangle has a zero-length cross product, so it gets an
                    // up-facing normal and not a division by zero.
                    n = length > 0 ? n / length : Vector3d(0, 0, 1);
                    PushVertex(triangles, pa, n, colorOf(a));
                    PushVertex(triangles, pb, n, colorOf(b));
                    PushVertex(triangles, pc, n, colorOf(c));
                    m_scene_bounds.addPoint(pa);
                    m_scene_bounds.addPoint(pb);
                    m_scene_bounds.addPoint(pc);
                    // Only opaque triangles are clickable. m_triangle_models holds one id per 30
                    // floats of m_triangles, and pickModel relies on that alignment.
                    if (!translucent) {
                        m_triangle_models.push_back(model.id());
                    }
                    ++m_triangle_count;
                });
        } else if (TriangleExtractor::IsLineMode(def.mode)) {
            // Lines prefer the layer colour and are not tinted by selection.
            const RGBColor line_base = model.layer().valid() ? model.layerColor() : base;
            TriangleExtractor::ForEachSegment(
                def.mode, def.indices, def.count, g.vertexOffset(), count, [&](u32 a, u32 b) {
                    if (!points[a].isFinite() || !points[b].isFinite()) {
                        return;
                    }
                    const Vector3d n(0, 0, 1);
                    const bool colored = g.hasProperty(VertexProperty::e_color);
                    PushVertex(m_lines, points[a], n, colored ? g.color(a) : line_base);
                    PushVertex(m_lines, points[b], n, colored ? g.color(b) : line_base);
                    m_scene_bounds.addPoint(points[a]);
                    m_scene_bounds.addPoint(points[b]);
                    ++m_segment_count;
                });
        }
    }
}

void ViewportWidget::frameModels(const Buffer<UUID>& ids) {
    Bounds3d bounds;
    if (m_manager) {
        DesignObjectLookup& lookup = m_manager->lookup();
        auto lock = lookup.readLock();
        // No ids means the whole scene: root objects, leaving out print-preview models. Explicit
        // ids are framed even if they are flagged that way.
        const Buffer<Model> models =
            ids.empty() ? lookup.getRootObjects(true) : lookup.getModelsByID(ids);
        for (const Model& model : models) {
            if (model.valid() && (!ids.empty() || !model.hasFlag(ModelFlag::e_print_preview))) {
                const Bounds3d b = model.getGlobalBounds();
                if (!b.isEmpty()) {
                    bounds.addBounds(b);
                }
            }
        }
    }
    // If nothing has bounds, a whole-scene request resets to the origin at the empty-scene
    // distance, while a request for specific ids leaves the view alone.
    if (bounds.isEmpty()) {
        if (ids.empty()) {
            m_target = Vector3d(0, 0, 0);
            m_distance = EmptyViewDistance();
            update();
        }
        return;
    }
    m_target = bounds.center();
    const double radius = std::max(0.5 * bounds.size().magnitude(), 1e-3);
    const double half_fov = kFieldOfView * std::numbers::pi / 360.0;
    const double aspect = height() > 0 ? double(width()) / height() : 1.0;
    // The narrower of the two view angles decides the fit: the vertical one when the window is
    // wider than tall, otherwise the horizontal one.
    const double fit = std::min(std::tan(half_fov), std::tan(half_fov) * aspect);
    // The bounding sphere must fit the chosen half-angle, with 15% margin. At the 20° half-angle,
    // a radius of 1 m gives 1 / sin 20° × 1.15 ≈ 3.36 m.
    m_distance = radius / std::sin(std::atan(fit)) * 1.15;
    update();
}

// With a 40° field of view this is 0.1 / tan 20° ≈ 0.275 m.
double ViewportWidget::EmptyViewDistance() {
    // The view's height at the target is 2 d tan(fov / 2).
    return 0.5 * kEmptyViewSize / std::tan(kFieldOfView * std::numbers::pi / 360.0);
}

QMatrix4x4 ViewportWidget::viewMatrix() const {
    const QVector3D target(float(m_target.x()), float(m_target.y()), float(m_target.z()));
    // The eye sits on a sphere around the target: yaw turns it around the vertical axis and pitch
    // raises it, with Z as up.
    const QVector3D offset(float(std::cos(m_pitch) * std::cos(m_yaw)),
                           float(std::cos(m_pitch) * std::sin(m_yaw)), float(std::sin(m_pitch)));
    QMatrix4x4 view;
    view.lookAt(target + offset * float(m_distance), target, QVector3D(0, 0, 1));
    return view;
}

QMatrix4x4 ViewportWidget::projectionMatrix() const {
    QMatrix4x4 projection;
    const double aspect = height() > 0 ? double(width()) / height() : 1.0;
    double extent = m_distance;
    if (!m_scene_bounds.isEmpty()) {
        extent += m_scene_bounds.size().magnitude();
    }
    projection.perspective(float(kFieldOfView), float(aspect),
                           float(std::max(m_distance * 1e-3, 1e-4)), float(extent * 4 + 10));
    return projection;
}

void ViewportWidget::initializeGL() {
    initializeOpenGLFunctions();
    if (const GLubyte* renderer = glGetString(GL_RENDERER)) {
        m_renderer = QString::fromLatin1(reinterpret_cast<const char*>(renderer));
    }
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Locations are bound before linking so they match the fixed indices 0, 1 and 2 that draw
    // uses.
    m_program->bindAttributeLocation("position", 0);
    m_program->bindAttributeLocation("normal", 1);
    m_program->bindAttributeLocation("color", 2);
    // On a link failure only a warning is printed; paintGL then just clears and skips the models.
    if (!m_program->link()) {
        qWarning("Viewport shaders failed: %s", qPrintable(m_program->log()));
    }
}

// Nothing is cached per size, because viewMatrix and projectionMatrix read width and height on
// every frame.
void ViewportWidget::resizeGL(int, int) {}

void ViewportWidget::paintGL() {
    if (m_dirty) {
        rebuildScene();
    }
    const QColor background = backgroundColor();
    glClearColor(background.redF(), background.greenF(), background.blueF(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_program && m_program->isLinked() &&
        (!m_triangles.empty() || !m_lines.empty() || !m_translucent.empty())) {
        glEnable(GL_DEPTH_TEST);
        // No culling, because the shader lights both sides and meshes may be open or
        // inconsistently wound.
        glDisable(GL_CULL_FACE);
        m_program->bind();
        const QMatrix4x4 view = viewMatrix();
        m_program->setUniformValue("view_projection", projectionMatrix() * view);
        m_program->setUniformValue("view", view);
        auto draw = [&](const std::vector<float>& data, GLenum mode, float lighting) {
            if (data.empty()) {
                return;
            }
            m_program->setUniformValue("lighting", lighting);
            for (int attribute : {0, 1, 2}) {
                m_program->enableAttributeArray(attribute);
            }
            // Attributes are read straight from the client-side vectors with a 40-byte stride, at
            // float offsets 0, 3 and 6.
            m_program->setAttributeArray(0, GL_FLOAT, data.data(), 3, kStride * sizeof(float));
            m_program->setAttributeArray(1, GL_FLOAT, data.data() + 3, 3, kStride * sizeof(float));
            m_program->setAttributeArray(2, GL_FLOAT, data.data() + 6, 4, kStride * sizeof(float));
            glDrawArrays(mode, 0, GLsizei(data.size() / kStride));
            for (int attribute : {0, 1, 2}) {
                m_program->disableAttributeArray(attribute);
            }
        };
        // Opaque triangles and lines go first so their depth is in place before the translucent
        // pass.
        draw(m_triangles, GL_TRIANGLES, 1.0f);
        draw(m_lines, GL_LINES, 0.0f);
        if (!m_translucent.empty()) {
            // After everything opaque, tested against its depth but not hiding it.
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            draw(m_translucent, GL_TRIANGLES, 1.0f);
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
        m_program->release();
        glDisable(GL_DEPTH_TEST);
    }
    if (m_frame_pending) {
        m_frame_pending = false;
    }
    // The scale bar is painted over the GL image with a QPainter, after all GL drawing is done.
    if (DynamicScaleBarLogic::IsEnabled()) {
        drawScaleBar();
    }
}

void ViewportWidget::drawScaleBar() {
    // Model units per pixel at the target's depth.
    const double half_fov = kFieldOfView * std::numbers::pi / 360.0;
    // Example: at 3.36 m and 600 px of height, 2 × 3.36 × tan 20° / 600 ≈ 0.0041 m per pixel.
    const double units_per_pixel = 2.0 * m_distance * std::tan(half_fov) / std::max(1, height());
    // The target length is about 120 px worth of scene units, rounded by NiceLength; the bar is
    // then drawn at that rounded length's true pixel size.
    const double length = DynamicScaleBarLogic::NiceLength(units_per_pixel * 120.0);
    if (!(length > 0)) {
        return;
    }
    const int pixels = int(std::lround(length / units_per_pixel));
    QPainter painter(this);
    const QColor ink =
        ViewportOptions::viewport_layout_theme.value() == ViewportLayoutTheme::e_light
            ? QColor(60, 60, 60)
            : QColor(220, 220, 220);
    painter.setPen(QPen(ink, 2));
    const int right = width() - 16;
    const int bottom = height() - 16;
    painter.drawLine(right - pixels, bottom, right, bottom);
    // End ticks 5 px high at both ends of the bar, which sits 16 px in from the bottom-right
    // corner.
    painter.drawLine(right - pixels, bottom - 5, right - pixels, bottom);
    painter.drawLine(right, bottom - 5, right, bottom);
    // Scene units are metres.
    const QString text =
        length >= 1 ? QString::number(length) + " m" : QString::number(length * 1000) + " mm";
    painter.drawText(QRect(right - pixels, bottom - 22, pixels, 16), Qt::AlignCenter, text);
}

// Casts a ray from the eye through the pixel's centre and returns the model of the nearest opaque
// triangle hit, or an empty UUID when nothing is hit. Translucent triangles and lines are never
// hit.
UUID ViewportWidget::pickModel(const QPoint& position) const {
    if (width() <= 0 || height() <= 0 || m_triangle_models.empty()) {
        return UUID();
    }
    const double half_fov = kFieldOfView * std::numbers::pi / 360.0;
    const double aspect = double(width()) / height();
    // The pixel centre maps to -1…1 across the view, scaled by the half-angle's tangent, with the
    // aspect applied horizontally.
    const double x = (2.0 * (position.x() + 0.5) / width() - 1.0) * std::tan(half_fov) * aspect;
    const double y = (1.0 - 2.0 * (position.y() + 0.5) / height()) * std::tan(half_fov);
    const Vector3d offset(std::cos(m_pitch) * std::cos(m_yaw), std::cos(m_pitch) * std::sin(m_yaw),
                          std::sin(m_pitch));
    const Vector3d eye = m_target + offset * m_distance;
    const Vector3d forward = offset * -1.0;
    // The camera basis is rebuilt the same way viewMatrix aims the eye, so the ray matches the
    // image. Pitch is held below ±90°, which keeps this cross product from vanishing.
    const Vector3d right = forward.cross(Vector3d(0, 0, 1)).normalized();
    const Vector3d up = right.cross(forward).normalized();
    const Vector3d direction = (right * x + up * y + forward).normalized();

    double nearest = std::numeric_limits<double>::infinity();
    UUID hit;
    const size_t count = m_triangles.size() / (3 * kStride);
    // Both bounds are checked, so a buffer and an id list of different lengths cannot read past
    // either one.
    for (size_t t = 0; t < count && t < m_triangle_models.size(); ++t) {
        const float* v = m_triangles.data() + t * 3 * kStride;
        const Vector3d a(v[0], v[1], v[2]);
        const Vector3d b(v[kStride], v[kStride + 1], v[kStride + 2]);
        const Vector3d c(v[2 * kStride], v[2 * kStride + 1], v[2 * kStride + 2]);
        // Moller-Trumbore, both sides.
        const Vector3d e1 = b - a;
        const Vector3d e2 = c - a;
        const Vector3d p = direction.cross(e2);
        const double det = e1.dot(p);
        // A ray parallel to the triangle's plane cannot hit it.
        if (std::abs(det) < 1e-18) {
            continue;
        }
        const Vector3d s = eye - a;
        const double u = s.dot(p) / det;
        if (u < 0 || u > 1) {
            continue;
        }
        const Vector3d q = s.cross(e1);
        const double w = direction.dot(q) / det;
        if (w < 0 || u + w > 1) {
            continue;
        }
        const double distance = e2.dot(q) / det;
        // Only hits in front of the eye count, and the nearest of them wins.
        if (distance > 0 && distance < nearest) {
            nearest = distance;
            hit = m_triangle_models[t];
        }
    }
    return hit;
}

void ViewportWidget::mousePressEvent(QMouseEvent* event) {
    m_last_mouse = event->position().toPoint();
    m_press_position = m_last_mouse;
    m_moved = false;
    // Only the button that started the press drives the drag and the click test.
    m_drag = event->button();
}

void ViewportWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QPoint delta = position - m_last_mouse;
    m_last_mouse = position;
    // A drift of more than 3 px (Manhattan) from the press turns a click into a drag.
    if ((position - m_press_position).manhattanLength() > 3) {
        m_moved = true;
    }
    if (m_drag == Qt::LeftButton) {
        // Left drag orbits at 0.01 rad per pixel. Pitch stops at ±1.55, just short of straight up
        // or down, where the Z-up view would degenerate.
        m_yaw -= delta.x() * 0.01;
        m_pitch = std::clamp(m_pitch + delta.y() * 0.01, -1.55, 1.55);
    } else if (m_drag == Qt::RightButton || m_drag == Qt::MiddleButton) {
        const double half_fov = kFieldOfView * std::numbers::pi / 360.0;
        // Right or middle drag pans by the scene size of one pixel at the target's depth, so the
        // point under the cursor follows the mouse.
        const double scale = 2.0 * m_distance * std::tan(half_fov) / std::max(1, height());
        const Vector3d forward(-std::cos(m_pitch) * std::cos(m_yaw),
                               -std::cos(m_pitch) * std::sin(m_yaw), -std::sin(m_pitch));
        const Vector3d right = forward.cross(Vector3d(0, 0, 1)).normalized();
        const Vector3d up = right.cross(forward).normalized();
        m_target = m_target - right * (delta.x() * scale) + up * (delta.y() * scale);
    } else {
        return;
    }
    update();
}

void ViewportWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left press released without dragging selects.
    const bool click = m_drag == Qt::LeftButton && !m_moved;
    m_drag = Qt::NoButton;
    if (!click || !m_manager) {
        return;
    }
    // The pick must use current triangles, so a pending rebuild is done now.
    if (m_dirty) {
        rebuildScene();
    }
    const UUID id = pickModel(event->position().toPoint());
    Buffer<UUID> selection;
    // Ctrl toggles the hit model in the existing selection, and a Ctrl-click on empty space keeps
    // it as it is. A plain click selects only the hit model, or clears the selection when nothing
    // is hit.
    if (event->modifiers() & Qt::ControlModifier) {
        selection = m_manager->lookup().selected();
        if (id.isValid()) {
            if (selection.contains(id)) {
                selection.removeIf([&](const UUID& s) { return s == id; });
            } else {
                selection.push_back(id);
            }
        }
    } else if (id.isValid()) {
        selection.push_back(id);
    }
    m_manager->setSelected(selection);
}

void ViewportWidget::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    // One wheel notch is 120 units and scales the distance by 0.85; two notches forward give
    // 0.7225. The result is clamped to 1 mm…10,000 km.
    m_distance = std::clamp(m_distance * std::pow(0.85, steps), 1e-3, 1e7);
    update();
}

}  // namespace Kavro
