#pragma once
// Which ports of the system's list zelctl may take for the device when no port is named:
// AutoPortLinux.cpp (USB and ACM serial adapters, virtual ports), AutoPortWin.cpp (every listed COM port).
#include <string>

bool IsAutoPortCandidate(const std::string& port);
