// Drawing a plot description through a canvas: the layout of titles, panels, axes, ticks and legend,
// and the choice of ticks for numbers and for calendar time.
#include "form/Plot.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Format.h"

namespace {

constexpr double Pad = 6;        // pixels around the whole picture
constexpr double TickGap = 4;    // between the frame and a tick label
constexpr double DotRadius = 2.5;

double Clamp(double v, double lo, double hi)
{
    // std::min and std::max would hand a NaN on to the canvas as a coordinate, so it is pinned to
    // the low end here.
    if (std::isnan(v))
        return lo;
    return std::min(std::max(v, lo), hi);
}

// where a panel is drawn, and the mapping of its values to pixels
struct TArea {
    double Left, Top, Width, Height;
    double XMin, XMax, YMin, YMax;
    // Needs XMax > XMin. With Left 50, Width 200 and a range of 0 to 10, the value 2.5 lands at
    // pixel 100; a value outside the range sticks to the nearer edge.
    double X(double x) const { return Left + (Clamp(x, XMin, XMax) - XMin) / (XMax - XMin) * Width; }
    // Pixels count downward while values grow upward, hence the subtraction: with Top 20, Height
    // 100 and a range of 0 to 10, the value 2.5 lands at 95.
    double Y(double y) const { return Top + Height - (Clamp(y, YMin, YMax) - YMin) / (YMax - YMin) * Height; }
    // X() moves outside values onto the edge, so a caller that wants them left out must ask here
    // first. A NaN counts as outside.
    bool InX(double x) const { return x >= XMin && x <= XMax; }
};

// An empty or reversed range gets the width 1, so that the mappings of TArea have something other
// than zero to divide by.
double Span(double min, double max)
{
    return max > min ? max - min : 1;
}

struct TLegendItem {
    std::string Name;
    TPlotColor Color;
    bool Dot;  // a dot (points) or a swatch (lines, bands)
};

// The first entry of a name wins with its colour and mark, so a series repeated in several panels
// is listed once. An unnamed series or band stays out of the legend.
void AddLegend(std::vector<TLegendItem>& items, const std::string& name, TPlotColor color, bool dot)
{
    if (name.empty())
        return;
    for (const TLegendItem& i : items)
        if (i.Name == name)
            return;
    items.push_back({name, color, dot});
}

void DrawSeries(TCanvas& canvas, const TArea& a, const TPlotSeries& s)
{
    if (s.Points.empty())
        return;
    // error bars first, under their dots
    for (size_t i = 0; i < s.Errors.size() && i < s.Points.size(); ++i) {
        const TPlotPoint& p = s.Points[i];
        // Errors runs parallel to Points and may be shorter. The negated comparison skips a NaN
        // error as well as a zero or negative one.
        if (!a.InX(p.X) || !(s.Errors[i] > 0))
            continue;
        const double x = a.X(p.X);
        canvas.Polyline({{x, a.Y(p.Y - s.Errors[i])}, {x, a.Y(p.Y + s.Errors[i])}}, s.Color, 1);
        // The bar itself is cut at the frame by Y(), but an end cap is drawn only where the true
        // end is in range. On an axis of 0 to 10, the value 9 with error 2 gets a bar from 7 to
        // the top edge and a cap at 7 only.
        for (double e : {-s.Errors[i], s.Errors[i]})
            if (p.Y + e >= a.YMin && p.Y + e <= a.YMax)
                canvas.Polyline({{x - 3, a.Y(p.Y + e)}, {x + 3, a.Y(p.Y + e)}}, s.Color, 1);
    }
    std::vector<TPlotPoint> line;
    switch (s.Style) {
    case TSeriesStyle::Points:
        // A point beyond the x range is dropped, while one beyond the y range is still shown, on
        // the top or bottom edge.
        for (const TPlotPoint& p : s.Points)
            if (a.InX(p.X))
                canvas.Dot(a.X(p.X), a.Y(p.Y), DotRadius, s.Color);
        return;
    case TSeriesStyle::Line:
        // Unlike the dots, no point is left out here: one outside the range is moved to the edge,
        // so the line runs on to the frame.
        for (const TPlotPoint& p : s.Points)
            line.push_back({a.X(p.X), a.Y(p.Y)});
        break;
    case TSeriesStyle::Steps:
        // each value holds until the next one, the last to the axis's end
        for (size_t i = 0; i < s.Points.size(); ++i) {
            const double y = a.Y(s.Points[i].Y);
            // Each point adds two vertices, the start and the end of its level. Points (0, 1) and
            // (2, 3) on an axis ending at 5 give (0, 1), (2, 1), (2, 3), (5, 3).
            line.push_back({a.X(s.Points[i].X), y});
            const double next = i + 1 < s.Points.size() ? s.Points[i + 1].X : a.XMax;
            line.push_back({a.X(next), y});
        }
        for (const TPlotPoint& p : s.Points)
            if (a.InX(p.X))
                canvas.Dot(a.X(p.X), a.Y(p.Y), DotRadius, s.Color);
        break;
    }
    // A Line series of one point has no segment to draw, so it shows as a dot. The line cannot be
    // empty here, because an empty series returned at the top.
    if (line.size() == 1)
        canvas.Dot(line[0].X, line[0].Y, DotRadius, s.Color);
    else
        canvas.Polyline(line, s.Color, 1.6);
}

void DrawBand(TCanvas& canvas, const TArea& a, const TPlotBand& b)
{
    // The three arrays should match; if they differ, only the part they all have is drawn, and
    // fewer than two positions enclose no area.
    const size_t n = std::min({b.X.size(), b.Lower.size(), b.Upper.size()});
    if (n < 2)
        return;
    std::vector<TPlotPoint> outline;
    outline.reserve(2 * n);
    for (size_t i = 0; i < n; ++i)
        outline.push_back({a.X(b.X[i]), a.Y(b.Upper[i])});
    // The lower edge is walked backwards, so the outline goes round the band once instead of
    // crossing itself. Testing before the decrement lets the unsigned index reach 0 without
    // wrapping.
    for (size_t i = n; i-- > 0;)
        outline.push_back({a.X(b.X[i]), a.Y(b.Lower[i])});
    canvas.FillPolygon(outline, b.Color);
}

// the labels of an axis along the x axis, each left out that would run into the one before
void DrawXLabels(TCanvas& canvas, const TArea& a, const TPlotAxis& axis, double baseline, double maxRight)
{
    // Far left of any picture, so the first label passes the gap test. The ticks must come in
    // ascending order for that test to work.
    double lastRight = -1e9;
    for (size_t i = 0; i < axis.Ticks.size() && i < axis.TickLabels.size(); ++i) {
        const double x = a.X(axis.Ticks[i]);
        const double w = canvas.TextWidth(axis.TickLabels[i]);
        double left = x - w / 2;
        // the outermost labels stay inside the picture
        left = std::max(std::min(left, maxRight - w), std::max(a.Left - TickGap * 4, Pad));
        // Labels keep at least 8 pixels between them: after one that ends at 120, the next must
        // start at 128 or later. The test uses the shifted position, so a label pushed inward can
        // still crowd out its neighbour.
        if (left < lastRight + 8)
            continue;
        canvas.Text(left + w / 2, baseline, axis.TickLabels[i], TTextAnchor::Centre, PlotColors::Text, false);
        lastRight = left + w;
    }
}

}  // namespace

