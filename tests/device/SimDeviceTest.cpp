// The simulated clock device, driven through its pseudo-terminal by a raw client: the bytes it
// answers, how it resynchronises, its faults, clock model, bootloader, pacing and the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "protocol/Crc8.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "sim/SimDevice.h"

namespace {

using TBytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A client that opens the slave like any program would, raw, and reads with poll and a time-out.
class TRawClient {
public:
    explicit TRawClient(const std::string& path)
    {
        FFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0)
            throw std::runtime_error("open " + path + ": " + std::strerror(errno));
        termios tio{};
        tcgetattr(FFd, &tio);
        cfmakeraw(&tio);
        tcsetattr(FFd, TCSANOW, &tio);
    }
    ~TRawClient() { Close(); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    void Close()
    {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

    void Write(const TBytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(FFd, bytes.data() + done, bytes.size() - done);
            if (n < 0)
                throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            done += size_t(n);
        }
    }
    void Write(const std::string& text) { Write(TBytes(text.begin(), text.end())); }

    // Returns once count bytes have arrived, or what arrived within timeoutMs.
    TBytes Read(size_t count, int timeoutMs = 1000)
    {
        TBytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                break;
            uint8_t buf[512];
            const ssize_t n = read(FFd, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // Everything that arrives within ms: to show that the device stays silent.
    TBytes ReadAll(int ms) { return Read(SIZE_MAX / 2, ms); }

private:
    int FFd = -1;
};

// A frame as the PC builds it, with the frame checksum computed here (rotate-left from 0xFF).
TBytes Command(uint8_t code, TBytes data = {})
{
    TBytes f{'C', uint8_t(data.size() + 1), code};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t r = 0xFF;
    for (size_t i = 2; i < f.size(); ++i) {
        r ^= f[i];
        r = uint8_t((r << 1) | (r >> 7));
    }
    f.push_back(r);
    return f;
}

// Writes bytes as separate writes of the given sizes, gap apart, and the rest in one more.
void WriteInPieces(TRawClient& client, const TBytes& bytes, const std::vector<size_t>& sizes,
                   std::chrono::microseconds gap = {})
{
    size_t at = 0;
    for (size_t n : sizes) {
        client.Write(TBytes(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + n)));
        at += n;
        std::this_thread::sleep_for(gap);
    }
    client.Write(TBytes(bytes.begin() + ptrdiff_t(at), bytes.end()));
}

using TSteadyTime = std::chrono::steady_clock::time_point;

double SecondsBetween(TSteadyTime from, TSteadyTime to)
{
    return std::chrono::duration<double>(to - from).count();
}

const TBytes VersionRequest = {0x43, 0x01, 0x56, 0x53};
// version 1.2.300 of 2018-05-07, tag "ZEL"; the checksum worked out by hand from the rotate-left rule
const TBytes VersionReply = {0x52, 0x0B, 0x76, 0x5A, 0x45, 0x4C, 0x01, 0x02, 0x2C, 0x01, 0x12, 0x05, 0x07, 0xFC};

class SimDeviceTest : public ::testing::Test {
protected:
    TShiftedClock FPcClock{EncodeDateTime(2018, 3, 7, 14, 30, 15, 0)};
    TSimOptions FOptions;
    std::unique_ptr<TSimDevice> FSim;
    std::unique_ptr<TRawClient> FClient;

    void Start()
    {
        FSim = std::make_unique<TSimDevice>(FOptions, FPcClock);
        FSim->Start();
        FClient = std::make_unique<TRawClient>(FSim->PortName());
    }
    TBytes Exchange(const TBytes& request, size_t replyLength)
    {
        FClient->Write(request);
        return FClient->Read(replyLength);
    }
};

TEST_F(SimDeviceTest, AnswersTheVersionRequest)
{
    Start();
    EXPECT_EQ(Exchange(VersionRequest, 14), VersionReply);
    EXPECT_EQ(FClient->ReadAll(30), TBytes{}) << "nothing after the reply";
    EXPECT_EQ(FSim->Requests(), std::vector<TBytes>{VersionRequest});
}

TEST_F(SimDeviceTest, VersionReplyCarriesTheConfiguredIdentity)
{
    FOptions.Tag = "ABC";
    FOptions.VersionMajor = 3;
    FOptions.VersionMinor = 4;
    FOptions.VersionBuild = 0x1234;
    FOptions.FwYear = 25;
    FOptions.FwMonth = 12;
    FOptions.FwDay = 31;
    Start();
    const TBytes reply = Exchange(VersionRequest, 14);
    const TBytes expected = {0x52, 0x0B, 0x76, 'A', 'B', 'C', 3, 4, 0x34, 0x12, 25, 12, 31};
    ASSERT_EQ(reply.size(), 14u);
    EXPECT_EQ(TBytes(reply.begin(), reply.end() - 1), expected);
    EXPECT_EQ(reply, [&] { TBytes f = Command('v', TBytes(expected.begin() + 3, expected.end())); f[0] = 'R'; return f; }());
}


// ---- framing: what the firmware answers and what it drops ----

struct TFramingCase {
    const char* Name;
    TBytes Sent;
    int Replies;  // version replies expected
};

TEST_F(SimDeviceTest, FramingResynchronisesAndDropsWhatIsNotAFrame)
{
    const auto v = VersionRequest;
    auto cat = [](std::initializer_list<TBytes> parts) {
        TBytes all;
        for (const TBytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const TFramingCase cases[] = {
        {"garbage before a frame", cat({{0x00, 0xFF, 'x', 'R'}, v}), 1},
        {"a 'C' whose length cannot be", cat({{'C', 0x43}, v}), 1},
        {"a stray 'C' right before the frame", cat({{'C'}, v}), 1},
        {"length 0", cat({{'C', 0x00}, v}), 1},
        {"bad checksum, then a good frame", cat({{0x43, 0x01, 0x56, 0x54}, v}), 1},
        {"two frames back to back", cat({v, v}), 2},
        {"unknown command", Command('Q'), 0},
        {"known code with unexpected data", Command('V', {0x00}), 0},
        {"reply letter from the PC", {0x52, 0x01, 0x56, 0x53}, 0},
    };
    Start();
    for (const TFramingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FClient->Write(c.Sent);
        for (int i = 0; i < c.Replies; ++i)
            EXPECT_EQ(FClient->Read(VersionReply.size()), VersionReply);
        EXPECT_EQ(FClient->ReadAll(40), TBytes{});
    }
    // only good frames count as requests: the two with a bad checksum or a bad start do not
    const auto requests = FSim->Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), VersionRequest), 7);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Command('Q')), 1);
}

TEST_F(SimDeviceTest, PartialFrameWaitsForTheRestUntilItGoesStale)
{
    FOptions.StaleMs = 60;
    Start();
    // split over two writes within the stale time: one frame
    FClient->Write(TBytes{0x43, 0x01});
    FClient->Write(TBytes{0x56, 0x53});
    EXPECT_EQ(FClient->Read(VersionReply.size()), VersionReply);

    // the first half goes stale: the rest no longer completes it, and a new frame is served
    FClient->Write(TBytes{0x43, 0x01});
    EXPECT_EQ(FClient->ReadAll(150), TBytes{});
    FClient->Write(TBytes{0x56, 0x53});
    EXPECT_EQ(FClient->ReadAll(40), TBytes{});
    EXPECT_EQ(Exchange(VersionRequest, VersionReply.size()), VersionReply);
    EXPECT_EQ(FSim->Requests().size(), 2u);
}

