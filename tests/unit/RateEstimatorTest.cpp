// The rate estimator on lines made of arithmetic: minutes of answers in milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "RateLine.h"
#include "device/Calibration.h"

namespace {

struct TLineCase {
    const char* Name;
    TRateLine Line;
    double SayablePpm;  // the stated uncertainty is below this: it can tell the rate apart
    double WanderPpm = 0;  // and above this: it holds what the delay's wander does to the rate
};

void PrintTo(const TLineCase& c, std::ostream* out)
{
    *out << c.Name;
}

TRateLine Line(double ratePpm, double seconds = 60)
{
    TRateLine l;
    l.RatePpm = ratePpm;
    l.Seconds = seconds;
    return l;
}

template <class F>
TRateLine With(TRateLine l, F change)
{
    change(l);
    return l;
}

// Each line measured with a few seeds: the error is within 3 of the stated standard deviations every
// time, and the stated one is small enough to tell what a correction value needs.
class RateEstimatorLine : public testing::TestWithParam<TLineCase> {};

TEST_P(RateEstimatorLine, FindsTheRateWithinItsStatedUncertainty)
{
    const TLineCase& c = GetParam();
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRateLine l = c.Line;
        l.Seed = seed;
        l.Phase = 0.13 * static_cast<double>(seed);
        TRateEstimator estimator(seed);
        const TRateRun run = RunRateLine(l, estimator);
        const TRateEstimate& e = run.Estimate;
        ASSERT_TRUE(e.Valid);
        EXPECT_NEAR(e.RatePpm, l.RatePpm, 3 * e.UncertaintyPpm) << "stated " << e.UncertaintyPpm;
        EXPECT_GT(e.UncertaintyPpm, 0);
        EXPECT_LT(e.UncertaintyPpm, c.SayablePpm);
        EXPECT_GT(e.UncertaintyPpm, c.WanderPpm);
        EXPECT_GT(e.Seconds, 0.95 * l.Seconds - (l.StepAt >= 0 ? l.StepAt : 0));
        EXPECT_EQ(e.Restarts, l.StepAt >= 0 ? 1 : 0);
        EXPECT_EQ(run.Restarts, e.Restarts);
        // most requests are answers that count
        EXPECT_GT(run.Count(TRateVerdict::Counted), run.Requests * (1 - l.LateShare - l.LeftLateShare) * 0.8);
        if (e.Restarts == 0) {
            EXPECT_EQ(e.Samples, run.Count(TRateVerdict::Counted) + run.Count(TRateVerdict::Seed));
        }
        // late answers and late requests are left out: the ones with a longer round trip, the ones that left late
        if (l.LateShare > 0 && !l.LateUnseen) {
            EXPECT_NEAR(run.Count(TRateVerdict::SlowTrip), l.LateShare * run.Requests, 0.3 * l.LateShare * run.Requests);
        }
        if (l.LeftLateShare > 0) {
            EXPECT_NEAR(run.Count(TRateVerdict::LeftLate), l.LeftLateShare * run.Requests, 0.3 * l.LeftLateShare * run.Requests);
        }
        EXPECT_EQ(run.Count(TRateVerdict::Lost), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RateEstimatorLine,
    testing::Values(
        // the device of the benchmarks: 0.3 ms of spread in when it reads its clock
        TLineCase{"slow", Line(-61.7), 0.3}, TLineCase{"fast", Line(100), 0.3}, TLineCase{"true", Line(0), 0.3},
        // a device that reads its clock at a steady point of its latency
        TLineCase{"steady", With(Line(-61.7, 180), [](TRateLine& l) { l.ActSpreadMs = 0; }), 0.05},
        TLineCase{"jittery", With(Line(37), [](TRateLine& l) { l.ActSpreadMs = 1.2; }), 1.0},
        // a native USB device: no wire time, answers at once
        TLineCase{"unpaced", With(Line(80), [](TRateLine& l) { l.ActMs = 0.05, l.AnswerMs = 0.05, l.AnswerJitterMs = 0.05; }), 0.2},
        // one answer in 20 from a device that acted 3 ms late: its round trip shows it
        TLineCase{"late answers", With(Line(-100), [](TRateLine& l) { l.LateShare = 0.05, l.LateMs = 3; }), 0.2},
        // one request in 20 written 1 ms late (a PC that lost the processor around its write)
        TLineCase{"late requests", With(Line(50), [](TRateLine& l) { l.LeftLateShare = 0.05, l.LeftLateMs = 1; }), 0.4},
        // the device's delay wanders by +-0.1 ms over half a minute: the wander is in the uncertainty
        TLineCase{"wandering delay",
                  With(Line(20, 90), [](TRateLine& l) { l.Wander = [](double t) { return 0.1e-3 * std::sin(t / 5); }; }), 3, 0.5},
        // the PC clock set 2 s forward after 20 s: the answers before it go, the time after it counts
        TLineCase{"stepped PC clock", With(Line(-50), [](TRateLine& l) { l.StepAt = 20, l.StepBy = 2; }), 0.5},
        TLineCase{"stepped back", With(Line(-50), [](TRateLine& l) { l.StepAt = 20, l.StepBy = -0.5; }), 0.5}),
    [](const testing::TestParamInfo<TLineCase>& info) {
        std::string name = info.param.Name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A first answer read far from when it seemed to be (a device that read its clock 20 ms late, a PC that
// stamped the request 25 ms late: one that lost the processor around it) puts every predicted edge steps
// off: the estimator takes its origin again and measures, instead of leaving every later answer off the edge.
TEST(RateEstimator, TakesItsOriginAgainWhenTheFirstAnswerWasLate)
{
    for (const double lateMs : {20.0, -25.0}) {
        SCOPED_TRACE(lateMs);
        TRateLine l = Line(-61.7);
        l.FirstLateMs = lateMs;
        TRateEstimator estimator;
        const TRateRun run = RunRateLine(l, estimator);
        const TRateEstimate& e = run.Estimate;
        ASSERT_TRUE(e.Valid);
        EXPECT_NEAR(e.RatePpm, l.RatePpm, 3 * e.UncertaintyPpm);
        EXPECT_LT(e.UncertaintyPpm, 0.3);
        EXPECT_EQ(run.Count(TRateVerdict::Seed), 2);
        EXPECT_LE(run.Count(TRateVerdict::OffEdge), 20);
        EXPECT_GT(e.Seconds, 0.95 * l.Seconds);
        EXPECT_EQ(e.Restarts, 0);  // no PC clock step
    }
}

// A calibration ends by itself once its uncertainty has stayed below the bound for a tenth of the time so far,
// never before its least time; a single dip, or an estimate that was no longer valid, starts the wait over.
TEST(RateEnough, EndsOnceTheUncertaintyStaysSmallEnough)
{
    const auto sigma = [](double below, double dip, double invalidAt) {
        return [=](double t) { return t == invalidAt ? -1.0 : (t >= below || t == dip) ? 0.01 : 0.05; };
    };
    const struct {
        const char* Name;
        double EnoughPpm;
        std::function<double(double)> Sigma;  // at each second; below 0: no valid estimate
        double EndsAt;                        // s; 0: never within 200 s
    } cases[] = {
        {"small from the start: its least time", 0.03, sigma(1, -1, -1), 60},
        {"small from 80 s: a tenth of the time after", 0.03, sigma(80, -1, -1), 89},
        {"a single dip", 0.03, sigma(1000, 70, -1), 0},
        {"no estimate for a moment", 0.03, sigma(1, -1, 59), 67},
        {"no bound: never", 0, sigma(1, -1, -1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRateEnough enough(c.EnoughPpm, 60);
        double endedAt = 0;
        for (double t = 1; t <= 200 && endedAt == 0; t += 1) {
            TRateEstimate e;
            e.Valid = c.Sigma(t) > 0;
            e.UncertaintyPpm = std::max(c.Sigma(t), 0.0);
            if (enough.Note(t, e))
                endedAt = t;
        }
        EXPECT_EQ(endedAt, c.EndsAt);
    }
}

}  // namespace
