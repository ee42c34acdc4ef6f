#pragma once
// The arithmetic of clock synchronisation: correction units and the 1/256 s steps of the device clock.
#include <cstdint>

#include "platform/DateTime.h"

// One correction unit is 2^-24 of the clock rate.
constexpr double CorrectionUnitSecPerDay = 675.0 / 131072.0;  // 86400 / 2^24
constexpr double CorrectionUnitPpm = 15625.0 / 262144.0;      // 10^6 / 2^24

// drift (s/day) in correction units, to the nearest integer, an exact half to the even neighbour
int64_t CorrectionUnits(double driftSecPerDay);
// the correction value that cancels the drift: current - units, limited to -32768..32767
int16_t NewCorrectionValue(int16_t current, double driftSecPerDay);

// A moment on the set-time frame's grid: whole 1/256 s steps since the date-time origin.
constexpr double StepsPerSecond = 256.0;
// the first step at or after moment (a date-time value)
int64_t StepAtOrAfter(TDateTime moment);
TDateTime StepMoment(int64_t step);
