/*
 * Measures a table's full content so it can be sized to show every row without vertical scrolling
 * and to give every visible column room for its widest content. The height counts the header and
 * all rows; the width counts the vertical header and each shown column, both including the frame.
 */
#include "Panelkit/QCustomTableWidget.h"

#include <QHeaderView>
#include <algorithm>

namespace Kavro {

QCustomTableWidget::QCustomTableWidget(QWidget* parent) : QTableWidget(parent) {}

QCustomTableWidget::~QCustomTableWidget() = default;

int QCustomTableWidget::contentHeight() const {
    // The header height counts unless the header is explicitly hidden.
    int height = horizontalHeader()->isVisible() || !horizontalHeader()->isHidden()
                     ? horizontalHeader()->sizeHint().height()
                     : 0;
    for (int row = 0; row < rowCount(); ++row) {
        height += rowHeight(row);
    }
    // The frame is counted on both sides: for example, a 24-pixel header, three 30-pixel rows and
    // a 1-pixel frame give 24 + 90 + 2 = 116.
    return height + 2 * frameWidth();
}

void QCustomTableWidget::fixHeightToContents() {
    setFixedHeight(contentHeight());
}

int QCustomTableWidget::contentWidth() const {
    const QHeaderView* header = horizontalHeader();
    int width = 2 * frameWidth();
    if (!verticalHeader()->isHidden()) {
        width += verticalHeader()->sizeHint().width();
    }
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column)) {
            continue;
        }
        const int header_width = header->isHidden() ? 0 : header->sectionSizeHint(column);
        // Each shown column takes the wider of its cell hint and its header section hint; hidden
        // columns add nothing.
        width += std::max(sizeHintForColumn(column), header_width);
    }
    return width;
}

void QCustomTableWidget::fixMinimumWidthToContents() {
    setMinimumWidth(contentWidth());
}

}  // namespace Kavro
