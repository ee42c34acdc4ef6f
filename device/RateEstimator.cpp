// The rate estimator: dithered aims at the device's step edges, a weighted line through them, its uncertainty.
#include "device/RateEstimator.h"

#include <algorithm>
#include <cmath>

#include "device/Calibration.h"

namespace {

constexpr double NominalStep = 1.0 / StepsPerSecond;  // s of PC time per device step at the nominal rate
constexpr int AcquireAnswers = 32;        // answers dithered over a whole step before the edges are followed
constexpr int LostOutliers = 8;           // answers off the aimed edge among the last 32 that start that over
constexpr int AcquireOffEdge = 16;        // answers in a row off by steps while dithering over them: the origin is off
constexpr double PriorRatePpm = 200;      // what the prediction takes the rate to be known to before answers tell
constexpr double StartDeviation = 0.25e-3;  // s: the jitter's mean deviation assumed until answers show it
constexpr double JitterWindows = 4;       // the window's half-width in mean deviations of the jitter
constexpr double PredictionWindows = 2.5; // and in standard deviations of the predicted edge
constexpr double MinWindow = 0.15e-3;     // s: the narrowest window
constexpr double StepLimit = 1e-3;        // s: realtime less monotonic moving further is a PC clock step
constexpr double RefitInterval = 0.1;     // s: the prediction is refitted this often (after every answer at first)
constexpr size_t EveryAnswerFit = 400;    // answers up to which the prediction is refitted after each one
constexpr size_t JitterAnswers = 300;     // recent answers the jitter is judged from
constexpr size_t TripAnswers = 1000;      // recent round trips the slow ones are judged from
constexpr int MinAnswers = 20;            // fewer: no rate
constexpr double MinSeconds = 0.5;        // a shorter span: no rate
constexpr int JackknifeBlocks = 16;       // stretches of time left out one at a time
constexpr int ChunkAnswers = 50;          // answers summed together, the jackknife's grain
constexpr double EnoughShare = 0.1;       // of the time so far the uncertainty stays small enough before it ends

const double PriorPrecision = 1 / std::pow(NominalStep * PriorRatePpm * 1e-6, 2);

}  // namespace

void TRateEstimator::TSums::Add(double w, double k, double y, double u)
{
    N += 1, W += w, K += w * k, Y += w * y, U += w * u;
    KK += w * k * k, KU += w * k * u, UU += w * u * u, KY += w * k * y, UY += w * u * y, YY += w * y * y;
}

TRateEstimator::TSums& TRateEstimator::TSums::operator+=(const TSums& o)
{
    N += o.N, W += o.W, K += o.K, Y += o.Y, U += o.U;
    KK += o.KK, KU += o.KU, UU += o.UU, KY += o.KY, UY += o.UY, YY += o.YY;
    return *this;
}

TRateEstimator::TSums TRateEstimator::TSums::operator-(const TSums& o) const
{
    return {N - o.N, W - o.W, K - o.K, Y - o.Y, U - o.U, KK - o.KK, KU - o.KU, UU - o.UU, KY - o.KY, UY - o.UY, YY - o.YY};
}

