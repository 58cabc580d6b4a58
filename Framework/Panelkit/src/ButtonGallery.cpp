/*
 * Lays buttons out in a grid of equal cells, with as many columns as fit the viewport's width, and
 * scrolls only vertically. Buttons are held as guarded pointers, so a button deleted elsewhere
 * drops out of listings and layout. addButton only reparents a button; nothing is placed until
 * updateGalleryLayout runs. m_columns records the column count of the current layout, and
 * resizeEvent redoes the layout only when that count would change.
 */
#include "Panelkit/ButtonGallery.h"

#include <QGridLayout>
#include <algorithm>

namespace Kavro {

ButtonGallery::ButtonGallery(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    m_content->setObjectName("gallery_content");
    m_grid = new QGridLayout(m_content);
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_grid->setSpacing(4);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setWidget(m_content);
}

ButtonGallery::~ButtonGallery() = default;

void ButtonGallery::clear() {
    for (const QPointer<Button>& button : m_buttons) {
        // A button already destroyed leaves a null pointer here, and deleting null does nothing.
        delete button.data();
    }
    m_buttons.clear();
    m_columns = 0;
}

void ButtonGallery::addButton(Button* button) {
    if (!button) {
        return;
    }
    // Only a button hidden on purpose stays hidden: a new window-less button counts as hidden
    // merely because it was never shown.
    const bool hidden = button->testAttribute(Qt::WA_WState_ExplicitShowHide) && button->isHidden();
    button->setParent(m_content);
    button->setVisible(!hidden);
    // Buttons without a fixed state switch to text under icon, which fits the uniform cells.
    if (!button->hasFixedState()) {
        button->setButtonState(Button::e_text_under_icon);
    }
    m_buttons.emplace_back(button);
}

std::vector<Button*> ButtonGallery::buttons() const {
    std::vector<Button*> out;
    for (const QPointer<Button>& button : m_buttons) {
        if (button) {
            out.push_back(button.data());
        }
    }
    return out;
}

void ButtonGallery::sortButtons() {
    // Null entries go first because the comparator dereferences both sides; the stable sort keeps
    // equal titles in the order they were added.
    std::erase_if(m_buttons, [](const QPointer<Button>& b) { return b.isNull(); });
    std::stable_sort(m_buttons.begin(), m_buttons.end(),
                     [](const QPointer<Button>& a, const QPointer<Button>& b) {
                         return a->text().compare(b->text(), Qt::CaseInsensitive) < 0;
                     });
}

// The cell is the largest size hint of any visible button, so every cell can hold the biggest one;
// with no visible buttons it stays 0 x 0.
QSize ButtonGallery::cellSize() const {
    QSize cell(0, 0);
    for (const QPointer<Button>& button : m_buttons) {
        if (button && !button->isHidden()) {
            cell = cell.expandedTo(button->sizeHint());
        }
    }
    return cell;
}

int ButtonGallery::columnCount() const {
    const QSize cell = cellSize();
    if (cell.width() <= 0) {
        return 1;
    }
    const QMargins margins = m_grid->contentsMargins();
    const int room = viewport()->width() - margins.left() - margins.right();
    // With n cells needing only n-1 gaps, one spacing is added to the room: room 300, spacing 4,
    // cell 92 gives (300+4)/(92+4) = 3 columns. At least one column is always used.
    return std::max(1, (room + m_grid->spacing()) / (cell.width() + m_grid->spacing()));
}

void ButtonGallery::updateGalleryLayout() {
    while (m_grid->count() > 0) {
        // takeAt removes only layout items; the buttons stay children of m_content and are added
        // back below.
        delete m_grid->takeAt(0);
    }
    const QSize cell = cellSize();
    m_columns = columnCount();
    int index = 0;
    for (const QPointer<Button>& button : m_buttons) {
        if (!button || button->isHidden()) {
            continue;
        }
        button->setFixedSize(cell);
        // index counts visible buttons only, so hidden ones leave no gaps: with 3 columns the
        // fifth visible button lands at row 1, column 1.
        m_grid->addWidget(button.data(), index / m_columns, index % m_columns);
        ++index;
    }
}

void ButtonGallery::ensureButtonVisible(Button* button) {
    if (button && button->parentWidget() == m_content && !button->isHidden()) {
        ensureWidgetVisible(button);
    }
}

void ButtonGallery::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Resizes that keep the same column count leave the layout alone.
    if (!m_buttons.empty() && columnCount() != m_columns) {
        updateGalleryLayout();
    }
}

}  // namespace Kavro
