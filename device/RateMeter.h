#pragma once
// The device clock's rate against the PC clock, measured on the line in minutes. A rate, unlike an
// offset, does not depend on how the line's delay splits between the way there and the way back:
// the time requests are timed so that one of the device's 1/256 s step edges falls close to the
// moment it reads its clock, and on which side of the edge each answer lands follows the edges
// against the PC clock to a fraction of a millisecond. A straight line through the edges gives the rate.
//
// How: each request leaves at a predicted edge moved by a random dither, uniform within +-W; the
// answer tells whether the edge had passed (one bit). With uniform dithering the expected bit is
// linear in the edge's true offset from the prediction, so W(1 - 2 bit) is an unbiased reading of
// that offset whatever the prediction was, as long as the window is wider than the jitter plus the
// prediction's error; a weighted least-squares line through all edges gives phase and rate, and the
// prediction follows that line. The first answers are dithered over a whole step, where the step
// number itself reads the edge and no prediction is needed. W follows the jitter's core (answers on
// the wrong side of the fitted edge); answers with a long round trip (a device or line that was slow
// to act), requests that left far from their moment, and answers off the aimed edge are left out,
// none of which depends on where the edge lies. The uncertainty is the larger of the fit's own and a
// jackknife over stretches of time, which also sees a phase that wanders more slowly than
// independent answers would.
#include <functional>

#include "comport/ComPort.h"
#include "device/ClockDevice.h"

struct TRateEstimate {
    bool Valid = false;         // a rate could be fitted (false also when the device stopped answering)
    bool Cancelled = false;     // the progress callback ended the measurement: the estimate so far
    double RatePpm = 0;         // + : the device runs fast against the PC clock at its current correction
    double UncertaintyPpm = 0;  // one standard deviation of RatePpm
    int Samples = 0;            // answers in the fit
    double Seconds = 0;         // PC time the fitted answers span
    int Restarts = 0;           // the PC clock was stepped this often and the measurement started over
    double WindowMs = 0;        // the dither's half-width W at the end: what the line's jitter asked for
};

struct TRateProgress {
    double Elapsed = 0;      // seconds since the measurement began, or began again after a PC clock step
    double Total = 0;        // seconds it is to take
    TRateEstimate Estimate;  // so far
    bool Restarted = false;  // the PC clock was stepped just now: the answers so far were dropped
};

// Called after an exchange at most every 0.1 s (and at once on a restart); true stops the measurement.
using TRateProgressFn = std::function<bool(const TRateProgress&)>;

// Measures on a link for `seconds` (steady time) with time requests, whose faults dev shows on the
// status line; the wire trace sees the traffic; a measurement of
// ten minutes sends some 60000 of them. A failed exchange (no reply, a bad answer)
// is skipped; five in a row end the measurement with Valid false and the reason on the status line.
// A PC clock step (realtime less monotonic moving by more than 1 ms between two exchanges) drops the
// answers so far and starts over with the full time.
// A port that fails ends the measurement at once.
TRateEstimate MeasureRate(TClockDevice& dev, TDeviceLink& link, double seconds, const TRateProgressFn& progress = {});
// the same on a link of its own over port
TRateEstimate MeasureRate(TClockDevice& dev, TComPort& port, double seconds, const TRateProgressFn& progress = {});
