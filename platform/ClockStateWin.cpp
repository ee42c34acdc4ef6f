// The Windows time service's view of the clock: running (keeping the clock in step) or not.
#include <windows.h>

#include "platform/Clock.h"

namespace {

bool TimeServiceRunning()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr)
        return false;
    bool running = false;
    if (SC_HANDLE service = OpenServiceW(manager, L"W32Time", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return running;
}

}  // namespace

TPcClockState QueryPcClockState()
{
    TPcClockState result;
    result.Known = true;
    // the service keeps the clock in step with its time source; it gives no error estimate here
    result.Synchronised = TimeServiceRunning();
    result.MaxError = -1;
    return result;
}
