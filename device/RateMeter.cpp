// The rate meter: time requests dithered around the device's predicted step edges, a line through the edges.
#include "device/RateMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "device/Calibration.h"
#include "platform/Clock.h"
#include "protocol/Codec.h"
#include "texts/DeviceTexts.h"

namespace {

constexpr double NominalStep = 1.0 / StepsPerSecond;  // s of PC time per device step at the nominal rate
constexpr int AcquireAnswers = 32;        // answers dithered over a whole step before the edges are followed
constexpr int LostOutliers = 8;           // answers off the aimed edge among the last 32 that start that over
constexpr double PriorRatePpm = 200;      // what the prediction takes the rate to be known to before answers tell
constexpr double StartDeviation = 0.25e-3;  // s: the jitter's mean deviation assumed until answers show it
constexpr double JitterWindows = 4;       // the window's half-width in mean deviations of the jitter
constexpr double PredictionWindows = 2.5; // and in standard deviations of the predicted edge
constexpr double MinWindow = 0.15e-3;     // s: the narrowest window
constexpr double Guard = 0.3e-3;          // s: from handling an answer to the earliest next write
constexpr double StepLimit = 1e-3;        // s: realtime less monotonic moving further is a PC clock step
constexpr double OffsetReadLimit = 0.1e-3;  // s: a longer reading of both clocks was interrupted
constexpr int MaxFailures = 5;            // failed exchanges in a row that end the measurement
constexpr double ProgressInterval = 0.1;  // s
constexpr double RefitInterval = 0.1;     // s: the prediction is refitted this often (after every answer at first)
constexpr size_t EveryAnswerFit = 400;    // answers up to which the prediction is refitted after each one
constexpr size_t JitterAnswers = 300;     // recent answers the jitter is judged from
constexpr size_t TripAnswers = 1000;      // recent round trips the slow ones are judged from
constexpr int MinAnswers = 20;            // fewer: no rate
constexpr double MinSeconds = 0.5;        // a shorter span: no rate

struct TAnswer {
    double K;     // the edge aimed at, in steps after the first answer's step
    double Y;     // s: the PC time of that edge as this answer reads it (less the device's constant delay)
    double U;     // s: the dither
    double W;     // s: the dither's half-width
    double Sent;  // s: the PC time when the request had left
    int Side;     // +1 the edge had passed when the device read its clock, -1 not yet, 0 dithered over a whole step
};

// The line through the edges: Y = MeanY + B (K - MeanK) + G (U - MeanU), weighted least squares
// (weight 3 / W^2, the inverse variance of a reading dithered within +-W). The dither is a regressor
// of its own because the bit and the dither are correlated: taking that out lowers the scatter and
// biases nothing, the dither being independent of everything else.
struct TFit {
    bool Ok = false;
    double MeanK = 0, MeanY = 0;
    double B = NominalStep;  // PC seconds per device step
    double VarB = 0, VarMean = 0;
    double Edge(double k) const { return MeanY + B * (k - MeanK); }
    double EdgeVar(double k) const { return VarMean + (k - MeanK) * (k - MeanK) * VarB; }
};

// Weighted sums of answers, each taken relative to the first answer's edge on the nominal line
// (y = Y - Y0 - NominalStep k), so that they stay small and the slope is a small difference.
struct TSums {
    double N = 0, W = 0, K = 0, Y = 0, U = 0, KK = 0, KU = 0, UU = 0, KY = 0, UY = 0, YY = 0;

    void Add(double w, double k, double y, double u)
    {
        N += 1, W += w, K += w * k, Y += w * y, U += w * u;
        KK += w * k * k, KU += w * k * u, UU += w * u * u, KY += w * k * y, UY += w * u * y, YY += w * y * y;
    }
    TSums& operator+=(const TSums& o)
    {
        N += o.N, W += o.W, K += o.K, Y += o.Y, U += o.U;
        KK += o.KK, KU += o.KU, UU += o.UU, KY += o.KY, UY += o.UY, YY += o.YY;
        return *this;
    }
    TSums operator-(const TSums& o) const
    {
        return {N - o.N, W - o.W, K - o.K, Y - o.Y, U - o.U, KK - o.KK, KU - o.KU, UU - o.UU, KY - o.KY, UY - o.UY, YY - o.YY};
    }

