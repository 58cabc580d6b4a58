#pragma once

#include <QScrollArea>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// A scroll area that can keep its content exactly as wide as the viewport (no horizontal
// scrolling; the content wraps or shrinks instead).
class PANELKIT_EXPORT QCustomScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit QCustomScrollArea(QWidget* parent = nullptr);
    ~QCustomScrollArea() override;

    void setMatchViewportWidth(bool match);
    bool matchViewportWidth() const { return m_match_width; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitContentWidth();

    bool m_match_width = false;
};

}  // namespace Kavro
