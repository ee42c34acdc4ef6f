// The simulator's system errors, as text, on Linux.
#include <cstring>

#include "sim/SimTypes.h"

std::string SimSystemText(int err)
{
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // GNU variant: returns the text
}

void FailSim(const std::string& what, int err)
{
    throw ESimError(what + ": " + SimSystemText(err));
}
