/*
 * A ribbon-style group: a column with a row of buttons above a smaller, centred title label. The
 * title is stored as the widget's window title, and changeEvent copies it into the label whenever
 * it changes. addButton restyles a non-null button as text under a 32-pixel auto-raised icon, then
 * puts it first or last in the row. buttons returns only the row's Button widgets, in row order.
 */
#include "Panelkit/RibbonGroup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Panelkit/Button.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"

namespace Kavro {

RibbonGroup::RibbonGroup(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    m_row = new QHBoxLayout();
    m_row->setSpacing(2);
    // Stretch 1 gives any extra height to the button row, leaving the title at its natural height.
    column->addLayout(m_row, 1);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    // The title font is 0.85 times the label's default size.
    QTTools::MultiplyFontSize(font, 0.85);
    m_title->setFont(font);
    column->addWidget(m_title);
}

RibbonGroup::~RibbonGroup() = default;

void RibbonGroup::setTitle(const TranslatedString& title) {
    setWindowTitle(ToQString(title));
}

void RibbonGroup::addButton(Button* button, bool front) {
    if (!button) {
        return;
    }
    button->setButtonState(Button::e_text_under_icon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(32, 32));
    if (front) {
        m_row->insertWidget(0, button);
    } else {
        m_row->addWidget(button);
    }
    button->show();
}

void RibbonGroup::removeButton(Button* button) {
    if (button) {
        m_row->removeWidget(button);
        // With no parent, the button leaves the group's ownership, and the caller then owns it.
        button->setParent(nullptr);
    }
}

std::vector<Button*> RibbonGroup::buttons() const {
    std::vector<Button*> out;
    for (int i = 0; i < m_row->count(); ++i) {
        if (auto* button = qobject_cast<Button*>(m_row->itemAt(i)->widget())) {
            out.push_back(button);
        }
    }
    return out;
}

void RibbonGroup::setTitleVisible(bool visible) {
    m_title->setVisible(visible);
}

void RibbonGroup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange) {
        // The label follows the window title, so setTitle never touches the label directly.
        m_title->setText(windowTitle());
    }
    QWidget::changeEvent(event);
}

}  // namespace Kavro