// Y = MeanY + B (K - MeanK) + G (U - MeanU), weighted least squares (weight 3 / W^2, the inverse variance
// of a reading dithered within +-W). The dither is a regressor of its own because the bit and the dither
// are correlated: taking that out lowers the scatter and biases nothing, the dither being independent of
// everything else. priorPrecision holds the slope to the nominal step; one answer's worth of pull toward
// G = 0 keeps the first few answers solvable. The residual variance comes from the answers' scatter, or
// from the dither itself while they are few.
TRateEstimator::TSums::TSolution TRateEstimator::TSums::Solve(double priorPrecision) const
{
    TSolution s;
    if (!(W > 0))
        return s;
    const double ckk = KK - K * K / W, cku = KU - K * U / W, cuu = UU - U * U / W;
    const double cky = KY - K * Y / W, cuy = UY - U * Y / W, cyy = YY - Y * Y / W;
    const double mkk = ckk + priorPrecision, muu = cuu + 1;
    const double det = mkk * muu - cku * cku;
    if (!(det > 0) || !std::isfinite(det))
        return s;
    s.B = (cky * muu - cuy * cku) / det;
    s.G = (mkk * cuy - cku * cky) / det;
    const double rss = cyy - 2 * s.B * cky - 2 * s.G * cuy + s.B * s.B * ckk + 2 * s.B * s.G * cku + s.G * s.G * cuu;
    const double scale = N > 8 ? std::max(rss, 0.0) / (N - 3) : 1.0;
    s.Scale = scale;
    s.VarB = scale * muu / det;
    s.VarMean = scale / W;
    s.Ok = std::isfinite(s.B) && std::isfinite(s.VarB);
    return s;
}

bool TRateEnough::Note(double elapsed, const TRateEstimate& e)
{
    if (FEnoughPpm <= 0 || !e.Valid || !(e.UncertaintyPpm < FEnoughPpm)) {
        FSince = -1;
        return false;
    }
    if (FSince < 0)
        FSince = elapsed;
    return elapsed >= FMinSeconds && elapsed - FSince >= EnoughShare * elapsed;
}

TRateEstimator::TRateEstimator(uint64_t seed) : FRandom(seed)
{
    Restart();
}

void TRateEstimator::Restart()
{
    FSeeded = false;
    FAll = {};
    FChunks.clear();
    FRecent.clear();
    FAcquire = AcquireAnswers;
    FAcquireOff = 0;
    FRecentOff.clear();
    FDeviation = StartDeviation;
    FWindow = NominalStep / 2;
    FPrediction = {};
    FPrediction.B = NominalStep;
    FRefitAt = 0;
}

bool TRateEstimator::NoteClockOffset(double offset)
{
    const bool stepped = FHaveOffset && std::fabs(offset - FOffset) > StepLimit;
    FHaveOffset = true;
    FOffset = offset;
    if (stepped) {
        ++FRestarts;
        Restart();
    }
    return stepped;
}

void TRateEstimator::AcceptQuickTrip(double roundTrip)
{
    FFastTrip = std::min(FFastTrip, roundTrip / 2);
}

void TRateEstimator::NoteTrip(double trip)
{
    if (FTrips.size() < TripAnswers)
        FTrips.push_back(trip);
    else
        FTrips[FTripCount % TripAnswers] = trip;
    if (++FTripCount % 50 != 0 && FTripCount != 20)
        return;
    // the round trips' bulk, a margin of twice its lower half's width beyond its middle, and below its
    // bottom by as much or by half of it, whichever is more
    std::vector<double> t = FTrips;
    const auto at = [&t](double q) {
        const auto it = t.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(t.size() - 1));
        std::nth_element(t.begin(), it, t.end());
        return *it;
    };
    const double median = at(0.5), low = at(0.05);
    FSlowTrip = median + 2 * (median - low);
    FFastTrip = std::min(low - 2 * (median - low), low / 2);
}

TRateAim TRateEstimator::Aim(double earliest)
{
    TRateAim a;
    if (!FSeeded) {
        a.Sent = earliest;
        return a;
    }
    // the next edge that a request dithered by u can still reach
    a.W = FAcquire > 0 ? NominalStep / 2 : FWindow;
    a.U = (2 * Random() - 1) * a.W;
    const TFit& p = FPrediction;
    a.K = std::ceil((earliest - a.U - p.MeanY) / p.B + p.MeanK);
    a.Sent = p.Edge(a.K) + a.U;
    return a;
}

