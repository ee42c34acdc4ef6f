// The rate meter: times the estimator's time requests on the line and hands it the answers.
#include "device/RateMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "device/Calibration.h"
#include "platform/Clock.h"
#include "protocol/Codec.h"
#include "texts/DeviceTexts.h"

namespace {

constexpr double Guard = 0.3e-3;          // s: from handling an answer to the earliest next write
constexpr double OffsetReadLimit = 0.1e-3;  // s: a longer reading of both clocks was interrupted
constexpr int MaxFailures = 5;            // failed exchanges in a row that end the measurement,
constexpr double StallSeconds = 3;        // s: once no good answer has come for this long
constexpr double ProgressInterval = 0.1;  // s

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
    TRateMeter(TClockDevice& dev, TDeviceLink& link, double seconds, const TRateProgressFn& progress, TRateStop stop)
        : FDev(dev), FLink(link), FClock(dev.Clock()), FSeconds(seconds), FProgress(progress),
          FRef(FClock.NowPrecise()), FRequestWire(link.Port().WireSeconds(sizeof cmdReadTime)),
          FEnoughRule(stop.EnoughPpm, stop.MinSeconds)
    {
    }

    TRateEstimate Run();

private:
    double PcNow() { return (FClock.NowPrecise() - FRef) * SecsPerDay; }  // s since the start, the PC clock
    // one time read: the step the device's clock was in, when the request left, the write's own time;
    // false when it failed (the reason is on the status line)
    bool Exchange(TRateAnswer& answer);
    bool ReadOffset(double& offset);  // realtime less monotonic; false when the reading was interrupted
    bool Report(bool restarted);      // true: stop

    TClockDevice& FDev;
    TDeviceLink& FLink;
    TClock& FClock;
    const double FSeconds;
    const TRateProgressFn& FProgress;
    const TDateTime FRef;
    const double FRequestWire;  // s: the time request's bytes on the line
    TRateEstimator FEstimator;
    double FStarted = 0;        // steady seconds of the last (re)start
    double FLastProgress = -1;
    TRateEnough FEnoughRule;
    bool FEnough = false;
    double FLead = 0;           // s: how long after its planned moment a request leaves, on average
};

bool TRateMeter::Exchange(TRateAnswer& answer)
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
    answer.WriteTook = written - before;
    answer.Sent = written + FRequestWire;
    answer.RoundTrip = reply.Timing.RoundTrip;
    if (FEstimator.IsQuickTrip(answer.RoundTrip)) {
        // far quicker than answers come: an answer to an earlier request, late after all, when this
        // request's answer follows it; when the line stays quiet, it was this request's, and the answers
        // have become quicker than the round trips seen so far (a line slow at first): they count
        if (FLink.DrainLateAnswer() != 0) {
            FDev.UI().SetStatus(lsBadAnswer);
            return false;
        }
        FEstimator.AcceptQuickTrip(answer.RoundTrip);
    }
    try {
        answer.Step = ClockStep(DecodeTime(reply.Data.data()));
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

bool TRateMeter::Report(bool restarted)
{
    const double elapsed = FClock.SteadySeconds() - FStarted;
    const bool judge = FEnoughRule.Judges();
    if ((!FProgress && !judge) || (!restarted && FLastProgress >= 0 && elapsed - FLastProgress < ProgressInterval))
        return false;
    FLastProgress = elapsed;
    TRateProgress p;
    p.Elapsed = elapsed;
    p.Total = FSeconds;
    p.Estimate = FEstimator.Estimate();
    p.Restarted = restarted;
    if (judge)
        FEnough = FEnoughRule.Note(elapsed, p.Estimate);
    return FProgress && FProgress(p);
}

TRateEstimate TRateMeter::Run()
{
    FStarted = FClock.SteadySeconds();
    int failures = 0;
    double lastGood = FStarted;  // steady seconds
    bool cancelled = false;
    while (!FEnough && FClock.SteadySeconds() - FStarted < FSeconds) {
        const TRateAim aim = FEstimator.Aim(PcNow() + Guard + FRequestWire + FLead);
        if (FEstimator.Seeded()) {
            const double wait = aim.Sent - FRequestWire - FLead - PcNow();
            if (wait > 0)
                WaitFor(wait);
        }
        TRateAnswer answer;
        if (!Exchange(answer)) {
            // nothing more goes over a port that failed; a line that a busy PC made late for a moment (an
            // answer after its read gave up, a few in a row) is no device that stopped answering
            ++failures;
            if (FLink.PortFailed() || (failures >= MaxFailures && FClock.SteadySeconds() - lastGood >= StallSeconds)) {
                TRateEstimate e = FEstimator.Estimate();
                e.Valid = false;
                return e;
            }
            continue;
        }
        failures = 0;
        lastGood = FClock.SteadySeconds();
        double offset = 0;
        if (ReadOffset(offset) && FEstimator.NoteClockOffset(offset)) {
            // the PC clock was stepped: the estimator starts over, and so does the time
            FStarted = FClock.SteadySeconds();
            FLastProgress = -1;
            FEnoughRule.Restart();
            if (Report(true)) {
                cancelled = true;
                break;
            }
            continue;
        }
        if (FEstimator.Seeded())
            FLead = std::clamp(FLead + 0.05 * std::clamp(answer.Sent - aim.Sent, -aim.W / 4, aim.W / 4), -1e-3, 1e-3);
        if (FEstimator.Take(aim, answer) == TRateVerdict::Lost)
            FLink.DrainLateAnswer();  // in case the answers have fallen an exchange behind
        if (Report(false)) {
            cancelled = true;
            break;
        }
    }
    TRateEstimate e = FEstimator.Estimate();
    e.Cancelled = cancelled;
    e.Enough = FEnough && !cancelled;
    return e;
}

}  // namespace

TRateEstimate MeasureRate(TClockDevice& dev, TDeviceLink& link, double seconds, const TRateProgressFn& progress,
                          TRateStop stop)
{
    return TRateMeter(dev, link, seconds, progress, stop).Run();
}

TRateEstimate MeasureRate(TClockDevice& dev, TComPort& port, double seconds, const TRateProgressFn& progress,
                          TRateStop stop)
{
    TDeviceLink link(port, dev.Clock());
    return MeasureRate(dev, link, seconds, progress, stop);
}
