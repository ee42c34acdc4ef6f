#include "cli/AutoPort.h"

// the registry lists only serial ports that exist now (adapters, virtual drivers): any may be the device
bool IsAutoPortCandidate(const std::string&)
{
    return true;
}