TEST_F(SimDeviceTest, WireLogHoldsEveryByteBothWays)
{
    Start();
    FClient->Write(TBytes{0x00});
    EXPECT_EQ(Exchange(VersionRequest, VersionReply.size()), VersionReply);
    EXPECT_EQ(FSim->BytesFromHost(), (TBytes{0x00, 0x43, 0x01, 0x56, 0x53}));
    TBytes toHost;
    double last = 0;
    for (const TWireChunk& c : FSim->WireLog()) {
        EXPECT_GE(c.Seconds, last) << "timestamps run forward";
        last = c.Seconds;
        if (!c.FromHost)
            toHost.insert(toHost.end(), c.Bytes.begin(), c.Bytes.end());
    }
    EXPECT_EQ(toHost, VersionReply);
    FSim->ClearWireLog();
    EXPECT_TRUE(FSim->WireLog().empty());
    EXPECT_TRUE(FSim->Requests().empty());
}

// ---- faults ----

struct TFaultCase {
    const char* Name;
    TFault Fault;
    TBytes Expected;  // the whole answer
};

TEST_F(SimDeviceTest, EachFaultChangesTheVersionReplyAsDocumented)
{
    auto with = [](TBytes b, size_t at, uint8_t value) { b[at] = value; return b; };
    TBytes otherCode = Command('w', TBytes(VersionReply.begin() + 3, VersionReply.end() - 1));
    otherCode[0] = 'R';
    otherCode[1] = 0x0B;
    TBytes garbage = VersionReply;
    garbage.insert(garbage.end(), {0xA5, 0xA6, 0xA7});
    const TFaultCase cases[] = {
        {"no reply", {TFaultKind::NoReply}, {}},
        {"cut short", {TFaultKind::CutShort, 5}, TBytes(VersionReply.begin(), VersionReply.begin() + 5)},
        {"bad checksum", {TFaultKind::BadChecksum}, with(VersionReply, 13, 0xFD)},
        {"length one more", {TFaultKind::WrongLength}, with(VersionReply, 1, 0x0C)},
        {"length one less", {TFaultKind::WrongLength, -1}, with(VersionReply, 1, 0x0A)},
        {"wrong code, checksum recomputed", {TFaultKind::WrongCode}, otherCode},
        {"trailing garbage", {TFaultKind::TrailingGarbage, 3}, garbage},
        {"short info does not apply to frames", {TFaultKind::ShortInfo, 2}, VersionReply},
    };
    Start();
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FSim->InjectFault("V", c.Fault);
        FClient->Write(VersionRequest);
        EXPECT_EQ(FClient->ReadAll(60), c.Expected);
    }
    // every fault was used once: the next request is answered normally
    EXPECT_EQ(Exchange(VersionRequest, VersionReply.size()), VersionReply);
}

TEST_F(SimDeviceTest, FaultsApplyInOrderForTheirCountAndOnlyToTheirRequest)
{
    Start();
    FSim->InjectFault("V", {TFaultKind::NoReply, 0, 2});
    FSim->InjectFault("V", {TFaultKind::CutShort, 3, 1});
    FSim->InjectFault("T", {TFaultKind::NoReply, 0, 1000});
    EXPECT_EQ(Exchange(Command('C'), 6).size(), 6u) << "another request is not touched";
    for (int i = 0; i < 2; ++i) {
        FClient->Write(VersionRequest);
        EXPECT_EQ(FClient->ReadAll(50), TBytes{}) << "attempt " << i;
    }
    FClient->Write(VersionRequest);
    EXPECT_EQ(FClient->ReadAll(50), TBytes(VersionReply.begin(), VersionReply.begin() + 3));
    EXPECT_EQ(Exchange(VersionRequest, VersionReply.size()), VersionReply);
    FClient->Write(Command('T'));
    EXPECT_EQ(FClient->ReadAll(50), TBytes{});
    FSim->ClearFaults();
    EXPECT_EQ(Exchange(Command('T'), 17).size(), 17u);
    EXPECT_THROW(FSim->InjectFault("X", {}), ESimError);
}

TEST_F(SimDeviceTest, DelayedReplyComesNoEarlierThanItsDelay)
{
    Start();
    FSim->InjectFault("V", {TFaultKind::Delay, 120});
    const auto sent = std::chrono::steady_clock::now();
    FClient->Write(VersionRequest);
    EXPECT_EQ(FClient->Read(VersionReply.size(), 3000), VersionReply);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 120ms);
}

// ---- the clock ----

// the device time a time reply carries (its fraction in 1/256 s)
TDateTime ReplyTime(const TBytes& r)
{
    return EncodeDateTime(2000 + r[3], r[4], r[5], r[6], r[7], r[8], 0) + r[9] / 256.0 / SecsPerDay;
}

constexpr double Second = 1.0 / SecsPerDay;

TEST_F(SimDeviceTest, SetTimeThenReadBackWithTheElapsedTime)
{
    Start();
    // 2018-03-07 14:30:15.500: the device reads this at the moment the request has arrived
    const TBytes set = {0x43, 0x08, 0x53, 0x12, 0x03, 0x07, 0x0E, 0x1E, 0x0F, 0x80, 0xA8};
    const TDateTime target = EncodeDateTime(2018, 3, 7, 14, 30, 15, 500);
    const TDateTime beforeSet = FPcClock.Now();
    EXPECT_EQ(Exchange(set, 4), (TBytes{0x52, 0x01, 0x73, 0x19}));
    const TDateTime afterSet = FPcClock.Now();

    // an hour later on the shared PC clock
    FPcClock.SetNow(FPcClock.Now() + 1.0 / 24);
    const TDateTime beforeRead = FPcClock.Now();
    const TBytes r = Exchange(Command('T'), 17);
    const TDateTime afterRead = FPcClock.Now();
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(TBytes(r.begin(), r.begin() + 3), (TBytes{0x52, 0x0E, 0x74}));
    EXPECT_EQ(r, [&] { TBytes f = Command('t', TBytes(r.begin() + 3, r.end() - 1)); f[0] = 'R'; return f; }());
    // read time = target + PC time passed between the two arrivals, to the 1/256 s of the reply
    const TDateTime read = ReplyTime(r);
    EXPECT_GE(read, target + (beforeRead - afterSet) - Second / 256 - 1e-9);
    EXPECT_LE(read, target + (afterRead - beforeSet) + 1e-9);
    // the last synchronisation is the set moment, to the second
    EXPECT_EQ(TBytes(r.begin() + 10, r.begin() + 16), (TBytes{18, 3, 7, 14, 30, 15}));

    const TDateTime now = FSim->DeviceNow();
    EXPECT_GE(now, read - 1e-9);
}

TEST_F(SimDeviceTest, TimeReplyReportsTheLastSyncRecordOrNone)
{
    Start();
    TBytes r = Exchange(Command('T'), 17);
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(TBytes(r.begin() + 10, r.begin() + 16), TBytes(6, 0)) << "no record: all zero";

    FSim->SetLastSync(EncodeDateTime(2017, 12, 31, 23, 59, 58, 700));
    r = Exchange(Command('T'), 17);
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(TBytes(r.begin() + 10, r.begin() + 16), (TBytes{17, 12, 31, 23, 59, 58})) << "whole seconds";

    const std::array<uint8_t, 13> raw = {18, 2, 30, 24, 60, 60, 255, 0, 13, 32, 0, 0, 0};
    FSim->SetRawTimeReply(raw);
    r = Exchange(Command('T'), 17);
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(TBytes(r.begin() + 3, r.begin() + 16), TBytes(raw.begin(), raw.end()));
    EXPECT_EQ(r, [&] { TBytes f = Command('t', TBytes(raw.begin(), raw.end())); f[0] = 'R'; return f; }());
    FSim->SetRawTimeReply(std::nullopt);
    r = Exchange(Command('T'), 17);
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(r[3], 18) << "back to the clock";
}

struct TRateCase {
    const char* Name;
    double OffsetSeconds;
    double Ppm;
    int16_t Correction;
    double Days;          // how far the PC clock is moved
    double ExpectedAhead;  // device minus PC afterwards, seconds
};

