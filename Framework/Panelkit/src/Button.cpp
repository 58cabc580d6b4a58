/*
 * Shows a translated title and an icon looked up by name, and runs a stored function when clicked.
 * Construction picks text beside icon and wires the clicked signal to runFunction, and setup sets
 * title, icon and function in that order. Icons arrive through a callback that applies one only if
 * it still matches the latest requested name. Each state code maps to a Qt tool button style.
 */
#include "Panelkit/Button.h"

#include <QPointer>

#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QtString.h"

namespace Kavro {

Button::Button(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, &Button::runFunction);
}

Button::Button(const TranslatedString& title, StringView icon_name, Function function,
               QWidget* parent)
    : Button(parent) {
    setup(title, icon_name, std::move(function));
}

void Button::setup(const TranslatedString& title, StringView icon_name, Function function) {
    setTitle(title);
    setIconName(icon_name);
    setFunction(std::move(function));
}

void Button::setTitle(const TranslatedString& title) {
    setText(ToQString(title));
}

void Button::setFunction(Function function) {
    m_function = std::move(function);
}

void Button::setIconName(StringView icon_name) {
    m_icon_name = icon_name;
    // An empty name clears the icon at once and asks the icon manager for nothing.
    if (icon_name.size() == 0) {
        setIcon(QIcon());
        return;
    }
    // The icon may be delivered after this button is gone; the guarded pointer is null by then and
    // the callback does nothing.
    QPointer<Button> self(this);
    const String requested(icon_name);
    QTIconManager::GetIconResource(
        [self, requested](const QIcon& icon) {
            // A later setIconName wins over a late delivery.
            if (self && !icon.isNull() && self->m_icon_name == requested) {
                self->setIcon(icon);
            }
        },
        icon_name, 0);
}

void Button::setButtonState(u8 state) {
    m_state = state;
    switch (state) {
        case e_text_under_icon:
            setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            break;
        case e_text_only:
            setToolButtonStyle(Qt::ToolButtonTextOnly);
            break;
        case e_icon_only:
            setToolButtonStyle(Qt::ToolButtonIconOnly);
            break;
        default:
            // Any code other than the three named states is stored as text beside icon, so m_state
            // always holds one of the four.
            m_state = e_text_beside_icon;
            setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            break;
    }
}

void Button::setFlat(bool flat) {
    setAutoRaise(flat);
}

void Button::setToolTip(const TranslatedString& tip) {
    QToolButton::setToolTip(ToQString(tip));
}

void Button::runFunction() {
    // A tool button takes no focus on click: fields still holding typed text commit it first, so
    // the action reads what the windows show.
    QPointer<Button> self(this);
    // The guard is checked after committing, since committing could run code that destroys this
    // button.
    QCustomLineEdit::CommitPendingEdits();
    if (self && m_function) {
        // A copy: the function may replace itself.
        Function function = m_function;
        function(this);
    }
}

}  // namespace Kavro
