#pragma once
// The device clock's rate against the PC clock, measured on the line in minutes: the rate meter times
// the time requests the estimator (device/RateEstimator.h) plans, sends them, and hands it the answers.
#include <functional>

#include "comport/ComPort.h"
#include "device/ClockDevice.h"
#include "device/Link.h"
#include "device/RateEstimator.h"

struct TRateProgress {
    double Elapsed = 0;      // seconds since the measurement began, or began again after a PC clock step
    double Total = 0;        // seconds it is to take at the most
    TRateEstimate Estimate;  // so far
    bool Restarted = false;  // the PC clock was stepped just now: the answers so far were dropped
};

// Called after an exchange at most every 0.1 s (and at once on a restart); true stops the measurement.
using TRateProgressFn = std::function<bool(const TRateProgress&)>;

// When a measurement may end before its set length: once its stated uncertainty has stayed below
// EnoughPpm (0: never) for a while, after MinSeconds at the least.
struct TRateStop {
    double EnoughPpm = 0;
    double MinSeconds = 60;
};

// Measures on a link for `seconds` (steady time) at the most with time requests, whose faults dev shows
// on the status line; the wire trace sees the traffic; a measurement of three minutes sends some 20000 of
// them. A failed exchange (no reply, a bad answer) is skipped; five in a row with no good answer for 3 s
// end the measurement with Valid false and the reason on the status line. A PC clock step (realtime less monotonic moving by
// more than 1 ms between two exchanges) drops the answers so far and starts over with the full time.
// A port that fails ends the measurement at once.
TRateEstimate MeasureRate(TClockDevice& dev, TDeviceLink& link, double seconds, const TRateProgressFn& progress = {},
                          TRateStop stop = {});
// the same on a link of its own over port
TRateEstimate MeasureRate(TClockDevice& dev, TComPort& port, double seconds, const TRateProgressFn& progress = {},
                          TRateStop stop = {});
