// Date-time values as day counts: encoding, decoding and the arithmetic every system shares.
#include "platform/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/Exceptions.h"

namespace {

using namespace std::chrono;

// day 0 of the date-time value
constexpr sys_days DateEpoch = year{1899} / December / 30;
constexpr int64_t MsPerDay = 86'400'000;
// the first and the last day that can be encoded, as day numbers
constexpr int64_t MinDayNumber = (sys_days{year{1} / January / 1} - DateEpoch).count();
constexpr int64_t MaxDayNumber = (sys_days{year{9999} / December / 31} - DateEpoch).count();

bool ValidDate(int y, int m, int d)
{
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

bool ValidTime(int h, int n, int s, int ms)
{
    return h >= 0 && h <= 23 && n >= 0 && n <= 59 && s >= 0 && s <= 59 && ms >= 0 && ms <= 999;
}

// A value as its day number and its time of day in whole milliseconds, the time rounded to the
// nearest millisecond with the carry into the day, so date and time never disagree at midnight.
// Before 1899-12-30 the whole part counts days back and the fraction still runs forward from
// midnight (-1.25 is 1899-12-29 06:00), as the original runtime stored such values.
struct TSplit {
    int64_t Day;
    int64_t Ms;
};

TSplit Split(TDateTime value)
{
    if (!std::isfinite(value) || value < MinDayNumber - 1.0 || value > MaxDayNumber + 1.0)
        throw EConvertError("Invalid argument to date decode");
    const double whole = std::trunc(value);
    TSplit r{static_cast<int64_t>(whole), RoundHalfEven(std::fabs(value - whole) * MsPerDay)};
    if (r.Ms >= MsPerDay) {
        r.Ms -= MsPerDay;
        r.Day += 1;  // a full day after day d is day d + 1 on either side of the epoch
    }
    if (r.Day < MinDayNumber || r.Day > MaxDayNumber)
        throw EConvertError("Invalid argument to date decode");
    return r;
}

}  // namespace

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;  // no such month
    return m == 2 && IsLeapYear(y) ? 29 : Days[m - 1];
}

bool TryEncodeDate(int y, int m, int d, TDateTime& result)
{
    if (!ValidDate(y, m, d))
        return false;
    const sys_days date = year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)};
    result = static_cast<double>((date - DateEpoch).count());
    return true;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& result)
{
    if (!ValidTime(h, n, s, ms))
        return false;
    result = ((h * 3600 + n * 60 + s) * 1000.0 + ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int y, int m, int d)
{
    TDateTime r;
    if (!TryEncodeDate(y, m, d, r))
        throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int h, int n, int s, int ms)
{
    TDateTime r;
    if (!TryEncodeTime(h, n, s, ms, r))
        throw EConvertError("Invalid argument to time encode");
    return r;
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms)
{
    const TDateTime date = EncodeDate(y, m, d);
    const TDateTime time = EncodeTime(h, n, s, ms);
    return date >= 0 ? date + time : date - time;  // before the epoch the fraction counts away from zero
}

void DecodeDateTime(TDateTime value, int& y, int& m, int& d, int& h, int& n, int& s, int& ms)
{
    const TSplit v = Split(value);
    const year_month_day date{DateEpoch + days{v.Day}};
    y = static_cast<int>(date.year());
    m = static_cast<int>(static_cast<unsigned>(date.month()));
    d = static_cast<int>(static_cast<unsigned>(date.day()));
    h = static_cast<int>(v.Ms / 3'600'000);
    n = static_cast<int>(v.Ms / 60'000 % 60);
    s = static_cast<int>(v.Ms / 1000 % 60);
    ms = static_cast<int>(v.Ms % 1000);
}

void DecodeDate(TDateTime value, int& y, int& m, int& d)
{
    int h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
}

void DecodeTime(TDateTime value, int& h, int& n, int& s, int& ms)
{
    int y, m, d;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
}

int64_t RoundHalfEven(double value)
{
    // NaN has no nearest integer: 0; beyond the int64 range the nearest representable end
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    double r = std::round(value);  // halves away from zero, then back to the even neighbour
    if (std::fabs(r - value) == 0.5 && std::fmod(r, 2.0) != 0.0)
        r -= std::copysign(1.0, value);
    return static_cast<int64_t>(r);
}
