// Synchronising the device clock and calibrating its rate, over a pseudo-terminal against the
// simulator. What reached the device is read from the simulator, not from the tool's buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "DeviceBench.h"
#include "device/Calibration.h"
#include "protocol/Frames.h"
#include "texts/Texts.h"

namespace {

const TDateTime Noon = EncodeDateTime(2024, 6, 15, 12, 0, 0, 0);
const TDateTime Day = 1.0;
const TDateTime Second = 1.0 / 86400.0;

// The device reports its clock in truncated 1/256 s steps: an offset 2 ms past a whole number of
// milliseconds that is a step boundary reads back as exactly that number.
double Mid(double seconds)
{
    return seconds + 0.002;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v)
{
    return std::vector<uint8_t>(v.begin(), v.end());
}

// A frozen PC clock and a simulator whose clock is `offset` seconds off it, last synchronised at lastSync.
struct TFrozenSync {
    TFrozenSync(TDateTime now, double offset, std::optional<TDateTime> lastSync, int16_t correction = 0)
        : Clock(now), Bench(Clock, Options(offset, lastSync, correction))
    {
    }
    static TSimOptions Options(double offset, std::optional<TDateTime> lastSync, int16_t correction)
    {
        TSimOptions o;
        o.OffsetSeconds = offset;
        o.LastSync = lastSync;
        o.Correction = correction;
        return o;
    }
    void Run()
    {
        TComPort& port = Bench.Open();
        Report = Bench.Dev.SyncClock(port);
    }
    TSyncReport Report;
    TFrozenClock Clock;
    TDeviceBench Bench;
};

TEST(SyncClock, FirstSynchronisationAlwaysAsks)
{
    for (int answer : {IDOK, IDCANCEL}) {
        TFrozenSync s(Noon, 0.0, std::nullopt);  // even with no deviation at all
        s.Bench.UI.Answers = {answer};
        s.Run();
        ASSERT_EQ(s.Bench.UI.Boxes.size(), answer == IDOK ? 2u : 1u);
        const TBoxRecord& q = s.Bench.UI.Boxes[0];
        EXPECT_EQ(q.Text, "The synchronization will be performed. Current time deviation is 0.00 sec");
        EXPECT_EQ(q.Caption, "ZEL project setup tool");
        EXPECT_EQ(q.Flags, 0x21u);
        EXPECT_EQ(s.Report.Outcome, answer == IDOK ? TSyncOutcome::Done : TSyncOutcome::FirstDeclined);
        if (answer == IDOK) {
            EXPECT_EQ(s.Bench.RequestCodes(), "VTCS");  // no correction value is offered
            EXPECT_EQ(s.Bench.UI.Boxes[1].Text, "Successfully synchronized");
            EXPECT_EQ(s.Bench.UI.Boxes[1].Flags, 0x40u);
            // the box first, the status line after it is closed
            ASSERT_GE(s.Bench.UI.Events.size(), 2u);
            EXPECT_EQ(s.Bench.UI.Events[s.Bench.UI.Events.size() - 2], "box: Successfully synchronized");
            EXPECT_EQ(s.Bench.UI.Events.back(), "status: Successfully synchronized");
        } else {
            EXPECT_EQ(s.Bench.RequestCodes(), "VTC");
        }
    }
}

// The frame carries the moment the device applies it: the PC time of the send plus the frame's
// 11 bytes on the line at 38400 baud (2.865 ms; a frozen PC clock measures no reply latency),
// on the first 1/256 s step at or after it, so no fraction is lost to truncation.
TEST(SyncClock, SetTimeFrameByteForByte)
{
    // 7 March 2018, 14:30:15.500 + 2.865 ms = 15.5029 s: step 129 of that second (15.50390625 s)
    TFrozenSync s(EncodeDateTime(2018, 3, 7, 14, 30, 15, 500), 1.0, std::nullopt);
    s.Bench.UI.Answers = {IDOK};
    s.Run();
    std::vector<uint8_t> expected = Bytes({0x43, 0x08, 0x53, 0x12, 0x03, 0x07, 0x0E, 0x1E, 0x0F, 0x81, 0});
    expected[10] = FrameChecksum(expected.data() + 2, 8);
    EXPECT_EQ(s.Bench.LastRequest('S'), expected);
    // the device reads the frame's time (the frozen PC clock stood still meanwhile)
    EXPECT_NEAR((s.Bench.Sim.DeviceNow() - s.Clock.Now()) * 86400.0, 0.00390625, 0.001);
}

TEST(SyncClock, TargetJustBeforeMidnightGoesOutAsTheNextDay)
{
    // 23:59:59.9996 + 2.865 ms lies 2.3 ms into the next day: its first step is 1/256 s
    TFrozenSync s(EncodeDate(2018, 3, 7) + 86399.9996 / 86400.0, 1.0, std::nullopt);
    s.Bench.UI.Answers = {IDOK};
    s.Run();
    const auto frame = s.Bench.LastRequest('S');
    ASSERT_EQ(frame.size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 3, frame.begin() + 10), Bytes({18, 3, 8, 0, 0, 0, 1}));
}

