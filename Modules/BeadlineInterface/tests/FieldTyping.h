#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "Panelkit/QCustomLineEdit.h"

namespace Kavro::Test {

// Replaces a field's text as the user does: select all, erase, type (any letters), Return.
inline void TypeIntoField(QCustomLineEdit* field, const QString& text) {
    QApplication::setActiveWindow(field->window());
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace Kavro::Test