void TRateEstimator::Add(const TPoint& p)
{
    const double w = 3 / (p.W * p.W), y = p.Y - FFirstY - NominalStep * p.K;
    FAll.Add(w, p.K, y, p.U);
    if (FChunks.empty() || FChunks.back().N >= ChunkAnswers)
        FChunks.emplace_back();
    FChunks.back().Add(w, p.K, y, p.U);
    FRecent.push_back(p);
    if (FRecent.size() > JitterAnswers)
        FRecent.pop_front();
    FLastSent = p.Sent;
}

TRateVerdict TRateEstimator::Take(const TRateAim& aim, const TRateAnswer& a)
{
    NoteTrip(a.RoundTrip);
    FAimK = aim.K;
    TRateVerdict verdict = TRateVerdict::Counted;
    const double sent = a.Sent;
    if (!FSeeded) {
        // read at a moment that has nothing to do with the device's steps: as good as dithered over one
        FSeeded = true;
        FFirstStep = a.Step;
        FFirstY = sent - NominalStep / 2;
        FFirstSent = sent;
        Add({0, FFirstY, 0, NominalStep / 2, sent, 0});
        verdict = TRateVerdict::Seed;
    } else if (a.RoundTrip > FSlowTrip) {
        // a long round trip often means a device (or a line) that took longer to act
        verdict = TRateVerdict::SlowTrip;
    } else {
        const double off = static_cast<double>(a.Step - FFirstStep) - aim.K;  // steps past the aimed edge's start
        if (FAcquire > 0) {
            // dithered over a whole step: the step number itself reads the edge, whatever the prediction's error
            if (std::fabs(off) > 3) {
                verdict = TRateVerdict::OffEdge;
                // the first answer was read far from when it was taken to be (a PC or a device that lost the
                // processor around it): every edge is predicted off, so the origin is taken again
                if (++FAcquireOff >= AcquireOffEdge) {
                    Restart();
                    return verdict;
                }
            } else {
                Add({aim.K, sent - aim.U - NominalStep * (off + 0.5), aim.U, aim.W, sent, 0});
                --FAcquire;
                FAcquireOff = 0;
            }
        } else {
            const bool onEdge = off == 0 || off == -1;
            FRecentOff.push_back(!onEdge);
            if (FRecentOff.size() > 32)
                FRecentOff.pop_front();
            if (std::count(FRecentOff.begin(), FRecentOff.end(), true) >= LostOutliers) {
                // the prediction is lost (or the jitter far wider than the window): dither over whole steps again
                FAcquire = AcquireAnswers;
                FWindow = NominalStep / 2;
                FRecentOff.clear();
                verdict = TRateVerdict::Lost;
            } else if (!onEdge) {
                verdict = TRateVerdict::OffEdge;
            } else if (std::fabs(sent - aim.Sent) > aim.W / 4 || a.WriteTook > aim.W / 4) {
                // a request that left far from its planned moment may fall outside the window: its bit would clip
                verdict = TRateVerdict::LeftLate;
            } else {
                const int side = off == 0 ? 1 : -1;
                Add({aim.K, sent - aim.U - aim.W * side, aim.U, aim.W, sent, side});
            }
        }
    }
    if (FAll.N <= EveryAnswerFit || sent - FRefitAt >= RefitInterval) {
        FRefitAt = sent;
        const TFit fit = Fit(PriorPrecision, false);
        if (fit.Ok)
            FPrediction = fit;
        AdjustWindow();
    }
    return verdict;
}

