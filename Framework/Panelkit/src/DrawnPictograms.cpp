#include "DrawnPictograms.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>
#include <array>
#include <utility>

#include "Panelkit/QtString.h"

namespace Kavro {

namespace {

// Every pictogram is drawn on a 64 x 64 canvas: a dark outline, the accent as fill.
constexpr int kSide = 64;
const QColor kInk(0x37, 0x41, 0x51);

QPen Outline(qreal width = 4.0, const QColor& color = kInk) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Convert(QPainter& p, const QColor& accent) {
    // Two arrows chasing each other round a circle: turn one thing into another.
    p.setBrush(Qt::NoBrush);
    p.setPen(Outline(7.0, accent));
    const QRectF ring(12, 12, 40, 40);
    p.drawArc(ring, 110 * 16, 130 * 16);
    p.drawArc(ring, 290 * 16, 130 * 16);
    p.setPen(Outline(3.0, accent));
    p.setBrush(accent);
    // Arrow heads at the ends of the arcs (at 240 and 60 degrees), pointing along the circle.
    p.drawPolygon(QPolygonF({QPointF(12, 44), QPointF(30, 46), QPointF(17, 60)}));
    p.drawPolygon(QPolygonF({QPointF(52, 20), QPointF(34, 18), QPointF(47, 4)}));
}

void Settings(QPainter& p, const QColor& accent) {
    // A gear: eight teeth round a ring.
    p.translate(32, 32);
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    QPainterPath gear;
    gear.setFillRule(Qt::WindingFill);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.rotate(tooth * 45.0);
        QPainterPath rect;
        rect.addRect(QRectF(-6, -28, 12, 14));
        gear = gear.united(turn.map(rect));
    }
    QPainterPath body;
    body.addEllipse(QPointF(0, 0), 19, 19);
    gear = gear.united(body);
    QPainterPath hole;
    hole.addEllipse(QPointF(0, 0), 7, 7);
    p.drawPath(gear.subtracted(hole));
}

void Save(QPainter& p, const QColor& accent) {
    // A floppy disk: the body, the label, the shutter.
    p.setPen(Outline());
    p.setBrush(accent);
    QPainterPath body;
    body.moveTo(8, 8);
    body.lineTo(46, 8);
    body.lineTo(56, 18);
    body.lineTo(56, 56);
    body.lineTo(8, 56);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(17, 34, 30, 22));
    p.setBrush(kInk);
    p.drawRect(QRectF(18, 8, 22, 12));
}

void CustomSize(QPainter& p, const QColor& accent) {
    // A box with arrows pointing out of two corners: fit to size.
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    p.drawRect(QRectF(18, 18, 28, 28));
    p.setPen(Outline());
    p.drawLine(QPointF(6, 6), QPointF(16, 16));
    p.drawLine(QPointF(58, 58), QPointF(48, 48));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(5, 5), QPointF(17, 5), QPointF(5, 17)}));
    p.drawPolygon(QPolygonF({QPointF(59, 59), QPointF(47, 59), QPointF(59, 47)}));
}

void Center(QPainter& p, const QColor& accent) {
    // A target: a ring, a cross through it, the dot in the middle.
    p.setPen(Outline());
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 20, 20);
    for (const auto& [from, to] : std::array{std::pair{QPointF(32, 4), QPointF(32, 18)},
                                             std::pair{QPointF(32, 46), QPointF(32, 60)},
                                             std::pair{QPointF(4, 32), QPointF(18, 32)},
                                             std::pair{QPointF(46, 32), QPointF(60, 32)}}) {
        p.drawLine(from, to);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(32, 32), 8, 8);
}

void Information(QPainter& p, const QColor& accent) {
    // A round badge with a white "i".
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    p.drawEllipse(QPointF(32, 32), 27, 27);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 18), 5, 5);
    p.drawRoundedRect(QRectF(27.5, 27, 9, 23), 2, 2);
}

