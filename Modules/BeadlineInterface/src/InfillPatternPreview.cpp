/*
 * Draws small swatches of the seven infill patterns with QPainter, either as a widget or into any
 * rectangle through the static Paint. The widget stores only the pattern code, and each paint
 * event passes its whole rect to Paint. Paint fills a pale background, draws a grey outline, then
 * draws the pattern with a darker round-capped pen inside a rectangle inset by 6 pixels. Codes
 * outside 0 to 6 get the background and outline only. The two line-lattice patterns share a helper
 * that draws clipped families of parallel lines through the centre.
 */
#include "InfillPatternPreview.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace Kavro {

namespace {

constexpr double kPi = std::numbers::pi;

// Parallel lines at the given angles through the centre of `inner`, `spacing` apart, clipped.
void CrossingLines(QPainter& painter, const QRectF& inner, std::initializer_list<double> angles,
                   double spacing, int reach) {
    painter.save();
    painter.setClipRect(inner);
    // Half the diagonal reaches from the centre to any corner, so a segment running one diagonal
    // length to each side of a point crosses the whole clip rect; the clip trims the overshoot.
    const double diagonal = std::hypot(inner.width(), inner.height());
    const QPointF centre = inner.center();
    for (const double degrees : angles) {
        const double a = degrees * kPi / 180.0;
        const QPointF along(std::cos(a), std::sin(a));
        const QPointF across(-std::sin(a), std::cos(a));
        // Offsets of k * spacing across the direction give 2 * reach + 1 parallel lines per angle,
        // the centre line included; with reach 8 and spacing h / 6 they reach 8h / 6 from the
        // centre, beyond the half-diagonal of about 0.71h of a square, so the square is covered.
        for (int k = -reach; k <= reach; ++k) {
            const QPointF p = centre + k * spacing * across;
            painter.drawLine(QLineF(p - diagonal * along, p + diagonal * along));
        }
    }
    painter.restore();
}

}  // namespace

InfillPatternPreview::InfillPatternPreview(int pattern, QWidget* parent)
    : QWidget(parent), m_pattern(pattern) {}

QSize InfillPatternPreview::sizeHint() const {
    return QSize(72, 72);
}

void InfillPatternPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter, rect(), m_pattern);
}

void InfillPatternPreview::Paint(QPainter& painter, const QRect& rect, int pattern) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect, QColor(245, 245, 240));
    painter.setPen(QPen(QColor(180, 180, 180), 1.0));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the outline's right and bottom edges inside rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));

    painter.setPen(QPen(QColor(60, 70, 90), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // For the default 72 x 72 swatch this leaves a 60 x 60 area.
    const QRectF inner = QRectF(rect).adjusted(6, 6, -6, -6);
    const double left = inner.left();
    const double top = inner.top();
    const double right = inner.right();
    const double bottom = inner.bottom();
    const double w = inner.width();
    const double h = inner.height();

    switch (pattern) {
        case 0:  // Grid
            // Seven inner lines each way cut the area into 8 by 8 cells, 7.5 pixels wide at 60;
            // the inset edges themselves are not drawn.
            for (int k = 1; k <= 7; ++k) {
                const double x = left + k * w / 8.0;
                const double y = top + k * h / 8.0;
                painter.drawLine(QLineF(x, top, x, bottom));
                painter.drawLine(QLineF(left, y, right, y));
            }
            break;
        case 1:  // Lines
            for (int k = 1; k <= 6; ++k) {
                const double y = top + k * h / 7.0;
                painter.drawLine(QLineF(left, y, right, y));
            }
            break;
        case 2:  // Triangles
            CrossingLines(painter, inner, {0.0, 60.0, 120.0}, h / 6.0, 8);
            break;
        case 3:  // Cubic
            CrossingLines(painter, inner, {30.0, 90.0, 150.0}, h / 5.0, 6);
            break;
        case 4: {  // Gyroid
            painter.save();
            painter.setClipRect(inner);
            // The amplitude is h / 6.4 (9.375 at h = 60) and the baselines are 0.25h (15) apart;
            // neighbouring waves run in opposite phase and, since 2 * 9.375 exceeds 15, they cross
            // each other. A period of w / 1.5 puts one and a half cycles across the width.
            const double amplitude = 0.25 * h / 1.6;
            const double period = w / 1.5;
            for (int j = 0; j < 4; ++j) {
                const double baseline = top + 0.25 * h * (j + 0.5);
                const double phase = j % 2 == 1 ? kPi : 0.0;
                QPainterPath path;
                // 65 samples give 64 straight segments per wave.
                for (int i = 0; i <= 64; ++i) {
                    const double x = left + w * i / 64.0;
                    const double y =
                        baseline + amplitude * std::sin((x - left) * 2.0 * kPi / period + phase);
                    if (i == 0) {
                        path.moveTo(x, y);
                    } else {
                        path.lineTo(x, y);
                    }
                }
                painter.drawPath(path);
            }
            painter.restore();
            break;
        }
        case 5:  // Concentric
            // Five nested rounded rectangles, each inset a further w / 12 and h / 12 per side; the
            // innermost (k = 5) keeps 2/12 of the size, 10 pixels at 60, and each corner radius is
            // 18 percent of its ring's shorter side.
            for (int k = 1; k <= 5; ++k) {
                const QRectF ring =
                    inner.adjusted(k * w / 12.0, k * h / 12.0, -k * w / 12.0, -k * h / 12.0);
                const double radius = 0.18 * std::min(ring.width(), ring.height());
                painter.drawRoundedRect(ring, radius, radius, Qt::AbsoluteSize);
            }
            break;
        case 6: {  // Zig Zag
            const double s = h / 7.0;
            // A serpentine: horizontal runs at the centres of seven rows s tall end alternately at
            // the right and left edge, joined by vertical steps of s at those ends; the last run,
            // at row 6, has no step below it.
            QPainterPath path(QPointF(left, top + 0.5 * s));
            for (int r = 0; r <= 6; ++r) {
                const double x = r % 2 == 0 ? right : left;
                path.lineTo(x, top + (r + 0.5) * s);
                if (r < 6) {
                    path.lineTo(x, top + (r + 1.5) * s);
                }
            }
            painter.drawPath(path);
            break;
        }
        default:
            break;
    }
}

}  // namespace Kavro
