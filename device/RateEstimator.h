#pragma once
// The arithmetic of the rate measurement, apart from the line: where to aim the next time request, what
// an answer tells, and the rate with its uncertainty. It knows no port and no clock; the rate meter
// (device/RateMeter.h) times the requests it plans and hands it what came back.
//
// A rate, unlike an offset, does not depend on how the line's delay splits between the way there and
// the way back: each request is timed so that one of the device's 1/256 s step edges falls close to the
// moment it reads its clock, and on which side of the edge each answer lands follows the edges against
// the PC clock to a fraction of a millisecond. A straight line through the edges gives the rate.
//
// How: each request leaves at a predicted edge moved by a random dither, uniform within +-W; the answer
// tells whether the edge had passed (one bit). With uniform dithering the expected bit is linear in the
// edge's true offset from the prediction, so W(1 - 2 bit) is an unbiased reading of that offset whatever
// the prediction was, as long as the window is wider than the jitter plus the prediction's error; a
// weighted least-squares line through all edges gives phase and rate, and the prediction follows that
// line. The first answers are dithered over a whole step, where the step number itself reads the edge
// and no prediction is needed. W follows the jitter's core (answers on the wrong side of the fitted
// edge); answers with a long round trip (a device or line that was slow to act), requests that left far
// from their moment, and answers off the aimed edge are left out, none of which depends on where the edge
// lies. The uncertainty is the largest of the fit's own, a jackknife over stretches of time and the
// phase's wander between those stretches, which see a delay that wanders more slowly than independent
// answers would.
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

struct TRateEstimate {
    bool Valid = false;         // a rate could be fitted (false also when the device stopped answering)
    bool Cancelled = false;     // the progress callback ended the measurement: the estimate so far
    bool Enough = false;        // the measurement ended before its set length: the uncertainty was small enough
    double RatePpm = 0;         // + : the device runs fast against the PC clock at its current correction
    double UncertaintyPpm = 0;  // one standard deviation of RatePpm
    int Samples = 0;            // answers in the fit
    double Seconds = 0;         // PC time the fitted answers span
    int Restarts = 0;           // the PC clock was stepped this often and the measurement started over
    double WindowMs = 0;        // the dither's half-width W at the end: what the line's jitter asked for
};

// A time request as planned: the request's last byte is to leave at Sent, by the PC clock.
struct TRateAim {
    double K = 0;     // the edge aimed at, in steps after the first answer's step
    double U = 0;     // s: the dither
    double W = 0;     // s: the dither's half-width
    double Sent = 0;  // s: the edge as predicted, plus the dither
};

// What came back for one aimed request.
struct TRateAnswer {
    int64_t Step = 0;        // the 1/256 s step the device's clock was in when it read it
    double Sent = 0;         // s: when the request's last byte had left, by the PC clock
    double RoundTrip = 0;    // s: from the end of the write to the end of the answer's read
    double WriteTook = 0;    // s: the write's own time (a PC that lost the processor in it)
};

enum class TRateVerdict {
    Seed,      // the first answer since a (re)start: the origin of steps and time
    Counted,   // in the fit
    SlowTrip,  // left out: a long round trip (a device or a line that was slow to act)
    LeftLate,  // left out: the request left far from its planned moment, or its write took long
    OffEdge,   // left out: the answer was not from the aimed edge
    Lost,      // left out, and too many were off the edge: the edges are searched for again. The line
               // may have fallen an exchange behind: drain it before the next request
};

// Whether a measurement has measured enough to end before its set length: its stated uncertainty has
// stayed below EnoughPpm for a tenth of the time so far (a jackknife that dipped once does not end it),
// after MinSeconds at the least. EnoughPpm 0: never.
class TRateEnough {
public:
    explicit TRateEnough(double enoughPpm = 0, double minSeconds = 60) : FEnoughPpm(enoughPpm), FMinSeconds(minSeconds) {}
    bool Note(double elapsed, const TRateEstimate& e);  // called as the measurement goes; true: enough
    void Restart() { FSince = -1; }
    bool Judges() const { return FEnoughPpm > 0; }

private:
    double FEnoughPpm, FMinSeconds;
    double FSince = -1;  // elapsed seconds since which the uncertainty has been small enough
};

class TRateEstimator {
public:
    explicit TRateEstimator(uint64_t seed = 0x5EED0F5A7E5ULL);