void Edit(QPainter& p, const QColor& accent) {
    // A pencil across the square.
    p.translate(32, 32);
    p.rotate(45);
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    p.drawRect(QRectF(-7, -26, 14, 38));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(-7, 12), QPointF(7, 12), QPointF(0, 26)}));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(-2.5, 21), QPointF(2.5, 21), QPointF(0, 26)}));
    p.drawRect(QRectF(-7, -26, 14, 6));
}

void Delete(QPainter& p, const QColor& accent) {
    // A bin: lid, handle, body with ribs.
    p.setPen(Outline(3.5));
    p.setBrush(accent);
    QPainterPath body;
    body.moveTo(15, 20);
    body.lineTo(49, 20);
    body.lineTo(45, 58);
    body.lineTo(19, 58);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(9, 14), QPointF(55, 14));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(25, 6, 14, 8));
    p.setPen(Outline(3.0, Qt::white));
    for (const qreal x : {26.0, 32.0, 38.0}) {
        p.drawLine(QPointF(x, 27), QPointF(x, 51));
    }
}

void Arrow(QPainter& p, const QColor& accent, bool right) {
    // A bold chevron.
    if (!right) {
        p.translate(kSide, 0);
        p.scale(-1, 1);
    }
    p.setPen(Outline(9.0, accent));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(22, 10), QPointF(44, 32), QPointF(22, 54)}));
}

void Close(QPainter& p, const QColor&) {
    p.setPen(Outline(8.0));
    p.drawLine(QPointF(14, 14), QPointF(50, 50));
    p.drawLine(QPointF(50, 14), QPointF(14, 50));
}

void ScadFile(QPainter& p, const QColor& accent) {
    // A page with a folded corner and a cube drawn on it: a solid described as text.
    p.setPen(Outline(3.0));
    p.setBrush(Qt::white);
    QPainterPath page;
    page.moveTo(10, 4);
    page.lineTo(40, 4);
    page.lineTo(54, 18);
    page.lineTo(54, 60);
    page.lineTo(10, 60);
    page.closeSubpath();
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(40, 4), QPointF(40, 18), QPointF(54, 18)}));
    p.setBrush(accent);
    p.drawPolygon(QPolygonF({QPointF(18, 32), QPointF(30, 26), QPointF(44, 32), QPointF(32, 38)}));
    p.drawPolygon(QPolygonF({QPointF(18, 32), QPointF(32, 38), QPointF(32, 54), QPointF(18, 48)}));
    p.setBrush(accent.darker(130));
    p.drawPolygon(QPolygonF({QPointF(32, 38), QPointF(44, 32), QPointF(44, 48), QPointF(32, 54)}));
}

void Printer3D(QPainter& p, const QColor& accent) {
    // A gantry printer: frame, print head, bed and the part on it.
    p.setPen(Outline(4.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6, 6, 52, 52));
    p.drawLine(QPointF(6, 18), QPointF(58, 18));
    p.setBrush(accent);
    p.drawRect(QRectF(24, 14, 16, 10));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(28, 24), QPointF(36, 24), QPointF(32, 30)}));
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    p.drawRect(QRectF(22, 38, 20, 12));
    p.setPen(Outline(5.0));
    p.drawLine(QPointF(12, 51), QPointF(52, 51));
}

// The axis an operation works on, as a letter in the lower right corner.
void AxisLetter(QPainter& p, char axis) {
    QFont font;
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(QRectF(34, 34, 30, 30), Qt::AlignCenter, QString(QChar(axis)));
}

void Rotate(QPainter& p, const QColor& accent, char axis) {
    // Three quarters of a circle ending in an arrow head: a quarter turn.
    p.setBrush(Qt::NoBrush);
    p.setPen(Outline(7.0, accent));
    const QRectF ring(6, 10, 40, 40);
    p.drawArc(ring, 90 * 16, 270 * 16);
    p.setPen(Outline(3.0, accent));
    p.setBrush(accent);
    p.drawPolygon(QPolygonF({QPointF(26, 3), QPointF(37, 10), QPointF(26, 17)}));
    AxisLetter(p, axis);
}

