#pragma once

#include "Kavro/Editor.h"

namespace Kavro {

// Buttons that turn, mirror or place the target. Modes: 0 rotate by 90 degrees about X, Y or
// Z; 1 mirror along X, Y or Z; 2 centre on the origin and drop onto the floor (z = 0).
// Every change is one undoable command of the scene.
class KAVRO_EXPORT OrientationOperationsWidget : public Editor {
    Q_OBJECT
public:
    enum Mode : u8 { e_rotate = 0, e_mirror = 1, e_place = 2 };

    OrientationOperationsWidget(const DynamicPointer<QTDesignObject>& target, u8 mode,
                                QWidget* parent = nullptr);
    ~OrientationOperationsWidget() override;

    u8 mode() const { return m_mode; }
    // Runs operation `index` of the mode (0 = X, 1 = Y, 2 = Z; in place mode 0 centre,
    // 1 drop to floor); false when there is no target model.
    bool runOperation(u32 index);

private:
    u8 m_mode;
};

}  // namespace Kavro