    struct TSolution {
        bool Ok = false;
        double B = 0, G = 0;    // the slope less the nominal step; the dither's coefficient
        double VarB = 0, VarMean = 0;
        double Scale = 1;       // the residual variance per unit of weight
    };
    // priorPrecision holds the slope to the nominal step; one answer's worth of pull toward G = 0 keeps
    // the first few answers solvable. The residual variance comes from the answers' scatter, or from
    // the dither itself while they are few.
    TSolution Solve(double priorPrecision) const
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
};

constexpr int JackknifeBlocks = 16;  // stretches of time left out one at a time
constexpr int ChunkAnswers = 50;     // answers summed together, the jackknife's grain

// Sleeps to shortly before the moment, then spins without yielding: a yield on a busy machine can
// give the processor away for milliseconds, a thread that wakes from sleep gets it back at once.
void WaitFor(double seconds)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    const auto coarse = until - microseconds(500);
    if (steady_clock::now() < coarse)
        std::this_thread::sleep_until(coarse);
    while (steady_clock::now() < until) {
    }
}

class TRateMeter {
public:
    TRateMeter(TClockDevice& dev, TDeviceLink& link, double seconds, const TRateProgressFn& progress)
        : FDev(dev), FLink(link), FClock(dev.Clock()), FSeconds(seconds), FProgress(progress),
          FRef(FClock.NowPrecise()), FRequestWire(link.Port().WireSeconds(sizeof cmdReadTime))
    {
    }

    TRateEstimate Run();

private:
    double PcNow() { return (FClock.NowPrecise() - FRef) * SecsPerDay; }  // s since the start, the PC clock
    double Random() { return static_cast<double>(FRandom() >> 11) * 0x1p-53; }  // uniform in [0, 1)
    void Begin();
    void Aim();  // chooses the next edge and dither and waits for the moment to write
    // one time read: the step the device's clock was in and when the request left; false when it
    // failed (the reason is on the status line)
    bool Exchange(int64_t& step, double& sent);
    bool ReadOffset(double& offset);  // realtime less monotonic; false when the reading was interrupted
    void NoteTrip(double trip);
    void Take(int64_t step, double sent);
    void Add(const TAnswer& a);
    TFit Fit(double priorPrecision, bool jackknife) const;
    void AdjustWindow();
    TRateEstimate Estimate() const;
    bool Report(bool restarted);  // true: stop

    TClockDevice& FDev;
    TDeviceLink& FLink;
    double FTrip = 0;  // the round trip of the last good exchange
    TClock& FClock;
    const double FSeconds;
    const TRateProgressFn& FProgress;
    const TDateTime FRef;
    const double FRequestWire;  // s: the time request's bytes on the line
    std::mt19937_64 FRandom{0x5EED0F5A7E5ULL};  // the dither: independent of the device, so any sequence does

    // since the last (re)start
    double FStarted = 0;         // steady seconds
    bool FSeeded = false;        // the first answer gave the step numbers and the sums their origin
    int64_t FFirstStep = 0;
    double FFirstY = 0, FFirstSent = 0, FLastSent = 0;
    TSums FAll;
    std::vector<TSums> FChunks;  // of ChunkAnswers answers each, in time order
    std::deque<TAnswer> FRecent; // the last JitterAnswers answers
    int FAcquire = 0;            // answers still to dither over a whole step
    std::deque<bool> FRecentOff; // whether the last tracking answers were off the aimed edge
    double FDeviation = StartDeviation;
    double FWindow = NominalStep / 2;
    TFit FPrediction;
    double FRefitAt = 0;         // PC seconds of the last refit

    // the request being answered
    double FAimK = 0, FAimU = 0, FAimW = 0, FAimSent = 0;

    // the line, kept across restarts
    double FLead = 0;            // s: how long after its planned moment a request leaves, on average
    double FWriteTook = 0;       // s: the last write's own time
    std::vector<double> FTrips;  // the round trips of the last exchanges (a ring)
    size_t FTripCount = 0;
    double FSlowTrip = 1;        // s: answers with a longer round trip are left out
    double FFastTrip = 0;        // s: and a shorter one is an earlier request's answer
    bool FHaveOffset = false;
    double FOffset = 0;          // realtime less monotonic at the last exchange
    int FRestarts = 0;
    double FLastProgress = -1;
};

