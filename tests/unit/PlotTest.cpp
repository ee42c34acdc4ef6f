// The plot descriptions without a screen (form/Plot*.h): the ticks chosen for numbers and calendar
// time, the running calibration's picture (its band, its range, its notes in both languages), a
// device's history from its records, and what the drawing asks of a canvas: every value inside its
// panel's frame, at the pixel its scale puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/Calibration.h"
#include "form/Plot.h"
#include "form/PlotCalibration.h"
#include "form/PlotHistory.h"
#include "form/PlotSvg.h"
#include "platform/Format.h"
#include "records/Record.h"
#include "records/RecordQuery.h"

namespace {

// What the drawing asked of the canvas, with text 7 pixels a character and lines 14 pixels apart.
class TRecordingCanvas : public TCanvas {
public:
    struct TText {
        double X, Y;
        std::string Text;
        TTextAnchor Anchor;
        bool Bold;
    };
    struct TShape {
        std::vector<TPlotPoint> Points;
        TPlotColor Color;
    };
    void FillRect(double x, double y, double w, double h, TPlotColor c) override
    {
        Rects.push_back({{{x, y}, {x + w, y + h}}, c});
    }
    void Polyline(const std::vector<TPlotPoint>& points, TPlotColor c, double) override { Lines.push_back({points, c}); }
    void FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor c) override { Polygons.push_back({points, c}); }
    void Dot(double x, double y, double, TPlotColor c) override { Dots.push_back({{{x, y}}, c}); }
    void Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor, bool bold) override
    {
        Texts.push_back({x, y, text, anchor, bold});
    }
    double TextWidth(const std::string& text) override { return 7.0 * static_cast<double>(text.size()); }
    double LineHeight() override { return 14; }

    const TText* FindText(const std::string& text) const
    {
        for (const TText& t : Texts)
            if (t.Text == text)
                return &t;
        return nullptr;
    }
    std::vector<TShape> LinesOf(TPlotColor c) const
    {
        std::vector<TShape> found;
        for (const TShape& s : Lines)
            if (s.Color == c)
                found.push_back(s);
        return found;
    }

    std::vector<TShape> Rects, Lines, Polygons, Dots;
    std::vector<TText> Texts;
};

// a calibration of a device 1 ppm fast whose uncertainty shrinks with the square root of the time
std::vector<TCalibrationProgress> ProgressOf(double total, double upTo, double step, int16_t correction = 0)
{
    std::vector<TCalibrationProgress> run;
    for (double t = step; t <= upTo + 1e-9; t += step) {
        TCalibrationProgress p;
        p.Elapsed = t;
        p.Total = total;
        p.HasEstimate = t >= 2;
        p.UncertaintyPpm = 3 / std::sqrt(t);
        p.RatePpm = 1 + 0.3 * p.UncertaintyPpm * std::sin(t);  // within its uncertainty of the truth
        p.Correction = correction;
        run.push_back(p);
    }
    return run;
}

TCalibrationPlot Fed(const std::vector<TCalibrationProgress>& run)
{
    TCalibrationPlot plot;
    for (const TCalibrationProgress& p : run)
        plot.Add(p);
    return plot;
}

bool Within(double v, double lo, double hi)
{
    return v >= lo - 1e-6 && v <= hi + 1e-6;
}

class DecimalSeparator : public testing::Test {
protected:
    void TearDown() override { SetDecimalSeparator('.'); }
};

}  // namespace

TEST(PlotTicks, StepsOfOneTwoOrFiveWithinTheRangeAndNoMoreThanAsked)
{
    struct {
        double Min, Max;
        int MaxTicks;
        std::vector<double> Expected;
    } const cases[] = {
        {0, 10, 6, {0, 2, 4, 6, 8, 10}},
        {0, 10, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {-0.37, 0.52, 5, {-0.2, 0, 0.2, 0.4}},
        {0.0011, 0.0049, 5, {0.002, 0.003, 0.004}},
        {-62.1, -61.3, 6, {-62.0, -61.8, -61.6, -61.4}},
        {95, 105, 3, {95, 100, 105}},
        {95, 105, 2, {100}},  // 5 would give three
        {0, 1e6, 4, {0, 500000, 1000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Min) + " .. " + std::to_string(c.Max));
        double step = 0;
        const std::vector<double> ticks = NiceTicks(c.Min, c.Max, c.MaxTicks, &step);
        ASSERT_EQ(ticks.size(), c.Expected.size());
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.Expected[i], 1e-9 * std::max(1.0, std::abs(c.Expected[i])));
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
            << step;
    }
    // a range of nothing, or of no number, gives no endless loop and no tick beyond it
    EXPECT_EQ(NiceTicks(3, 3, 5), std::vector<double>{3});
    EXPECT_TRUE(NiceTicks(NAN, 1, 5).empty());
}