TEST_F(SimDeviceTest, DeviceClockDriftsWithRateErrorAndCorrection)
{
    const TRateCase cases[] = {
        {"exact clock", 0, 0, 0, 1, 0},
        {"offset only", -1.5, 0, 0, 1, -1.5},
        {"100 ppm fast", 0, 100, 0, 1, 8.64},
        {"50 ppm slow over two days", 2, -50, 0, 2, 2 - 8.64},
        {"correction 1000 units", 0, 0, 1000, 1, 1000 * 675.0 / 131072},
        {"correction cancels the error", 0, 10, -168, 1, 0.864 - 168 * 675.0 / 131072},
    };
    Start();
    for (const TRateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOptions o = FSim->Options();
        o.Correction = c.Correction;
        FSim->SetOptions(o);
        FSim->SetClock(c.OffsetSeconds, c.Ppm);
        FPcClock.SetNow(FPcClock.Now() + c.Days);
        const TDateTime pcBefore = FPcClock.Now();
        const TDateTime device = FSim->DeviceNow();
        const TDateTime pcAfter = FPcClock.Now();
        EXPECT_NEAR((device - pcBefore) * SecsPerDay, c.ExpectedAhead, 0.01 + (pcAfter - pcBefore) * SecsPerDay);
        // the time reply says the same
        const TDateTime before = FPcClock.Now();
        const TBytes r = Exchange(Command('T'), 17);
        const TDateTime after = FPcClock.Now();
        ASSERT_EQ(r.size(), 17u);
        const double ahead = (ReplyTime(r) - (before + after) / 2) * SecsPerDay;
        EXPECT_NEAR(ahead, c.ExpectedAhead, 0.01 + (after - before) * SecsPerDay);
    }
}

TEST_F(SimDeviceTest, CorrectionWriteChangesTheRateWithoutMovingTheClock)
{
    FOptions.RateErrorPpm = 100;
    Start();
    EXPECT_EQ(Exchange(Command('C'), 6), (TBytes{0x52, 0x03, 0x63, 0x00, 0x00, 0xE4}));
    FPcClock.SetNow(FPcClock.Now() + 1);  // 8.64 s gained

    // write -150: the value from the synchronisation's worked example
    EXPECT_EQ(Exchange({0x43, 0x03, 0x57, 0x6A, 0xFF, 0x13}, 4), (TBytes{0x52, 0x01, 0x77, 0x11}));
    EXPECT_EQ(FSim->Correction(), -150);
    EXPECT_EQ(FSim->Options().Correction, -150);
    const TBytes c = Exchange(Command('C'), 6);
    EXPECT_EQ(c, [] { TBytes f = Command('c', {0x6A, 0xFF}); f[0] = 'R'; return f; }());

    const double aheadAtWrite = (FSim->DeviceNow() - FPcClock.Now()) * SecsPerDay;
    EXPECT_NEAR(aheadAtWrite, 8.64, 0.01) << "the gain so far stays";
    FPcClock.SetNow(FPcClock.Now() + 1);
    const double rate = 100 - 150 * 15625.0 / 262144;
    EXPECT_NEAR((FSim->DeviceNow() - FPcClock.Now()) * SecsPerDay, aheadAtWrite + rate * 0.0864, 0.01);
}

TEST_F(SimDeviceTest, InvalidSetTimeIsRefusedWithoutAnswer)
{
    FOptions.OffsetSeconds = 100;
    Start();
    const TBytes invalid[] = {
        {18, 13, 1, 0, 0, 0, 0},   // month 13
        {18, 0, 1, 0, 0, 0, 0},    // month 0
        {19, 2, 29, 0, 0, 0, 0},   // 29 February 2019
        {18, 4, 31, 0, 0, 0, 0},   // 31 April
        {18, 1, 0, 0, 0, 0, 0},    // day 0
        {18, 1, 1, 24, 0, 0, 0},   // hour 24
        {18, 1, 1, 0, 60, 0, 0},   // minute 60
        {18, 1, 1, 0, 0, 60, 0},   // second 60
    };
    for (const TBytes& data : invalid) {
        SCOPED_TRACE(::testing::PrintToString(data));
        FClient->Write(Command('S', data));
        EXPECT_EQ(FClient->ReadAll(40), TBytes{});
    }
    EXPECT_NEAR((FSim->DeviceNow() - FPcClock.Now()) * SecsPerDay, 100, 0.01) << "clock untouched";
    EXPECT_FALSE(FSim->Options().LastSync.has_value());

    // 29 February of a leap year is a date
    EXPECT_EQ(Exchange(Command('S', {20, 2, 29, 23, 59, 59, 255}), 4), (TBytes{0x52, 0x01, 0x73, 0x19}));
    ASSERT_TRUE(FSim->Options().LastSync.has_value());
    EXPECT_EQ(*FSim->Options().LastSync, EncodeDateTime(2020, 2, 29, 23, 59, 59, 0));
}

// ---- timing: the wire time of a request and the device's reply latency ----

const TBytes SetAck = {0x52, 0x01, 0x73, 0x19};
// steady-clock rounding of the byte times and of the PC clock's microseconds
constexpr double Slack = 50e-6;

struct TPacingCase {
    const char* Name;
    uint32_t Baud;
    double LatencyMs;
    std::vector<size_t> Pieces;  // the set-time request goes out as writes of these sizes and the rest,
    std::chrono::microseconds Gap;  // this far apart
};

TEST_F(SimDeviceTest, PacedRequestIsActedOnNoSoonerThanItsWireTimeAndTheLatency)
{
    const TPacingCase cases[] = {
        {"one write at 9600 baud", 9600, 0, {}, {}},
        {"one write, 25 ms latency", 9600, 25, {}, {}},
        // each piece is written while the one before is still on the line (2.08 ms a byte)
        {"pieces written while the line is busy queue behind each other", 4800, 7.5, {3, 5}, 2000us},
    };
    Start();
    // 2018-03-07 14:30:15.500
    const TBytes set = Command('S', {18, 3, 7, 14, 30, 15, 0x80});
    const TDateTime target = EncodeDateTime(2018, 3, 7, 14, 30, 15, 500);
    for (const TPacingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOptions o = FSim->Options();
        o.BaudRate = c.Baud;
        o.ReplyLatencyMs = c.LatencyMs;
        FSim->SetOptions(o);
        const double bt = 10.0 / c.Baud, latency = c.LatencyMs / 1000;

        const auto written = std::chrono::steady_clock::now();
        WriteInPieces(*FClient, set, c.Pieces, c.Gap);
        EXPECT_EQ(FClient->Read(4, 3000), SetAck);
        const auto answered = std::chrono::steady_clock::now();
        const auto applied = FSim->LastSetTime();
        ASSERT_TRUE(applied);
        EXPECT_EQ(applied->Value, target);
        // the 11 bytes cross the line one after another, from no sooner than they were written
        EXPECT_GE(SecondsBetween(written, applied->Due), 11 * bt + latency - Slack);
        EXPECT_GE(applied->Applied, applied->Due);
        // the 4-byte answer goes out once the device has acted
        EXPECT_GE(SecondsBetween(applied->Applied, answered), 4 * bt - Slack);

        // a time read: the device reads its clock after the request's 4 bytes and the latency, and its
        // 17-byte answer takes its wire time after that
        const auto asked = std::chrono::steady_clock::now();
        FClient->Write(Command('T'));
        const TBytes r = FClient->Read(17, 3000);
        const auto got = std::chrono::steady_clock::now();
        ASSERT_EQ(r.size(), 17u);
        const double sinceSet = (ReplyTime(r) - target) * SecsPerDay;
        EXPECT_GE(sinceSet, SecondsBetween(applied->Applied, asked) + 4 * bt + latency - 1.0 / 256 - Slack);
        EXPECT_LE(sinceSet, SecondsBetween(applied->Applied, got) - 17 * bt + Slack);
    }

    // two requests in one write: the device takes one at a time, the second's latency beginning when
    // the first's ends, wherever within it the device acts
    FSim->SetClock(0, 0);  // the device's clock reads the PC's
    for (const double actAt : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(actAt);
        TSimOptions o = FSim->Options();
        o.BaudRate = 0;
        o.ReplyLatencyMs = 40;
        o.ActAt = actAt;
        FSim->SetOptions(o);
        TBytes two = Command('T');
        two.insert(two.end(), two.begin(), two.end());
        const TDateTime written = FPcClock.Now();
        FClient->Write(two);
        const TBytes both = FClient->Read(34, 3000);
        ASSERT_EQ(both.size(), 34u);
        const TDateTime first = ReplyTime(both), second = ReplyTime(TBytes(both.begin() + 17, both.end()));
        EXPECT_GE((first - written) * SecsPerDay, actAt * 0.040 - 1.0 / 256 - Slack);
        EXPECT_GE((second - written) * SecsPerDay, (1 + actAt) * 0.040 - 1.0 / 256 - Slack);
        if (actAt == 1) {
            // acting at the end, the device is busy until it has acted, however late
            EXPECT_GE((second - first) * SecsPerDay, 0.040 - 1.0 / 256 - Slack);
        }
    }
}

