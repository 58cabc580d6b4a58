/*
 * Draws a checkable button as a switch. The rounded track uses the theme's primary colour when
 * checked (the disabled colour when the button is disabled) and the palette's Mid colour when
 * unchecked. A white knob sits at the right or left end, and the text is drawn to the right.
 * sizeHint reserves room for the track plus the text and padding.
 */
#include "Panelkit/Toggle.h"

#include <QPainter>
#include <QStyleOptionToolButton>

#include "Panelkit/QTIconManager.h"

namespace Kavro {

namespace {
constexpr int kTrackWidth = 34;
constexpr int kTrackHeight = 18;
}  // namespace

Toggle::Toggle(QWidget* parent) : Button(parent) {
    setCheckable(true);
    setAutoRaise(true);
}

QSize Toggle::sizeHint() const {
    const QSize label = fontMetrics().size(Qt::TextSingleLine, text());
    // Example: text 50 px wide and 16 px high gives 34 + 58 + 4 = 96 wide and max(24, 22) = 24
    // high. With no text the width is 38.
    return {kTrackWidth + (label.width() > 0 ? label.width() + 8 : 0) + 4,
            std::max(kTrackHeight + 6, label.height() + 6)};
}

void Toggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const IconThemeSettings theme = QTIconManager::CurrentTheme();
    const RGBColor on = isEnabled() ? theme.primary_color : theme.disabled_color;
    const QRectF track(2, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(on.r, on.g, on.b) : palette().color(QPalette::Mid));
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // A knob diameter of 14 leaves a 2-pixel margin inside the 18-pixel track.
    const double knob = kTrackHeight - 4;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (!text().isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        // The text area begins at kTrackWidth + 8, the same gap that sizeHint adds after the
        // track.
        painter.drawText(QRect(kTrackWidth + 8, 0, width() - kTrackWidth - 8, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

}  // namespace Kavro
