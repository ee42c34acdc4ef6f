// Reading the device clock over a pseudo-terminal against the simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "DeviceBench.h"
#include "texts/Texts.h"

namespace {

const TDateTime Noon = EncodeDateTime(2024, 6, 15, 12, 0, 0, 0);

using Raw = std::array<uint8_t, 13>;

// device 2024-06-15 12:00:00, no last synchronisation, unless changed
Raw ValidRaw()
{
    return {24, 6, 15, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

TEST(TimeRead, DeviationAheadAndBehindInBothLanguages)
{
    // the deviation is shown with two decimals and the decimal separator of the locale (a point here)
    const struct {
        double offset;
        const char* lang;
        const char* pattern;
    } cases[] = {
        {2.5, "en", R"(Time read: 6/15/2024 12:00:0[23]; deviation: (-?\d+\.\d\d) sec)"},
        {-1.5, "en", R"(Time read: 6/15/2024 11:59:5[89]; deviation: (-?\d+\.\d\d) sec)"},
        {-1.5, "ru", R"(Прочитано время: 15\.06\.2024 11:59:5[89]; расхождение: (-?\d+\.\d\d) сек)"},
    };
    for (const auto& c : cases) {
        TShiftedClock clock(Noon);
        TSimOptions options;
        options.OffsetSeconds = c.offset;
        TDeviceBench bench(clock, options);
        bench.UI.FLang = c.lang;
        TComPort& port = bench.Open();
        const double deviation = bench.Dev.ReadTime(port);
        // the device reports 1/256 s steps, truncated: at most 4 ms below the truth; the midpoint of
        // the exchange is off the moment the device read its clock by at most half the round trip
        EXPECT_NEAR(deviation, c.offset, 0.006 + bench.Dev.FRoundTrip / 2) << c.lang;
        std::smatch shown;
        const std::string status = bench.UI.Status();
        ASSERT_TRUE(std::regex_match(status, shown, std::regex(c.pattern))) << status;
        EXPECT_NEAR(std::stod(shown[1].str()), deviation, 0.00501) << status;
        EXPECT_TRUE(bench.UI.Boxes.empty());
        EXPECT_GT(bench.Dev.FExchangeTime, Noon);
        EXPECT_GE(bench.Dev.FRoundTrip, 0.0);
        EXPECT_LT(bench.Dev.FRoundTrip, 0.1);
    }
}

TEST(TimeRead, DeviceEqualToTheMidpointGivesZero)
{
    // a frozen PC clock: the midpoint of the exchange is the moment the device reports
    TFrozenClock clock(Noon);
    TDeviceBench bench(clock);
    TComPort& port = bench.Open();
    EXPECT_EQ(bench.Dev.ReadTime(port), 0.0);
    EXPECT_EQ(bench.UI.Status(), "Time read: 6/15/2024 12:00:00; deviation: 0.00 sec");
}

struct TRawCase {
    const char* name;
    Raw raw;
    bool valid;
    int expectMs;            // valid: the device time's milliseconds
    TDateTime expectLastSync;  // valid: FLastSync afterwards (-1: unchanged)
};

TEST(TimeRead, DecodesOrRefusesRawReplies)
{
    const TDateTime before = 12345.5;  // FLastSync before the read
    auto raw = [](std::initializer_list<std::pair<int, uint8_t>> changes) {
        Raw r = ValidRaw();
        for (auto [i, v] : changes)
            r[i] = v;
        return r;
    };
    const TDateTime sync2023 = EncodeDateTime(2023, 12, 31, 23, 59, 58, 0);
    const TRawCase cases[] = {
        {"fraction 0", raw({{6, 0}}), true, 0, 0},
        {"fraction 128", raw({{6, 128}}), true, 500, 0},
        {"fraction 255", raw({{6, 255}}), true, 996, 0},
        {"29 Feb 2020", raw({{0, 20}, {1, 2}, {2, 29}}), true, 0, 0},
        {"last sync", raw({{7, 23}, {8, 12}, {9, 31}, {10, 23}, {11, 59}, {12, 58}}), true, 0, sync2023},
        {"last sync month 0", raw({{7, 23}, {8, 0}, {9, 5}}), true, 0, 0},
        {"last sync month 13", raw({{7, 23}, {8, 13}, {9, 5}}), true, 0, 0},
        {"last sync day 0", raw({{7, 23}, {8, 5}, {9, 0}}), true, 0, 0},
        {"last sync day 32", raw({{7, 23}, {8, 5}, {9, 32}}), true, 0, 0},
        {"month 0", raw({{1, 0}}), false, 0, -1},
        {"31 April", raw({{1, 4}, {2, 31}}), false, 0, -1},
        {"29 Feb 2019", raw({{0, 19}, {1, 2}, {2, 29}}), false, 0, -1},
        {"hour 24", raw({{3, 24}}), false, 0, -1},
        {"minute 60", raw({{4, 60}}), false, 0, -1},
        {"second 60", raw({{5, 60}}), false, 0, -1},
        {"last sync 30 Feb", raw({{7, 20}, {8, 2}, {9, 30}}), false, 0, -1},
        {"last sync hour 24", raw({{7, 20}, {8, 2}, {9, 3}, {10, 24}}), false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFrozenClock clock(Noon);
        TDeviceBench bench(clock);
        bench.Sim.SetRawTimeReply(c.raw);
        TComPort& port = bench.Open();
        bench.Dev.FLastSync = before;
        const double deviation = bench.Dev.ReadTime(port);
        if (c.valid) {
            EXPECT_FALSE(std::isnan(deviation));
            EXPECT_TRUE(bench.UI.Boxes.empty());
            int h, n, s, ms;
            DecodeTime(bench.Dev.FDeviceTime, h, n, s, ms);
            EXPECT_EQ(ms, c.expectMs);
            EXPECT_EQ(bench.Dev.FLastSync, c.expectLastSync);
            EXPECT_EQ(bench.UI.Status().rfind("Time read: ", 0), 0u) << bench.UI.Status();
        } else {
            EXPECT_TRUE(std::isnan(deviation));
            EXPECT_EQ(bench.UI.Status(), "Incorrect answer");
            ASSERT_EQ(bench.UI.Boxes.size(), 1u);
            EXPECT_EQ(bench.UI.Boxes[0].Text, "Incorrect answer");
            EXPECT_EQ(bench.UI.Boxes[0].Caption, "Error");
            EXPECT_EQ(bench.UI.Boxes[0].Flags, 0x10u);
            EXPECT_EQ(bench.Dev.FLastSync, before);
        }
    }
}

TEST(TimeRead, YearByte255IsTheYear2255)
{
    TFrozenClock clock(Noon);
    TDeviceBench bench(clock);
    Raw r = ValidRaw();
    r[0] = 255;
    bench.Sim.SetRawTimeReply(r);
    TComPort& port = bench.Open();
    const double deviation = bench.Dev.ReadTime(port);
    EXPECT_GT(deviation, 0);
    EXPECT_EQ(bench.UI.Status().rfind("Time read: 6/15/2255 12:00:00; deviation: ", 0), 0u) << bench.UI.Status();
}

TEST(TimeRead, FailedExchangeShowsNoBoxAndKeepsTheState)
{
    const struct {
        TFault fault;
        const char* status;
    } cases[] = {
        {{TFaultKind::NoReply}, "No reply from the device"},
        {{TFaultKind::BadChecksum}, "Control sum does not match"},
        {{TFaultKind::WrongCode}, "Incorrect answer"},
        {{TFaultKind::CutShort, 9}, "Incorrect answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TFrozenClock clock(Noon);
        TDeviceBench bench(clock);
        TComPort& port = bench.Open();
        // one good exchange first, so the timing fields have values to keep
        ASSERT_FALSE(std::isnan(bench.Dev.ReadTime(port)));
        const double roundTrip = bench.Dev.FRoundTrip;
        const TDateTime exchange = bench.Dev.FExchangeTime;
        bench.Dev.FLastSync = 777.25;
        bench.Sim.InjectFault("T", c.fault);
        EXPECT_TRUE(std::isnan(bench.Dev.ReadTime(port)));
        EXPECT_EQ(bench.UI.Status(), c.status);
        EXPECT_TRUE(bench.UI.Boxes.empty());
        EXPECT_EQ(bench.Dev.FLastSync, 777.25);
        EXPECT_EQ(bench.Dev.FRoundTrip, roundTrip);
        EXPECT_EQ(bench.Dev.FExchangeTime, exchange);
    }
}

TEST(TimeRead, DeviceVanishingIsAPortError)
{
    TFrozenClock clock(Noon);
    TDeviceBench bench(clock);
    TComPort& port = bench.Open();
    bench.Dev.FLastSync = 5.0;
    bench.Sim.Stop();
    EXPECT_TRUE(std::isnan(bench.Dev.ReadTime(port)));
    EXPECT_EQ(bench.Dev.FLastSync, 5.0);
    // ended as a port failure, told with the port's own text, not as a silent device
    EXPECT_TRUE(bench.Dev.FPortFailure.Opened);
    EXPECT_EQ(bench.UI.Status().rfind("Reading the time failed: " + port.PortName() + ": ", 0), 0u) << bench.UI.Status();
    EXPECT_EQ(bench.UI.Boxes.size(), 1u);
}

}  // namespace

namespace {

// A device 2.5 s ahead, on a port whose read time-out is 300 ms instead of the program's 100 ms, so that
// the late answers the tests ask for stay on their side of it on a loaded machine.
class TimeReadBest : public testing::Test {
protected:
    TimeReadBest() : Bench(Clock, Ahead()), Port(Bench.Open())
    {
        Port.SetTimeout(300);
        Port.Open();
    }
    static TSimOptions Ahead()
    {
        TSimOptions options;
        options.OffsetSeconds = 2.5;
        return options;
    }
    // how far the read deviation may be from 2.5 s: the truncated fraction, half the round trip of the
    // exchange that counted, and what a loaded machine adds when it takes the PC off the processor
    // between the write and the read's timing (a late exchange chosen instead would be 40 ms off)
    double Bound() const { return 0.006 + Bench.Dev.FRoundTrip / 2 + 0.015; }

    TShiftedClock Clock{Noon};
    TDeviceBench Bench;
    TComPort& Port;
};

// Of several reads the one with the shortest round trip counts: a late answer shifts the midpoint
// of its exchange and so its deviation, the prompt one does not.
TEST_F(TimeReadBest, TakesTheExchangeWithTheShortestRoundTrip)
{
    // the first two answers come 80 ms late, the third at once
    TFault late{TFaultKind::Delay, 80, 2};
    Bench.Sim.InjectFault("T", late);
    const double deviation = Bench.Dev.ReadTimeBest(Port, 3);
    EXPECT_EQ(Bench.Dev.FSamplesUsed, 3);
    EXPECT_LT(Bench.Dev.FRoundTrip, 0.080) << "a late exchange was chosen";
    EXPECT_NEAR(deviation, 2.5, Bound());
    EXPECT_TRUE(std::regex_match(Bench.UI.Status(), std::regex(R"(Time read: 6/15/2024 12:00:0[23]; deviation: 2\.[45]\d sec)")))
        << Bench.UI.Status();
    EXPECT_EQ(Bench.RequestCodes(), "TTT");

    // a failed read among them is left out; none at all gives NaN and the failure text
    Bench.Sim.InjectFault("T", {TFaultKind::NoReply, 0, 1});
    // the read first: the bound takes the round trip of the read that counted
    const double second = Bench.Dev.ReadTimeBest(Port, 2);
    EXPECT_NEAR(second, 2.5, Bound());
    EXPECT_EQ(Bench.Dev.FSamplesUsed, 1);
    Bench.Sim.InjectFault("T", {TFaultKind::NoReply, 0, 2});
    EXPECT_TRUE(std::isnan(Bench.Dev.ReadTimeBest(Port, 2)));
    EXPECT_EQ(Bench.Dev.FSamplesUsed, 0);
    EXPECT_EQ(Bench.UI.Status(), "No reply from the device");
}

// An answer that comes after its read gave up is no answer to the next request: the read after a
// failed one waits for a quiet line first. Taken for the next answer, it would be 450 ms off, and
// the request after would find the next answer waiting, with the shortest round trip of all. The late
// answer comes 150 ms after the read gave up and 150 ms before the quiet line's time-out.
TEST_F(TimeReadBest, ALateAnswerIsNotTakenForTheNextOne)
{
    Bench.Sim.InjectFault("T", {TFaultKind::Delay, 450, 1});
    const double deviation = Bench.Dev.ReadTimeBest(Port, 3);
    EXPECT_EQ(Bench.Dev.FSamplesUsed, 2);
    EXPECT_NEAR(deviation, 2.5, Bound());
    EXPECT_EQ(Bench.RequestCodes(), "TTT");
    EXPECT_EQ(Bench.Leftover(), 0u);
}

}  // namespace