// With a running PC clock the frame leaves at the moment that makes its time exact: never before
// (the device would get a time from the future), and within a step after it.
TEST(SyncClock, FrameLeavesWhenItsTimeBecomesExact)
{
    TShiftedClock clock(Noon);
    TSimOptions options;
    options.OffsetSeconds = 2.5;
    TDeviceBench bench(clock, options);
    TDateTime sentAt = 0;
    double latencyBefore = 0;  // the non-wire delay of the exchange before the frame
    bench.Dev.FTrace = [&](bool fromDevice, const uint8_t* data, size_t count) {
        if (!fromDevice && count == 11 && data[2] == 'S') {
            sentAt = clock.NowPrecise();
            latencyBefore = bench.Dev.FReplyLatency;
        }
    };
    bench.UI.Answers = {IDOK};
    TComPort& port = bench.Open();
    ASSERT_TRUE(bench.Dev.SyncClock(port).TimeSet);
    const auto frame = bench.LastRequest('S');
    ASSERT_EQ(frame.size(), 11u);
    const TDateTime carried = EncodeDateTime(2000 + frame[3], frame[4], frame[5], frame[6], frame[7], frame[8], 0)
                              + frame[9] / 256.0 / 86400.0;
    // what the line adds: the frame's wire time and half the non-wire delay the exchange before showed
    const double lead = port.WireSeconds(11) + latencyBefore / 2;
    const double early = (carried - lead / 86400.0 - sentAt) * 86400.0;
    EXPECT_LE(early, 0.0002) << "sent " << early * 1000 << " ms before its time";
    EXPECT_GT(early, -0.050) << "sent " << -early * 1000 << " ms late";
}

