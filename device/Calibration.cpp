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

bool EncodeSetTimeData(TDateTime target, uint8_t data[7])
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(target, year, month, day, hour, minute, second, msec);
    if (year < 2000 || year > 2255)
        return false;
    data[0] = static_cast<uint8_t>(year - 2000);
    data[1] = static_cast<uint8_t>(month);
    data[2] = static_cast<uint8_t>(day);
    data[3] = static_cast<uint8_t>(hour);
    data[4] = static_cast<uint8_t>(minute);
    data[5] = static_cast<uint8_t>(second);
    data[6] = FractionByte(msec);
    return true;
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

bool EncodeSetTimeStep(int64_t step, uint8_t data[7])
{
    const int64_t steps = static_cast<int64_t>(StepsPerSecond);
    const int64_t wholeSecond = step >= 0 ? step / steps : (step - steps + 1) / steps;
    if (!EncodeSetTimeData(static_cast<double>(wholeSecond) / SecsPerDay, data))
        return false;
    data[6] = static_cast<uint8_t>(step - wholeSecond * steps);
    return true;
}