void TRateMeter::Begin()
{
    FStarted = FClock.SteadySeconds();
    FSeeded = false;
    FAll = {};
    FChunks.clear();
    FRecent.clear();
    FAcquire = AcquireAnswers;
    FRecentOff.clear();
    FDeviation = StartDeviation;
    FWindow = NominalStep / 2;
    FPrediction = {};
    FLastProgress = -1;
}

void TRateMeter::Aim()
{
    // the next edge that a request dithered by u can still reach, and the wait for it
    FAimW = FAcquire > 0 ? NominalStep / 2 : FWindow;
    FAimU = (2 * Random() - 1) * FAimW;
    const double now = PcNow();
    const double earliest = now + Guard + FRequestWire + FLead;
    const TFit& p = FPrediction;
    FAimK = std::ceil((earliest - FAimU - p.MeanY) / p.B + p.MeanK);
    FAimSent = p.Edge(FAimK) + FAimU;
    const double wait = FAimSent - FRequestWire - FLead - now;
    if (wait > 0)
        WaitFor(wait);
}

bool TRateMeter::Exchange(int64_t& step, double& sent)
{
    // Write, not Send: the moment the bytes went to the driver is what counts, and Send's wait for
    // their wire time may return late on a busy machine
    const double before = PcNow();
    const TReply reply = FLink.Request(cmdReadTime, 't', TimeReplyBytes, TDeviceLink::TSendMode::Write);
    if (!reply.Ok()) {
        FDev.ShowFault(reply.Fault);
        FLink.DrainLateAnswer();
        return false;
    }
    const double written = (reply.Timing.Written - FRef) * SecsPerDay;
    FWriteTook = written - before;
    sent = written + FRequestWire;
    FTrip = reply.Timing.RoundTrip;
    if (FTrip < FFastTrip) {
        // far quicker than answers come: an answer to an earlier request, late after all, when this
        // request's answer follows it; when the line stays quiet, it was this request's, and the answers
        // have become quicker than the round trips seen so far (a line slow at first): they count
        if (FLink.DrainLateAnswer() != 0) {
            FDev.UI().SetStatus(lsBadAnswer);
            return false;
        }
        FFastTrip = std::min(FFastTrip, FTrip / 2);
    }
    try {
        step = ClockStep(DecodeTime(reply.Data.data()));
    } catch (const EConvertError&) {
        FDev.UI().SetStatus(lsBadAnswer);
        return false;
    }
    return true;
}

bool TRateMeter::ReadOffset(double& offset)
{
    // the two clocks read between two monotonic readings close together: a thread that lost the
    // processor in between would take the pause for a step of the PC clock
    for (int i = 0; i < 3; ++i) {
        const double before = FClock.SteadySeconds();
        const double realtime = PcNow();
        const double after = FClock.SteadySeconds();
        if (after - before < OffsetReadLimit) {
            offset = realtime - (before + after) / 2;
            return true;
        }
    }
    return false;
}

void TRateMeter::NoteTrip(double trip)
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

void TRateMeter::Add(const TAnswer& a)
{
    const double w = 3 / (a.W * a.W), y = a.Y - FFirstY - NominalStep * a.K;
    FAll.Add(w, a.K, y, a.U);
    if (FChunks.empty() || FChunks.back().N >= ChunkAnswers)
        FChunks.emplace_back();
    FChunks.back().Add(w, a.K, y, a.U);
    FRecent.push_back(a);
    if (FRecent.size() > JitterAnswers)
        FRecent.pop_front();
    FLastSent = a.Sent;
}

