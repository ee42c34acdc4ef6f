#pragma once
// The one way device code reads time: the PC's local date-time and the millisecond tick counter.
// Tests put a fixed or shifted clock in its place.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/DateTime.h"

// What the system says of its own clock: whether it is kept in step with a time server, and how
// far off it may be by its own estimate.
struct TPcClockState {
    bool Known = false;         // the system answered
    bool Synchronised = false;  // kept in step with a time server
    double MaxError = -1;       // seconds; below 0 when the system gives no estimate
};

class TClock {
public:
    virtual ~TClock() = default;
    virtual TDateTime Now() = 0;           // local time with milliseconds
    virtual uint32_t GetTickCount() = 0;   // ms counter; wraps at 2^32, compare as a signed difference
    // local time with the clock's own resolution, for timing exchanges below the millisecond
    virtual TDateTime NowPrecise() { return Now(); }
    // Seconds on a monotonic counter (any origin): beside NowPrecise it shows a PC clock that was
    // stepped (set by hand or a time server, a summer-time change) as a jump in their difference.
    virtual double SteadySeconds();
    // the PC clock's state (Linux: the kernel's time status; Windows: the time service)
    virtual TPcClockState State() { return {}; }
};

// The system's answer (ClockStateLinux.cpp, ClockStateWin.cpp).
TPcClockState QueryPcClockState();

// Real time: SystemNow and a counter from std::chrono::steady_clock.
TClock& SystemClock();

// A clock whose date-time runs with the real one from a chosen starting moment
// (a PC clock "fixed" at a test's date that still advances), ticks from steady_clock.
// Safe to read from one thread (a simulated device) while another sets it.
class TShiftedClock : public TClock {
public:
    explicit TShiftedClock(TDateTime start);
    TDateTime Now() override;
    uint32_t GetTickCount() override;
    void SetNow(TDateTime start);  // jump: the clock reads start now and runs on from there

private:
    // runs on steady_clock, so a PC clock that is set or changes to summer time does not move it
    std::mutex FLock;
    TDateTime FStart = 0;
    std::chrono::steady_clock::time_point FStartTick;
};

uint32_t SystemTickCount();
double SteadyClockSeconds();  // std::chrono::steady_clock in seconds

// Returns at `until` to well below a millisecond: sleeps to a millisecond before it, then spins
// (a sleep alone may wake a millisecond late).
void WaitSteadyUntil(std::chrono::steady_clock::time_point until);
