#pragma once

#include <QBoxLayout>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "Kavro/KavroExport.h"

class QWidget;

namespace Kavro {

// Tells widgets whether their editor is laid out horizontally or vertically, and tells them
// again whenever that changes.
class KAVRO_EXPORT InterfaceOrientationController : public QObject {
    Q_OBJECT
public:
    explicit InterfaceOrientationController(bool horizontal = false, QObject* parent = nullptr);
    ~InterfaceOrientationController() override;

    // The controller shared by editors that have none of their own (vertical).
    static InterfaceOrientationController* Default();

    bool isHorizontal() const { return m_horizontal; }
    void setHorizontal(bool horizontal);

    // Calls `callback` with the flag now and on every change while `owner` lives.
    void run(QWidget* owner, std::function<void(bool)> callback);
    // Switches `layout` between the two directions with the orientation (while it lives).
    void run(QBoxLayout* layout, QBoxLayout::Direction horizontal, QBoxLayout::Direction vertical);

signals:
    void orientationChanged(bool horizontal);

private:
    bool m_horizontal = false;
};

}  // namespace Kavro
