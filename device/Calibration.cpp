// The synchronisation's arithmetic: correction units, drift, and the device clock's 1/256 s steps.
#include "device/Calibration.h"

#include <cmath>

#include <algorithm>

int64_t CorrectionUnits(double driftSecPerDay)
{
    return RoundHalfEven(driftSecPerDay / CorrectionUnitSecPerDay);
}

int16_t NewCorrectionValue(int16_t current, double driftSecPerDay)
{
    const int64_t units = CorrectionUnits(driftSecPerDay);
    // units may lie far outside 32 bits: beyond the 16-bit span the result is a limit anyway,
    // so the subtraction never overflows
    const int64_t limited = std::clamp<int64_t>(units, -70000, 70000);
    const int64_t value = static_cast<int64_t>(current) - limited;
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

int64_t StepAtOrAfter(TDateTime moment)
{
    // 256 x seconds since 1899 stays below 2^53: steps are exact integers in a double
    return static_cast<int64_t>(std::ceil(moment * SecsPerDay * StepsPerSecond - 1e-6));
}

TDateTime StepMoment(int64_t step)
{
    return static_cast<double>(step) / StepsPerSecond / SecsPerDay;
}