    // Drops the answers since the last (re)start; what is known of the line (round trips) stays.
    void Restart();
    // Realtime less monotonic, read beside an exchange. True: it moved by more than a millisecond since the
    // last one, the PC clock was stepped, and the answers were dropped (edges before and after a step
    // cannot share a line).
    bool NoteClockOffset(double offset);

    // An answer far quicker than the round trips seen so far: an earlier request's, late after all, when
    // another answer follows it. When the line stays quiet it was this request's; AcceptQuickTrip then
    // takes answers as quick as this from then on (a line that was slow at first).
    bool IsQuickTrip(double roundTrip) const { return roundTrip < FFastTrip; }
    void AcceptQuickTrip(double roundTrip);

    // The next request: a fresh dither, and the first edge it can reach when the request's last byte can
    // leave at `earliest` at the soonest. Before the first answer any moment does: Sent is `earliest`.
    TRateAim Aim(double earliest);
    // The answer to the request planned by the last Aim.
    TRateVerdict Take(const TRateAim& aim, const TRateAnswer& answer);

    TRateEstimate Estimate() const;
    bool Seeded() const { return FSeeded; }
    double Window() const { return FWindow; }  // s: the dither's half-width while tracking

private:
    struct TPoint {
        double K;     // the edge aimed at
        double Y;     // s: the PC time of that edge as this answer reads it (less the device's constant delay)
        double U;     // s: the dither
        double W;     // s: the dither's half-width
        double Sent;  // s
        int Side;     // +1 the edge had passed when the device read its clock, -1 not yet, 0 dithered over a whole step
    };
    // The line through the edges: PC time of edge k = MeanY + B (k - MeanK).
    struct TFit {
        bool Ok = false;
        double MeanK = 0, MeanY = 0;
        double B = 0;  // PC seconds per device step
        double VarB = 0, VarMean = 0;
        double Edge(double k) const { return MeanY + B * (k - MeanK); }
        double EdgeVar(double k) const { return VarMean + (k - MeanK) * (k - MeanK) * VarB; }
    };
    // Weighted sums of answers, relative to the first answer's edge on the nominal line.
    struct TSums {
        double N = 0, W = 0, K = 0, Y = 0, U = 0, KK = 0, KU = 0, UU = 0, KY = 0, UY = 0, YY = 0;
        void Add(double w, double k, double y, double u);
        TSums& operator+=(const TSums& o);
        TSums operator-(const TSums& o) const;
        struct TSolution {
            bool Ok = false;
            double B = 0, G = 0;  // the slope less the nominal step; the dither's coefficient
            double VarB = 0, VarMean = 0;
            double Scale = 1;     // the residual variance per unit of weight
        };
        TSolution Solve(double priorPrecision) const;
    };

    double Random() { return static_cast<double>(FRandom() >> 11) * 0x1p-53; }  // uniform in [0, 1)
    void NoteTrip(double trip);
    void Add(const TPoint& p);
    TFit Fit(double priorPrecision, bool jackknife) const;
    void AdjustWindow();

    std::mt19937_64 FRandom;  // the dither: independent of the device, so any sequence does

    // since the last (re)start
    bool FSeeded = false;
    int64_t FFirstStep = 0;
    double FFirstY = 0, FFirstSent = 0, FLastSent = 0;
    TSums FAll;
    std::vector<TSums> FChunks;   // of ChunkAnswers answers each, in time order
    std::deque<TPoint> FRecent;   // the last answers, to judge the jitter from
    int FAcquire = 0;             // answers still to dither over a whole step
    int FAcquireOff = 0;          // and answers in a row off by steps meanwhile
    std::deque<bool> FRecentOff;  // whether the last tracking answers were off the aimed edge
    double FDeviation = 0;
    double FWindow = 0;
    TFit FPrediction;
    double FRefitAt = 0;          // PC seconds of the last refit
    double FAimK = 0;             // the edge the last answer was aimed at

    // the line, kept across restarts
    std::vector<double> FTrips;   // the round trips of the last exchanges (a ring)
    size_t FTripCount = 0;
    double FSlowTrip = 1;         // s: answers with a longer round trip are left out
    double FFastTrip = 0;         // s: and a shorter one is an earlier request's answer
    bool FHaveOffset = false;
    double FOffset = 0;           // realtime less monotonic at the last exchange
    int FRestarts = 0;
};
