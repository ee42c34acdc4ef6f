// The bitmap buttons' pictures, drawn at run time into 32-bit images with transparency.
#include "Glyphs.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {

QImage Canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QIcon ToIcon(const QImage& image)
{
    return QIcon(QPixmap::fromImage(image));
}

// a page outline with a folded top-right corner inside rect
void DrawPage(QPainter& p, const QRectF& r, qreal fold)
{
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x5a, 0x66), 1));
    p.setBrush(QColor(0xfd, 0xfd, 0xfd));
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor(0xd8, 0xdd, 0xe3));
    p.drawPath(corner);
}

// an arrow head at tip pointing along the angle (degrees, Qt's counter-clockwise convention)
void DrawArrowHead(QPainter& p, QPointF tip, qreal angleDeg, qreal size)
{
    QPainterPath head;
    head.moveTo(0, 0);
    head.lineTo(-size, -size * 0.6);
    head.lineTo(-size, size * 0.6);
    head.closeSubpath();
    p.save();
    p.translate(tip);
    p.rotate(-angleDeg);
    p.drawPath(head);
    p.restore();
}

}  // namespace

QIcon RefreshGlyph()
{
    QImage image = Canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x1e, 0x8a, 0x3c);
    p.setPen(QPen(green, 1.8, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF circle(2.5, 2.5, 11, 11);
    // two arcs of a circle, each ending in an arrow head, chasing each other round
    p.drawArc(circle, 95 * 16, 140 * 16);
    p.drawArc(circle, 275 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    // each head sits at the end of its arc and points along the way round (counter-clockwise)
    for (const qreal end : {235.0, 55.0}) {
        const QPointF tip(8 + 5.5 * qCos(qDegreesToRadians(end)), 8 - 5.5 * qSin(qDegreesToRadians(end)));
        DrawArrowHead(p, tip, end + 90, 4.5);
    }
    p.end();
    return ToIcon(image);
}

QIcon DocumentGlyph()
{
    QImage image = Canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPage(p, QRectF(3.5, 1.5, 9, 13), 3.5);
    p.setPen(QPen(QColor(0x8a, 0x96, 0xa3), 1));
    for (int y = 6; y <= 12; y += 2)
        p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
    p.end();
    return ToIcon(image);
}

QIcon FlashGlyph()
{
    QImage image = Canvas(24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPage(p, QRectF(2.5, 1.5, 14, 20), 5);
    p.setPen(QPen(QColor(0x8a, 0x96, 0xa3), 1));
    for (qreal y = 8; y <= 18; y += 2.5)
        p.drawLine(QPointF(5, y + 0.5), QPointF(13, y + 0.5));
    // the pencil, lying from bottom left to top right across the page's corner
    p.save();
    p.translate(15, 16);
    p.rotate(-45);
    p.setPen(QPen(QColor(0x5a, 0x3a, 0x10), 0.8));
    p.setBrush(QColor(0xf2, 0xb1, 0x2a));
    p.drawRect(QRectF(-2, -2.5, 11, 5));              // body
    p.setBrush(QColor(0xe0, 0x6c, 0x75));
    p.drawRect(QRectF(9, -2.5, 2.5, 5));              // eraser
    QPainterPath tip;
    tip.moveTo(-2, -2.5);
    tip.lineTo(-6.5, 0);
    tip.lineTo(-2, 2.5);
    tip.closeSubpath();
    p.setBrush(QColor(0xf5, 0xde, 0xb3));
    p.drawPath(tip);                                   // sharpened wood
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.setPen(Qt::NoPen);
    QPainterPath lead;
    lead.moveTo(-5, -0.85);
    lead.lineTo(-6.5, 0);
    lead.lineTo(-5, 0.85);
    lead.closeSubpath();
    p.drawPath(lead);
    p.restore();
    p.end();
    return ToIcon(image);
}

QIcon CancelGlyph()
{
    QImage image = Canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    p.end();
    return ToIcon(image);
}

QIcon Glyph(TPicture picture)
{
    switch (picture) {
    case TPicture::Refresh: return RefreshGlyph();
    case TPicture::Document: return DocumentGlyph();
    case TPicture::Flash: return FlashGlyph();
    case TPicture::Cancel: return CancelGlyph();
    case TPicture::None: break;
    }
    return {};
}
