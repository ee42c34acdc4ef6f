// The local time and the time zone, on Windows.
#include <windows.h>

#include "platform/DateTime.h"

TDateTime SystemNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime SystemNowPrecise()
{
    FILETIME utc{};
    GetSystemTimePreciseAsFileTime(&utc);
    FILETIME local{};
    SYSTEMTIME st{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
        return SystemNow();
    // the 100 ns units below the millisecond that SYSTEMTIME drops
    const ULONGLONG ticks = (static_cast<ULONGLONG>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    const double belowMs = static_cast<double>(ticks % 10000) / 1e7;
    return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds)
           + belowMs / SecsPerDay;
}
