// Who is behind each COM port of the registry's list, from the devices that SetupAPI knows.
#include <windows.h>

#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinText.h"
#include "ports/PortInfo.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"

namespace {

// the system's constants, spelled out here so that no GUID library or INITGUID trick is needed
// the Ports (COM & LPT) device class
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// the interface that serial port drivers outside the Ports class (modems, some CDC ACM drivers) expose
const GUID ComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
// the description the device gave of itself on its bus: the USB product string
const DEVPROPKEY BusReportedDeviceDesc = {{0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}},
                                          4};

// how far above the port's device its USB device may sit (FTDIBUS port -> USB device; an interface -> composite device)
constexpr int MaxLevelsUp = 3;

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The first string of a REG_SZ or REG_MULTI_SZ in a buffer of wide characters of that many bytes.
std::string FirstString(const std::vector<wchar_t>& buffer, DWORD bytes) {
    const size_t chars = std::min<size_t>(buffer.size(), bytes / sizeof(wchar_t));
    std::wstring text(buffer.data(), chars);
    text.resize(std::wcslen(text.c_str()));
    return WinWideToUtf8(text);
}

std::string RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    std::vector<wchar_t> buffer(256);
    DWORD bytes = 0;
    DWORD type = 0;
    while (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                              static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &bytes)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes <= buffer.size() * sizeof(wchar_t)) return {};
        buffer.resize(bytes / sizeof(wchar_t) + 1);
    }
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    return FirstString(buffer, bytes);
}

std::string StringProperty(HDEVINFO set, SP_DEVINFO_DATA& device, const DEVPROPKEY& key) {
    std::vector<wchar_t> buffer(256);
    DEVPROPTYPE type = 0;
    DWORD bytes = 0;
    while (!SetupDiGetDevicePropertyW(set, &device, &key, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                      static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &bytes, 0)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes <= buffer.size() * sizeof(wchar_t)) return {};
        buffer.resize(bytes / sizeof(wchar_t) + 1);
    }
    if (type != DEVPROP_TYPE_STRING) return {};
    return FirstString(buffer, bytes);
}

struct TDeviceListDeleter {
    void operator()(void* set) const { SetupDiDestroyDeviceInfoList(set); }
};

std::string NodeId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return WinWideToUtf8(id);
}

// Where the device with this instance id is plugged in ("Port_#0003.Hub_#0001"), else its location path.
std::string Location(const std::string& instanceId) {
    // a set of its own: a set made for the Ports class takes no device of the USB class
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return {};
    const std::unique_ptr<void, TDeviceListDeleter> owner(set);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiOpenDeviceInfoW(set, WinUtf8ToWide(instanceId).c_str(), nullptr, 0, &device)) return {};
    const std::string location = RegistryProperty(set, device, SPDRP_LOCATION_INFORMATION);
    return location.empty() ? RegistryProperty(set, device, SPDRP_LOCATION_PATHS) : location;
}

// The port name that the driver entered in the device's own registry key.
std::string PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    std::vector<wchar_t> buffer(64);
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    DWORD type = 0;
    LSTATUS rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (rc == ERROR_MORE_DATA) {
        buffer.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return FirstString(buffer, bytes);
}

// The USB ids from the port's hardware id, then up the device tree to the USB device itself, which
// alone carries the serial number (its instance id) and the place it is plugged in.
void ReadUsbIdentity(HDEVINFO set, SP_DEVINFO_DATA& device, TPortInfo& info) {
    TUsbDeviceId id;
    if (ParseUsbDeviceId(RegistryProperty(set, device, SPDRP_HARDWAREID), id)) {
        info.Usb = true;
        info.Vid = id.Vid;
        info.Pid = id.Pid;
    }
    DEVINST node = device.DevInst;
    for (int level = 0; level <= MaxLevelsUp; ++level) {
        const std::string nodeId = NodeId(node);
        // the way up ends at the first node that is no USB device: above a Bluetooth port sits its
        // radio, which may be a USB device but is no adapter
        if (!ParseUsbDeviceId(nodeId, id)) return;
        info.Usb = true;
        if (info.Vid.empty()) {
            info.Vid = id.Vid;
            info.Pid = id.Pid;
        }
        // the FTDI driver's own port names the serial number too; the USB device's instance id has the last word
        if (!id.Serial.empty()) info.Serial = id.Serial;
        if (id.Device) {
            info.Location = Location(nodeId);
            return;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return;
        node = parent;
    }
}

// Adds the present devices of the set that have a port name, by upper-case port name.
void AddDevices(HDEVINFO set, std::map<std::string, TPortInfo>& devices) {
    if (set == INVALID_HANDLE_VALUE) return;
    const std::unique_ptr<void, TDeviceListDeleter> owner(set);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        TPortInfo info;
        info.Port = PortName(set, device);
        if (info.Port.empty() || devices.count(Upper(info.Port)) != 0) continue;
        info.Description = RegistryProperty(set, device, SPDRP_FRIENDLYNAME);
        info.Manufacturer = RegistryProperty(set, device, SPDRP_MFG);
        info.Product = StringProperty(set, device, BusReportedDeviceDesc);
        if (info.Product.empty()) info.Product = RegistryProperty(set, device, SPDRP_DEVICEDESC);
        ReadUsbIdentity(set, device, info);
        devices.emplace(Upper(info.Port), std::move(info));
    }
}

}  // namespace

std::vector<TPortInfo> ListPortInfo() {
    // the list is the registry key's, as the window shows it; SetupAPI only tells who is behind a port
    std::vector<TPortInfo> ports;
    {
        std::unique_ptr<TPortMap> map = CreateSystemPortMap();
        map->OpenKey();
        const TPortList list = BuildPortList(*map, std::string(), std::string());
        for (size_t i = 0; i < list.Ports.size(); ++i) {
            TPortInfo info;
            info.Port = list.Ports[i];
            info.Description = list.Entries[i].substr(info.Port.size() + 2);
            ports.push_back(std::move(info));
        }
    }
    std::map<std::string, TPortInfo> devices;
    AddDevices(SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT), devices);
    AddDevices(SetupDiGetClassDevsW(&ComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
               devices);
    for (TPortInfo& port : ports) {
        const auto found = devices.find(Upper(port.Port));
        if (found == devices.end()) continue;  // a virtual driver's port, or one that Wine maps
        TPortInfo info = found->second;
        info.Port = port.Port;  // as the list spells it
        if (info.Description.empty()) info.Description = port.Description;
        port = std::move(info);
    }
    std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Port < b.Port; });
    return ports;
}
