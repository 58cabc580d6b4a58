/*
 * Shows the target's edited bounds as X, Y and Z sizes in millimetres and turns each committed
 * change into a scale of the target. The scale is submitted to the scene's lookup as one
 * TransformCommand. With Uniform checked, all three axes scale by the same factor. After each
 * submit the fields reload from the new bounds.
 */
#include "Kavro/SizeOperationsWidget.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "EditedModelBounds.h"
#include "Kavro/QTModelManager.h"
#include "TransformCommand.h"

namespace Kavro {

namespace {
// Scene units are metres; the fields show millimetres.
constexpr double kMillimetresPerUnit = 1000.0;
}  // namespace

SizeOperationsWidget::SizeOperationsWidget(const DynamicPointer<QTDesignObject>& target,
                                           QWidget* parent)
    : Editor(parent) {
    setWindowTitle(tr("Size"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(tr("Size"), this), 0, 0, 1, 2);
    const char* names[] = {"X", "Y", "Z"};
    for (u32 axis = 0; axis < 3; ++axis) {
        grid->addWidget(new QLabel(names[axis], this), int(axis) + 1, 0);
        m_size[axis] = new QDoubleSpinBox(this);
        // Range in millimetres: at least 0.001 mm, so a size can never be set to zero.
        m_size[axis]->setRange(0.001, 1e6);
        m_size[axis]->setDecimals(3);
        m_size[axis]->setSuffix(" mm");
        // Without keyboard tracking, valueChanged fires once on commit and not for every
        // keystroke, so one edit gives one undo step.
        m_size[axis]->setKeyboardTracking(false);
        grid->addWidget(m_size[axis], int(axis) + 1, 1);
        connect(m_size[axis], &QDoubleSpinBox::valueChanged, this, [this, axis](double value) {
            // updateValues sets m_updating while it fills the boxes, so reloading does not feed
            // back into setSize.
            if (!m_updating) {
                setSize(axis, value);
            }
        });
    }
    m_uniform = new QCheckBox(tr("Uniform"), this);
    m_uniform->setChecked(true);
    grid->addWidget(m_uniform, 4, 0, 1, 2);
    setTarget(target);
    updateValues();
}

SizeOperationsWidget::~SizeOperationsWidget() = default;

bool SizeOperationsWidget::isUniform() const {
    return m_uniform->isChecked();
}

void SizeOperationsWidget::setUniform(bool uniform) {
    m_uniform->setChecked(uniform);
}

void SizeOperationsWidget::updateValues() {
    const Bounds3d bounds = EditedModelBounds(*this);
    m_updating = true;
    const Vector3d size = bounds.size();
    for (u32 axis = 0; axis < 3; ++axis) {
        // An empty bounds disables all three boxes and shows 0.
        m_size[axis]->setEnabled(!bounds.isEmpty());
        m_size[axis]->setValue(bounds.isEmpty() ? 0.0 : size[axis] * kMillimetresPerUnit);
    }
    m_updating = false;
}

// Returns false, and submits nothing, for an axis above 2, a non-positive or non-finite size, no
// target or manager, empty bounds, or a near-zero current extent.
bool SizeOperationsWidget::setSize(u32 axis, double size) {
    if (axis > 2 || !(size > 0) || !std::isfinite(size) || !target() || !target()->manager()) {
        return false;
    }
    DesignObjectLookup& lookup = target()->manager()->lookup();
    const Bounds3d bounds = EditedModelBounds(*this);
    if (bounds.isEmpty()) {
        return false;
    }
    const double current = bounds.size()[axis];
    if (!(current > 1e-12)) {
        return false;
    }
    // Example: a current X extent of 0.2 m and a new value of 300 mm give 0.3 / 0.2 = 1.5. Uniform
    // mode scales X, Y and Z by 1.5; otherwise only X is scaled.
    const double factor = size / kMillimetresPerUnit / current;
    Vector3d scale(1, 1, 1);
    if (isUniform()) {
        scale = Vector3d(factor, factor, factor);
    } else {
        scale[axis] = factor;
    }
    // Scale about the bottom centre, so the model keeps standing where it stood.
    const Vector3d anchor(bounds.center().x(), bounds.center().y(), bounds.min.z());
    // The change moves the anchor to the origin, scales, and moves the anchor back, so the anchor
    // point itself does not move.
    const Matrix4d change = Matrix4d::Translation(anchor * -1.0) * Matrix4d::Scale(scale) *
                            Matrix4d::Translation(anchor);
    Buffer<UUID> ids;
    ids.push_back(target()->id());
    const bool done = lookup.submit(
        DynamicPointer<DesignCommand>(new TransformCommand(TR("Scale"), ids, change)));
    // The reload also shows the new sizes of the other axes after a uniform scale.
    updateValues();
    return done;
}

}  // namespace Kavro
