/*
 * Tab widget that tells user tab changes from programmatic ones. Mouse and key presses on its tab
 * bar and key presses on the widget run inside asUser, which raises a depth counter.
 * currentChanged is re-emitted as userChangedCurrentTabSignal only while that counter is above
 * zero.
 */
#include "Panelkit/QCustomTabWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

namespace Kavro {

template <class Handler>
void QCustomTabWidget::asUser(Handler&& handle) {
    // A counter rather than a flag, so nested user handlers stay marked until the outermost one
    // returns.
    ++m_user_depth;
    handle();
    --m_user_depth;
}

class QCustomTabWidget::UserTabBar final : public QTabBar {
public:
    explicit UserTabBar(QCustomTabWidget* owner) : QTabBar(owner), m_owner(owner) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_owner->asUser([&] { QTabBar::mousePressEvent(event); });
    }
    void keyPressEvent(QKeyEvent* event) override {
        m_owner->asUser([&] { QTabBar::keyPressEvent(event); });
    }

private:
    QCustomTabWidget* m_owner;
};

QCustomTabWidget::QCustomTabWidget(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new UserTabBar(this));
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_user_depth > 0) {
            emit userChangedCurrentTabSignal(index);
        }
    });
}

QCustomTabWidget::~QCustomTabWidget() = default;

void QCustomTabWidget::keyPressEvent(QKeyEvent* event) {
    asUser([&] { QTabWidget::keyPressEvent(event); });
}

}  // namespace Kavro
