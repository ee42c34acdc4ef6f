#pragma once
// Date-time values as the device code uses them: a double counting days since 1899-12-30,
// the fraction being the time of day (one second is 1/86400).
#include <cstdint>

using TDateTime = double;

constexpr double SecsPerDay = 86400.0;
constexpr double MSecsPerDay = 86400000.0;

// Gregorian calendar validity of the parts; EConvertError when a part is out of range
// (year 1..9999, month 1..12, day within the month, hour 0..23, minute/second 0..59, ms 0..999).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);

// Splitting first rounds the value to the nearest millisecond, for the date and the time alike,
// so 23:59:59.9996 splits as midnight of the next day.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The PC's local time with milliseconds (the system clock; device code takes time through TClock).
TDateTime SystemNow();
// the same with the system clock's own resolution (microseconds or better) instead of milliseconds
TDateTime SystemNowPrecise();

// Rounding to an integer: nearest, an exact half to the even neighbour.
int64_t RoundHalfEven(double value);
