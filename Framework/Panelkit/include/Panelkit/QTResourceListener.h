#pragma once

#include <QObject>
#include <functional>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/Resource.h"

namespace Kavro {

// A resource listener that lives as a Qt child: it goes with its parent (and leaves the
// resources it listens to), and runs its callback on its own thread, at once when the change
// happens there, else posted.
class PANELKIT_EXPORT QTResourceListener : public QObject, public ResourceListener {
    Q_OBJECT
public:
    QTResourceListener(QObject* parent, std::function<void()> callback);
    ~QTResourceListener() override;

    void resourceChanged() override;

private:
    std::function<void()> m_function;
};

}  // namespace Kavro