TEST_F(SimDeviceTest, SetTimeTakesEffectWhenTheDeviceActsOnIt)
{
    FOptions.OffsetSeconds = -3600;
    FOptions.ReplyLatencyMs = 150;  // without pacing: the latency alone
    Start();
    const TDateTime target = EncodeDateTime(2018, 3, 7, 14, 30, 15, 500);
    const auto written = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(Command('S', {18, 3, 7, 14, 30, 15, 0x80}), 4), SetAck);
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_GE(SecondsBetween(written, answered), 0.150);
    std::this_thread::sleep_for(20ms);

    const auto before = std::chrono::steady_clock::now();
    const double sinceSet = (FSim->DeviceNow() - target) * SecsPerDay;
    const auto after = std::chrono::steady_clock::now();
    // the clock was set to the frame's time no sooner than the latency after the request was written,
    // and before its answer came back
    EXPECT_LE(sinceSet, SecondsBetween(written, after) - 0.150 + Slack);
    EXPECT_GE(sinceSet, SecondsBetween(answered, before) - Slack);
    // and to within a millisecond: the frame's time plus what elapsed since the device acted on it
    const auto applied = FSim->LastSetTime();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->Value, target);
    EXPECT_GE(sinceSet, SecondsBetween(applied->Applied, before) - 0.001);
    EXPECT_LE(sinceSet, SecondsBetween(applied->Applied, after) + 0.001);
    EXPECT_GE(SecondsBetween(written, applied->Due), 0.150 - Slack);
}

// The simulator shares the PC's processor: it says how late it acted on each request, by its own measure,
// and never later than the client saw its answers come.
TEST_F(SimDeviceTest, SaysHowLateItActedOnEachRequest)
{
    FOptions.ReplyLatencyMs = 20;  // without pacing: the latency alone
    Start();
    const TBytes timeRequest = {0x43, 0x01, 0x54, 0x57};
    std::vector<double> excess;  // s: how much longer than the latency each exchange took
    for (int i = 0; i < 3; ++i) {
        const auto written = std::chrono::steady_clock::now();
        ASSERT_EQ(Exchange(timeRequest, 17).size(), 17u);
        excess.push_back(SecondsBetween(written, std::chrono::steady_clock::now()) - 0.020);
    }
    EXPECT_EQ(Exchange(VersionRequest, 14), VersionReply);
    const std::vector<TSimLateness> late = FSim->Lateness();
    ASSERT_EQ(late.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(late[i].Code, 'T');
        EXPECT_GE(late[i].Late, 0);
        EXPECT_LE(late[i].Late, excess[i] + Slack);
        if (i > 0) {
            EXPECT_GT(late[i].Seconds - late[i - 1].Seconds, 0.020 - Slack);
        }
    }
    EXPECT_EQ(late[3].Code, 'V');
    FSim->ClearWireLog();
    EXPECT_TRUE(FSim->Lateness().empty());
}

// ---- where within its latency the device acts, its spread and the answer's jitter ----

// How far a moment the device keeps may miss it on a loaded machine, in the best of a few tries.
constexpr double Tolerance = 0.5e-3;
// A device clock running 1000 times the PC's rate: its 1/256 s steps are 4 us of PC time, so the time a
// reply carries tells to microseconds when the device read its clock.
constexpr double FastPpm = 999e6;
constexpr double Fast = 1 + FastPpm * 1e-6;

struct TActCase {
    const char* Name;
    double ActAt;
    double LatencyMs;
};

TEST_F(SimDeviceTest, ActsAtItsPointOfTheLatencyAndAnswersAtItsEnd)
{
    const TActCase cases[] = {
        {"at once", 0, 6},
        {"halfway", 0.5, 6},
        {"at the end", 1, 6},
        {"a quarter of the way", 0.25, 8},
    };
    FOptions.RateErrorPpm = FastPpm;
    FOptions.BaudRate = 38400;
    Start();
    const double bt = 10.0 / FOptions.BaudRate;
    const TBytes set = Command('S', {18, 3, 7, 14, 30, 15, 0x80});
    for (const TActCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOptions o = FSim->Options();
        o.ActAt = c.ActAt;
        o.ReplyLatencyMs = c.LatencyMs;
        FSim->SetOptions(o);
        const double latency = c.LatencyMs / 1000, act = c.ActAt * latency;
        // Each try checks the bounds no scheduling delay can break; how late the device kept its moments
        // counts by the best try, as a thread that lost the processor can only be late.
        double actLate = 1, answerLate = 1, readLate = 1;
        for (int attempt = 0; attempt < 12 && std::max({actLate, answerLate, readLate}) > Tolerance; ++attempt) {
            SCOPED_TRACE(attempt);
            FSim->ClearWireLog();
            const auto written = std::chrono::steady_clock::now();
            FClient->Write(set);
            ASSERT_EQ(FClient->Read(4, 3000), SetAck);
            const auto answered = std::chrono::steady_clock::now();
            const auto s = FSim->LastSetTime();
            ASSERT_TRUE(s);
            // when the answer's last byte crossed the line, as the line logged it: the client's own
            // wake-up on a busy machine does not count against the device
            const auto log = FSim->WireLog();
            const auto last = std::find_if(log.rbegin(), log.rend(), [](const TWireChunk& w) { return !w.FromHost; });
            ASSERT_NE(last, log.rend());
            const auto sent = last->At;
            // the latency begins when the 11 bytes have crossed the line; the device sets its clock F of
            // the way through it and answers no sooner than its end
            EXPECT_GE(SecondsBetween(written, s->Arrived), 11 * bt - Slack);
            EXPECT_NEAR(SecondsBetween(s->Arrived, s->Due), act, 1e-6);
            EXPECT_GE(s->Applied, s->Due);
            EXPECT_GE(SecondsBetween(s->Arrived, s->AnswerDue), latency - 1e-6);
            EXPECT_GE(s->AnswerDue, s->Applied);
            EXPECT_GE(SecondsBetween(s->Arrived, sent), latency + 4 * bt - Slack);
            EXPECT_GE(SecondsBetween(s->Applied, sent), 4 * bt - Slack);
            EXPECT_GE(answered, sent);
            actLate = std::min(actLate, SecondsBetween(s->Due, s->Applied));
            answerLate = std::min(answerLate, SecondsBetween(s->Arrived, sent) - latency - 4 * bt);

            // a time read: the clock runs on from the set at 1000 times the PC's rate, so the time it
            // carries says when the device read it, in steady time
            const auto asked = std::chrono::steady_clock::now();
            FClient->Write(Command('T'));
            const TBytes r = FClient->Read(17, 3000);
            const auto got = std::chrono::steady_clock::now();
            ASSERT_EQ(r.size(), 17u);
            const auto readAt = s->Applied + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>((ReplyTime(r) - s->Value) * SecsPerDay / Fast));
            // no sooner than F of the latency after its 4 bytes, and (1 - F) of it before its answer
            EXPECT_GE(SecondsBetween(asked, readAt), 4 * bt + act - Slack);
            readLate = std::min(readLate, (latency - act) + 17 * bt - SecondsBetween(readAt, got));
        }
        EXPECT_LE(actLate, Tolerance) << "the clock set late in every try";
        EXPECT_LE(answerLate, Tolerance) << "the answer late in every try";
        EXPECT_LE(readLate, Tolerance) << "the clock read too close to the answer in every try";
    }
}

