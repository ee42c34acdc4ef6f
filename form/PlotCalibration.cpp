// The running calibration's picture: its estimates kept as they come, drawn in the language asked for.
#include "form/PlotCalibration.h"

#include <algorithm>
#include <cmath>

#include "device/Calibration.h"
#include "platform/Format.h"
#include "texts/PlotTexts.h"

namespace {

constexpr int MaxSamples = 400;  // a run's picture needs no more points than it has pixels

}  // namespace

void TCalibrationPlot::Add(const TCalibrationProgress& p)
{
    if (p.Total <= 0)
        return;  // the run is over: the picture stays as it is
    if (p.Restarted || FFinished || p.Elapsed < FElapsed) {
        // the PC clock was stepped (or a new run began): the measurement starts over
        FSamples.clear();
        FFinished = false;
    }
    FElapsed = p.Elapsed;
    FTotal = p.Total;
    FCorrection = p.Correction;
    // the first seconds' estimates (hundreds of ppm either way) stay off the picture, as they stay off
    // the status line: drawn, they only swing the line across the whole scale
    if (!p.HasEstimate || !std::isfinite(p.RatePpm) || !std::isfinite(p.UncertaintyPpm) ||
        p.UncertaintyPpm >= EstimateShownBelowPpm)
        return;
    const TSample sample{p.Elapsed, p.RatePpm, p.UncertaintyPpm};
    // a new point once the run has moved on a few hundredth; meanwhile the newest replaces the last
    if (FSamples.size() >= 2 && p.Elapsed - FSamples[FSamples.size() - 2].Elapsed < p.Total / MaxSamples)
        FSamples.back() = sample;
    else
        FSamples.push_back(sample);
}

void TCalibrationPlot::Finish(double seconds, double ratePpm, double uncertaintyPpm)
{
    if (std::isfinite(ratePpm) && std::isfinite(uncertaintyPpm)) {
        if (!FSamples.empty() && FSamples.back().Elapsed >= seconds)
            FSamples.back() = {seconds, ratePpm, uncertaintyPpm};
        else
            FSamples.push_back({seconds, ratePpm, uncertaintyPpm});
    }
    FElapsed = seconds;
    if (FTotal <= 0)
        FTotal = seconds;
    FFinished = true;
}

void TCalibrationPlot::Clear()
{
    *this = TCalibrationPlot();
}

int16_t TCalibrationPlot::NewCorrection() const
{
    if (FSamples.empty())
        return FCorrection;
    return NewCorrectionValue(FCorrection, FSamples.back().Rate * PlotSecPerDayPerPpm);
}

TPlot TCalibrationPlot::Plot(const std::string& lang) const
{
    TPlot plot;
    plot.Title = Localize(lsPlotCalibrationTitle, lang);
    if (!FSamples.empty()) {
        const TSample& last = FSamples.back();
        plot.Notes.push_back(Format(Localize(lsPlotRateNote, lang), {last.Rate, last.Uncertainty, last.Rate * PlotSecPerDayPerPpm}));
        plot.Notes.push_back(Format(Localize(lsPlotCorrectionNote, lang), {int(FCorrection), int(NewCorrection())}));
    }
    const auto elapsed = static_cast<long long>(std::max(0.0, FElapsed));
    if (FFinished) {
        // to the nearest second: a run of a minute measures a few milliseconds less
        const auto measured = static_cast<long long>(std::llround(std::max(0.0, FElapsed)));
        plot.Notes.push_back(Format(Localize(lsPlotMeasuredNote, lang), {measured / 60, measured % 60}));
    } else {
        const auto remaining = static_cast<long long>(std::max(0.0, std::ceil(FTotal - FElapsed)));
        plot.Notes.push_back(
            Format(Localize(lsPlotTimeNote, lang), {elapsed / 60, elapsed % 60, remaining / 60, remaining % 60}));
    }

    // the whole run's length from the start, so that the picture fills as it goes
    plot.X.Caption = Localize(lsPlotElapsedAxis, lang);
    plot.X.Min = 0;
    plot.X.Max = std::max(FTotal, FElapsed) / 60;
    if (!(plot.X.Max > 0))
        plot.X.Max = 1;
    SetNumberTicks(plot.X, 8);

    TPlotPanel panel;
    panel.Y.Caption = Localize(lsPlotRateAxis, lang);
    panel.Y2.Caption = Localize(lsPlotDriftAxis, lang);
    panel.Y2Factor = PlotSecPerDayPerPpm;
    panel.Empty = Localize(lsPlotNoEstimate, lang);
    TPlotBand band;
    band.Name = Localize(lsPlotUncertainty, lang);
    TPlotSeries estimate;
    estimate.Name = Localize(lsPlotEstimate, lang);
    estimate.Style = TSeriesStyle::Line;
    for (const TSample& s : FSamples) {
        band.X.push_back(s.Elapsed / 60);
        band.Lower.push_back(s.Rate - s.Uncertainty);
        band.Upper.push_back(s.Rate + s.Uncertainty);
        estimate.Points.push_back({s.Elapsed / 60, s.Rate});
    }

    // The range follows the later half of the estimates: the first seconds' band is wide and would
    // flatten the rest; it is cut at the frame. At least four correction units tall, so that a steady
    // estimate shows its steadiness rather than its noise.
    double lo = 0, hi = 0;
    if (!FSamples.empty()) {
        const double from = FSamples.back().Elapsed / 2;
        lo = hi = FSamples.back().Rate;
        for (const TSample& s : FSamples)
            if (s.Elapsed >= from) {
                lo = std::min(lo, s.Rate - 1.5 * s.Uncertainty);
                hi = std::max(hi, s.Rate + 1.5 * s.Uncertainty);
            }
    }
    NiceRange(lo, hi, 4 * CorrectionUnitPpm, 6, panel.Y.Min, panel.Y.Max);
    SetNumberTicks(panel.Y, 6);
    panel.Y2.Min = panel.Y.Min * PlotSecPerDayPerPpm;
    panel.Y2.Max = panel.Y.Max * PlotSecPerDayPerPpm;
    SetNumberTicks(panel.Y2, 6);
    panel.ZeroLine = true;
    if (!band.X.empty())
        panel.Bands.push_back(std::move(band));
    panel.Series.push_back(std::move(estimate));
    plot.Panels.push_back(std::move(panel));
    return plot;
}