TEST(PlotTicks, ARangeAroundTheValuesEndsOnTicksAndIsAtLeastAsWideAsAsked)
{
    struct {
        double Lo, Hi, MinSpan;
    } const cases[] = {{-61.72, -61.68, 0.24}, {0.013, 0.4, 0.01}, {-3, 7, 1}, {5, 5, 0.5}, {-1e-4, 2e-4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Lo) + " .. " + std::to_string(c.Hi));
        double min = 0, max = 0;
        NiceRange(c.Lo, c.Hi, c.MinSpan, 6, min, max);
        EXPECT_LE(min, c.Lo);
        EXPECT_GE(max, c.Hi);
        EXPECT_GE(max - min, c.MinSpan - 1e-12);
        // not far wider than it needs: at most twice the values' span or the least span, and a step
        EXPECT_LE(max - min, 3 * std::max(c.Hi - c.Lo, std::max(c.MinSpan, 1e-12)));
        TPlotAxis axis;
        axis.Min = min;
        axis.Max = max;
        SetNumberTicks(axis, 6);
        ASSERT_GE(axis.Ticks.size(), 2u);
        EXPECT_LE(axis.Ticks.size(), 6u);
    }
}

TEST_F(DecimalSeparator, TickLabelsHaveTheDecimalsTheStepNeedsAndTheUsersSeparator)
{
    struct {
        char Separator;
        double Min, Max;
        std::vector<std::string> Labels;
    } const cases[] = {
        {'.', -0.3, 0.3, {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"}},
        {',', -0.3, 0.3, {"-0,3", "-0,2", "-0,1", "0,0", "0,1", "0,2", "0,3"}},
        {',', 0, 1000, {"0", "200", "400", "600", "800", "1000"}},
        {'.', -62.05, -61.95, {"-62.04", "-62.02", "-62.00", "-61.98", "-61.96"}},
    };
    for (const auto& c : cases) {
        SetDecimalSeparator(c.Separator);
        TPlotAxis axis;
        axis.Min = c.Min;
        axis.Max = c.Max;
        SetNumberTicks(axis, 7);
        EXPECT_EQ(axis.TickLabels, c.Labels);
    }
}

TEST(PlotTicks, CalendarTicksFallOnHoursDaysMondaysAndFirstsOfMonths)
{
    // 2026-12-14 was a Monday: day 20801 since 1970-01-01
    const double monday = 20801;
    struct {
        const char* Name;
        double Min, Max;
        std::vector<std::string> Labels;
    } const cases[] = {
        {"a day", monday + 0.1, monday + 1.0, {"12-14 06:00", "12-14 12:00", "12-14 18:00", "12-15 00:00"}},
        {"a week", monday - 0.5, monday + 6.5, {"2026-12-15", "2026-12-17", "2026-12-19"}},
        {"five weeks", monday - 1, monday + 30, {"2026-12-14", "2026-12-21", "2026-12-28", "2027-01-04", "2027-01-11"}},
        {"a year", monday - 20, monday + 340, {"2027-01-01", "2027-03-01", "2027-05-01", "2027-07-01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlotAxis axis;
        axis.Min = c.Min;
        axis.Max = c.Max;
        SetTimeTicks(axis, 6);
        ASSERT_EQ(axis.Ticks.size(), axis.TickLabels.size());
        EXPECT_LE(axis.Ticks.size(), 6u);
        if (axis.TickLabels.size() >= c.Labels.size())
            EXPECT_EQ(std::vector<std::string>(axis.TickLabels.begin(), axis.TickLabels.begin() + static_cast<long>(c.Labels.size())),
                      c.Labels);
        else
            EXPECT_EQ(axis.TickLabels, c.Labels);
        for (double t : axis.Ticks)
            EXPECT_TRUE(Within(t, c.Min, c.Max)) << t;
    }
}

TEST(CalibrationPlot, TheBandNarrowsAroundTheEstimateAndTheRangeFollowsTheLaterEstimates)
{
    const TCalibrationPlot running = Fed(ProgressOf(180, 90, 0.25));
    const TPlot plot = running.Plot("en");
    ASSERT_EQ(plot.Panels.size(), 1u);
    const TPlotPanel& panel = plot.Panels[0];
    ASSERT_EQ(panel.Bands.size(), 1u);
    const TPlotBand& band = panel.Bands[0];
    ASSERT_GE(band.X.size(), 100u);
    // the band is the estimate give or take its uncertainty, in minutes of the run
    const TPlotSeries& estimate = panel.Series.at(0);
    ASSERT_EQ(estimate.Points.size(), band.X.size());
    for (size_t i = 0; i < band.X.size(); ++i) {
        EXPECT_DOUBLE_EQ(band.X[i], estimate.Points[i].X);
        EXPECT_NEAR((band.Upper[i] + band.Lower[i]) / 2, estimate.Points[i].Y, 1e-12);
    }
    EXPECT_NEAR(band.X.front(), 2.0 / 60, 0.01);
    EXPECT_NEAR(band.X.back(), 1.5, 1e-9);
    const double first = band.Upper.front() - band.Lower.front(), last = band.Upper.back() - band.Lower.back();
    EXPECT_NEAR(last, 2 * 3 / std::sqrt(90.0), 1e-9);
    EXPECT_GT(first, 5 * last);
    // the axis covers the run's whole length from the start, and the later band whole; the first
    // seconds' wide band is cut at the frame rather than flattening the rest
    EXPECT_DOUBLE_EQ(plot.X.Min, 0);
    EXPECT_DOUBLE_EQ(plot.X.Max, 3);
    for (size_t i = 0; i < band.X.size(); ++i)
        if (band.X[i] >= 0.75) {
            EXPECT_LE(panel.Y.Min, band.Lower[i]);
            EXPECT_GE(panel.Y.Max, band.Upper[i]);
        }
    EXPECT_LT(panel.Y.Max - panel.Y.Min, first);
    // the right scale is the left one in s/day
    EXPECT_NEAR(panel.Y2.Min, panel.Y.Min * 0.0864, 1e-12);
    EXPECT_NEAR(panel.Y2.Max, panel.Y.Max * 0.0864, 1e-12);
    EXPECT_DOUBLE_EQ(panel.Y2Factor, 0.0864);
}

TEST(CalibrationPlot, AStableEstimateGetsAtLeastFourCorrectionUnitsOfRange)
{
    std::vector<TCalibrationProgress> run = ProgressOf(60, 60, 1);
    for (TCalibrationProgress& p : run) {
        p.RatePpm = -61.7;
        p.UncertaintyPpm = 0.001;
    }
    const TPlot plot = Fed(run).Plot("en");
    const TPlotPanel& panel = plot.Panels.at(0);
    EXPECT_GE(panel.Y.Max - panel.Y.Min, 4 * CorrectionUnitPpm - 1e-12);
    EXPECT_LT(panel.Y.Min, -61.7);
    EXPECT_GT(panel.Y.Max, -61.7);
}

// The first seconds' estimates, hundreds of ppm off with an uncertainty as wide, stay off the picture
// as they stay off the status line ("measuring..."): the band and the line begin with the first
// estimate told within 50 ppm, and the scale is the later estimates'.
TEST(CalibrationPlot, TheFirstWildEstimatesAreNotDrawn)
{
    std::vector<TCalibrationProgress> run = ProgressOf(60, 60, 0.5);
    for (TCalibrationProgress& p : run)
        if (p.Elapsed < 5) {
            p.RatePpm = p.Elapsed < 3 ? -858 : 700;
            p.UncertaintyPpm = 964;
        }
    const TPlot plot = Fed(run).Plot("en");
    const TPlotPanel& panel = plot.Panels.at(0);
    ASSERT_EQ(panel.Bands.size(), 1u);
    ASSERT_FALSE(panel.Bands[0].X.empty());
    EXPECT_GE(panel.Bands[0].X.front(), 5.0 / 60 - 1e-9);  // minutes
    EXPECT_GT(panel.Y.Min, -50);
    EXPECT_LT(panel.Y.Max, 50);
    // nothing told within 50 ppm yet: no estimate, no notes of one
    run.resize(8);
    const TPlot early = Fed(run).Plot("en");
    for (const TPlotPanel& p : early.Panels)
        for (const TPlotBand& b : p.Bands)
            EXPECT_TRUE(b.X.empty());
    ASSERT_EQ(early.Notes.size(), 1u);
    EXPECT_EQ(early.Notes[0].rfind("Elapsed 0:04", 0), 0u) << early.Notes[0];
}

TEST(CalibrationPlot, NotesTellTheEstimateTheValueToWriteAndTheTimeInEitherLanguage)
{
    // 1 ppm fast is 0.0864 s/day, 16.8 units: a device at 100 would get 83
    std::vector<TCalibrationProgress> run = ProgressOf(180, 90, 0.5, 100);
    run.back().RatePpm = 1;
    run.back().UncertaintyPpm = 0.02;
    TCalibrationPlot plot = Fed(run);
    EXPECT_EQ(plot.NewCorrection(), 83);
    struct {
        const char* Lang;
        std::vector<std::string> Notes;
        std::string X, Y, Y2;
    } const cases[] = {
        {"en",
         {"Rate 1.000 ± 0.020 ppm (0.09 s/day)", "Correction value: 100 now, 83 to write", "Elapsed 1:30, remaining 1:30"},
         "Elapsed, min", "Rate, ppm", "s/day"},
        {"ru",
         {"Ход 1.000 ± 0.020 ppm (0.09 с/сутки)", "Величина коррекции: сейчас 100, к записи 83", "Прошло 1:30, осталось 1:30"},
         "Прошло, мин", "Ход, ppm", "с/сутки"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        const TPlot p = plot.Plot(c.Lang);
        EXPECT_EQ(p.Notes, c.Notes);
        EXPECT_EQ(p.X.Caption, c.X);
        EXPECT_EQ(p.Panels.at(0).Y.Caption, c.Y);
        EXPECT_EQ(p.Panels.at(0).Y2.Caption, c.Y2);
        EXPECT_FALSE(p.Title.empty());
    }
    // at its end the picture tells the time measured instead of what remains
    plot.Finish(180, 0.99, 0.01);
    EXPECT_EQ(plot.Plot("en").Notes.back(), "Measured for 3:00");
    EXPECT_EQ(plot.Plot("ru").Notes.back(), "Измерено за 3:00");
    EXPECT_FALSE(plot.Running());
}

TEST(CalibrationPlot, ARestartBeginsThePictureAnewAndALongRunKeepsFewPoints)
{
    TCalibrationPlot plot = Fed(ProgressOf(600, 300, 0.05));
    EXPECT_GT(plot.SampleCount(), 150u);
    EXPECT_LE(plot.SampleCount(), 402u);  // a few hundred points for the whole run, however often it reports
    TCalibrationProgress restart;
    restart.Elapsed = 0.1;
    restart.Total = 600;
    restart.Restarted = true;
    plot.Add(restart);
    EXPECT_FALSE(plot.HasEstimate());
    // nothing to show yet: the panel says so instead of an empty frame
    const TPlot empty = plot.Plot("en");
    EXPECT_TRUE(empty.Panels.at(0).Bands.empty());
    EXPECT_EQ(empty.Panels.at(0).Empty, "waiting for the first estimate");
    // the run's end (no total) keeps the picture for the question that follows
    plot.Add(ProgressOf(600, 10, 1).back());
    ASSERT_TRUE(plot.HasEstimate());
    plot.Add(TCalibrationProgress{});
    EXPECT_TRUE(plot.HasEstimate());
}

TEST(PlotDrawing, ValuesLandAtTheirScaledPixelsInsideTheFrame)
{
    TPlot plot;
    plot.Title = "Title";
    plot.X = {"X, min", 0, 10, {}, {}};
    SetNumberTicks(plot.X, 6);
    TPlotPanel panel;
    panel.Y = {"Y, ppm", -2, 2, {}, {}};
    SetNumberTicks(panel.Y, 5);
    panel.ZeroLine = true;
    // a band wider than the axis is cut at the frame
    panel.Bands.push_back({"band", PlotColors::Band, {0, 5, 10}, {-9, -1, -0.5}, {9, 1, 0.5}});
    panel.Series.push_back({"line", TSeriesStyle::Line, PlotColors::Estimate, {{0, -2}, {5, 0}, {10, 2}}, {}});
    plot.Panels.push_back(panel);

    TRecordingCanvas canvas;
    DrawPlot(plot, canvas, 400, 300);
    // the frame is the last line in the frame's colour: its corners give the scale
    const auto frames = canvas.LinesOf(PlotColors::Frame);
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0].Points;
    ASSERT_EQ(f.size(), 5u);
    const double left = f[0].X, top = f[0].Y, right = f[2].X, bottom = f[2].Y;
    EXPECT_GT(left, 7 * 2);  // room for the tick labels ("-2")
    EXPECT_LE(right, 400);
    EXPECT_GT(top, 14 * 2);  // under the title and the legend
    EXPECT_LE(bottom, 300 - 14 * 2);  // over the tick labels and the x caption
    // the line from the bottom-left corner through the middle to the top-right one
    const auto lines = canvas.LinesOf(PlotColors::Estimate);
    ASSERT_EQ(lines.size(), 1u);
    const auto& l = lines[0].Points;
    ASSERT_EQ(l.size(), 3u);
    EXPECT_NEAR(l[0].X, left, 1e-9);
    EXPECT_NEAR(l[0].Y, bottom, 1e-9);
    EXPECT_NEAR(l[1].X, (left + right) / 2, 1e-9);
    EXPECT_NEAR(l[1].Y, (top + bottom) / 2, 1e-9);
    EXPECT_NEAR(l[2].X, right, 1e-9);
    EXPECT_NEAR(l[2].Y, top, 1e-9);
    // the band: cut at the frame where it is wider, half the height at the middle
    ASSERT_EQ(canvas.Polygons.size(), 1u);
    for (const TPlotPoint& p : canvas.Polygons[0].Points) {
        EXPECT_TRUE(Within(p.X, left, right)) << p.X;
        EXPECT_TRUE(Within(p.Y, top, bottom)) << p.Y;
    }
    EXPECT_NEAR(canvas.Polygons[0].Points[1].Y, top + (bottom - top) / 4, 1e-9);
    // the zero line across the middle
    const auto zero = canvas.LinesOf(PlotColors::Zero);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_NEAR(zero[0].Points[0].Y, (top + bottom) / 2, 1e-9);
    // every tick label beside its tick: the y ones right-aligned left of the frame
    for (size_t i = 0; i < plot.Panels[0].Y.Ticks.size(); ++i) {
        const auto* t = canvas.FindText(plot.Panels[0].Y.TickLabels[i]);
        ASSERT_NE(t, nullptr) << plot.Panels[0].Y.TickLabels[i];
        EXPECT_EQ(t->Anchor, TTextAnchor::Right);
        EXPECT_LT(t->X, left);
        const double y = bottom - (plot.Panels[0].Y.Ticks[i] + 2) / 4 * (bottom - top);
        EXPECT_NEAR(t->Y, y + 14 * 0.3, 1e-9);
    }
    for (const char* text : {"Title", "X, min", "Y, ppm", "band", "line", "10"})
        EXPECT_NE(canvas.FindText(text), nullptr) << text;
    EXPECT_TRUE(canvas.FindText("Title")->Bold);
}

TEST(PlotDrawing, CrowdedTimeLabelsAreLeftOutRatherThanOverlapped)
{
    TPlot plot;
    plot.X.Min = 0;
    plot.X.Max = 10;
    for (int i = 0; i <= 10; ++i) {
        plot.X.Ticks.push_back(i);
        plot.X.TickLabels.push_back("2026-12-1" + std::to_string(i % 10));
    }
    plot.Panels.emplace_back();
    TRecordingCanvas canvas;
    DrawPlot(plot, canvas, 300, 200);
    std::vector<const TRecordingCanvas::TText*> shown;
    for (const auto& t : canvas.Texts)
        if (t.Text.rfind("2026-", 0) == 0)
            shown.push_back(&t);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_LT(shown.size(), 11u);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i]->X - shown[i - 1]->X, 7.0 * 10) << shown[i]->Text;
    // and none runs past the picture's edges
    for (const auto* t : shown) {
        EXPECT_GE(t->X - 35, 0) << t->Text;
        EXPECT_LE(t->X + 35, 300) << t->Text;
    }
}

TEST(PlotSvg, TextIsEscapedAndLeftWellFormed)
{
    struct {
        std::string In, Out;
    } const cases[] = {
        {"a<b & \"c\" > 'd'", "a&lt;b &amp; &quot;c&quot; &gt; &apos;d&apos;"},
        {"Ход, ppm ±1σ", "Ход, ppm ±1σ"},
        {std::string("bell\x07 tab\t nul") + '\0' + "!", "bell tab\t nul!"},
        {"bad \xC3( \xFF end", "bad \xEF\xBF\xBD( \xEF\xBF\xBD end"},
        {"surrogate \xED\xA0\x80.", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD."},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlText(c.In), c.Out) << c.In;
}

TEST_F(DecimalSeparator, SvgCoordinatesUseAPointWhateverTheLocale)
{
    SetDecimalSeparator(',');
    TSvgCanvas canvas;
    canvas.FillRect(0.25, 1.5, 10, 2.75, PlotColors::Band);
    canvas.Text(3.5, 4.25, "1,5 <ppm>", TTextAnchor::Right, PlotColors::Text, true);
    const std::string svg = canvas.Document(100.5, 50);
    EXPECT_NE(svg.find(R"(<rect x="0.2" y="1.5" width="10.0" height="2.8" fill="#b2cef0"/>)"), std::string::npos) << svg;
    EXPECT_NE(svg.find(R"(<text x="3.5" y="4.2" text-anchor="end" fill="#202020" font-weight="bold">1,5 &lt;ppm&gt;</text>)"),
              std::string::npos)
        << svg;
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find(R"(width="100.5" height="50.0" viewBox="0 0 100.5 50.0")"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

namespace {

std::string Record(const std::string& time, const std::string& operation, const std::string& port,
                   const std::string& serial, const std::string& figures)
{
    const std::string adapter = serial.empty() ? "null" : R"({"vid":"0403","pid":"6001","serial":")" + serial + "\"}";
    return R"({"time":")" + time + R"(","program":"zelctl","version":"0.1.0","operation":")" + operation +
           R"(","port":")" + port + R"(","adapter":)" + adapter + R"(,"ok":true,"outcome":"done","firmware":null)" +
           (figures.empty() ? "" : "," + figures) + "}\n";
}

// the days since 1970 of a time in the records
double Days(const std::string& time)
{
    TUtcTime t;
    EXPECT_TRUE(ParseIsoUtcTime(time, t)) << time;
    return std::chrono::duration<double>(t.time_since_epoch()).count() / 86400;
}

}  // namespace

TEST(HistoryPlot, EachDevicesDeviationsCorrectionsAndRatesOverCalendarTime)
{
    // one adapter on two ports (a device is its adapter), another device on a port with no adapter;
    // a sync recorded out of order (the PC clock was set back), a failed time read with no deviation
    const std::string text =
        Record("2026-12-01T08:00:00Z", "time", "/dev/ttyUSB0", "A1", R"("deviation":0.25)") +
        Record("2026-12-01T08:05:00Z", "calibrate", "/dev/ttyUSB0", "A1",
               R"("rate_ppm":-61.70,"rate_uncertainty_ppm":0.03,"correction_before":0,"correction_written":1035)") +
        Record("2026-12-09T09:00:00Z", "time", "/dev/ttyS0", "", R"("deviation":-1.5)") +
        Record("2026-12-08T10:00:00Z", "sync", "/dev/ttyUSB1", "A1",
               R"("deviation":0.021,"drift":0.0026,"correction_before":1035,"correction_written":null)") +
        Record("2026-12-07T10:00:00Z", "sync", "/dev/ttyUSB1", "A1",
               R"("deviation":0.02,"drift":0.0025,"correction_before":1035,"correction_written":1035)") +
        Record("2026-12-10T10:00:00Z", "time", "/dev/ttyUSB1", "A1", R"("deviation":null)") +
        Record("2026-12-11T10:00:00Z", "calibrate", "/dev/ttyUSB0", "A1",
               R"("rate_ppm":0.05,"rate_uncertainty_ppm":0.02,"correction_before":1035,"correction_written":null)");
    const TRecordSelection selection = SelectRecords(text, {});
    ASSERT_EQ(selection.Invalid, 0);
    const std::vector<THistoryDevice> devices = HistoryDevices(selection.Records);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, "usb:A1");
    EXPECT_EQ(devices[0].Records.size(), 6u);
    EXPECT_EQ(devices[1].Name, "/dev/ttyS0");

    const TPlot plot = HistoryPlot(devices[0], "en");
    EXPECT_EQ(plot.Title, "History of usb:A1");
    EXPECT_EQ(plot.Notes, std::vector<std::string>{"6 records, 2026-12-01T08:00 to 2026-12-11T10:00 (UTC)"});
    EXPECT_EQ(plot.X.Caption, "Date (UTC)");
    EXPECT_LT(plot.X.Min, Days("2026-12-01T08:00:00Z"));
    EXPECT_GT(plot.X.Max, Days("2026-12-11T10:00:00Z"));
    ASSERT_EQ(plot.Panels.size(), 3u);

    const TPlotPanel& deviation = plot.Panels[0];
    EXPECT_EQ(deviation.Y.Caption, "Deviation from the PC clock, s");
    ASSERT_EQ(deviation.Series.size(), 2u);
    EXPECT_EQ(deviation.Series[0].Points, (std::vector<TPlotPoint>{{Days("2026-12-01T08:00:00Z"), 0.25}}));
    // in time order, whatever the file's
    EXPECT_EQ(deviation.Series[1].Points, (std::vector<TPlotPoint>{{Days("2026-12-07T10:00:00Z"), 0.02},
                                                                   {Days("2026-12-08T10:00:00Z"), 0.021}}));
    EXPECT_LE(deviation.Y.Min, 0);  // the zero line is in sight
    EXPECT_GE(deviation.Y.Max, 0.25);

    const TPlotPanel& correction = plot.Panels[1];
    EXPECT_EQ(correction.Series.at(0).Style, TSeriesStyle::Steps);
    EXPECT_EQ(correction.Series.at(0).Points, (std::vector<TPlotPoint>{{Days("2026-12-01T08:05:00Z"), 1035},
                                                                      {Days("2026-12-07T10:00:00Z"), 1035}}));

    const TPlotPanel& rate = plot.Panels[2];
    EXPECT_EQ(rate.Y.Caption, "Rate, ppm");
    EXPECT_EQ(rate.Y2.Caption, "s/day");
    const TPlotSeries& rates = rate.Series.at(0);
    EXPECT_EQ(rates.Points, (std::vector<TPlotPoint>{{Days("2026-12-01T08:05:00Z"), -61.70},
                                                     {Days("2026-12-11T10:00:00Z"), 0.05}}));
    EXPECT_EQ(rates.Errors, (std::vector<double>{0.03, 0.02}));
    EXPECT_LE(rate.Y.Min, -61.73);
    EXPECT_GE(rate.Y.Max, 0.07);

    // the other device: its one time read, and panels that say they have nothing, in Russian too
    const TPlot other = HistoryPlot(devices[1], "ru");
    EXPECT_EQ(other.Title, "История /dev/ttyS0");
    EXPECT_EQ(other.X.Caption, "Дата (UTC)");
    EXPECT_EQ(other.Panels[0].Y.Caption, "Отклонение от часов компьютера, с");
    EXPECT_EQ(other.Panels[2].Y2.Caption, "с/сутки");
    EXPECT_EQ(other.Panels[1].Empty, "нет записей");
    EXPECT_TRUE(other.Panels[1].Series.at(0).Points.empty());
    EXPECT_LT(other.X.Min, Days("2026-12-09T09:00:00Z"));
    EXPECT_GT(other.X.Max, Days("2026-12-09T09:00:00Z"));
    EXPECT_FALSE(other.X.Ticks.empty());
}

TEST(HistoryPlot, FileNamesOfDevices)
{
    struct {
        const char* Device;
        const char* File;
    } const cases[] = {
        {"usb:A50285BI", "usb_A50285BI"}, {"/dev/ttyUSB0", "ttyUSB0"},       {"COM3", "COM3"},
        {"\\\\.\\COM12", "COM12"},        {"/run/zel-ports/zel sim", "zel_sim"}, {"usb:../x", "usb_.._x"},
        {"..", "_."},                     {"", "device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryFileName(c.Device), c.File) << c.Device;
}
