// Which ports zelctl may take for the device when none is named, by each system's rule: serial
// adapters and virtual ports are candidates, the machine's own UARTs and Bluetooth links are not.
#include <gtest/gtest.h>

#include <string>

#include "ports/AutoPort.h"

namespace {

struct TLinuxCase {
    const char* Port;
    const char* VirtualFolder;
    bool Candidate;
};

TEST(AutoPort, LinuxTakesAdaptersAndVirtualPorts)
{
    const TLinuxCase cases[] = {
        {"/dev/ttyUSB0", "/run/user/1000/zel-ports", true},
        {"/dev/ttyACM12", "/run/user/1000/zel-ports", true},
        {"/run/user/1000/zel-ports/zel-sim", "/run/user/1000/zel-ports", true},
        {"/dev/ttyS0", "/run/user/1000/zel-ports", false},    // a board UART, present or placeholder
        {"/dev/ttyAMA0", "/run/user/1000/zel-ports", false},  // the SoC's UART
        {"/dev/rfcomm0", "/run/user/1000/zel-ports", false},  // a Bluetooth link
        {"/run/user/1000/zel-ports", "/run/user/1000/zel-ports", false},           // the folder itself
        {"/run/user/1000/zel-ports/", "/run/user/1000/zel-ports", false},          // and with a slash
        {"/run/user/1000/zel-ports-old/sim", "/run/user/1000/zel-ports", false},   // a folder beside it
        {"/sim", "", false},  // no virtual ports folder: no port counts as one
        {"/dev/ttyUSB1", "", true},
    };
    for (const TLinuxCase& c : cases)
        EXPECT_EQ(IsLinuxAutoPortCandidate(c.Port, c.VirtualFolder), c.Candidate)
            << c.Port << " with the folder \"" << c.VirtualFolder << "\"";
}

struct TWindowsCase {
    const char* Description;  // the registry value name
    bool Candidate;
};

TEST(AutoPort, WindowsLeavesOutTheBuiltInUarts)
{
    const TWindowsCase cases[] = {
        {"\\Device\\Serial0", false},  // COM1 on the motherboard
        {"\\Device\\Serial12", false},
        {"\\DEVICE\\SERIAL1", false},  // the object manager ignores case
        {"\\Device\\VCP0", true},      // USB-serial adapters, each driver with its own name
        {"\\Device\\USBSER000", true},
        {"\\Device\\Silabser0", true},
        {"\\Device\\ProlificSerial0", true},  // "Serial" inside the name is no built-in UART
        {"\\Device\\com0com10", true},        // a virtual serial driver
        {"\\Device\\Seria", true},
        {"Serial0", true},
        {"", true},
    };
    for (const TWindowsCase& c : cases)
        EXPECT_EQ(IsWindowsAutoPortCandidate(c.Description), c.Candidate) << "\"" << c.Description << "\"";
}

}  // namespace
