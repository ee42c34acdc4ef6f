// The PC clock as device code reads it: local date-time, the tick counter and the steady seconds.
#include "platform/Clock.h"

#include <thread>

namespace {

class TSystemClock : public TClock {
public:
    TDateTime Now() override { return SystemNow(); }
    uint32_t GetTickCount() override { return SystemTickCount(); }
    TDateTime NowPrecise() override { return SystemNowPrecise(); }
    TPcClockState State() override { return QueryPcClockState(); }
};

}  // namespace

TClock& SystemClock()
{
    // Built on the first call, which the language makes safe across threads; later calls return
    // the same object.
    static TSystemClock clock;
    return clock;
}

double TClock::SteadySeconds()
{
    return SteadyClockSeconds();
}

double SteadyClockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t SystemTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Unsigned subtraction stays right across the wrap: from 4294967290 to 5 is 11 ms.
    return static_cast<uint32_t>(ms);  // keeps the low 32 bits: wraps like the original counter
}

TShiftedClock::TShiftedClock(TDateTime start)
{
    SetNow(start);
}

void TShiftedClock::SetNow(TDateTime start)
{
    // Start and tick change under one lock, so Now never pairs a new start with an old tick.
    std::lock_guard lock(FLock);
    FStart = start;
    FStartTick = std::chrono::steady_clock::now();
}

TDateTime TShiftedClock::Now()
{
    using namespace std::chrono;
    std::lock_guard lock(FLock);
    const auto elapsed = duration_cast<microseconds>(steady_clock::now() - FStartTick).count();
    // Microseconds become a fraction of a day: 43,200,000,000 of them add 0.5, twelve hours.
    return FStart + static_cast<double>(elapsed) / (MSecsPerDay * 1000.0);
}

uint32_t TShiftedClock::GetTickCount()
{
    // Not shifted: SetNow moves the date-time only, so tick differences being measured across a
    // jump stay true.
    return SystemTickCount();
}

void WaitSteadyUntil(std::chrono::steady_clock::time_point until)
{
    const auto coarse = until - std::chrono::milliseconds(1);
    if (std::chrono::steady_clock::now() < coarse)
        std::this_thread::sleep_until(coarse);
    // Yields until the deadline is reached; one already past skips both the sleep and this loop.
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}
