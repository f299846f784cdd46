/*
 * Paints each button picture with QPainter on a fresh transparent pixmap and returns it by value,
 * so nothing is cached or shared between calls. Coordinates are fixed pixels of a 16 x 16 or 20 x
 * 62 canvas, and later shapes cover earlier ones. QPixmap needs a running QGuiApplication, so call
 * these only after it exists.
 */
#include "tester/button_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

using namespace Qt::StringLiterals;

namespace orvant::tester::pictures {

namespace {

// A new QPixmap holds undefined pixels, so it must be filled before anything is painted on it.
QPixmap blank(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap stopwatch() {
    QPixmap pixmap = blank(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(192, 192, 192));
    // Half coordinates keep 1-pixel outlines sharp under antialiasing: a pen centred on 6.5 covers
    // exactly 6 to 7.
    p.drawRect(QRectF(6.5, 0.5, 3, 2));             // the winder
    p.drawLine(QPointF(12, 3), QPointF(13.5, 1.5)); // the side button
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 2.5, 13, 13));
    p.setPen(QPen(QColor(128, 0, 0), 1.5));
    // Both hands start at the dial's centre: 1.5 + 13/2 = 8 and 2.5 + 13/2 = 9.
    p.drawLine(QPointF(8, 9), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 9), QPointF(11, 10.5));
    return pixmap;
}

QPixmap rightArrow() {
    QPixmap pixmap = blank(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 0, 0), 1));
    p.setBrush(QColor(255, 0, 0));
    const QPointF arrow[] = {{1.5, 5.5},  {8.5, 5.5},  {8.5, 1.5}, {14.5, 8},
                             {8.5, 14.5}, {8.5, 10.5}, {1.5, 10.5}};
    p.drawPolygon(arrow, 7);
    return pixmap;
}

QPixmap pageMagnifier() {
    QPixmap pixmap = blank(16, 16);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(1, 0, 10, 13);
    p.setPen(QColor(128, 128, 128));
    for (int y = 3; y <= 9; y += 2)
        p.drawLine(3, y, 9, y);
    // Switched on only now: the page's whole-number lines would blur over two pixel rows with it.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // Alpha 200 of 255 lets the page's lines show through the lens.
    p.setBrush(QColor(180, 220, 255, 200));
    p.drawEllipse(QRectF(6.5, 6.5, 6, 6));
    p.setPen(QPen(QColor(128, 64, 0), 2));
    p.drawLine(QPointF(12, 12), QPointF(15, 15));
    return pixmap;
}

QPixmap openBook() {
    QPixmap pixmap = blank(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 1));
    p.setBrush(Qt::white);
    QPainterPath left;
    left.moveTo(8, 4);
    left.cubicTo(6, 2.5, 3, 2.5, 0.5, 3.5);
    left.lineTo(0.5, 13);
    left.cubicTo(3, 12, 6, 12, 8, 13.5);
    left.closeSubpath();
    // Mirrors the left page about x = 8, each x becoming 16 - x; change both together.
    QPainterPath right;
    right.moveTo(8, 4);
    right.cubicTo(10, 2.5, 13, 2.5, 15.5, 3.5);
    right.lineTo(15.5, 13);
    right.cubicTo(13, 12, 10, 12, 8, 13.5);
    right.closeSubpath();
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QColor(128, 128, 128));
    for (int y = 6; y <= 10; y += 2) {
        p.drawLine(QPointF(2.5, y), QPointF(6.5, y));
        p.drawLine(QPointF(9.5, y), QPointF(13.5, y));
    }
    return pixmap;
}

QPixmap verticalClose() {
    QPixmap pixmap = blank(20, 62);
    QPainter p(&pixmap);
    QFont font(u"MS Sans Serif"_s);
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    // Turned a quarter clockwise, so the word reads from top to bottom.
    p.translate(20, 0);
    // Text point (x, y) lands on (20 - y, x), so (62, 20) reaches (0, 62); without the shift the
    // word would fall left of the pixmap.
    p.rotate(90);
    p.drawText(QRect(0, 0, 62, 20), Qt::AlignCenter, u"Закрыть"_s);
    return pixmap;
}

} // namespace orvant::tester::pictures
