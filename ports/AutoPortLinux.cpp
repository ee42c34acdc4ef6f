// zelctl's choice of port on Linux: the rule with this user's virtual ports folder.
#include "ports/AutoPort.h"

#include "ports/PortMap.h"

bool IsAutoPortCandidate(const std::string& port, const std::string& /*description: the path tells*/)
{
    return IsLinuxAutoPortCandidate(port, VirtualPortFolder());
}
