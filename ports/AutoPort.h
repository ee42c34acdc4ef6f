#pragma once
// Which ports of the system's list the automatic choice may take for the device (zelctl with no port
// named, the window's first start, the hint after a silent port): serial adapters and virtual ports,
// never the machine's own UARTs. The rules are pure (AutoPort.cpp), so
// each system's is tested everywhere; AutoPortLinux.cpp and AutoPortWin.cpp pick theirs.
#include <string>

// port and description as the port list gives them ("COM3" and "\Device\VCP0", "/dev/ttyUSB0" and "FT232R USB UART")
bool IsAutoPortCandidate(const std::string& port, const std::string& description);

// Linux: USB and ACM serial adapters, and the virtual ports that programs register in virtualFolder.
bool IsLinuxAutoPortCandidate(const std::string& port, const std::string& virtualFolder);
// Windows: every listed COM port but the built-in UARTs, whose registry value names begin with \Device\Serial.
bool IsWindowsAutoPortCandidate(const std::string& description);
