#pragma once
// The Qt canvas of the plots (QPainter) and the control that shows one: what it draws is decided by
// the plot description (form/Plot.h).
#include <QWidget>

#include "form/Plot.h"

class QPainter;

class TQtCanvas : public TCanvas {
public:
    explicit TQtCanvas(QPainter& painter);
    void FillRect(double x, double y, double width, double height, TPlotColor color) override;
    void Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width) override;
    void FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color) override;
    void Dot(double x, double y, double radius, TPlotColor color) override;
    void Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold) override;
    double TextWidth(const std::string& text) override;
    double LineHeight() override;

private:
    QPainter& FPainter;
};

class TPlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit TPlotWidget(QWidget* parent = nullptr);
    void SetPlot(TPlot plot);
    const TPlot& Plot() const { return FPlot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPlot FPlot;
};
