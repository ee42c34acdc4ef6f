// Measuring the device clock's rate on the line against the simulator paced like the real line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "DeviceBench.h"
#include "device/Calibration.h"
#include "device/RateMeter.h"
#include "sim/SimDrift.h"

namespace {

const TDateTime Noon = EncodeDateTime(2024, 6, 15, 12, 0, 0, 0);

// the line of the benchmarks: 38400 baud, the device reading its clock 0.3-0.6 ms into a 1 ms latency;
// served at a real-time priority where the system allows, as a device's own processor is out of the
// reach of whatever keeps the PC busy
TSimOptions PacedDevice(double ratePpm, int16_t correction = 0)
{
    TSimOptions o = UsbAdapterLine();
    o.RateErrorPpm = ratePpm;
    o.Correction = correction;
    o.RealTime = true;
    return o;
}

double TrueRate(const TSimOptions& o)
{
    return o.RateErrorPpm + o.Correction * CorrectionUnitPpm;
}

// What the rig did to the rate, in ppm: a device that read its clock later and later after the PC wrote
// (the simulator's thread or the pseudo-terminal's kernel worker waiting longer for a busier processor)
// looks fast by that delay's slope over time. A device's microcontroller is never late; the test measures
// how late the simulator and its line were and judges with it.
struct TRig {
    std::vector<TWriteStamp> Writes;
    void Attach(TComPort& port) { port.SetTrace(StampWrites(Writes)); }
    double DriftPpm(const TSimDevice& sim) const { return RigDrift(sim, Writes).Ppm(); }
};

// The estimate is as good as it says (4 of its standard deviations, or 3 ppm for a short run on a
// busy machine, beyond what the rig's measured drift explains) and says something (an uncertainty
// that can tell the rate from none at all).
void ExpectRate(const TRateEstimate& e, double truth, double sayableUncertainty, double rigPpm = 0)
{
    ASSERT_TRUE(e.Valid);
    EXPECT_NEAR(e.RatePpm, truth, std::max(4 * e.UncertaintyPpm, 3.0) + std::fabs(rigPpm))
        << "stated uncertainty " << e.UncertaintyPpm << ", the rig's delay drifted by " << rigPpm << " ppm; "
        << e.Samples << " answers over " << e.Seconds << " s, window " << e.WindowMs << " ms";
    EXPECT_GT(e.UncertaintyPpm, 0);
    EXPECT_LT(e.UncertaintyPpm, sayableUncertainty);
}

double SecondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Fast and slow devices, and one whose correction takes back half its error: the rate at the
// current correction is what counts; and a device on a line with no wire time at all (a native USB
// device), whose answers come quicker than their bytes would take at the nominal baud rate. Each case
// measures for 20 s, on its own (ctest runs them side by side).
struct TRateCase {
    const char* Name;
    double RatePpm;
    int16_t Correction;
    bool Paced;
};

class RateMeterCase : public testing::TestWithParam<TRateCase> {};

TEST_P(RateMeterCase, FollowsTheDeviceRateWithItsSign)
{
    const TRateCase& c = GetParam();
    TShiftedClock clock(Noon);
    TSimOptions options = PacedDevice(c.RatePpm, c.Correction);
    if (!c.Paced) {
        // a native USB device answers at once: only the simulator's own lateness moves its moments
        options.BaudRate = 0;
        options.ReplyLatencyMs = 0;
        options.ActSpreadMs = 0;
        options.AnswerJitterMs = 0.2;
    }
    TDeviceBench bench(clock, options);
    TComPort& port = bench.Open();
    TRig rig;
    rig.Attach(port);
    // what the meter says as it goes: when answers began to count, and when they last did
    double firstCounted = -1, lastCounted = -1;
    int samples = 0;
    const TRateEstimate e = MeasureRate(bench.Dev, port, 20, [&](const TRateProgress& p) {
        if (p.Estimate.Samples > samples) {
            if (samples == 0)
                firstCounted = p.Elapsed;
            lastCounted = p.Elapsed;
            samples = p.Estimate.Samples;
        }
        return false;
    });
    ExpectRate(e, TrueRate(options), 20, rig.DriftPpm(bench.Sim));
    EXPECT_EQ(e.RatePpm > 0, TrueRate(options) > 0);
    EXPECT_FALSE(e.Cancelled);
    EXPECT_EQ(e.Restarts, 0);
    // about a hundred exchanges a second go over the line; most of them are answers that count
    EXPECT_GT(e.Samples, 300);
    // the fitted answers span the time the meter counted them in, as it told along the way (a loaded PC
    // may leave a stretch at the start or the end uncounted: 17.9 s of 20 seen with an emulator beside it),
    // and no less than half the run
    EXPECT_NEAR(e.Seconds, lastCounted - firstCounted, 0.35) << "first counted " << firstCounted << " s, last " << lastCounted;
    EXPECT_GT(e.Seconds, 10);
    EXPECT_LE(e.Seconds, 20.5);
    EXPECT_GT(e.WindowMs, 0);
    EXPECT_LE(e.WindowMs, 1000 / StepsPerSecond / 2 + 1e-9);
    // the time requests went over the line as the device object's own exchanges
    const std::string codes = bench.RequestCodes();
    EXPECT_GT(codes.size(), 500u);
    EXPECT_EQ(codes.find_first_not_of('T'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Devices, RateMeterCase,
                         testing::Values(TRateCase{"fast", 100, 0, true}, TRateCase{"slow", -50, 0, true},
                                         TRateCase{"corrected", 100, -839, true},  // -839 units = -50.0 ppm
                                         TRateCase{"unpaced", 80, 0, false}),
                         [](const testing::TestParamInfo<TRateCase>& info) { return std::string(info.param.Name); });

TEST(RateMeter, StartsOverWhenThePcClockIsStepped)
{
    // the device keeps its own time: only the PC clock the meter reads is set forward or back
    for (const double step : {2.0, -3.0}) {
        SCOPED_TRACE(step);
        TShiftedClock deviceTime(Noon), pcClock(Noon);
        const TSimOptions options = PacedDevice(-100);
        TSimDevice sim(options, deviceTime);
        sim.Start();
        TScriptedUI ui;
        TClockDevice dev(ui, pcClock);
        auto port = dev.OpenPort(sim.PortName());
        ASSERT_TRUE(port);
        TRig rig;
        rig.Attach(*port);
        bool stepped = false;
        int restartsSeen = 0;
        double elapsedAtRestart = -1;
        const TRateEstimate e = MeasureRate(dev, *port, 10, [&](const TRateProgress& p) {
            if (p.Restarted) {
                ++restartsSeen;
                elapsedAtRestart = p.Elapsed;
            }
            if (!stepped && p.Elapsed >= 3) {
                pcClock.SetNow(pcClock.Now() + step / SecsPerDay);
                stepped = true;
            }
            return false;
        });
        EXPECT_TRUE(stepped);
        EXPECT_EQ(restartsSeen, 1);
        EXPECT_EQ(e.Restarts, 1);
        EXPECT_LT(elapsedAtRestart, 0.5);  // the time starts over too
        // the answers from before the step are gone: the fit spans the time after it
        EXPECT_GT(e.Seconds, 8);
        EXPECT_LE(e.Seconds, 10.5);
        ExpectRate(e, TrueRate(options), 50, rig.DriftPpm(sim));
    }
}

TEST(RateMeter, CancelFromTheProgressCallbackEndsIt)
{
    TShiftedClock clock(Noon);
    TDeviceBench bench(clock, PacedDevice(50));
    TComPort& port = bench.Open();
    std::vector<TRateProgress> seen;
    const auto began = std::chrono::steady_clock::now();
    const TRateEstimate e = MeasureRate(bench.Dev, port, 60, [&](const TRateProgress& p) {
        seen.push_back(p);
        return p.Elapsed >= 3;
    });
    EXPECT_LT(SecondsSince(began), 10);
    EXPECT_TRUE(e.Cancelled);
    EXPECT_TRUE(e.Valid);  // the estimate so far
    EXPECT_LT(e.Seconds, 4);
    ASSERT_FALSE(seen.empty());
    // at most every 0.1 s, with the estimate so far
    EXPECT_LE(seen.size(), 32u);
    EXPECT_GE(seen.size(), 10u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Total, 60);
        EXPECT_FALSE(seen[i].Restarted);
        if (i > 0) {
            EXPECT_GE(seen[i].Elapsed - seen[i - 1].Elapsed, 0.1);
        }
    }
    EXPECT_GT(seen.back().Estimate.Samples, seen.front().Estimate.Samples);
    EXPECT_NEAR(seen.back().Estimate.RatePpm, e.RatePpm, 1e-9);
}

// A measurement whose uncertainty has become small enough ends by itself before its set length.
TEST(RateMeter, EndsByItselfOnceItsUncertaintyIsSmallEnough)
{
    TShiftedClock clock(Noon);
    const TSimOptions options = PacedDevice(-50);
    TDeviceBench bench(clock, options);
    TComPort& port = bench.Open();
    TRig rig;
    rig.Attach(port);
    const auto began = std::chrono::steady_clock::now();
    const TRateEstimate e = MeasureRate(bench.Dev, port, 60, {}, TRateStop{100, 3});
    EXPECT_LT(SecondsSince(began), 20);
    EXPECT_TRUE(e.Enough);
    EXPECT_FALSE(e.Cancelled);
    EXPECT_GE(e.Seconds, 2.5);
    ExpectRate(e, TrueRate(options), 100, rig.DriftPpm(bench.Sim));
}

// Answers that come quicker than the first ones did are this request's, not an earlier one's late: a line
// slow at first (a loaded machine, a device busy after its start) must not leave every later answer
// judged an old one and end the measurement.
TEST(RateMeter, AnswersQuickerThanTheFirstOnesCount)
{
    TShiftedClock clock(Noon);
    const TSimOptions options = PacedDevice(100);
    TDeviceBench bench(clock, options);
    TComPort& port = bench.Open();
    TRig rig;
    rig.Attach(port);
    bench.Sim.InjectFault("T", {TFaultKind::Delay, 12, 40});
    const TRateEstimate e = MeasureRate(bench.Dev, port, 4);
    ExpectRate(e, TrueRate(options), 100, rig.DriftPpm(bench.Sim));
    EXPECT_GT(e.Samples, 100);
    EXPECT_GT(e.Seconds, 3.5);
}

// A device that breaks off 1.5 s into a 10 s measurement. Failed exchanges are skipped, even many in a
// row as a loaded line may give (each lost answer costs its read's time-out and a drain); five in a row
// with no good answer for 3 s end the measurement, the reason on the status line.
struct TStopCase {
    const char* Name;
    TFaultKind Kind;
    int Times;
    bool RawMonth0;      // instead of a fault: a time reply with month 0
    bool Valid;          // the measurement goes on to its end and tells a rate
    const char* Status;  // the status text it leaves
};

class RateMeterStop : public testing::TestWithParam<TStopCase> {};

TEST_P(RateMeterStop, ADeviceThatStopsAnsweringEndsIt)
{
    const std::array<uint8_t, 13> month0{24, 0, 15, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const TStopCase& c = GetParam();
    TShiftedClock clock(Noon);
    TDeviceBench bench(clock, PacedDevice(-50));
    TComPort& port = bench.Open();
    TRig rig;
    rig.Attach(port);
    bool broken = false;
    const auto began = std::chrono::steady_clock::now();
    const TRateEstimate e = MeasureRate(bench.Dev, port, 10, [&](const TRateProgress& p) {
        if (!broken && p.Elapsed >= 1.5) {
            broken = true;
            if (c.RawMonth0)
                bench.Sim.SetRawTimeReply(month0);
            else
                bench.Sim.InjectFault("T", {c.Kind, 0, c.Times});
        }
        return false;
    });
    EXPECT_TRUE(broken);
    EXPECT_EQ(e.Valid, c.Valid);
    EXPECT_FALSE(e.Cancelled);
    // a device that stopped answering ends it some 3 s later, well before its set length
    EXPECT_LT(SecondsSince(began), c.Valid ? 12 : 7.5);
    // the reason stays on the status line (a measurement that went on has met it at least)
    const auto& statuses = bench.UI.Statuses;
    ASSERT_FALSE(statuses.empty());
    if (c.Valid) {
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), c.Status), statuses.end());
    } else {
        EXPECT_EQ(statuses.back(), c.Status);
    }
    EXPECT_TRUE(bench.UI.Boxes.empty());  // a measurement asks and shows nothing in a box
    if (c.Valid) {
        ExpectRate(e, -50, 200, rig.DriftPpm(bench.Sim));  // ten seconds tell little, but right
    } else {
        EXPECT_GT(e.Samples, 50);  // what was measured before is still told
    }
}

// each case on its own (ctest runs them side by side)
INSTANTIATE_TEST_SUITE_P(
    Devices, RateMeterStop,
    testing::Values(TStopCase{"three_lost_answers", TFaultKind::NoReply, 3, false, true, "No reply from the device"},
                    TStopCase{"eight_lost_answers_in_a_row", TFaultKind::NoReply, 8, false, true, "No reply from the device"},
                    TStopCase{"no_answers", TFaultKind::NoReply, 1000, false, false, "No reply from the device"},
                    TStopCase{"bad_checksums", TFaultKind::BadChecksum, 1000, false, false, "Control sum does not match"},
                    TStopCase{"an_invalid_date", TFaultKind::NoReply, 0, true, false, "Incorrect answer"}),
    [](const testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

}  // namespace