// Lays the picture out from the top down: y is the running text baseline, and what is left under
// the texts is shared among the panels. Later calls paint over earlier ones, so the order of
// drawing matters throughout.
void DrawPlot(const TPlot& plot, TCanvas& canvas, double width, double height)
{
    const double lh = canvas.LineHeight();
    canvas.FillRect(0, 0, width, height, PlotColors::Background);

    // the texts over the panels: the title, the notes, the legend
    double y = Pad + lh * 0.8;
    if (!plot.Title.empty()) {
        canvas.Text(Pad, y, plot.Title, TTextAnchor::Left, PlotColors::Text, true);
        y += lh;
    }
    for (const std::string& note : plot.Notes) {
        canvas.Text(Pad, y, note, TTextAnchor::Left, PlotColors::Text, false);
        y += lh;
    }
    std::vector<TLegendItem> legend;
    for (const TPlotPanel& panel : plot.Panels) {
        for (const TPlotBand& b : panel.Bands)
            AddLegend(legend, b.Name, b.Color, false);
        for (const TPlotSeries& s : panel.Series)
            AddLegend(legend, s.Name, s.Color, s.Style == TSeriesStyle::Points);
    }
    if (!legend.empty()) {
        double x = Pad;
        for (const TLegendItem& item : legend) {
            const double w = 14 + canvas.TextWidth(item.Name) + 14;
            // The test for x > Pad lets an item wider than the whole row stay on the row it
            // starts; without it the item would wrap and leave an empty row behind.
            if (x > Pad && x + w > width - Pad) {
                x = Pad;
                y += lh;
            }
            if (item.Dot)
                canvas.Dot(x + 5, y - lh * 0.3, DotRadius + 0.5, item.Color);
            else
                canvas.FillRect(x, y - lh * 0.3 - 4, 10, 8, item.Color);
            canvas.Text(x + 14, y, item.Name, TTextAnchor::Left, PlotColors::Text, false);
            x += w;
        }
        y += lh;
    }

    // the margins: the widest tick label on each side
    double left = 0, right = 0;
    // The margins are taken over all panels, not per panel, so that the frames line up over the
    // one x axis they share.
    for (const TPlotPanel& panel : plot.Panels) {
        for (const std::string& label : panel.Y.TickLabels)
            left = std::max(left, canvas.TextWidth(label));
        for (const std::string& label : panel.Y2.TickLabels)
            right = std::max(right, canvas.TextWidth(label));
    }
    left += Pad + TickGap + 2;
    right = right > 0 ? right + Pad + TickGap + 2 : Pad + canvas.TextWidth("0") * 2;
    const double bottom = Pad + lh * 2;  // the x tick labels, then the x caption
    // In a very small window the subtraction can go below zero; the floor of 10 pixels keeps the
    // mapping the right way round. The panel height has the same floor.
    const double plotWidth = std::max(10.0, width - left - right);
    const double panelsTop = y - lh * 0.3;
    const size_t count = plot.Panels.size();
    if (count == 0)
        return;
    const double captionHeight = lh * 1.1;  // each panel's axis captions over it
    const double gap = count > 1 ? lh * 0.6 : 0;  // under a panel that has one below: its lowest tick label
    // The last panel has no gap under it, so one gap is added before dividing. With 400 pixels
    // free, two panels, a caption of 22 and a gap of 12, each panel gets 412 / 2 - 34 = 172, and 2
    // * (172 + 22) + 12 is 400 again.
    const double panelHeight =
        std::max(10.0, (height - bottom - panelsTop + gap) / static_cast<double>(count) - captionHeight - gap);

    // Declared outside the loop because the x axis below is placed by the area of the last panel.
    TArea a{};
    for (size_t k = 0; k < count; ++k) {
        const TPlotPanel& panel = plot.Panels[k];
        const double top = panelsTop + captionHeight + static_cast<double>(k) * (panelHeight + captionHeight + gap);
        a = {left, top, plotWidth, panelHeight, plot.X.Min, plot.X.Min + Span(plot.X.Min, plot.X.Max),
             panel.Y.Min, panel.Y.Min + Span(panel.Y.Min, panel.Y.Max)};

        canvas.Text(left, top - lh * 0.35, panel.Y.Caption, TTextAnchor::Left, PlotColors::Text, false);
        if (!panel.Y2.Caption.empty())
            canvas.Text(left + plotWidth, top - lh * 0.35, panel.Y2.Caption, TTextAnchor::Right, PlotColors::Text, false);

        // the grid, then what is measured, then the frame over it
        for (double t : panel.Y.Ticks)
            canvas.Polyline({{a.Left, a.Y(t)}, {a.Left + a.Width, a.Y(t)}}, PlotColors::Grid, 1);
        // Without the range test, a tick outside would be clamped and drawn as a grid line on the
        // frame's edge.
        for (double t : plot.X.Ticks)
            if (a.InX(t))
                canvas.Polyline({{a.X(t), a.Top}, {a.X(t), a.Top + a.Height}}, PlotColors::Grid, 1);
        for (const TPlotBand& b : panel.Bands)
            DrawBand(canvas, a, b);
        // Strict on both sides: a zero at the end of the range would fall on the frame.
        if (panel.ZeroLine && panel.Y.Min < 0 && panel.Y.Max > 0)
            canvas.Polyline({{a.Left, a.Y(0)}, {a.Left + a.Width, a.Y(0)}}, PlotColors::Zero, 1);
        bool any = false;
        for (const TPlotSeries& s : panel.Series) {
            DrawSeries(canvas, a, s);
            any = any || !s.Points.empty();
        }
        // Bands do not count as data here: the text appears when no series of the panel has a
        // point, even if a band is drawn.
        if (!any && !panel.Empty.empty())
            canvas.Text(a.Left + a.Width / 2, a.Top + a.Height / 2, panel.Empty, TTextAnchor::Centre, PlotColors::Zero, false);
        canvas.Polyline({{a.Left, a.Top}, {a.Left + a.Width, a.Top}, {a.Left + a.Width, a.Top + a.Height},
                         {a.Left, a.Top + a.Height}, {a.Left, a.Top}},
                        PlotColors::Frame, 1);

        for (size_t i = 0; i < panel.Y.Ticks.size() && i < panel.Y.TickLabels.size(); ++i)
            canvas.Text(left - TickGap, a.Y(panel.Y.Ticks[i]) + lh * 0.3, panel.Y.TickLabels[i], TTextAnchor::Right,
                        PlotColors::Text, false);
        if (!panel.Y2.Caption.empty() && panel.Y2Factor != 0)
            for (size_t i = 0; i < panel.Y2.Ticks.size() && i < panel.Y2.TickLabels.size(); ++i) {
                // The second axis has no scale of its own: a tick is divided by Y2Factor to find
                // its place on the first. With a factor of 2, the label of tick 10 stands at the
                // height of 5. Ticks outside the range are dropped rather than clamped to the
                // edge.
                const double v = panel.Y2.Ticks[i] / panel.Y2Factor;
                if (v >= a.YMin && v <= a.YMax)
                    canvas.Text(left + plotWidth + TickGap, a.Y(v) + lh * 0.3, panel.Y2.TickLabels[i],
                                TTextAnchor::Left, PlotColors::Text, false);
            }
    }
    // the shared x axis under the last panel
    const double labels = a.Top + a.Height + lh;
    DrawXLabels(canvas, a, plot.X, labels, width - Pad);
    canvas.Text(left + plotWidth, labels + lh, plot.X.Caption, TTextAnchor::Right, PlotColors::Text, false);
}

