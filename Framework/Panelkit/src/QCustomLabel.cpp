/*
 * QLabel that takes a TranslatedString and shows it converted to a QString.
 */
#include "Panelkit/QCustomLabel.h"

#include "Panelkit/QtString.h"

namespace Kavro {

QCustomLabel::QCustomLabel(QWidget* parent) : QLabel(parent) {}

QCustomLabel::~QCustomLabel() = default;

void QCustomLabel::setText(const TranslatedString& text) {
    QLabel::setText(ToQString(text));
}

}  // namespace Kavro
