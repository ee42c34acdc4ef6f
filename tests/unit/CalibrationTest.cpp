// Correction units, their 16-bit limits, and the set-time frame's data bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "device/Calibration.h"
#include "device/Frames.h"

namespace {

TEST(Calibration, UnitsRoundHalfToEven)
{
    const double u = CorrectionUnitSecPerDay;
    const struct {
        double drift;
        int64_t units;
    } cases[] = {
        {1.0, 194},        // 1 / 0.00514984130859375 = 194.18
        {-0.5, -97},       // -97.09
        {2.5 * u, 2},      // exact halves go to the even neighbour
        {3.5 * u, 4},
        {-2.5 * u, -2},
        {0.49 * u, 0},     // below half a unit: unchanged
        {0.0, 0},
        {1e12, 194180740740741},  // far outside 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorrectionUnits(c.drift), c.units) << c.drift;
}

TEST(Calibration, NewValueIsLimitedToSixteenBits)
{
    const struct {
        int16_t current;
        double drift;
        int16_t expected;
    } cases[] = {
        {0, 1.0, -194},            // gained time: a smaller value
        {0, -1.0, 194},            // lost time: a larger one
        {100, 0.0, 100},
        {32700, -1.0, 32767},      // 32700 + 194 is limited
        {-32768, 1.0, -32768},     // already at the limit: unchanged
        {-32700, 1.0, -32768},
        {0, 1e15, -32768},         // units beyond 32 bits still give a limit
        {0, -1e15, 32767},
        {5, 1e300, -32768},
        {5, -1e300, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewCorrectionValue(c.current, c.drift), c.expected) << c.current << " " << c.drift;
}

TEST(Calibration, ShownCorrectionInSecondsPerDayAndPpm)
{
    // current value 100 reads as 0.51 s/day and 6.0 ppm; both products are exact
    EXPECT_DOUBLE_EQ(100 * CorrectionUnitSecPerDay, 0.514984130859375);
    EXPECT_DOUBLE_EQ(100 * CorrectionUnitPpm, 5.9604644775390625);
}

TEST(Calibration, FractionBytes)
{
    const struct {
        int ms;
        uint8_t byte;
    } toByte[] = {{0, 0}, {3, 0}, {4, 1}, {500, 128}, {999, 255}};
    for (const auto& c : toByte)
        EXPECT_EQ(FractionByte(c.ms), c.byte) << c.ms;
    const struct {
        uint8_t byte;
        int ms;
    } toMs[] = {{0, 0}, {128, 500}, {255, 996}, {1, 4}};
    for (const auto& c : toMs)
        EXPECT_EQ(FractionMs(c.byte), c.ms) << int(c.byte);
}

TEST(Calibration, SetTimeData)
{
    uint8_t d[7];
    // 7 March 2018, 14:30:15.500 -> 12 03 07 0E 1E 0F 80
    ASSERT_TRUE(EncodeSetTimeData(EncodeDateTime(2018, 3, 7, 14, 30, 15, 500), d));
    const uint8_t expected[7] = {0x12, 0x03, 0x07, 0x0E, 0x1E, 0x0F, 0x80};
    EXPECT_EQ(0, memcmp(d, expected, 7));
    // the whole frame with its checksum: 43 08 53 12 03 07 0E 1E 0F 80 A8
    uint8_t frame[11] = {0x43, 0x08, 0x53};
    memcpy(frame + 3, d, 7);
    frame[10] = FrameChecksum(frame + 2, 8);
    EXPECT_EQ(frame[10], 0xA8);

    // less than half a millisecond before midnight is midnight of the next day, date and time alike
    const TDateTime lateEvening = EncodeDate(2018, 3, 7) + (86399.9996 / 86400.0);
    ASSERT_TRUE(EncodeSetTimeData(lateEvening, d));
    const uint8_t midnight[7] = {18, 3, 8, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(d, midnight, 7));
    // a year-end rollover too
    ASSERT_TRUE(EncodeSetTimeData(EncodeDate(2019, 12, 31) + (86399.9997 / 86400.0), d));
    const uint8_t newYear[7] = {20, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(d, newYear, 7));
}

TEST(Calibration, YearsTheYearByteCannotCarry)
{
    uint8_t d[7] = {};
    const struct {
        int year;
        bool ok;
    } cases[] = {{1999, false}, {2000, true}, {2255, true}, {2256, false}, {9999, false}};
    for (const auto& c : cases)
        EXPECT_EQ(EncodeSetTimeData(EncodeDateTime(c.year, 6, 1, 12, 0, 0, 0), d), c.ok) << c.year;
    ASSERT_TRUE(EncodeSetTimeData(EncodeDateTime(2255, 12, 31, 23, 59, 59, 0), d));
    EXPECT_EQ(d[0], 255);
}

}  // namespace
