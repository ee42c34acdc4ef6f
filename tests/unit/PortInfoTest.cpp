// Picking ports by their adapter's serial number, and what the Windows backend reads out of the
// device ids that SetupAPI hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/PortInfo.h"

namespace {

using TPorts = std::vector<std::string>;

TPortInfo Adapter(const std::string& port, const std::string& serial)
{
    TPortInfo info;
    info.Port = port;
    info.Usb = true;
    info.Vid = "0403";
    info.Pid = "6001";
    info.Serial = serial;
    return info;
}

TPortInfo Plain(const std::string& port)
{
    TPortInfo info;
    info.Port = port;
    info.Description = "serial";
    return info;
}

struct TSerialCase {
    const char* Title;
    std::string Serial;
    TPorts Ports;
};

TEST(PortsWithSerial, PicksThePortsOfThatAdapter)
{
    // two cheap adapters share a serial number; one adapter has none; two ports are no USB device
    const std::vector<TPortInfo> ports = {
        Adapter("/dev/ttyUSB0", "A50285BI"), Adapter("/dev/ttyUSB1", "FT0001"), Adapter("/dev/ttyUSB2", ""),
        Plain("/dev/ttyS4"),                 Adapter("/dev/ttyUSB3", "FT0001"), Plain("/run/user/1000/zel-ports/sim"),
    };
    const TSerialCase cases[] = {
        {"one adapter", "A50285BI", {"/dev/ttyUSB0"}},
        {"the letters in either case (Windows upper-cases them)", "a50285bi", {"/dev/ttyUSB0"}},
        {"two adapters with the same serial, in list order", "FT0001", {"/dev/ttyUSB1", "/dev/ttyUSB3"}},
        {"no adapter", "B0000000", {}},
        {"a part of a serial is no match", "A50285B", {}},
        {"an empty serial picks neither the adapter without one nor the other ports", "", {}},
    };
    for (const TSerialCase& c : cases)
        EXPECT_EQ(PortsWithSerial(ports, c.Serial), c.Ports) << c.Title;
    EXPECT_EQ(PortsWithSerial({}, "A50285BI"), TPorts{});
}

struct TIdCase {
    const char* Id;
    bool Usb;
    const char* Vid;
    const char* Pid;
    const char* Serial;
    bool Device;
};

TEST(ParseUsbDeviceId, ReadsIdsSerialAndWhetherItIsTheDevice)
{
    const TIdCase cases[] = {
        // the USB device's instance id: its last part is the serial number
        {"USB\\VID_0403&PID_6001\\A50285BI", true, "0403", "6001", "A50285BI", true},
        {"USB\\VID_10C4&PID_EA60\\0001", true, "10c4", "ea60", "0001", true},
        {"usb\\vid_10c4&pid_ea60\\0001", true, "10c4", "ea60", "0001", true},
        // Windows makes the last part up for a device without a serial number
        {"USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", true, "1a86", "7523", "", true},
        // an interface of a composite device: its USB device is one level up
        {"USB\\VID_2341&PID_0043&MI_00\\6&2A2F1B&0&0000", true, "2341", "0043", "", false},
        // hardware ids: the ids only
        {"USB\\VID_0403&PID_6001&REV_0600", true, "0403", "6001", "", true},
        {"USB\\VID_0403&PID_6001", true, "0403", "6001", "", true},
        // the FTDI driver's port: the serial number with the channel letter after it
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", true, "0403", "6001", "A50285BI", false},
        {"FTDIBUS\\VID_0403+PID_6010+FT4ZQ1B\\0000", true, "0403", "6010", "FT4ZQ1", false},
        {"FTDIBUS\\VID_0403+PID_6001+5&2A2F1B&0&2\\0000", true, "0403", "6001", "", false},
        {"FTDIBUS\\COMPORT&VID_0403&PID_6001", true, "0403", "6001", "", false},  // its hardware id
        // no USB device: a motherboard UART, a virtual driver, a Bluetooth link, damaged ids
        {"ACPI\\PNP0501\\1", false, "", "", "", false},
        {"ROOT\\PORTS\\0000", false, "", "", "", false},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1A2B&0&000000000000_00000000", false, "", "",
         "", false},
        {"USB\\VID_04O3&PID_6001\\A50285BI", false, "", "", "", false},
        {"USB\\VID_403&PID_6001\\A50285BI", false, "", "", "", false},
        {"USB\\VID_0403\\A50285BI", false, "", "", "", false},
        {"USB", false, "", "", "", false},
        {"", false, "", "", "", false},
    };
    for (const TIdCase& c : cases) {
        TUsbDeviceId id;
        id.Serial = "left over";
        EXPECT_EQ(ParseUsbDeviceId(c.Id, id), c.Usb) << c.Id;
        EXPECT_EQ(id.Vid, c.Vid) << c.Id;
        EXPECT_EQ(id.Pid, c.Pid) << c.Id;
        EXPECT_EQ(id.Serial, c.Serial) << c.Id;
        EXPECT_EQ(id.Device, c.Device) << c.Id;
    }
}

}  // namespace