struct TSpreadCase {
    const char* Name;
    double ActAt;
    double LatencyMs;
    double SpreadMs;
    double JitterMs;
    double ActLoMs, ActHiMs;  // where the device may act within the latency
};

// the moments of 16 set-time requests the device acted on
struct TSpreadRun {
    std::vector<double> ActMs;     // Due - Arrived
    std::vector<double> JitterMs;  // AnswerDue - the later of the latency's end and Applied
};

TEST_F(SimDeviceTest, SpreadAndJitterStayWithinTheirBoundsAndRepeatWithTheSeed)
{
    const TSpreadCase cases[] = {
        {"spread around halfway", 0.5, 8, 4, 0, 2, 6},
        {"spread at once: clamped to the latency's start", 0, 6, 4, 0, 0, 2},
        {"spread at the end: clamped to the latency's end", 1, 6, 4, 0, 4, 6},
        {"spread wider than the latency", 0.5, 4, 10, 0, 0, 4},
        {"jitter only", 1, 2, 0, 3, 2, 2},
        {"spread and jitter", 0.25, 8, 2, 5, 1, 3},
    };
    const TBytes set = Command('S', {18, 3, 7, 14, 30, 15, 0x80});
    for (const TSpreadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto run = [&](uint64_t seed) {
            TSimOptions o;
            o.BaudRate = 38400;
            o.ReplyLatencyMs = c.LatencyMs;
            o.ActAt = c.ActAt;
            o.ActSpreadMs = c.SpreadMs;
            o.AnswerJitterMs = c.JitterMs;
            o.Seed = seed;
            TSimDevice sim(o, FPcClock);
            sim.Start();
            TRawClient client(sim.PortName());
            TSpreadRun result;
            for (int i = 0; i < 16; ++i) {
                client.Write(set);
                EXPECT_EQ(client.Read(4, 3000), SetAck);
                const auto answered = std::chrono::steady_clock::now();
                const auto s = sim.LastSetTime();
                if (!s) {
                    ADD_FAILURE() << "no set-time acted on";
                    break;
                }
                const auto end = s->Arrived + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double, std::milli>(c.LatencyMs));
                const double act = SecondsBetween(s->Arrived, s->Due) * 1000;
                const double jitter = SecondsBetween(std::max(end, s->Applied), s->AnswerDue) * 1000;
                // to the nanosecond ticks of the steady clock
                EXPECT_GE(act, c.ActLoMs - 1e-4);
                EXPECT_LE(act, c.ActHiMs + 1e-4);
                EXPECT_GE(jitter, -1e-4);
                EXPECT_LE(jitter, c.JitterMs + 1e-4);
                EXPECT_GE(s->Applied, s->Due);
                // the answer reached the PC no sooner than the latency's end, its jitter and its wire time
                EXPECT_GE(SecondsBetween(s->Arrived, answered), (c.LatencyMs + jitter) / 1000 + 4 * 10.0 / o.BaudRate - Slack);
                result.ActMs.push_back(act);
                result.JitterMs.push_back(jitter);
            }
            return result;
        };
        const TSpreadRun first = run(42), again = run(42), other = run(43);
        ASSERT_EQ(first.ActMs.size(), 16u);
        ASSERT_EQ(again.ActMs.size(), 16u);
        ASSERT_EQ(other.ActMs.size(), 16u);
        double actDiff = 0, jitterDiff = 0;
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_NEAR(again.ActMs[i], first.ActMs[i], 1e-5) << "request " << i << ": the same seed, the same moment";
            EXPECT_NEAR(again.JitterMs[i], first.JitterMs[i], 1e-5) << "request " << i;
            actDiff = std::max(actDiff, std::fabs(other.ActMs[i] - first.ActMs[i]));
            jitterDiff = std::max(jitterDiff, std::fabs(other.JitterMs[i] - first.JitterMs[i]));
        }
        const auto [actLo, actHi] = std::minmax_element(first.ActMs.begin(), first.ActMs.end());
        const auto [jitLo, jitHi] = std::minmax_element(first.JitterMs.begin(), first.JitterMs.end());
        if (c.SpreadMs > 0) {
            EXPECT_GT(actDiff, 0.01) << "another seed, other moments";
            // 16 draws cover most of the room they have, and those that fall outside it land on its edge
            EXPECT_GE(*actHi - *actLo, (c.ActHiMs - c.ActLoMs) / 2);
            const double centre = c.ActAt * c.LatencyMs;
            if (centre - c.SpreadMs / 2 < 0) {
                EXPECT_NEAR(*actLo, 0, 1e-4) << "clamped to the latency's start";
            }
            if (centre + c.SpreadMs / 2 > c.LatencyMs) {
                EXPECT_NEAR(*actHi, c.LatencyMs, 1e-4) << "clamped to the latency's end";
            }
        } else {
            EXPECT_NEAR(*actHi - *actLo, 0, 1e-4) << "no spread: always the same moment";
        }
        if (c.JitterMs > 0) {
            EXPECT_GT(jitterDiff, 0.01) << "another seed, other jitter";
            EXPECT_GE(*jitHi - *jitLo, c.JitterMs / 2);
        } else {
            EXPECT_NEAR(*jitHi, 0, 1e-4) << "no jitter";
        }
    }
}

// ---- the bootloader ----

TBytes Word(const char* w)
{
    return TBytes(w, w + 4);
}

// "BLPG", page number, the page, its CRC-8 (from the PC side's own CRC code) plus crcDelta
TBytes PageRequest(int page, const TBytes& bytes, int crcDelta = 0)
{
    TBytes r = Word("BLPG");
    r.push_back(uint8_t(page));
    r.insert(r.end(), bytes.begin(), bytes.end());
    r.push_back(uint8_t(Crc8(bytes.data(), bytes.size()) + crcDelta));
    return r;
}

const TBytes BlpgAck = {'b', 'l', 'p', 'g', 0};

class SimBootloaderTest : public SimDeviceTest {
protected:
    // a small flash: 6 pages of 8 bytes
    void StartSmall()
    {
        FOptions.PageSizeHalf = 4;
        FOptions.PageCount = 6;
        Start();
        Wake();
    }
    void Wake()
    {
        FClient->Write(TBytes(std::begin(cmdBootWakeBytes), std::end(cmdBootWakeBytes)));
        EXPECT_EQ(FClient->ReadAll(40), TBytes{}) << "the wake-up frame is not answered";
        EXPECT_TRUE(FSim->InBootloader());
    }
    static constexpr uint8_t cmdBootWakeBytes[] = {0x43, 0x04, 0x42, 0x4C, 0x53, 0x54, 0x5C};
    static TBytes Page(uint8_t seed) { TBytes p(8); for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(seed + i); return p; }
};

