#pragma once
// A plot as data: panels stacked over one horizontal axis, each with its vertical axis (and a second
// one on the right for the same values in another unit), bands, series and error bars, and the texts
// over it. Every face draws it through a TCanvas (QPainter in the Qt window, GDI in the Win32 window,
// SVG text for zelctl), so what the picture shows is decided here once, and tested without a screen.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TPlotColor {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TPlotColor&) const = default;
};

// the plot's palette: one colour a role, the same in every face
namespace PlotColors {
inline constexpr TPlotColor Background = {255, 255, 255};
inline constexpr TPlotColor Frame = {96, 96, 96};
inline constexpr TPlotColor Grid = {226, 226, 226};
inline constexpr TPlotColor Text = {32, 32, 32};
inline constexpr TPlotColor Estimate = {31, 98, 180};   // the measured value
inline constexpr TPlotColor Band = {178, 206, 240};     // its uncertainty
inline constexpr TPlotColor Second = {214, 110, 20};    // a second kind of point (synchronisations)
inline constexpr TPlotColor Third = {40, 140, 70};      // a third (corrections written)
inline constexpr TPlotColor Fourth = {128, 64, 160};    // a fourth (rates measured)
inline constexpr TPlotColor Zero = {150, 150, 150};     // the line at zero
}  // namespace PlotColors

// a rate in ppm as the seconds a day it gains
inline constexpr double PlotSecPerDayPerPpm = 1e-6 * 86400;

struct TPlotPoint {
    double X = 0, Y = 0;
    bool operator==(const TPlotPoint&) const = default;
};

// One axis: its caption with the unit ("Rate, ppm"), its range and its ticks with their labels.
struct TPlotAxis {
    std::string Caption;
    double Min = 0, Max = 1;
    std::vector<double> Ticks;
    std::vector<std::string> TickLabels;  // one a tick
};

enum class TSeriesStyle {
    Line,    // joined points
    Points,  // a dot each
    Steps,   // a value that holds until the next point (a correction value written)
};

struct TPlotSeries {
    std::string Name;  // the legend's text; "" leaves it out of the legend
    TSeriesStyle Style = TSeriesStyle::Line;
    TPlotColor Color = PlotColors::Estimate;
    std::vector<TPlotPoint> Points;
    std::vector<double> Errors;  // empty, or one ± each point: an error bar (one standard deviation)
};

// the area between Lower and Upper over the points' X (a measurement's uncertainty)
struct TPlotBand {
    std::string Name;
    TPlotColor Color = PlotColors::Band;
    std::vector<double> X, Lower, Upper;
};

struct TPlotPanel {
    TPlotAxis Y;
    // a second scale on the right for the same values: Y2 = Y * Y2Factor (s/day for ppm); none when
    // its caption is empty
    TPlotAxis Y2;
    double Y2Factor = 1;
    bool ZeroLine = false;  // a line at Y = 0, when it is in range
    std::vector<TPlotBand> Bands;
    std::vector<TPlotSeries> Series;
    std::string Empty;  // shown in the panel's middle when it has nothing to show
};

struct TPlot {
    std::string Title;
    std::vector<std::string> Notes;  // lines under the title (the value a run would write, its time)
    TPlotAxis X;
    std::vector<TPlotPanel> Panels;  // top to bottom, sharing X
};

// ---- what a face gives the drawing

enum class TTextAnchor { Left, Centre, Right };

// A surface in pixels, (0, 0) at the top left. Coordinates are fractional; a face rounds as it likes.
class TCanvas {
public:
    virtual ~TCanvas() = default;
    virtual void FillRect(double x, double y, double width, double height, TPlotColor color) = 0;
    virtual void Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width) = 0;
    virtual void FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color) = 0;
    virtual void Dot(double x, double y, double radius, TPlotColor color) = 0;
    // one line of UTF-8 text with its baseline at y
    virtual void Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold) = 0;
    virtual double TextWidth(const std::string& text) = 0;
    virtual double LineHeight() = 0;  // from one baseline to the next
};

// Draws the plot into width x height pixels of the canvas.
void DrawPlot(const TPlot& plot, TCanvas& canvas, double width, double height);

// ---- axes

// Ticks at a step of 1, 2 or 5 times a power of ten, at most maxTicks of them within min..max (both
// included when they fall on the step); the step chosen comes back in step.
std::vector<double> NiceTicks(double min, double max, int maxTicks, double* step = nullptr);
// A range around the values lo..hi that ends on ticks, at least minSpan wide (centred on the values).
void NiceRange(double lo, double hi, double minSpan, int maxTicks, double& min, double& max);
// Fills the axis's ticks and labels for its range: decimals as the step needs, the user's decimal separator.
void SetNumberTicks(TPlotAxis& axis, int maxTicks);
// Ticks of calendar time (X in days since 1970-01-01 UTC): hours, days, weeks, months; labels as
// "2026-12-14" or "12-14 06:00".
void SetTimeTicks(TPlotAxis& axis, int maxTicks);
// a number with the decimals given and the user's decimal separator; "-0" is "0"
std::string PlotNumber(double value, int decimals);
