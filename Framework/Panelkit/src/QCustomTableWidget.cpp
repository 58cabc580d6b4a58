#include "Panelkit/QCustomTableWidget.h"

#include <QHeaderView>

namespace Kavro {

QCustomTableWidget::QCustomTableWidget(QWidget* parent) : QTableWidget(parent) {}

QCustomTableWidget::~QCustomTableWidget() = default;

int QCustomTableWidget::contentHeight() const {
    int height = horizontalHeader()->isVisible() || !horizontalHeader()->isHidden()
                     ? horizontalHeader()->sizeHint().height()
                     : 0;
    for (int row = 0; row < rowCount(); ++row) {
        height += rowHeight(row);
    }
    return height + 2 * frameWidth();
}

void QCustomTableWidget::fixHeightToContents() {
    setFixedHeight(contentHeight());
}

}  // namespace Kavro