TEST_F(SimBootloaderTest, StartRequestReportsGeometryAndHardwareId)
{
    Start();
    Wake();
    TBytes expected = Word("blst");
    expected.insert(expected.end(), {64, 120});
    const std::string id = "VelmoraTimeBox";
    expected.insert(expected.end(), id.begin(), id.end());
    EXPECT_EQ(Exchange(Word("BLST"), 20), expected);

    // a shorter identifier is padded with zero bytes
    TSimOptions o = FSim->Options();
    o.HardwareId = std::string("Velmora");
    FSim->SetOptions(o);
    const TBytes r = Exchange(Word("BLST"), 20);
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(std::string(r.begin() + 6, r.begin() + 13), "Velmora");
    EXPECT_EQ(TBytes(r.begin() + 13, r.end()), TBytes(7, 0));
}

TEST_F(SimBootloaderTest, PagesWithGoodCrcAreStoredOthersSilentlyRefused)
{
    StartSmall();
    EXPECT_EQ(FSim->Flash(), TBytes(48, 0xFF)) << "erased flash";

    EXPECT_EQ(Exchange(PageRequest(2, Page(0x10)), 5), BlpgAck);
    FClient->Write(PageRequest(3, Page(0x20), +1));
    EXPECT_EQ(FClient->ReadAll(50), TBytes{}) << "bad CRC: no answer";
    FClient->Write(PageRequest(6, Page(0x30)));
    EXPECT_EQ(FClient->ReadAll(50), TBytes{}) << "page number beyond the flash: no answer";
    EXPECT_EQ(Exchange(PageRequest(5, Page(0x40)), 5), BlpgAck);

    TBytes expected(48, 0xFF);
    const TBytes p2 = Page(0x10), p5 = Page(0x40);
    std::copy(p2.begin(), p2.end(), expected.begin() + 16);
    std::copy(p5.begin(), p5.end(), expected.begin() + 40);
    EXPECT_EQ(FSim->Flash(), expected);

    // every complete request is logged with its payload, the refused ones too
    const auto requests = FSim->Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0], TBytes(std::begin(cmdBootWakeBytes), std::end(cmdBootWakeBytes)));
    EXPECT_EQ(requests[1], PageRequest(2, Page(0x10)));
    EXPECT_EQ(requests[2], PageRequest(3, Page(0x20), +1));

    const std::string path = ::testing::TempDir() + "sim_flash.bin";
    FSim->SaveFlash(path);
    std::ifstream in(path, std::ios::binary);
    const TBytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, expected);
    std::remove(path.c_str());
}

TEST_F(SimBootloaderTest, AllErasedPageOfDefaultSizeCarriesCrcF0)
{
    Start();
    Wake();
    TBytes request = Word("BLPG");
    request.push_back(0);
    request.insert(request.end(), 128, 0xFF);
    request.push_back(0xF0);  // the CRC-8 given for 128 bytes of 0xFF
    EXPECT_EQ(Exchange(request, 5), BlpgAck);
}

TEST_F(SimBootloaderTest, ResynchronisesOnTheNextB)
{
    StartSmall();
    const TBytes blst = [] {
        TBytes b = Word("blst");
        b.insert(b.end(), {4, 6});
        const std::string id = "VelmoraTimeBox";
        b.insert(b.end(), id.begin(), id.end());
        return b;
    }();
    const std::pair<const char*, std::string> cases[] = {
        {"garbage before", std::string("\x00xyz", 4) + "BLST"},
        {"a broken request before", "BLBLST"},
        {"B before", "BBLST"},
        {"the framed wake-up again", std::string("\x43\x04") + "BLST\x5C"},
    };
    for (const auto& [name, sent] : cases) {
        SCOPED_TRACE(name);
        FClient->Write(sent);
        EXPECT_EQ(FClient->Read(20), blst);
        EXPECT_EQ(FClient->ReadAll(30), TBytes{});
    }
    FClient->Write(VersionRequest);
    EXPECT_EQ(FClient->ReadAll(40), TBytes{}) << "no frames in the bootloader";
}

TEST_F(SimBootloaderTest, FirmwareStartsAMomentAfterTheExit)
{
    for (const int startMs : {0, 400}) {
        SCOPED_TRACE(startMs);
        FOptions.FirmwareStartMs = startMs;
        StartSmall();
        EXPECT_EQ(Exchange(Word("BLXT"), 4), Word("blxt"));
        const auto acknowledged = std::chrono::steady_clock::now();
        EXPECT_FALSE(FSim->InBootloader());
        bool askedEarly = false;
        if (startMs > 0) {
            // a device that is still starting hears nothing (not checked when this thread was held up so
            // long that the firmware may have started)
            askedEarly = std::chrono::steady_clock::now() - acknowledged < std::chrono::milliseconds(startMs / 2);
            FClient->Write(VersionRequest);
            const TBytes early = FClient->ReadAll(100);
            if (askedEarly) {
                EXPECT_EQ(early, TBytes{}) << "answered while the firmware was starting";
            }
            // the firmware starts at most startMs after its exit answer reached us
            std::this_thread::sleep_until(acknowledged + std::chrono::milliseconds(startMs));
        }
        EXPECT_EQ(Exchange(VersionRequest, VersionReply.size()), VersionReply);
        FClient->Write(Word("BLST"));
        EXPECT_EQ(FClient->ReadAll(40), TBytes{}) << "bootloader requests mean nothing to the firmware";
        if (askedEarly) {
            const auto requests = FSim->Requests();
            EXPECT_EQ(std::count(requests.begin(), requests.end(), VersionRequest), 1) << "the lost one is no request";
        }
    }
}

TEST_F(SimBootloaderTest, PageFaultsCanAimAtOnePage)
{
    StartSmall();
    // no acknowledgement of page 5 the first 2 times
    FSim->InjectFault("BLPG", {TFaultKind::NoReply, 0, 2, 5});
    EXPECT_EQ(Exchange(PageRequest(4, Page(1)), 5), BlpgAck);
    for (int i = 0; i < 2; ++i) {
        FClient->Write(PageRequest(5, Page(2)));
        EXPECT_EQ(FClient->ReadAll(50), TBytes{}) << "attempt " << i;
    }
    EXPECT_EQ(Exchange(PageRequest(5, Page(2)), 5), BlpgAck);
    // an unanswered page was written all the same: only the answer was lost
    const TBytes flash = FSim->Flash();
    EXPECT_EQ(TBytes(flash.begin() + 40, flash.end()), Page(2));
}

TEST_F(SimBootloaderTest, FaultsOnBootloaderAnswers)
{
    StartSmall();
    auto blstWith = [](size_t info) {
        TBytes b = Word("blst");
        const TBytes all = {4, 6, 'V', 'e', 'l', 'm', 'o', 'r', 'a', 'T', 'i', 'm', 'e', 'B', 'o', 'x'};
        b.insert(b.end(), all.begin(), all.begin() + ptrdiff_t(info));
        return b;
    };
    struct TCase {
        const char* Name;
        const char* Request;
        TFault Fault;
        TBytes Sent;
        TBytes Expected;
    };
    const TCase cases[] = {
        {"short info", "BLST", {TFaultKind::ShortInfo, 3}, Word("BLST"), blstWith(3)},
        {"start cut short", "BLST", {TFaultKind::CutShort, 2}, Word("BLST"), {'b', 'l'}},
        {"page ack changed", "BLPG", {TFaultKind::BadChecksum}, PageRequest(0, Page(0)), {'b', 'l', 'p', 'g', 1}},
        {"page ack other letter", "BLPG", {TFaultKind::WrongCode}, PageRequest(0, Page(0)), {'b', 'l', 'p', 'h', 0}},
        {"page ack longer", "BLPG", {TFaultKind::WrongLength, 2}, PageRequest(0, Page(0)), {'b', 'l', 'p', 'g', 0, 0, 0}},
        {"start with garbage", "BLST", {TFaultKind::TrailingGarbage, 1}, Word("BLST"), [&] { TBytes b = blstWith(16); b.push_back(0xA5); return b; }()},
        {"exit shorter", "BLXT", {TFaultKind::WrongLength, -1}, Word("BLXT"), {'b', 'l', 'x'}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!FSim->InBootloader())
            Wake();
        FSim->InjectFault(c.Request, c.Fault);
        FClient->Write(c.Sent);
        EXPECT_EQ(FClient->ReadAll(60), c.Expected);
    }
}