void TRateMeter::Take(int64_t step, double sent)
{
    if (!FSeeded) {
        // read at a moment that has nothing to do with the device's steps: as good as dithered over one
        FSeeded = true;
        FFirstStep = step;
        FFirstY = sent - NominalStep / 2;
        FFirstSent = sent;
        Add({0, FFirstY, 0, NominalStep / 2, sent, 0});
        return;
    }
    // a long round trip often means a device (or a line) that took longer to act
    if (FTrip > FSlowTrip)
        return;
    const double off = static_cast<double>(step - FFirstStep) - FAimK;  // steps past the aimed edge's start
    if (FAcquire > 0) {
        // dithered over a whole step: the step number itself reads the edge, whatever the prediction's error
        if (std::fabs(off) > 3)
            return;
        Add({FAimK, sent - FAimU - NominalStep * (off + 0.5), FAimU, FAimW, sent, 0});
        --FAcquire;
        return;
    }
    const bool onEdge = off == 0 || off == -1;
    FRecentOff.push_back(!onEdge);
    if (FRecentOff.size() > 32)
        FRecentOff.pop_front();
    if (std::count(FRecentOff.begin(), FRecentOff.end(), true) >= LostOutliers) {
        // the prediction is lost (or the jitter far wider than the window): dither over whole steps again
        FAcquire = AcquireAnswers;
        FWindow = NominalStep / 2;
        FRecentOff.clear();
        FLink.DrainLateAnswer();  // in case the answers have fallen an exchange behind
        return;
    }
    // a request that left far from its planned moment may fall outside the window: its bit would clip
    if (!onEdge || std::fabs(sent - FAimSent) > FAimW / 4 || FWriteTook > FAimW / 4)
        return;
    const int side = off == 0 ? 1 : -1;
    Add({FAimK, sent - FAimU - FAimW * side, FAimU, FAimW, sent, side});
}

TFit TRateMeter::Fit(double priorPrecision, bool jackknife) const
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

void TRateMeter::AdjustWindow()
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

TRateEstimate TRateMeter::Estimate() const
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

bool TRateMeter::Report(bool restarted)
{
    const double elapsed = FClock.SteadySeconds() - FStarted;
    if (!FProgress || (!restarted && FLastProgress >= 0 && elapsed - FLastProgress < ProgressInterval))
        return false;
    FLastProgress = elapsed;
    TRateProgress p;
    p.Elapsed = elapsed;
    p.Total = FSeconds;
    p.Estimate = Estimate();
    p.Restarted = restarted;
    return FProgress(p);
}

TRateEstimate TRateMeter::Run()
{
    const double priorPrecision = 1 / std::pow(NominalStep * PriorRatePpm * 1e-6, 2);
    Begin();
    int failures = 0;
    bool cancelled = false;
    while (FClock.SteadySeconds() - FStarted < FSeconds) {
        if (FSeeded)
            Aim();
        int64_t step = 0;
        double sent = 0, offset = 0;
        if (!Exchange(step, sent)) {
            // nothing more goes over a port that failed
            if (++failures >= MaxFailures || FLink.PortFailed()) {
                TRateEstimate e = Estimate();
                e.Valid = false;
                return e;
            }
            continue;
        }
        failures = 0;
        if (ReadOffset(offset)) {
            if (FHaveOffset && std::fabs(offset - FOffset) > StepLimit) {
                // the PC clock was stepped: edges before and after cannot share a line
                FOffset = offset;
                ++FRestarts;
                Begin();
                if (Report(true)) {
                    cancelled = true;
                    break;
                }
                continue;
            }
            FHaveOffset = true;
            FOffset = offset;
        }
        NoteTrip(FTrip);
        if (FSeeded)
            FLead = std::clamp(FLead + 0.05 * std::clamp(sent - FAimSent, -FAimW / 4, FAimW / 4), -1e-3, 1e-3);
        Take(step, sent);
        if (FAll.N <= EveryAnswerFit || sent - FRefitAt >= RefitInterval) {
            FRefitAt = sent;
            const TFit fit = Fit(priorPrecision, false);
            if (fit.Ok)
                FPrediction = fit;
            AdjustWindow();
        }
        if (Report(false)) {
            cancelled = true;
            break;
        }
    }
    TRateEstimate e = Estimate();
    e.Cancelled = cancelled;
    return e;
}

}  // namespace

TRateEstimate MeasureRate(TClockDevice& dev, TDeviceLink& link, double seconds, const TRateProgressFn& progress)
{
    return TRateMeter(dev, link, seconds, progress).Run();
}

TRateEstimate MeasureRate(TClockDevice& dev, TComPort& port, double seconds, const TRateProgressFn& progress)
{
    TDeviceLink link(port, dev.Clock());
    return MeasureRate(dev, link, seconds, progress);
}
