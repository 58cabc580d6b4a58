#pragma once

#include <QTableWidget>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// A table widget that can fix its height to its rows, so that it never scrolls inside a page
// that scrolls.
class PANELKIT_EXPORT QCustomTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit QCustomTableWidget(QWidget* parent = nullptr);
    ~QCustomTableWidget() override;

    // Header height (when shown) plus every row's height plus the frame.
    int contentHeight() const;
    void fixHeightToContents();
};

}  // namespace Kavro
