// zelctl's choice of port on Windows: the registry lists only ports that exist now, so any but a built-in UART may be the device.
#include "ports/AutoPort.h"

bool IsAutoPortCandidate(const std::string& /*port: COM numbers tell nothing*/, const std::string& description)
{
    return IsWindowsAutoPortCandidate(description);
}
