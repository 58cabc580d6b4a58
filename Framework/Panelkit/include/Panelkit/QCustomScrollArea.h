#pragma once

#include <QScrollArea>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// A scroll area that can keep its content exactly as wide as the viewport (no horizontal
// scrolling; the content wraps or shrinks down to its minimum width).
class PANELKIT_EXPORT QCustomScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit QCustomScrollArea(QWidget* parent = nullptr);
    ~QCustomScrollArea() override;

    void setMatchViewportWidth(bool match);
    bool matchViewportWidth() const { return m_match_width; }

    // While matching, at least as wide as the content's layout needs, so that the window around
    // it cannot squeeze the content (labels keep their whole text).
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitContentWidth();

    bool m_match_width = false;
};

}  // namespace Kavro
