#include "cli/AutoPort.h"

#include "ports/PortMap.h"

bool IsAutoPortCandidate(const std::string& port)
{
    // USB serial adapters and CDC ACM devices; the board's own UARTs and Bluetooth links are never the device
    if (port.rfind("/dev/ttyUSB", 0) == 0 || port.rfind("/dev/ttyACM", 0) == 0)
        return true;
    const std::string folder = VirtualPortFolder() + "/";
    return folder.size() > 1 && port.size() > folder.size() && port.compare(0, folder.size(), folder) == 0;
}
