#pragma once

#include <QTableWidget>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// A table widget that can fix its height to its rows, so that it never scrolls inside a page
// that scrolls, and keep its width at least what its contents need.
class PANELKIT_EXPORT QCustomTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit QCustomTableWidget(QWidget* parent = nullptr);
    ~QCustomTableWidget() override;

    // Header height (when shown) plus every row's height plus the frame.
    int contentHeight() const;
    void fixHeightToContents();
    // Every column's contents (and header) side by side, plus the frame: below this width some
    // column would be cut, stretched columns included.
    int contentWidth() const;
    void fixMinimumWidthToContents();
};

}  // namespace Kavro
