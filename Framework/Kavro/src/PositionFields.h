#pragma once

#include "Kavro/Editor.h"

namespace Kavro {

class QCustomLineEdit;

// X, Y and Z fields of the target's position in the scene's display unit (millimetres): the
// centre of its global bounds across, their bottom upwards, the point that "Center" and "Drop
// to Floor" bring to the origin. Each accepted edit moves the target there as one undoable
// command of the scene.
class PositionFields : public Editor {
    Q_OBJECT
public:
    explicit PositionFields(QWidget* parent = nullptr);
    ~PositionFields() override;

    void updateValues() override;

private:
    void moveTo(u32 axis, double position);

    QCustomLineEdit* m_fields[3] = {};
};

}  // namespace Kavro