TRateEstimator::TFit TRateEstimator::Fit(double priorPrecision, bool jackknife) const
{
    TFit f;
    const TSums::TSolution s = FAll.Solve(priorPrecision);
    if (!s.Ok)
        return f;
    const double meanK = FAll.K / FAll.W;
    f.MeanK = meanK;
    f.MeanY = FAll.Y / FAll.W + FFirstY + NominalStep * meanK;
    f.B = NominalStep + s.B;
    f.VarB = s.VarB;
    f.VarMean = s.VarMean;
    // Two more views of the slope's variance over stretches of time, for a phase that wanders more
    // slowly than independent answers would (the device's or the line's delay changing with time):
    // leaving out one stretch after another (the jackknife), and the wander itself, the stretches'
    // mean residuals beyond what their answers' scatter explains, taken as a step of that size
    // halfway through the time, which moves a slope by 1.5 wander / span.
    const size_t chunks = FChunks.size();
    if (jackknife && chunks >= JackknifeBlocks) {
        const double meanY = FAll.Y / FAll.W, meanU = FAll.U / FAll.W;  // as the sums hold them
        double bs[JackknifeBlocks], mean = 0, wander = 0;
        for (size_t i = 0, c = 0; i < JackknifeBlocks; ++i) {
            TSums block;
            for (const size_t end = (i + 1) * chunks / JackknifeBlocks; c < end; ++c)
                block += FChunks[c];
            const TSums::TSolution si = (FAll - block).Solve(priorPrecision);
            if (!si.Ok) {
                f.Ok = f.B > 0;  // the fit's own variance stands
                return f;
            }
            bs[i] = si.B;
            mean += si.B / JackknifeBlocks;
            const double residual = (block.Y - block.W * meanY - s.B * (block.K - block.W * meanK) -
                                     s.G * (block.U - block.W * meanU)) / block.W;
            wander += (residual * residual - s.Scale / block.W) / JackknifeBlocks;
        }
        double jack = 0;
        for (double b : bs)
            jack += (b - mean) * (b - mean);
        jack *= (JackknifeBlocks - 1.0) / JackknifeBlocks;
        const double span = FRecent.back().K;  // steps since the first answer's
        const double step = span > 0 ? 1.5 * std::sqrt(std::max(wander, 0.0)) / span : 0;
        const double var = std::max(jack, f.VarB) + step * step;
        f.VarMean *= var / f.VarB;
        f.VarB = var;
    }
    f.Ok = f.B > 0;
    return f;
}

void TRateEstimator::AdjustWindow()
{
    if (FAcquire > 0) {
        FWindow = NominalStep / 2;
        return;
    }
    // An answer lands on the wrong side of the fitted edge with probability E[min(|jitter|, W)] / 2W, so
    // 2W per wrong answer reads the jitter's mean deviation; a rare late answer weighs at most W, so
    // the window follows the jitter's core and a tail of late answers clips instead of widening it
    double sum = 0;
    size_t looked = 0, passed = 0;
    for (auto it = FRecent.rbegin(); it != FRecent.rend(); ++it) {
        if (it->Side == 0)
            continue;
        ++looked;
        if (looked <= 40 && it->Side > 0)
            ++passed;
        if ((it->Side > 0) != (it->Sent >= FPrediction.Edge(it->K)))
            sum += 2 * it->W;
    }
    if (looked >= 50)
        FDeviation = sum / static_cast<double>(looked);
    double window = JitterWindows * FDeviation + PredictionWindows * std::sqrt(FPrediction.EdgeVar(FAimK));
    // nearly all answers on one side: the window is too narrow for the prediction's error
    if (looked >= 40 && (passed < 6 || passed > 34))
        window = std::max(window, 2 * FWindow);
    FWindow = std::clamp(window, MinWindow, NominalStep / 2);
}

TRateEstimate TRateEstimator::Estimate() const
{
    TRateEstimate e;
    e.Samples = static_cast<int>(FAll.N);
    e.Seconds = FSeeded ? FLastSent - FFirstSent : 0;
    e.Restarts = FRestarts;
    e.WindowMs = FWindow * 1000;
    const TFit fit = Fit(0, true);
    if (fit.Ok && e.Samples >= MinAnswers && e.Seconds >= MinSeconds) {
        e.Valid = true;
        e.RatePpm = (NominalStep / fit.B - 1) * 1e6;
        e.UncertaintyPpm = NominalStep / (fit.B * fit.B) * std::sqrt(fit.VarB) * 1e6;
    }
    return e;
}
