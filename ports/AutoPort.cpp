// The rules by which zelctl picks the device's port on each system, pure so that either is tested anywhere.
#include "ports/AutoPort.h"

#include <cctype>

bool IsLinuxAutoPortCandidate(const std::string& port, const std::string& virtualFolder)
{
    // USB serial adapters and CDC ACM devices; the board's own UARTs and Bluetooth links are never the device
    if (port.rfind("/dev/ttyUSB", 0) == 0 || port.rfind("/dev/ttyACM", 0) == 0)
        return true;
    const std::string folder = virtualFolder + "/";
    return folder.size() > 1 && port.size() > folder.size() && port.compare(0, folder.size(), folder) == 0;
}

bool IsWindowsAutoPortCandidate(const std::string& description)
{
    // the system's serial driver names the motherboard's UARTs \Device\Serial<n>; the object manager
    // ignores case, so a driver may spell it otherwise
    static const std::string builtIn = "\\device\\serial";
    if (description.size() < builtIn.size())
        return true;
    for (size_t i = 0; i < builtIn.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(description[i])) != builtIn[i])
            return true;
    return false;
}