void Mirror(QPainter& p, const QColor& accent, char axis) {
    // A shape and its reflection on either side of a dashed mirror line.
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    p.drawPolygon(QPolygonF({QPointF(26, 8), QPointF(26, 44), QPointF(4, 44)}));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(38, 8), QPointF(38, 30), QPointF(52, 30)}));
    QPen dashed = Outline(3.0);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(32, 2), QPointF(32, 62));
    AxisLetter(p, axis);
}

void DropToFloor(QPainter& p, const QColor& accent) {
    // A box with an arrow down onto the floor line.
    p.setPen(Outline(3.0));
    p.setBrush(accent);
    p.drawRect(QRectF(20, 4, 24, 20));
    p.setPen(Outline(5.0));
    p.drawLine(QPointF(32, 28), QPointF(32, 44));
    p.setBrush(kInk);
    p.setPen(Outline(2.0));
    p.drawPolygon(QPolygonF({QPointF(22, 42), QPointF(42, 42), QPointF(32, 52)}));
    p.setPen(Outline(6.0));
    p.drawLine(QPointF(6, 58), QPointF(58, 58));
}

using Drawing = void (*)(QPainter&, const QColor&);

struct NamedDrawing {
    const char* name;
    const char* freedesktop;  // the desktop theme's name for it; empty when it has none
    Drawing draw;
};

const NamedDrawing kDrawings[] = {
    {"convert", "system-run", Convert},
    {"settings", "preferences-system", Settings},
    {"save", "document-save", Save},
    {"custom_size", "zoom-fit-best", CustomSize},
    {"center", "", Center},
    {"information", "dialog-information", Information},
    {"edit", "document-properties", Edit},
    {"delete", "edit-delete", Delete},
    {"left_arrow", "go-previous", [](QPainter& p, const QColor& c) { Arrow(p, c, false); }},
    {"right_arrow", "go-next", [](QPainter& p, const QColor& c) { Arrow(p, c, true); }},
    {"close", "window-close", Close},
    {"Imports/scad", "text-x-script", ScadFile},
    {"3d_printer", "printer", Printer3D},
    // The desktop's rotate and flip icons show no axis: the placement editor's are our own.
    {"rotate_x", "", [](QPainter& p, const QColor& c) { Rotate(p, c, 'X'); }},
    {"rotate_y", "", [](QPainter& p, const QColor& c) { Rotate(p, c, 'Y'); }},
    {"rotate_z", "", [](QPainter& p, const QColor& c) { Rotate(p, c, 'Z'); }},
    {"mirror_x", "", [](QPainter& p, const QColor& c) { Mirror(p, c, 'X'); }},
    {"mirror_y", "", [](QPainter& p, const QColor& c) { Mirror(p, c, 'Y'); }},
    {"mirror_z", "", [](QPainter& p, const QColor& c) { Mirror(p, c, 'Z'); }},
    {"drop_to_floor", "", DropToFloor},
    // Names of ours for a freedesktop action whose pictogram the kit has.
    {"undo", "edit-undo", nullptr},
};

const NamedDrawing* Find(StringView name) {
    for (const NamedDrawing& drawing : kDrawings) {
        if (name == StringView(drawing.name)) {
            return &drawing;
        }
    }
    return nullptr;
}

}  // namespace

QString FreedesktopIconName(StringView name) {
    const NamedDrawing* drawing = Find(name);
    return drawing ? QString::fromLatin1(drawing->freedesktop) : QString();
}

QIcon DrawnPictogram(StringView name, const QColor& accent) {
    const NamedDrawing* drawing = Find(name);
    if (!drawing || !drawing->draw) {
        return {};
    }
    QIcon icon;
    // Drawn at each common size, so that small buttons get sharp lines rather than a scaled copy.
    for (const int side : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / qreal(kSide), side / qreal(kSide));
        drawing->draw(painter, accent);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace Kavro
