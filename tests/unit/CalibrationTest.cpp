// Correction units, their 16-bit limits, and the set-time frame's data bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "device/Calibration.h"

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

}  // namespace
