#pragma once
// The Linux port map and port identities with their roots given, so tests can build a sysfs and /dev
// tree of their own. CreateSystemPortMap() is CreateLinuxPortMap("/sys/class/tty", "/dev",
// VirtualPortFolder()), and ListPortInfo() is ListLinuxPortInfo with the same roots.
#include <memory>
#include <string>
#include <vector>

#include "ports/PortInfo.h"
#include "ports/PortMap.h"

// Values, sorted by data:
// - each tty in sysClassTty that has a device link and a node devDir/<tty>: data = devDir/<tty>,
//   name = "<product> (<manufacturer>) S/N <serial>" from the USB device above it (the parts that
//   exist), else the driver of its hardware, else the tty's name; at most 255 bytes.
//   A tty whose hardware is the serial8250 placeholder (the legacy ISA ports the kernel always
//   makes) is listed only when TIOCGSERIAL on its node reports a known UART type.
// - each symlink in virtualFolder whose target exists and whose name does not begin with '.' (a
//   link still being put in place): data = the link's path, name = its name.
//   The folder is made (mode 0700) when missing and ignored when it is not ours.
// Changes: tty* and rfcomm* nodes created or removed in devDir, links added or removed in
// virtualFolder, and the targets of listed links going away.
std::unique_ptr<TPortMap> CreateLinuxPortMap(const std::string& sysClassTty, const std::string& devDir,
                                             const std::string& virtualFolder);

// The ports that CreateLinuxPortMap with these roots lists, sorted by port: Port = the value's data,
// Description = its name; for a tty with a USB device above it (the one with idVendor, up to three
// levels up) Usb, Vid and Pid (idVendor, idProduct), Serial, Manufacturer, Product (the attributes
// serial, manufacturer, product where it has them) and Location, the USB device's name ("1-1.2").
// Virtual ports and other hardware have no USB identity.
std::vector<TPortInfo> ListLinuxPortInfo(const std::string& sysClassTty, const std::string& devDir,
                                         const std::string& virtualFolder);
