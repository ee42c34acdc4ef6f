#pragma once
// Who is behind each port of the system's list: the USB adapter's ids, serial number, strings and the
// place it is plugged in, so that a production line knows an adapter by its serial number wherever it sits.
//   Linux:   sysfs, the USB device above the tty (PortMapLinux.cpp; ListLinuxPortInfo for other roots)
//   Windows: SetupAPI, the device whose PortName is the port and the USB device above it (PortInfoWin.cpp)
#include <string>
#include <vector>

struct TPortInfo {
    std::string Port;         // as the port list names it: /dev/ttyUSB0, a virtual port's link, COM3
    std::string Description;  // Linux: the port list's description; Windows: the device's friendly name, else the list's
    bool Usb = false;         // a USB device was found behind the port
    std::string Vid, Pid;     // 4 lower-case hex digits; empty when unknown
    std::string Serial;       // the USB device's serial number; empty when it has none
    std::string Manufacturer, Product;
    std::string Location;     // where the USB device is plugged: "1-1.2" (Linux), "Port_#0003.Hub_#0001" or its location path (Windows)
};

// The ports that the system's port map (CreateSystemPortMap) lists, sorted by port, each with its identity.
std::vector<TPortInfo> ListPortInfo();

// The ports whose USB device has this serial number, in the order given. Letters match in either case, as
// Windows upper-cases the serial numbers it shows; an empty serial picks no port.
std::vector<std::string> PortsWithSerial(const std::vector<TPortInfo>& ports, const std::string& serial);

// What a Windows device instance id or hardware id says of a USB device, read by the Windows backend and
// kept pure so that every system tests it:
//   "USB\VID_0403&PID_6001\A50285BI"             the USB device, serial A50285BI
//   "USB\VID_2341&PID_0043&MI_00\6&2A2F1B&0&0000" an interface of a composite device: no serial
//   "USB\VID_1A86&PID_7523\5&1A2B3C4D&0&2"        a device without a serial number (Windows made this one up)
//   "USB\VID_0403&PID_6001&REV_0600"             a hardware id: ids only
//   "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"   the FTDI driver's port: serial A50285BI and channel A
struct TUsbDeviceId {
    std::string Vid, Pid;  // 4 lower-case hex digits
    std::string Serial;    // empty when the id holds none
    bool Device = false;   // the USB device itself (enumerator USB, no interface number): it has the location
};
// False when the id names no USB vendor and product (a motherboard port, a virtual driver).
bool ParseUsbDeviceId(const std::string& id, TUsbDeviceId& out);