TEST_F(SimBootloaderTest, PageWriteTimeDelaysTheAcknowledgement)
{
    FOptions.PageWriteMs = 80;
    StartSmall();
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(PageRequest(0, Page(7)), 5), BlpgAck);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 80ms);
}

TEST_F(SimBootloaderTest, PacingAtTheBaudRateTakesTheWireTime)
{
    FOptions.BaudRate = 38400;
    Start();
    Wake();
    // a 134-byte page request and a 5-byte answer: 1390 bits at 38400 baud, over 36 ms
    TBytes page(128);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 7);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(PageRequest(1, page), 5), BlpgAck);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::microseconds(139 * 10 * 1'000'000 / 38400));

    // a 4-byte request and its 20-byte answer: 240 bits, 6.25 ms
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(Word("BLST"), 20).size(), 20u);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::microseconds(24 * 10 * 1'000'000 / 38400));
}

TEST_F(SimBootloaderTest, PagesOf510BytesFillAFlashPast64KiB)
{
    FOptions.PageSizeHalf = 255;  // 510-byte pages
    FOptions.PageCount = 255;     // 130050 bytes
    FOptions.BaudRate = 2'000'000;
    Start();
    Wake();
    const TBytes info = Exchange(Word("BLST"), 20);
    ASSERT_EQ(info.size(), 20u);
    EXPECT_EQ(info[4], 255);
    EXPECT_EQ(info[5], 255);

    TBytes image(510 * 255);
    std::mt19937 rng(7);
    for (uint8_t& b : image)
        b = uint8_t(rng());
    for (int p = 0; p < 255; ++p) {
        const TBytes page(image.begin() + p * 510, image.begin() + (p + 1) * 510);
        const TBytes request = PageRequest(p, page);
        if (p == 254)
            WriteInPieces(*FClient, request, {1, 4, 100, 200});  // the last page, above 64 KiB, in pieces
        else
            FClient->Write(request);
        ASSERT_EQ(FClient->Read(5, 3000), BlpgAck) << "page " << p;
    }
    EXPECT_TRUE(FSim->Flash() == image) << "the flash holds the image at its full addresses";
    const auto requests = FSim->Requests();
    ASSERT_EQ(requests.size(), 2u + 255u);
    EXPECT_EQ(requests.back(), PageRequest(254, TBytes(image.end() - 510, image.end())));

    const std::string path = ::testing::TempDir() + "sim_flash_510.bin";
    FSim->SaveFlash(path);
    std::ifstream in(path, std::ios::binary);
    const TBytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved.size(), 130050u);
    EXPECT_TRUE(saved == image);
    std::remove(path.c_str());
}

// ---- the port between clients ----

TEST_F(SimDeviceTest, AnswerForAClientThatHasGoneIsNotLeftForTheNext)
{
    Start();
    FSim->InjectFault("V", {TFaultKind::Delay, 60});
    FClient->Write(VersionRequest);
    FClient->Close();
    std::this_thread::sleep_for(150ms);  // the answer falls due while nobody has the port open
    TRawClient next(FSim->PortName());
    EXPECT_EQ(next.ReadAll(40), TBytes{});
    next.Write(VersionRequest);
    EXPECT_EQ(next.Read(VersionReply.size()), VersionReply);
}

TEST_F(SimDeviceTest, ClientsComeAndGoWithoutHangingUpTheDevice)
{
    Start();
    for (int i = 0; i < 3; ++i) {
        FClient = std::make_unique<TRawClient>(FSim->PortName());
        EXPECT_EQ(Exchange(VersionRequest, VersionReply.size()), VersionReply) << "client " << i;
        FClient.reset();
    }
    EXPECT_EQ(FSim->Requests().size(), 3u);
}

// ---- virtual ports ----

class SimVirtualPortTest : public SimDeviceTest {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zel-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        FRuntime = tmpl;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        FOldXdg = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
    }
    void TearDown() override
    {
        FSim.reset();
        FClient.reset();
        if (FOldXdg)
            setenv("XDG_RUNTIME_DIR", FOldXdg->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(FRuntime);
    }
    static std::string Target(const std::string& link)
    {
        std::error_code ec;
        return std::filesystem::read_symlink(link, ec).string();
    }
    std::string FRuntime;
    std::optional<std::string> FOldXdg;
};

