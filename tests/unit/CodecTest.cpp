// The protocol codec: replies judged and decoded, requests encoded, bootloader exchanges, against
// byte vectors of docs/protocol.md where one exists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "protocol/Codec.h"
#include "protocol/Frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// the version reply of the protocol notes: ZEL 1.2.300 of 2018-05-07
const Bytes kVersion = {0x52, 0x0B, 0x76, 0x5A, 0x45, 0x4C, 0x01, 0x02, 0x2C, 0x01, 0x12, 0x05, 0x07, 0xFC};

TEST(Codec, CheckReplyJudgesInTheDeviceOrder)
{
    const Bytes w = {0x52, 0x01, 0x77, 0x11};  // the write acknowledgement, 0x11 the checksum of 'w'
    auto with = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    // a whole frame of one data byte more than asked, its checksum right: still not the reply asked for
    Bytes longer = kVersion;
    longer[1] = 12;
    longer.back() = 0x00;
    longer.push_back(0);
    longer.back() = FrameChecksum(longer.data() + 2, 12);
    const struct {
        const char* Name;
        Bytes Frame;
        size_t Read;  // bytes that arrived
        uint8_t Code;
        int Count;
        TReplyCheck Expected;
    } cases[] = {
        {"version reply", kVersion, kVersion.size(), 'v', 10, TReplyCheck::Good},
        {"write acknowledgement", w, 4, 'w', 0, TReplyCheck::Good},
        {"nothing", {}, 0, 'v', 10, TReplyCheck::NoReply},
        {"cut short", kVersion, 13, 'v', 10, TReplyCheck::Malformed},
        {"not 'R'", with(kVersion, 0, 'r'), 14, 'v', 10, TReplyCheck::Malformed},
        {"length byte 10", with(kVersion, 1, 10), 14, 'v', 10, TReplyCheck::Malformed},
        {"length byte 12", with(kVersion, 1, 12), 14, 'v', 10, TReplyCheck::Malformed},
        {"length byte 12, one data byte more", longer, longer.size(), 'v', 10, TReplyCheck::Malformed},
        {"another code", with(kVersion, 2, 'V'), 14, 'v', 10, TReplyCheck::Malformed},
        {"a data byte changed", with(kVersion, 7, 3), 14, 'v', 10, TReplyCheck::BadChecksum},
        {"the checksum changed", with(kVersion, 13, 0xFD), 14, 'v', 10, TReplyCheck::BadChecksum},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckReply(c.Frame.data(), c.Read, c.Code, c.Count), c.Expected) << c.Name;
}

TEST(Codec, VersionReply)
{
    TVersionInfo v;
    ASSERT_TRUE(DecodeVersion(kVersion.data() + 3, v));
    EXPECT_EQ(std::vector<unsigned>({v.Major, v.Minor, v.Build, v.Year, v.Month, v.Day}),
              std::vector<unsigned>({1, 2, 300, 2018, 5, 7}));
    Bytes other = kVersion;
    other[5] = 'X';  // another device tag: decoded, but not ours
    EXPECT_FALSE(DecodeVersion(other.data() + 3, v));
    EXPECT_EQ(v.Build, 300u);
}

TEST(Codec, TimeReplyAndTheLastSynchronisation)
{
    // 2024-03-01 12:30:15 and 128/256 s; last synchronisation 2024-02-28 08:00:00
    const Bytes data = {24, 3, 1, 12, 30, 15, 128, 24, 2, 28, 8, 0, 0};
    const TTimeReply t = DecodeTime(data.data());
    EXPECT_EQ(ClockValue(t), EncodeDateTime(2024, 3, 1, 12, 30, 15, 500));
    ASSERT_TRUE(t.HasLastSync);
    EXPECT_EQ(LastSyncValue(t), EncodeDateTime(2024, 2, 28, 8, 0, 0, 0));

    // a month outside 1..12 or a day outside 1..31 means the device keeps no record: no error
    const struct {
        uint8_t Month, Day;
        bool Record;
    } records[] = {{0, 28, false}, {13, 28, false}, {2, 0, false}, {2, 32, false}, {1, 1, true}, {12, 31, true}};
    for (const auto& r : records) {
        Bytes d = data;
        d[8] = r.Month;
        d[9] = r.Day;
        const TTimeReply reply = DecodeTime(d.data());
        EXPECT_EQ(reply.HasLastSync, r.Record) << int(r.Month) << "/" << int(r.Day);
        if (!r.Record) {
            EXPECT_EQ(LastSyncValue(reply), 0);
        }
    }
    // within those bounds a date the calendar lacks is an error of the reply
    Bytes feb30 = data;
    feb30[8] = 2;
    feb30[9] = 30;
    EXPECT_THROW(LastSyncValue(DecodeTime(feb30.data())), EConvertError);
    Bytes hour24 = data;
    hour24[3] = 24;
    EXPECT_THROW(ClockValue(DecodeTime(hour24.data())), EConvertError);
}

