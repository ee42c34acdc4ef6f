#pragma once
// The arithmetic of clock synchronisation: correction units and the set-time frame's data bytes.
#include <cstdint>

#include "platform/DateTime.h"

// One correction unit is 2^-24 of the clock rate.
constexpr double CorrectionUnitSecPerDay = 675.0 / 131072.0;  // 86400 / 2^24
constexpr double CorrectionUnitPpm = 15625.0 / 262144.0;      // 10^6 / 2^24

// drift (s/day) in correction units, to the nearest integer, an exact half to the even neighbour
int64_t CorrectionUnits(double driftSecPerDay);
// the correction value that cancels the drift: current - units, limited to -32768..32767
int16_t NewCorrectionValue(int16_t current, double driftSecPerDay);

// elapsed part of a second in units of 1/256 s, truncated: 0, 3 -> 0; 4 -> 1; 500 -> 128; 999 -> 255
constexpr uint8_t FractionByte(int msec) { return static_cast<uint8_t>(msec * 256 / 1000); }
// device fraction byte back to milliseconds, rounded: 0 -> 0, 128 -> 500, 255 -> 996
constexpr int FractionMs(uint8_t fraction) { return (fraction * 1000 + 128) / 256; }

// The 7 data bytes of the set-time frame for target (split rounded to the millisecond).
// False when the year cannot be carried by the year byte (before 2000 or after 2255).
bool EncodeSetTimeData(TDateTime target, uint8_t data[7]);

// A moment on the set-time frame's grid: whole 1/256 s steps since the date-time origin.
constexpr double StepsPerSecond = 256.0;
// the first step at or after moment (a date-time value)
int64_t StepAtOrAfter(TDateTime moment);
TDateTime StepMoment(int64_t step);
// The data bytes for a moment on the grid: exact, no millisecond in between. False as above.
bool EncodeSetTimeStep(int64_t step, uint8_t data[7]);
