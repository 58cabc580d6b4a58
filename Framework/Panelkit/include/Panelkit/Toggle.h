#pragma once

#include "Panelkit/Button.h"

namespace Kavro {

// An on/off switch: a checkable button whose function runs after the state changed.
class PANELKIT_EXPORT Toggle : public Button {
    Q_OBJECT
public:
    explicit Toggle(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
};

}  // namespace Kavro
