#pragma once

#include <QTabWidget>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// A tab widget that tells apart tab changes of the user (clicks on the tab bar, keys) from
// changes made by code: only the former emit userChangedCurrentTabSignal.
class PANELKIT_EXPORT QCustomTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit QCustomTabWidget(QWidget* parent = nullptr);
    ~QCustomTabWidget() override;

signals:
    void userChangedCurrentTabSignal(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class UserTabBar;
    friend class UserTabBar;
    // Runs `handle` with changes counted as the user's.
    template <class Handler>
    void asUser(Handler&& handle);

    int m_user_depth = 0;
};

}  // namespace Kavro