// The PC clock's state, as the system reports it, decides whether the question warns that a
// correction would copy the PC's own error.
TEST(SyncClock, PcClockWarningEndsTheQuestion)
{
    // a first synchronisation copies the PC clock's error into the time, a repeated one into the
    // time and the correction value
    const std::string notSyncedFirst =
        "Note: the PC clock is not synchronised with a time server, so the time set now copies the PC clock's own "
        "error into the device.";
    const std::string notSyncedRepeat =
        "Note: the PC clock is not synchronised with a time server, so the time set now and a correction value "
        "computed now copy the PC clock's own error into the device.";
    const struct {
        const char* Name;
        TPcClockState State;
        bool Repeated;
        std::string Paragraph;  // "" = none
    } cases[] = {
        {"state unknown", {false, false, -1}, false, ""},
        {"synchronised, 20 ms", {true, true, 0.020}, false, ""},
        {"synchronised, no estimate", {true, true, -1}, true, ""},
        {"not synchronised, first", {true, false, 0.020}, false, notSyncedFirst},
        {"not synchronised, repeated", {true, false, 16.0}, true, notSyncedRepeat},
        {"synchronised, 250 ms off, first", {true, true, 0.25}, false,
         "Note: the PC clock may be off by up to 0.250 s by its own estimate, so the time set now copies that error "
         "into the device."},
        {"synchronised, 250 ms off, repeated", {true, true, 0.25}, true,
         "Note: the PC clock may be off by up to 0.250 s by its own estimate, so the time set now and a correction "
         "value computed now copy that error into the device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrozenSync s(Noon, Mid(3.5), c.Repeated ? std::optional<TDateTime>(Noon - 2 * Day) : std::nullopt);
        s.Clock.ClockState = c.State;
        s.Bench.UI.Answers = {IDCANCEL};
        s.Run();
        ASSERT_EQ(s.Bench.UI.Boxes.size(), 1u);
        const std::string& text = s.Bench.UI.Boxes[0].Text;
        const std::string question = c.Repeated ? "Update the time correction value as well?"
                                                : "Current time deviation is 3.50 sec";
        const std::string expectedEnd = c.Paragraph.empty() ? question : question + "\r\n\r\n" + c.Paragraph;
        ASSERT_GE(text.size(), expectedEnd.size());
        EXPECT_EQ(text.substr(text.size() - expectedEnd.size()), expectedEnd);
        const TSyncReport& r = s.Report;
        EXPECT_EQ(r.PcClock.Known, c.State.Known);
        EXPECT_EQ(r.PcClock.Synchronised, c.State.Synchronised);
        EXPECT_EQ(r.PcClock.MaxError, c.State.MaxError);
    }
}

TEST(SyncClock, YearsTheFrameCannotCarryAreRefusedWithNothingSent)
{
    for (TDateTime pc : {EncodeDateTime(1999, 12, 31, 23, 0, 0, 0), EncodeDateTime(2256, 1, 1, 1, 0, 0, 0)}) {
        // the device itself reads a valid date
        const double offset = (EncodeDateTime(2024, 1, 1, 0, 0, 0, 0) - pc) * 86400.0;
        TFrozenSync s(pc, offset, std::nullopt);
        s.Bench.UI.Answers = {IDOK};
        s.Run();
        EXPECT_EQ(s.Bench.RequestCodes(), "VTC");
        ASSERT_EQ(s.Bench.UI.Boxes.size(), 2u);
        EXPECT_EQ(s.Bench.UI.Boxes[1].Text, "Synchronization failed");
        EXPECT_EQ(s.Bench.UI.Boxes[1].Flags, 0x10u);
        EXPECT_EQ(s.Report.Outcome, TSyncOutcome::YearOutOfRange);
        EXPECT_EQ(s.Bench.UI.Status().rfind("Time read: 1/1/2024", 0), 0u) << s.Bench.UI.Status();
    }
}

TEST(SyncClock, RepeatedSynchronisationShowsDriftAndUpdatesTheCorrection)
{
    // synchronised two days ago, 3.5 s ahead now: +1.75 s/day
    TFrozenSync s(Noon, Mid(3.5), Noon - 2 * Day, 100);
    s.Bench.UI.Answers = {IDYES};
    s.Run();
    ASSERT_EQ(s.Bench.UI.Boxes.size(), 2u);
    const TBoxRecord& q = s.Bench.UI.Boxes[0];
    EXPECT_EQ(q.Flags, 0x23u);
    EXPECT_EQ(q.Caption, "ZEL project setup tool");
    EXPECT_EQ(q.Text,
              "The repeat synchronization of the device clock will be performed. The previous synchronization was at 6/13/2024 12:00.\r\n"
              "The time deviation is 1.75 sec/day. Current time correction value is: 0.51 sec/day (6.0 ppm).\r\n"
              "Update the time correction value as well?");
    // 1.75 s/day is 339.81 units: 100 - 340 = -240 = 0xFF10
    EXPECT_EQ(s.Bench.RequestCodes(), "VTCWS");
    const auto w = s.Bench.LastRequest('W');
    EXPECT_EQ(w, Bytes({0x43, 0x03, 0x57, 0x10, 0xFF, FrameChecksum(w.data() + 2, 3)}));
    EXPECT_EQ(s.Bench.Sim.Correction(), -240);
    EXPECT_EQ(s.Bench.UI.Boxes[1].Text, "Successfully synchronized");
    EXPECT_EQ(s.Bench.UI.Status(), "Successfully synchronized");
}

TEST(SyncClock, RepeatedQuestionInRussian)
{
    TFrozenSync s(Noon, Mid(-3.0), Noon - 3 * Day, 0);
    s.Bench.UI.FLang = "ru";
    s.Bench.UI.Answers = {IDCANCEL};
    s.Run();
    ASSERT_EQ(s.Bench.UI.Boxes.size(), 1u);
    EXPECT_EQ(s.Bench.UI.Boxes[0].Caption, "Программа настройки для проекта ZEL");
    EXPECT_EQ(s.Bench.UI.Boxes[0].Text,
              "Будет произведена повторная синхронизация времени на устройстве. Предыдущая синхронизация выполнялась 12.06.2024 12:00.\r\n"
              "Уход часов составляет -1.00 сек/сутки. Текущее значение величины коррекции хода: 0.00 сек/сутки (0.0 ppm).\r\n"
              "Обновить также значение величины коррекции?");
    EXPECT_EQ(s.Bench.RequestCodes(), "VTC");  // cancelled: nothing more
}

TEST(SyncClock, AnswerNoSetsTheTimeWithoutTouchingTheCorrection)
{
    TFrozenSync s(Noon, Mid(3.5), Noon - 2 * Day, 100);
    s.Bench.UI.Answers = {IDNO};
    s.Run();
    EXPECT_EQ(s.Bench.RequestCodes(), "VTCS");
    EXPECT_EQ(s.Bench.Sim.Correction(), 100);
}

TEST(SyncClock, NotNeeded)
{
    const struct {
        const char* name;
        double offset;
        TDateTime lastSync;
    } cases[] = {
        {"deviation within the margin", Mid(0.09), Noon - 2 * Day},
        {"deviation within the margin, behind", Mid(-0.09), Noon - 2 * Day},
        {"interval below 10 s", Mid(30.0), Noon - 9 * Second},
        {"last synchronisation in the future", Mid(30.0), Noon + 1.0 / 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFrozenSync s(Noon, c.offset, c.lastSync);
        s.Run();
        ASSERT_EQ(s.Bench.UI.Boxes.size(), 1u);
        EXPECT_EQ(s.Bench.UI.Boxes[0].Text,
                  "The time deviation is within the error margin. Repeat synchronization is not required.");
        EXPECT_EQ(s.Bench.UI.Boxes[0].Flags, 0x40u);
        EXPECT_EQ(s.Bench.RequestCodes(), "VTC");
        EXPECT_EQ(s.Report.Outcome, TSyncOutcome::NotNeeded);
        EXPECT_EQ(s.Bench.UI.Status().rfind("Time read: ", 0), 0u);  // the status keeps the time read
    }
}

TEST(SyncClock, JustPastTheLimitsGoesOn)
{
    // 0.11 s off (round trip 0 on a frozen clock) and 11 s since the last synchronisation: it asks
    TFrozenSync s(Noon, Mid(0.11), Noon - 11 * Second);
    s.Bench.UI.Answers = {IDCANCEL};
    s.Run();
    ASSERT_EQ(s.Bench.UI.Boxes.size(), 1u);
    EXPECT_EQ(s.Bench.UI.Boxes[0].Flags, 0x23u);
}

TEST(SyncClock, ShortIntervalWarning)
{
    const std::string warning =
        "Warning! Less than 6 hours passed since the time of the previous synchronization. Precision of the "
        "calibration value calculation can be at the low level.\r\n";
    const struct {
        TDateTime lastSync;
        bool warns;
    } cases[] = {
        {Noon - 0.25, false},               // exactly 6 hours
        {Noon - 21591 * Second, true},      // 0.2499 day
    };
    for (const auto& c : cases) {
        TFrozenSync s(Noon, Mid(5.0), c.lastSync);
        s.Bench.UI.Answers = {IDCANCEL};
        s.Run();
        ASSERT_EQ(s.Bench.UI.Boxes.size(), 1u);
        const std::string& text = s.Bench.UI.Boxes[0].Text;
        EXPECT_EQ(text.rfind(warning, 0) == 0, c.warns) << text;
        EXPECT_EQ(text.find("The repeat synchronization"), c.warns ? warning.size() : 0u);
    }
}

TEST(SyncClock, CorrectionLimits)
{
    const struct {
        const char* name;
        int16_t current;
        double deviation;
        double days;         // since the last synchronisation
        const char* codes;
        int16_t after;
    } cases[] = {
        {"32700 and -1 s/day saturate at 32767", 32700, -2.0, 2, "VTCWS", 32767},
        {"-32768 and +1 s/day: unchanged, no frame", -32768, 2.0, 2, "VTCS", -32768},
        {"below half a unit (0.002 s/day): unchanged, no frame", 0, 0.2, 100, "VTCS", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFrozenSync s(Noon, Mid(c.deviation), Noon - c.days * Day, c.current);
        s.Bench.UI.Answers = {IDYES};
        s.Run();
        EXPECT_EQ(s.Bench.RequestCodes(), c.codes);
        EXPECT_EQ(s.Bench.Sim.Correction(), c.after);
        EXPECT_EQ(s.Bench.UI.Status(), "Successfully synchronized");
        if (std::string(c.codes) == "VTCWS") {
            const auto w = s.Bench.LastRequest('W');
            ASSERT_EQ(w.size(), 6u);
            EXPECT_EQ(w[3], 0xFF);
            EXPECT_EQ(w[4], 0x7F);
        }
    }
}

TEST(SyncClock, FailingCorrectionWriteLeavesTheClockUnset)
{
    TFrozenSync s(Noon, Mid(3.5), Noon - 2 * Day, 0);
    s.Bench.Sim.InjectFault("W", {TFaultKind::NoReply});
    s.Bench.UI.Answers = {IDYES};
    s.Run();
    EXPECT_EQ(s.Bench.RequestCodes(), "VTCW");
    ASSERT_EQ(s.Bench.UI.Boxes.size(), 2u);
    EXPECT_EQ(s.Bench.UI.Boxes[1].Text, "Synchronization failed");
    EXPECT_EQ(s.Bench.UI.Boxes[1].Flags, 0x10u);
    // the failure text of the exchange, then only the error box
    EXPECT_EQ(s.Bench.UI.Events.back(), "box: Synchronization failed");
    EXPECT_EQ(s.Bench.UI.Events[s.Bench.UI.Events.size() - 2], "status: No reply from the device");
    EXPECT_NEAR((s.Bench.Sim.DeviceNow() - s.Clock.Now()) * 86400.0, Mid(3.5), 0.001);  // still ahead
    EXPECT_EQ(s.Report.Outcome, TSyncOutcome::CorrectionWriteFailed);
}

TEST(SyncClock, StopsWhereAnExchangeFails)
{
    const struct {
        const char* request;
        const char* codes;
        const char* status;
        bool failedBox;
        TSyncOutcome outcome;
    } cases[] = {
        {"V", "V", "No reply from the device", false, TSyncOutcome::NoConnection},
        {"T", "VT", "No reply from the device", false, TSyncOutcome::NoTime},
        {"C", "VTC", "No reply from the device", false, TSyncOutcome::NoCorrection},
        {"S", "VTCS", "No reply from the device", true, TSyncOutcome::SetTimeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        TFrozenSync s(Noon, 1.0, std::nullopt);
        s.Bench.Sim.InjectFault(c.request, {TFaultKind::NoReply});
        s.Bench.UI.Answers = {IDOK};
        s.Run();
        EXPECT_EQ(s.Bench.RequestCodes(), c.codes);
        EXPECT_EQ(s.Bench.UI.Status(), c.status);
        EXPECT_EQ(s.Report.Outcome, c.outcome);
        if (c.failedBox) {
            ASSERT_FALSE(s.Bench.UI.Boxes.empty());
            EXPECT_EQ(s.Bench.UI.Boxes.back().Text, "Synchronization failed");
        } else {
            EXPECT_TRUE(s.Bench.UI.Boxes.empty());
        }
    }
}

TEST(SyncClock, RunningClockResidualIsWithinTheFrameResolution)
{
    // a real, running PC clock: after the synchronisation the device is within a few 1/256 s steps
    TShiftedClock clock(Noon);
    TSimOptions options;
    options.OffsetSeconds = 2.5;
    TDeviceBench bench(clock, options);
    bench.UI.Answers = {IDOK};
    TComPort& port = bench.Open();
    EXPECT_TRUE(bench.Dev.SyncClock(port).TimeSet);
    EXPECT_NEAR((bench.Sim.DeviceNow() - clock.Now()) * 86400.0, 0.0, 0.05);
}

}  // namespace

// Only the round trip can be seen from the PC; the device may act anywhere within its latency. Aimed
// at the middle, the set lands within the reported bound, half the non-wire delay, whatever the split.
TEST(SyncClock, TheTimeSetHoldsItsBoundWhereverTheDeviceActs)
{
    const struct {
        double ActAt;
        double LatencyMs;
        double JitterMs;  // answers held back up to this much more: only the way back grows
    } cases[] = {{0, 8, 0}, {0.5, 8, 0}, {1, 8, 0}, {0.25, 3, 0}, {1, 1, 0}, {0, 4, 4}, {1, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("acts at " + std::to_string(c.ActAt) + " of " + std::to_string(c.LatencyMs) + " ms, jitter " +
                     std::to_string(c.JitterMs) + " ms");
        // A loaded machine may take the PC off the processor between a request and its timing, which
        // shows as a shorter delay or a late frame: the claim must hold in one of a few runs.
        std::string runs;
        bool held = false;
        for (int run = 0; run < 8 && !held; ++run) {
            TShiftedClock clock(Noon);
            TSimOptions options;
            options.OffsetSeconds = 2.5;
            options.BaudRate = 38400;
            options.ReplyLatencyMs = c.LatencyMs;
            options.ActAt = c.ActAt;
            options.AnswerJitterMs = c.JitterMs;
            options.Seed = 7 + static_cast<uint64_t>(run);
            TDeviceBench bench(clock, options);
            bench.UI.Answers = {IDOK};
            const TSyncReport report = bench.Dev.SyncClock(bench.Open());
            ASSERT_TRUE(report.TimeSet);
            const auto set = bench.Sim.LastSetTime();
            ASSERT_TRUE(set.has_value());
            // the device set to the frame's time at the moment it acted, against the PC clock then
            const double residual = (set->Value - set->PcTime) * 86400.0;
            const double bound = report.SetUncertainty;
            // the bound is half the delay the device took at least, and within it the set landed, with a
            // quarter of a millisecond for the scheduling of the two ends
            held = bound > c.LatencyMs / 2 / 1000 - 0.0002 && bound < (c.LatencyMs + c.JitterMs) / 1000 + 0.005 &&
                   std::fabs(residual) <= bound + 0.00025;
            runs += " residual " + std::to_string(residual * 1000) + " ms, bound " + std::to_string(bound * 1000) + ";";
        }
        EXPECT_TRUE(held) << runs;
    }
}

// A PC that loses the processor around its write cannot tell exactly when the frame left, only that
// it left between the planned moment and the moment its timing of the exchange began: the bound takes
// that in, and the set still lands within it.
TEST(SyncClock, AFrameTimedLateWidensTheBound)
{
    TShiftedClock clock(Noon);
    TSimOptions options;
    options.OffsetSeconds = 2.5;
    options.BaudRate = 38400;
    options.ReplyLatencyMs = 1;
    options.ActAt = 0.5;
    TDeviceBench bench(clock, options);
    bench.UI.Answers = {IDOK};
    TComPort& port = bench.Open();
    // 8 ms lost between the set frame's write and the exchange's timing: 5 ms beyond the frame's own
    // wire time (11 bytes at 38400 baud), which the PC waits anyway
    // what the sleep really took: on a busy machine the processor comes back later still
    double lost = 0;
    port.SetTrace([&lost](bool fromDevice, const uint8_t* data, size_t count) {
        if (!fromDevice && count > 2 && data[2] == 'S') {
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            lost = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    });
    const TSyncReport report = bench.Dev.SyncClock(port);
    ASSERT_TRUE(report.TimeSet);
    // the PC cannot tell where within those 8 ms the frame left and the answer came: the 5 ms beyond
    // the frame's wire time, less the answer's wire time (1 ms) and the half of the delay the frame
    // was aimed at (1 ms, more on a busy machine), and no more than a busy machine's scheduling on top,
    // and what the sleep took beyond its 8 ms
    EXPECT_GE(report.SetUncertainty, 0.002);
    EXPECT_LT(report.SetUncertainty, 0.0035 + (lost - 0.008) + 0.010) << "the sleep took " << lost * 1000 << " ms";
    const auto set = bench.Sim.LastSetTime();
    ASSERT_TRUE(set.has_value());
    EXPECT_LE(std::fabs((set->Value - set->PcTime) * 86400.0), report.SetUncertainty + 0.00025);
}
