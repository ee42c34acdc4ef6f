// Plots on Qt: the canvas on a QPainter, and the control that paints its plot description.
#include "PlotQt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// Turns a stored plot description into pixels. SetPlot keeps the description and asks for a
// repaint; paintEvent then wraps a fresh painter in a canvas and lets DrawPlot issue the drawing
// calls. The canvas borrows that painter, so it must not outlive it, and pen, brush and font
// persist between calls, which is why the shape and text calls set what they need.
QColor Q(TPlotColor c)
{
    return QColor(c.R, c.G, c.B);
}

QPolygonF Polygon(const std::vector<TPlotPoint>& points)
{
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const TPlotPoint& p : points)
        polygon << QPointF(p.X, p.Y);
    return polygon;
}

}  // namespace

TQtCanvas::TQtCanvas(QPainter& painter) : FPainter(painter)
{
    FPainter.setRenderHint(QPainter::Antialiasing, true);
    FPainter.setRenderHint(QPainter::TextAntialiasing, true);
}

void TQtCanvas::FillRect(double x, double y, double width, double height, TPlotColor color)
{
    FPainter.fillRect(QRectF(x, y, width, height), Q(color));
}

void TQtCanvas::Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width)
{
    FPainter.setPen(QPen(Q(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawPolyline(Polygon(points));
}

void TQtCanvas::FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color)
{
    // Without a pen the fill gets no outline, which would otherwise widen the shape by half the
    // pen's width.
    FPainter.setPen(Qt::NoPen);
    FPainter.setBrush(Q(color));
    FPainter.drawPolygon(Polygon(points));
}

void TQtCanvas::Dot(double x, double y, double radius, TPlotColor color)
{
    FPainter.setPen(Qt::NoPen);
    FPainter.setBrush(Q(color));
    FPainter.drawEllipse(QPointF(x, y), radius, radius);
}

// y is the baseline of the text, not its top. The width is measured after bold is set, so the
// anchor fits the weight drawn: at x = 100 and a width of 40, Centre starts at 80 and Right at 60.
void TQtCanvas::Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold)
{
    QFont font = FPainter.font();
    font.setBold(bold);
    FPainter.setFont(font);
    const QString s = QString::fromStdString(text);
    const double w = QFontMetricsF(font).horizontalAdvance(s);
    if (anchor == TTextAnchor::Centre)
        x -= w / 2;
    else if (anchor == TTextAnchor::Right)
        x -= w;
    FPainter.setPen(Q(color));
    FPainter.drawText(QPointF(x, y), s);
    // The painter keeps its font, so bold left on would alter what TextWidth and LineHeight
    // measure next.
    font.setBold(false);
    FPainter.setFont(font);
}

double TQtCanvas::TextWidth(const std::string& text)
{
    return QFontMetricsF(FPainter.font()).horizontalAdvance(QString::fromStdString(text));
}

double TQtCanvas::LineHeight()
{
    return QFontMetricsF(FPainter.font()).lineSpacing();
}

TPlotWidget::TPlotWidget(QWidget* parent) : QWidget(parent) {}

void TPlotWidget::SetPlot(TPlot plot)
{
    FPlot = std::move(plot);
    // Only schedules a paint; several plots set before the event loop runs may show just the last.
    update();
}

void TPlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    TQtCanvas canvas(painter);
    DrawPlot(FPlot, canvas, width(), height());
}