std::vector<double> NiceTicks(double min, double max, int maxTicks, double* stepOut)
{
    std::vector<double> ticks;
    maxTicks = std::max(maxTicks, 2);
    // No range to divide: the answer is the one tick at min, if that is finite, and a step of 1,
    // so that callers can still divide by the step.
    if (!std::isfinite(min) || !std::isfinite(max) || !(max > min)) {
        if (stepOut)
            *stepOut = 1;
        if (std::isfinite(min))
            ticks.push_back(min);
        return ticks;
    }
    double step = 0;
    // The largest power of ten not above the range divided by maxTicks, so the search starts at or
    // below the step it needs.
    const int exponent = static_cast<int>(std::floor(std::log10((max - min) / maxTicks)));
    for (int e = exponent;; ++e) {
        bool found = false;
        // Tries steps of 1, 2 and 5 times a power of ten, the smallest first. For 0 to 10 with
        // maxTicks 5, step 1 gives 11 ticks, step 2 gives 6, and step 5 gives 3, so the ticks are
        // 0, 5 and 10.
        for (double m : {1.0, 2.0, 5.0}) {
            step = m * std::pow(10.0, e);
            // a little slack: a tick on the range's edge counts despite rounding
            const double first = std::ceil(min / step - 1e-9), last = std::floor(max / step + 1e-9);
            if (last - first + 1 <= maxTicks) {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    const double first = std::ceil(min / step - 1e-9), last = std::floor(max / step + 1e-9);
    // Each tick is a whole number times the step, so rounding errors do not add up along the axis.
    // The zero is written out because ceil of a small negative number yields -0.0.
    for (double k = first; k <= last; ++k)
        ticks.push_back(std::abs(k) < 0.5 ? 0.0 : k * step);
    if (stepOut)
        *stepOut = step;
    return ticks;
}

void NiceRange(double lo, double hi, double minSpan, int maxTicks, double& min, double& max)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 0;
    }
    if (lo > hi)
        std::swap(lo, hi);
    // A range that is too narrow grows evenly about its centre: 4 to 4 with minSpan 2 becomes 3 to
    // 5. If minSpan is zero or less, equal ends are parted by the next test.
    if (hi - lo < minSpan) {
        const double centre = (lo + hi) / 2;
        lo = centre - minSpan / 2;
        hi = centre + minSpan / 2;
    }
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
    double step = 1;
    // Asks for one tick fewer, since rounding outward adds ticks. For 0.3 to 9.2 with maxTicks 6
    // the step is 2, the range becomes 0 to 10, and it holds six ticks.
    NiceTicks(lo, hi, std::max(2, maxTicks - 1), &step);
    // The slack keeps an end that already lies on a step from moving a whole step outward through
    // rounding.
    min = std::floor(lo / step + 1e-9) * step;
    max = std::ceil(hi / step - 1e-9) * step;
}

std::string PlotNumber(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 9);
    // Catches what would be printed as zero: -0.04 with one decimal is under the limit of 0.05 and
    // comes out as "0.0".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;  // no "-0"
    return Format("%." + std::to_string(decimals) + "f", {value});
}