TEST(Codec, FractionRoundsToTheMillisecondInTheValueAndStaysExactInTheStep)
{
    const struct {
        uint8_t Fraction;
        int Ms;
    } cases[] = {{0, 0}, {1, 4}, {128, 500}, {255, 996}};
    for (const auto& c : cases) {
        const Bytes data = {18, 3, 7, 14, 30, 15, c.Fraction, 0, 0, 0, 0, 0, 0};
        const TTimeReply t = DecodeTime(data.data());
        EXPECT_EQ(ClockValue(t), EncodeDateTime(2018, 3, 7, 14, 30, 15, c.Ms)) << int(c.Fraction);
        // the step count: whole seconds since the date-time origin x 256 + the fraction, exact
        const int64_t seconds = static_cast<int64_t>(EncodeDate(2018, 3, 7)) * 86400 + 14 * 3600 + 30 * 60 + 15;
        EXPECT_EQ(ClockStep(t), seconds * 256 + c.Fraction) << int(c.Fraction);
    }
}

TEST(Codec, CorrectionValues)
{
    const struct {
        int16_t Value;
        Bytes Frame;
    } cases[] = {
        {-150, {0x43, 0x03, 0x57, 0x6A, 0xFF, 0x13}},  // the example of the protocol notes
        {0, {0x43, 0x03, 0x57, 0x00, 0x00, FrameChecksum(Bytes{0x57, 0, 0}.data(), 3)}},
        {32767, {0x43, 0x03, 0x57, 0xFF, 0x7F, FrameChecksum(Bytes{0x57, 0xFF, 0x7F}.data(), 3)}},
        {-32768, {0x43, 0x03, 0x57, 0x00, 0x80, FrameChecksum(Bytes{0x57, 0x00, 0x80}.data(), 3)}},
    };
    for (const auto& c : cases) {
        const TCalibrationWrite frame = EncodeWriteCalibration(c.Value);
        EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.Frame) << c.Value;
        // the read reply carries the value the same way
        EXPECT_EQ(DecodeCalibration(frame.data() + 3), c.Value);
    }
}

TEST(Codec, SetTimeFrame)
{
    TSetTimeFrame f{};
    // 7 March 2018, 14:30:15.500 -> 43 08 53 12 03 07 0E 1E 0F 80 A8
    ASSERT_TRUE(EncodeSetTime(EncodeDateTime(2018, 3, 7, 14, 30, 15, 500), f));
    EXPECT_EQ(Bytes(f.begin(), f.end()), Bytes({0x43, 0x08, 0x53, 0x12, 0x03, 0x07, 0x0E, 0x1E, 0x0F, 0x80, 0xA8}));

    // the fraction byte: ms x 256 div 1000, truncating
    const struct {
        int Ms;
        uint8_t Byte;
    } fractions[] = {{0, 0}, {3, 0}, {4, 1}, {500, 128}, {999, 255}};
    for (const auto& c : fractions) {
        ASSERT_TRUE(EncodeSetTime(EncodeDateTime(2018, 3, 7, 14, 30, 15, c.Ms), f));
        EXPECT_EQ(f[9], c.Byte) << c.Ms;
        EXPECT_EQ(FrameChecksum(f.data() + 2, 9), 0);
    }

    // less than half a millisecond before midnight is midnight of the next day, date and time alike
    ASSERT_TRUE(EncodeSetTime(EncodeDate(2018, 3, 7) + (86399.9996 / 86400.0), f));
    EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 10), Bytes({18, 3, 8, 0, 0, 0, 0}));
    ASSERT_TRUE(EncodeSetTime(EncodeDate(2019, 12, 31) + (86399.9997 / 86400.0), f));
    EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 10), Bytes({20, 1, 1, 0, 0, 0, 0}));
}

