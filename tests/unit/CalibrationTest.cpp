// Correction units, their 16-bit limits, and the set-time frame's data bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "device/Calibration.h"
#include "device/UserInterface.h"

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

// The calibration's figures carry the decimals their uncertainty supports, and none until it is below 50 ppm.
TEST(Calibration, ProgressShowsOnlyTheDigitsTheUncertaintySupports)
{
    const struct {
        bool HasEstimate;
        double Rate, Uncertainty;
        const char* Lang;
        const char* Expected;
    } cases[] = {
        {false, 0, 0, "en", "Calibrating the rate: 0:07 of 0:30, measuring..."},
        {true, -858.345, 964.175, "en", "Calibrating the rate: 0:07 of 0:30, measuring..."},  // the first second
        {true, 16.262, 50.0, "ru", "Калибровка хода: 0:07 из 0:30, идёт измерение..."},
        {true, 16.262, 12.175, "ru", "Калибровка хода: 0:07 из 0:30, 16 ± 12 ppm"},
        {true, -61.6412, 9.99, "en", "Calibrating the rate: 0:07 of 0:30, -61.6 ± 10.0 ppm"},
        {true, 83.3612, 0.4812, "en", "Calibrating the rate: 0:07 of 0:30, 83.36 ± 0.48 ppm"},
        {true, 1.23456, 0.0004, "en", "Calibrating the rate: 0:07 of 0:30, 1.235 ± 0.000 ppm"},  // three at most
    };
    for (const auto& c : cases) {
        TCalibrationProgress p;
        p.Elapsed = 7.6;
        p.Total = 30;
        p.HasEstimate = c.HasEstimate;
        p.RatePpm = c.Rate;
        p.UncertaintyPpm = c.Uncertainty;
        EXPECT_EQ(CalibrationProgressText(p, c.Lang), c.Expected) << c.Rate << " ± " << c.Uncertainty;
    }
}

TEST(Calibration, TheQuestionsRateHasTheDigitsItsUncertaintySupports)
{
    TCalibrationQuestion q;
    q.RatePpm = 12.3456;
    q.UncertaintyPpm = 0.234;
    q.Seconds = 600;
    const std::string text = CalibrationText(q, "en");
    EXPECT_NE(text.find(": 12.35 ppm ("), std::string::npos) << text;
    EXPECT_NE(text.find("give or take 0.23 ppm"), std::string::npos) << text;
    q.UncertaintyPpm = 0.0001;
    EXPECT_NE(CalibrationText(q, "ru").find(": 12.346 ppm ("), std::string::npos);  // the catalogue's three
}

}  // namespace
