// The kernel's view of its clock: the time status that an NTP daemon keeps up to date.
#include <sys/timex.h>

#include "platform/Clock.h"

TPcClockState QueryPcClockState()
{
    timex tx{};  // modes 0: read, change nothing
    const int state = ::adjtimex(&tx);
    TPcClockState result;
    if (state == -1)
        return result;
    result.Known = true;
    // STA_UNSYNC stays set until a time daemon has disciplined the clock
    result.Synchronised = (tx.status & STA_UNSYNC) == 0 && state != TIME_ERROR;
    result.MaxError = static_cast<double>(tx.maxerror) / 1e6;  // microseconds
    return result;
}
