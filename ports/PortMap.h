#pragma once
// The source of the serial-port list and of its change notifications, modelled on the Windows
// serial-port map key: values whose name is a device description and whose data is a port name.
//   Windows: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (PortMapWin.cpp)
//   Linux:   serial devices from sysfs plus the virtual ports folder (PortMapLinux.cpp)
//   tests:   a folder whose files are the values (PortMapDir.cpp)
// One thread refreshes (OpenKey, EnumValue, CloseKey); watcher threads may wait meanwhile. A map
// must outlive its waiters: destroying it closes it, which ends their waits, but join them first.
#include <cstdint>
#include <memory>
#include <string>

class TPortMap {
public:
    virtual ~TPortMap() = default;

    // Closes the current opening, then opens the map anew (a snapshot of the ports on Linux and
    // in the folder map). False when it cannot be opened; the map is closed then.
    virtual bool OpenKey() = 0;
    // Closes the current opening, if any. A wait on it ends without reporting a change.
    virtual void CloseKey() = 0;
    // A number that identifies the current opening, unique over the map's life; 0 while closed.
    // Safe to read from any thread.
    virtual uint32_t Opening() const = 0;
    // The value at index of the current opening, as RegEnumValueA gives it: false at the end, while
    // closed, and for a value whose name exceeds 255 bytes or whose data exceeds 256 bytes. The data
    // is raw, a terminating zero included where the system stores one; the port list cuts it there.
    virtual bool EnumValue(uint32_t index, std::string& name, std::string& data) = 0;
    // Blocks the calling (watcher) thread until the port set changes after the opening `opening`
    // was made (true), or until that opening is closed or the wait fails (false). No polling.
    virtual bool WaitForChange(uint32_t opening) = 0;
};

// The system's port map: the registry key on Windows, sysfs + the virtual ports folder on Linux.
std::unique_ptr<TPortMap> CreateSystemPortMap();
// A folder whose regular files are the values: file name = value name, content = value data.
std::unique_ptr<TPortMap> CreateDirPortMap(const std::string& folder);

// Where programs register virtual ports (Linux): $XDG_RUNTIME_DIR/zel-ports, else /tmp/zel-ports-<uid>;
// empty on Windows, where a virtual serial driver enters its ports in the registry key itself.
// A virtual port is a symlink to a pseudo-terminal; its port name is the link's path, its
// description the link's name.
std::string VirtualPortFolder();
