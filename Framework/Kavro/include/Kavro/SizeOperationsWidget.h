#pragma once

#include "Kavro/Editor.h"

class QDoubleSpinBox;
class QCheckBox;

namespace Kavro {

// Shows the target's size (its global bounds, in millimetres) and scales it to a new size,
// uniformly when "Uniform" is on. Each change is one undoable command of the scene.
class KAVRO_EXPORT SizeOperationsWidget : public Editor {
    Q_OBJECT
public:
    explicit SizeOperationsWidget(const DynamicPointer<QTDesignObject>& target,
                                  QWidget* parent = nullptr);
    ~SizeOperationsWidget() override;

    void updateValues() override;
    // Scales the target so its extent along `axis` becomes `size` (> 0); false without a
    // target, for an empty or flat extent, or a size that is not positive and finite.
    bool setSize(u32 axis, double size);
    bool isUniform() const;
    void setUniform(bool uniform);

private:
    QDoubleSpinBox* m_size[3] = {};
    QCheckBox* m_uniform = nullptr;
    bool m_updating = false;
};

}  // namespace Kavro
