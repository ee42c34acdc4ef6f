#pragma once
// The SVG canvas: a plot as a standalone SVG document (UTF-8 text, well-formed XML), for zelctl's
// pictures and for anything else that wants one without a screen.
#include <string>
#include <vector>

#include "form/Plot.h"

class TSvgCanvas : public TCanvas {
public:
    explicit TSvgCanvas(double fontSize = 12) : FFontSize(fontSize) {}

    void FillRect(double x, double y, double width, double height, TPlotColor color) override;
    void Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width) override;
    void FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color) override;
    void Dot(double x, double y, double radius, TPlotColor color) override;
    void Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold) override;
    // an estimate from the count of characters: the viewer's font is not known here
    double TextWidth(const std::string& text) override;
    double LineHeight() override { return FFontSize * 1.35; }

    // the document of everything drawn so far, width x height pixels
    std::string Document(double width, double height) const;

private:
    double FFontSize;
    std::vector<std::string> FElements;
};

// the plot drawn as an SVG document of width x height pixels
std::string PlotSvg(const TPlot& plot, double width, double height);

// text for XML character data and attribute values: the five special characters as entities,
// control characters that XML 1.0 does not allow left out, bytes that are no UTF-8 as U+FFFD
std::string XmlText(const std::string& text);
