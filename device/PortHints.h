#pragma once
// What the user can do about a port that cannot be used: the advice shown after the error itself,
// composed from what the port layer reported (the kind of failure, the port, its group) and the
// ports the system lists now. The port layer itself gives no advice.
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "texts/LocStr.h"

// The advice in the user's language; "" when nothing useful can be said. presentPorts: the ports
// the system lists now, named when the port is not there.
std::string PortErrorHint(const EComPortError& error, const std::vector<std::string>& presentPorts,
                          const std::string& lang);

// The busy advice for a known holder: who has the port and how to end it; "" when none is known.
std::string PortHolderHint(const TPortHolder& holder, const std::string& lang);

// the advice for a port that another program holds, as the system's refusal reads there
// (PortHintsPosix.cpp, PortHintsWin.cpp)
const TLocStr& PortBusyHint();
