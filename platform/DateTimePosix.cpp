// The local time and the time zone, on Linux.
#include <algorithm>
#include <ctime>

#include "platform/DateTime.h"

namespace {

// the local date and time of the whole second of ts; a leap second reads as the last second of its minute
TDateTime LocalSecond(const timespec& ts)
{
    const time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), 0);
}

timespec RealTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

}  // namespace

TDateTime SystemNow()
{
    const timespec ts = RealTime();
    return LocalSecond(ts) + (ts.tv_nsec / 1'000'000) / MSecsPerDay;
}

TDateTime SystemNowPrecise()
{
    const timespec ts = RealTime();
    return LocalSecond(ts) + static_cast<double>(ts.tv_nsec) / (SecsPerDay * 1e9);
}