TEST(Codec, YearsTheYearByteCannotCarry)
{
    const struct {
        int Year;
        bool Ok;
    } cases[] = {{1999, false}, {2000, true}, {2255, true}, {2256, false}, {9999, false}};
    for (const auto& c : cases) {
        TSetTimeFrame f{};
        EXPECT_EQ(EncodeSetTime(EncodeDateTime(c.Year, 6, 1, 12, 0, 0, 0), f), c.Ok) << c.Year;
        if (!c.Ok) {
            EXPECT_EQ(f, TSetTimeFrame{}) << "a refused frame is left as it was";
        }
    }
    TSetTimeFrame f{};
    ASSERT_TRUE(EncodeSetTime(EncodeDateTime(2255, 12, 31, 23, 59, 59, 0), f));
    EXPECT_EQ(f[3], 255);
}

TEST(Codec, SetTimeOnAStepIsExactAndMeetsTheTimeReply)
{
    const int64_t second = static_cast<int64_t>(EncodeDate(2024, 3, 1)) * 86400 + 12 * 3600 + 30 * 60 + 15;
    for (int fraction : {0, 1, 127, 128, 255}) {
        const int64_t step = second * 256 + fraction;
        TSetTimeFrame f{};
        ASSERT_TRUE(EncodeSetTimeStep(step, f));
        EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 10), Bytes({24, 3, 1, 12, 30, 15, static_cast<uint8_t>(fraction)}));
        // the same bytes in a time reply give the same step back
        Bytes reply(f.begin() + 3, f.begin() + 10);
        reply.resize(13, 0);
        EXPECT_EQ(ClockStep(DecodeTime(reply.data())), step);
    }
    TSetTimeFrame f{};
    EXPECT_FALSE(EncodeSetTimeStep(static_cast<int64_t>(EncodeDate(1999, 12, 31)) * 86400 * 256, f));
}

TEST(Codec, BootloaderInformationAndPages)
{
    // 64 (128-byte pages), 120 pages, the identifier padded with zero bytes, which read as spaces
    Bytes info = {64, 120, 'T', 'i', 'm', 'e', 'B', 'o', 'x', 0, 0, 0, 0x1F, 0, 0, 0};
    const TBootInfo b = DecodeBootInfo(info.data());
    EXPECT_EQ(b.PageSize, 128);
    EXPECT_EQ(b.PageCount, 120);
    EXPECT_EQ(b.HardwareId, "TimeBox       ");

    // a page of 128 bytes of 0xFF has the CRC-8 0xF0, one of 256 bytes 0x00
    for (const auto& [size, crc] : {std::pair<size_t, uint8_t>{128, 0xF0}, {256, 0x00}}) {
        const Bytes page(size, 0xFF);
        Bytes request(PageRequestSize(size));
        EncodePage(300, page.data(), size, request.data());
        EXPECT_EQ(std::string(request.begin(), request.begin() + 4), "BLPG");
        EXPECT_EQ(request[4], 300 & 0xFF) << "the page number goes out in 8 bits";
        EXPECT_EQ(Bytes(request.begin() + 5, request.end() - 1), page);
        EXPECT_EQ(request.back(), crc) << size;
    }
}

TEST(Codec, BootAnswerWords)
{
    const struct {
        std::string Bytes;
        std::string Word;
    } cases[] = {{"blst", "blst"}, {"blpg", "blpg"}, {"blxt", "blxt"}, {"blp", ""}, {"blpgX", ""}, {"BLST", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(BootAnswerWord(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()), c.Word) << c.Bytes;
}

}  // namespace