void SetNumberTicks(TPlotAxis& axis, int maxTicks)
{
    double step = 1;
    axis.Ticks = NiceTicks(axis.Min, axis.Max, maxTicks, &step);
    // As many decimals as the step needs: 0.05 gives 2, and 20 gives 0. The slack guards against a
    // logarithm just under a whole number, which would add a needless digit.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    axis.TickLabels.clear();
    for (double t : axis.Ticks)
        axis.TickLabels.push_back(PlotNumber(t, decimals));
}

namespace {

using namespace std::chrono;

std::string DayLabel(const year_month_day& d)
{
    return Printf("%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
}

}  // namespace

// Axis values are days since 1970-01-01 UTC, with the time of day as the fraction. The steps are
// tried from fine to coarse, and the first that yields no more than maxTicks ticks is used.
void SetTimeTicks(TPlotAxis& axis, int maxTicks)
{
    axis.Ticks.clear();
    axis.TickLabels.clear();
    maxTicks = std::max(maxTicks, 2);
    const double span = axis.Max - axis.Min;
    if (!(span > 0))
        return;
    // steps within a day and of whole days count from midnight UTC (weeks from a Monday); longer ones
    // fall on the first of a month
    constexpr double Hour = 1.0 / 24;
    const double dayishSteps[] = {Hour, 2 * Hour, 3 * Hour, 6 * Hour, 12 * Hour, 1, 2, 7, 14};
    for (double step : dayishSteps) {
        const double offset = step == 7 || step == 14 ? 4 : 0;  // 1970-01-05 was a Monday
        const double first = std::ceil((axis.Min - offset) / step - 1e-9), last = std::floor((axis.Max - offset) / step + 1e-9);
        // For three whole days from midnight and maxTicks 6, the 12-hour step gives 7 ticks and is
        // passed over; the one-day step gives 4 and is taken.
        if (last - first + 1 > maxTicks)
            continue;
        for (double k = first; k <= last; ++k) {
            const double t = k * step + offset;
            axis.Ticks.push_back(t);
            // A tick that rounding left just below midnight must count as the new day, or its
            // label would name the day before.
            const double whole = std::floor(t + 1e-9);
            const year_month_day d{sys_days{days{static_cast<int>(whole)}}};
            if (step >= 1) {
                axis.TickLabels.push_back(DayLabel(d));
            } else {
                // Rounded to the minute, as the fraction is rarely exact: 10.25 is day 10 and 360
                // minutes, labelled "01-11 06:00".
                const int minutes = static_cast<int>(std::lround((t - whole) * 1440));
                axis.TickLabels.push_back(Printf("%02u-%02u %02d:%02d", unsigned(d.month()), unsigned(d.day()),
                                                 minutes / 60, minutes % 60));
            }
        }
        return;
    }
    for (int months : {1, 2, 3, 6, 12, 24, 60, 120}) {
        const year_month_day start{sys_days{days{static_cast<int>(std::floor(axis.Min))}}};
        // the first whole step of months at or after the range's start
        year_month ym = start.year() / start.month();
        // A range that begins after the first of its month starts with the next month; one that
        // begins exactly on the first keeps it.
        if (sys_days{ym / 1} < sys_days{days{static_cast<int>(std::ceil(axis.Min - 1e-9))}})
            ym += std::chrono::months{1};
        // Months are counted from year 0, so ticks fall on the same calendar places wherever the
        // range starts: a step of 3 gives January, April, July and October, a step of 120 the
        // years divisible by ten.
        while ((static_cast<int>(ym.year()) * 12 + static_cast<int>(unsigned(ym.month())) - 1) % months != 0)
            ym += std::chrono::months{1};
        std::vector<double> ticks;
        std::vector<std::string> labels;
        // Stops at one tick more than allowed, which is enough to tell that this step is too fine.
        for (; sys_days{ym / 1}.time_since_epoch().count() <= axis.Max && ticks.size() <= static_cast<size_t>(maxTicks);
             ym += std::chrono::months{months}) {
            ticks.push_back(sys_days{ym / 1}.time_since_epoch().count());
            labels.push_back(DayLabel(ym / 1));
        }
        // The axis is filled only by a step that fits. If even ten years is too fine, it keeps the
        // empty lists made at the start.
        if (ticks.size() <= static_cast<size_t>(maxTicks)) {
            axis.Ticks = std::move(ticks);
            axis.TickLabels = std::move(labels);
            return;
        }
    }
}
