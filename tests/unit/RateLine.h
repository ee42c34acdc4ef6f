#pragma once
// A line and a device for the rate estimator, in arithmetic only: the device's clock counts 1/256 s
// steps at its rate, reads it some delay after a request's last byte has left (spread, wandering, now
// and then late), and its answer comes back after a round trip. Minutes of answers take milliseconds.
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "device/RateEstimator.h"

struct TRateLine {
    double RatePpm = 0;
    double Seconds = 60;
    double ActMs = 1.5;            // from the request's last byte leaving to the device reading its clock
    double ActSpreadMs = 0.3;      // that moment spread uniformly over this width
    double AnswerMs = 5.0;         // from the device reading its clock to the answer's last byte read
    double AnswerJitterMs = 0.5;   // and up to this much more, uniformly (the way back only)
    double LateShare = 0;          // of the requests the device acted on late, by LateMs (its answer as late)
    double LateMs = 0;
    bool LateUnseen = false;       // the late ones' round trips look like the others'
    double LeftLateShare = 0;      // of the requests the PC wrote late, by LeftLateMs
    double LeftLateMs = 0;
    double FirstLateMs = 0;        // the device read its clock this much late for the first request only
    std::function<double(double)> Wander;  // s of extra delay to the device's reading at PC second t
    double StepAt = -1;            // the PC clock is set by StepBy seconds at this second
    double StepBy = 0;
    double Phase = 0.37;           // where in its step the device's clock was at the start, in steps
    uint64_t Seed = 1;
};

struct TRateRun {
    TRateEstimate Estimate;
    int Requests = 0;
    int Verdicts[6] = {};  // by TRateVerdict
    int Restarts = 0;      // NoteClockOffset said the clock was stepped
    int Count(TRateVerdict v) const { return Verdicts[static_cast<int>(v)]; }
};

// Drives the estimator as the rate meter does: aims, "sends" at the planned moment, takes the answer.
inline TRateRun RunRateLine(const TRateLine& l, TRateEstimator& estimator)
{
    constexpr double Wire = 4 * 10 / 38400.0;  // s: the request's bytes
    constexpr double Guard = 0.3e-3;           // s: from an answer to the next write
    std::mt19937_64 random(l.Seed);
    const auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
    TRateRun run;
    double now = 0, shift = 0;  // monotonic seconds; realtime less monotonic
    while (now < l.Seconds) {
        const TRateAim aim = estimator.Aim(now + shift + Guard + Wire);
        double sent = std::max(aim.Sent - shift, now + Guard + Wire);
        double writeTook = 2e-6;
        if (uniform() < l.LeftLateShare) {
            sent += l.LeftLateMs * 1e-3;
            writeTook = l.LeftLateMs * 1e-3;
        }
        const bool late = uniform() < l.LateShare;
        double act = sent + (l.ActMs + l.ActSpreadMs * (uniform() - 0.5)) * 1e-3;
        if (l.Wander)
            act += l.Wander(sent);
        if (run.Requests == 0)
            act += l.FirstLateMs * 1e-3;
        double trip = Wire + (l.ActMs + l.AnswerMs + l.AnswerJitterMs * uniform()) * 1e-3;
        if (late) {
            act += l.LateMs * 1e-3;
            if (!l.LateUnseen)
                trip += l.LateMs * 1e-3;
        }
        TRateAnswer a;
        a.Step = 1000000 + static_cast<int64_t>(std::floor(act * (1 + l.RatePpm * 1e-6) * 256 + l.Phase));
        a.Sent = sent + shift;
        a.RoundTrip = trip;
        a.WriteTook = writeTook;
        now = sent - Wire + trip;
        ++run.Requests;
        if (l.StepAt >= 0 && now >= l.StepAt && shift == 0)
            shift = l.StepBy;
        if (estimator.NoteClockOffset(shift)) {
            ++run.Restarts;
            continue;
        }
        ++run.Verdicts[static_cast<int>(estimator.Take(aim, a))];
    }
    run.Estimate = estimator.Estimate();
    return run;
}