TEST_F(SimVirtualPortTest, LinkPointsAtThePortAndGoesAtStop)
{
    Start();
    const std::string folder = FRuntime + "/zel-ports";
    // a link left behind by a simulator that died is replaced
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::create_symlink("/dev/pts/nonexistent", folder + "/bench");

    const std::string link = FSim->RegisterVirtualPort("bench");
    EXPECT_EQ(link, folder + "/bench");
    EXPECT_EQ(Target(link), FSim->PortName());
    TRawClient viaLink(link);
    viaLink.Write(VersionRequest);
    EXPECT_EQ(viaLink.Read(VersionReply.size()), VersionReply);

    FSim->Stop();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST_F(SimVirtualPortTest, FolderIsCreatedPrivate)
{
    Start();
    const std::string link = FSim->RegisterVirtualPort("zel-sim");
    struct stat st {};
    ASSERT_EQ(stat((FRuntime + "/zel-ports").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(SimVirtualPortTest, RefusesBadNamesAndForeignFiles)
{
    Start();
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_THROW(FSim->RegisterVirtualPort(name), ESimError) << '"' << name << '"';
    const std::string folder = FRuntime + "/zel-ports";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/file") << "not a link";
    EXPECT_THROW(FSim->RegisterVirtualPort("file"), ESimError);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/file")) << "left alone";
}

TEST_F(SimVirtualPortTest, StopLeavesALinkThatAnotherSimulatorTookOver)
{
    Start();
    const std::string link = FSim->RegisterVirtualPort("shared");
    TSimDevice other(FOptions, FPcClock);
    other.Start();
    EXPECT_EQ(other.RegisterVirtualPort("shared"), link);
    FSim->Stop();
    EXPECT_EQ(Target(link), other.PortName());
    other.Stop();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimDeviceLifecycle, RegistersOnlyWhileStartedAndServesAgainAfterARestart)
{
    TShiftedClock clock(EncodeDateTime(2018, 3, 7, 0, 0, 0, 0));
    TSimDevice sim({}, clock);
    EXPECT_THROW(sim.RegisterVirtualPort("x"), ESimError);
    sim.Start();
    {
        TRawClient client(sim.PortName());
        client.Write(TBytes{0x43, 0x01});  // half a frame left behind
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (sim.BytesFromHost().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(sim.BytesFromHost().size(), 2u);
    }
    sim.Stop();
    sim.Stop();  // twice is harmless
    sim.Start();
    TRawClient client(sim.PortName());
    client.Write(VersionRequest);
    EXPECT_EQ(client.Read(VersionReply.size()), VersionReply);
}

// ---- the program ----

struct TChild {
    pid_t Pid = -1;
    int Out = -1;
    int Err = -1;
};

TChild Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> all = {ZEL_SIM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    TChild c;
    const int rc = posix_spawn(&c.Pid, ZEL_SIM_EXE, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc != 0)
        throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
    c.Out = out[0];
    c.Err = err[0];
    return c;
}

// Reads until end of file, or up to and including the first newline when line is set.
std::string ReadFd(int fd, bool line, int timeoutMs = 10000)
{
    std::string text;
    char ch;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            break;
        if (read(fd, &ch, 1) != 1)
            break;
        if (line && ch == '\n')
            break;
        text += ch;
    }
    return text;
}

// exit code, or -signal
int Finish(TChild& c)
{
    int status = 0;
    waitpid(c.Pid, &status, 0);
    close(c.Out);
    close(c.Err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(SimProgram, HelpDocumentsEveryOption)
{
    TChild c = Spawn({"--help"});
    const std::string help = ReadFd(c.Out, false);
    EXPECT_EQ(Finish(c), 0);
    for (const char* option : {"--register", "--version", "--fw-date", "--tag", "--offset", "--ppm", "--correction",
                               "--last-sync", "--page-size", "--pages", "--hwid", "--page-write-ms", "--baud",
                               "--reply-latency", "--act-at", "at-once", "halfway", "--act-spread", "--answer-jitter",
                               "--seed", "--firmware-start", "--fault", "--log", "--flash-out", "--help", "no-reply", "cut-short", "bad-checksum",
                               "wrong-length", "wrong-code", "garbage", "delay", "short-info"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(SimProgram, BadOptionsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--version", "1.2"},
        {"--version", "1.2.70000"},
        {"--fw-date", "2018-02-30"},
        {"--tag", "ZE"},
        {"--correction", "40000"},
        {"--last-sync", "yesterday"},
        {"--page-size", "3"},
        {"--pages", "256"},
        {"--hwid", "fifteen-letters"},
        {"--fault", "V:explode"},
        {"--fault", "Q:no-reply"},
        {"--fault", "BLPG:no-reply:0:2:300"},
        {"--baud"},
        {"--reply-latency", "-1"},
        {"--act-at", "middle"},
        {"--act-at", "1.5"},
        {"--act-at", "-0.1"},
        {"--act-at", "nan"},
        {"--act-spread", "-1"},
        {"--act-spread", "wide"},
        {"--answer-jitter", "-0.5"},
        {"--answer-jitter", "700000"},
        {"--seed", "-1"},
        {"--seed", "1.5"},
        {"--seed", "18446744073709551616"},
        {"--firmware-start", "soon"},
        {"stray"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        TChild c = Spawn(args);
        const std::string err = ReadFd(c.Err, false);
        EXPECT_EQ(Finish(c), 2);
        EXPECT_NE(err.find("zel-sim: "), std::string::npos) << err;
    }
}

TEST(SimProgram, ServesWithItsOptionsAndCleansUpOnTerm)
{
    char tmpl[] = "/tmp/zel-sim-prog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string runtime = tmpl;
    const std::string flashOut = runtime + "/flash.bin";
    TChild c = Spawn({"--register", "bench", "--version", "3.4.5", "--tag", "ABC", "--fw-date", "2025-12-31",
                      "--fault", "V:no-reply", "--page-size", "8", "--pages", "2", "--flash-out", flashOut,
                      "--last-sync", "-2d", "--log"},
                     {"XDG_RUNTIME_DIR=" + runtime});
    const std::string path = ReadFd(c.Out, true);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    const std::string link = runtime + "/zel-ports/bench";
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
    {
        TRawClient client(path);
        client.Write(VersionRequest);
        EXPECT_EQ(client.ReadAll(60), TBytes{}) << "the injected fault";
        client.Write(VersionRequest);
        const TBytes expected = {0x52, 0x0B, 0x76, 'A', 'B', 'C', 3, 4, 5, 0, 25, 12, 31};
        const TBytes reply = client.Read(14);
        ASSERT_EQ(reply.size(), 14u);
        EXPECT_EQ(TBytes(reply.begin(), reply.end() - 1), expected);
        client.Write(Command('T'));
        const TBytes t = client.Read(17);
        ASSERT_EQ(t.size(), 17u);
        EXPECT_NE(t[11], 0) << "a last-sync record two days back";
    }
    kill(c.Pid, SIGTERM);
    const std::string log = ReadFd(c.Err, false);
    EXPECT_EQ(Finish(c), 0);
    EXPECT_NE(log.find("> 43 01 56 53"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "link removed at exit";
    std::ifstream in(flashOut, std::ios::binary);
    const TBytes flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(flash, TBytes(16, 0xFF));
    std::filesystem::remove_all(runtime);
}

TEST(SimProgram, ActsWhereItsOptionsSay)
{
    struct TCase {
        std::vector<std::string> Args;
        double ActAt;
        double SpreadMs;
    };
    const TCase cases[] = {
        {{}, 1, 0},  // the default: at the end of the latency
        {{"--act-at", "at-once"}, 0, 0},
        {{"--act-at", "halfway"}, 0.5, 0},
        {{"--act-at", "end"}, 1, 0},
        {{"--act-at", "0.75", "--act-spread", "40", "--answer-jitter", "100", "--seed", "9"}, 0.75, 40},
    };
    // long enough that each acting moment stands apart from the others by far more than a busy
    // machine may hold the simulator up
    const double latency = 0.4, late = 0.06;
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        std::vector<std::string> args = {"--reply-latency", "400"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        TChild child = Spawn(args);
        const std::string path = ReadFd(child.Out, true);
        EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        if (path.rfind("/dev/pts/", 0) == 0) {
            TRawClient client(path);
            // the device's clock is the PC's: the time it answers with is when it read its clock
            const TDateTime asked = SystemClock().NowPrecise();
            client.Write(Command('T'));
            const TBytes r = client.Read(17, 3000);
            const TDateTime got = SystemClock().NowPrecise();
            EXPECT_EQ(r.size(), 17u);
            if (r.size() == 17) {
                const double after = (ReplyTime(r) - asked) * SecsPerDay, before = (got - ReplyTime(r)) * SecsPerDay;
                // less the reply's 1/256 s steps and the millisecond the device's clock started from
                EXPECT_GE(after, c.ActAt * latency - c.SpreadMs / 2000 - 1.0 / 256 - 0.001);
                EXPECT_GE(before, (1 - c.ActAt) * latency - c.SpreadMs / 2000 - late);
            }
        }
        kill(child.Pid, SIGTERM);
        EXPECT_EQ(Finish(child), 0);
    }
}

TEST(SimProgram, FlashOf510BytePagesIsDumpedWhole)
{
    char tmpl[] = "/tmp/zel-sim-prog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string flashOut = dir + "/flash.bin";
    TChild c = Spawn({"--page-size", "510", "--pages", "255", "--baud", "115200", "--reply-latency", "1.5",
                      "--firmware-start", "50", "--flash-out", flashOut});
    const std::string path = ReadFd(c.Out, true);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    TBytes page(510);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 13 + 1);
    {
        TRawClient client(path);
        client.Write(TBytes{0x43, 0x04, 0x42, 0x4C, 0x53, 0x54, 0x5C});  // the bootloader's wake-up
        EXPECT_EQ(client.ReadAll(60), TBytes{});
        // page 200 begins at address 102000
        TBytes request = {'B', 'L', 'P', 'G', 200};
        request.insert(request.end(), page.begin(), page.end());
        request.push_back(Crc8(page.data(), page.size()));
        client.Write(request);
        EXPECT_EQ(client.Read(5, 3000), (TBytes{'b', 'l', 'p', 'g', 0}));
        client.Write(std::string("BLXT"));
        EXPECT_EQ(client.Read(4), (TBytes{'b', 'l', 'x', 't'}));
        std::this_thread::sleep_for(80ms);  // the firmware's start
        client.Write(VersionRequest);
        EXPECT_EQ(client.Read(VersionReply.size()), VersionReply);
    }
    kill(c.Pid, SIGTERM);
    EXPECT_EQ(Finish(c), 0);
    std::ifstream in(flashOut, std::ios::binary);
    const TBytes flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TBytes expected(130050, 0xFF);
    std::copy(page.begin(), page.end(), expected.begin() + 102000);
    EXPECT_EQ(flash.size(), expected.size());
    EXPECT_TRUE(flash == expected);
    std::filesystem::remove_all(dir);
}

}  // namespace
