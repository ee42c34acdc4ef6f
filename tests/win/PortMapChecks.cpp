// The port list from HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and its watcher: the checks write values
// into the real key (and remove them again) and read them through CreateSystemPortMap(); and who is
// behind each port, through ListPortInfo().
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "WinCheck.h"
#include "WinSupport.h"
#include "ports/PortInfo.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"

namespace {

using namespace std::chrono_literals;

const char* const SerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct TValue {
    std::string Name;
    std::string Data;
};

// The key opened for writing; every value set through it is deleted again when it goes.
class TSerialCommWriter {
public:
    explicit TSerialCommWriter(TCheck& check) : FCheck(check)
    {
        // HARDWARE lives only in memory, so a key created below it must be volatile too
        const LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, SerialCommKey, 0, nullptr, REG_OPTION_VOLATILE,
                                           KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &FKey, nullptr);
        if (rc == ERROR_ACCESS_DENIED)
            check.Skip("writing HKLM\\HARDWARE needs administrator rights: run the program elevated");
        check.Require(rc == ERROR_SUCCESS, "cannot create or open the key for writing: " +
                                               Quoted(Utf8(SystemTextW(static_cast<uint32_t>(rc)))));
    }
    ~TSerialCommWriter()
    {
        for (const std::string& name : FNames)
            RegDeleteValueA(FKey, name.c_str());
        RegCloseKey(FKey);
    }
    TSerialCommWriter(const TSerialCommWriter&) = delete;
    TSerialCommWriter& operator=(const TSerialCommWriter&) = delete;

    // a REG_SZ value with exactly these bytes (a terminating zero only where data holds one)
    void Set(const std::string& name, const std::string& data)
    {
        const LSTATUS rc = RegSetValueExA(FKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size()));
        FCheck.Require(rc == ERROR_SUCCESS, "cannot set the value " + Quoted(name));
        FNames.push_back(name);
    }
    void Delete(const std::string& name)
    {
        FCheck.Require(RegDeleteValueA(FKey, name.c_str()) == ERROR_SUCCESS, "cannot delete the value " + Quoted(name));
    }

private:
    TCheck& FCheck;
    HKEY FKey = nullptr;
    std::vector<std::string> FNames;
};

// Every value of the key in enumeration order, read with buffers as large as the key needs.
std::vector<TValue> AllValues(TCheck& check)
{
    HKEY key = nullptr;
    check.Require(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SerialCommKey, 0, KEY_READ, &key) == ERROR_SUCCESS,
                  "cannot open the key for reading");
    DWORD count = 0, maxName = 0, maxData = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData, nullptr,
                     nullptr);
    std::vector<TValue> values;
    for (DWORD i = 0; i < count; ++i) {
        std::string name(maxName + 1, '\0');
        std::string data(maxData + 1, '\0');
        DWORD nameLength = maxName + 1, dataLength = maxData + 1;
        if (RegEnumValueA(key, i, name.data(), &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                          &dataLength) != ERROR_SUCCESS)
            break;
        name.resize(nameLength);
        data.resize(dataLength);
        values.push_back({name, data});
    }
    RegCloseKey(key);
    return values;
}

size_t IndexOf(const std::vector<TValue>& values, const std::string& name)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].Name == name)
            return i;
    return values.size();
}

bool Contains(const TPortList& list, const std::string& entry)
{
    for (const std::string& e : list.Entries)
        if (e == entry)
            return true;
    return false;
}

bool ContainsPart(const TPortList& list, const std::string& part)
{
    for (const std::string& e : list.Entries)
        if (e.find(part) != std::string::npos)
            return true;
    return false;
}

std::string Listing(const TPortList& list)
{
    std::string text;
    for (const std::string& e : list.Entries)
        text += "\n        " + Quoted(e);
    return text;
}

TPortList ReadList(TCheck& check, const std::string& comPort = {})
{
    auto map = CreateSystemPortMap();
    check.Require(map->OpenKey(), "CreateSystemPortMap()->OpenKey() failed");
    return BuildPortList(*map, comPort, "(not connected)");
}

ZEL_CHECK(AddedValue, "PortMap.ListIncludesAnAddedValue")
{
    TSerialCommWriter key(check);
    key.Set("\\Device\\ZelTest0", std::string("COM9", 5));

    const TPortList list = ReadList(check);
    check.Expect(Contains(list, "COM9: \\Device\\ZelTest0"), "the added port is listed:" + Listing(list));
    // everything the key holds is listed, the system's own ports included
    for (const TValue& v : AllValues(check)) {
        if (v.Name.empty() || v.Data.empty() || v.Name.size() > 255 || v.Data.size() > 256)
            continue;
        const std::string entry = v.Data.substr(0, v.Data.find('\0')) + ": " + v.Name;
        check.Expect(Contains(list, entry), "the key's value " + Quoted(entry) + " is listed");
    }
    check.Note("port list:" + Listing(list));

    const TPortList selected = ReadList(check, "COM9");
    check.Expect(selected.Entries.at(static_cast<size_t>(selected.Selection)) == "COM9: \\Device\\ZelTest0",
                 "saved port COM9 selects its entry");
    const TPortList absent = ReadList(check, "COM77");
    check.Expect(Contains(absent, "COM77: (not connected)") &&
                     absent.Entries.at(static_cast<size_t>(absent.Selection)) == "COM77: (not connected)",
                 "a saved port that no value names keeps a selected entry:" + Listing(absent));
}

// How the values of the key become entries, one value at a time.
ZEL_CHECK(ValueRules, "PortMap.ValueRules")
{
    struct TCase {
        const char* what;
        std::string name;
        std::string data;
        std::string entry;  // empty: the value gives no entry
        std::string marker; // what must not appear when entry is empty
    };
    const std::string longName = "\\Device\\" + std::string(255 - 8, 'L');
    const TCase cases[] = {
        {"data with its terminating zero", "\\Device\\ZelTestA", std::string("COM21", 6), "COM21: \\Device\\ZelTestA", ""},
        {"data without a terminating zero", "\\Device\\ZelTestB", "COM22", "COM22: \\Device\\ZelTestB", ""},
        {"the port ends at the first zero", "\\Device\\ZelTestC", std::string("COM23\0COM99", 12), "COM23: \\Device\\ZelTestC", ""},
        {"empty data gives no entry", "\\Device\\ZelTestD", "", "", "ZelTestD"},
        {"the nameless value gives no entry", "", std::string("COM24", 6), "", "COM24"},
        {"a name of 255 characters fits", longName, std::string("COM25", 6), "COM25: " + longName, ""},
        {"data of 256 bytes fits", "\\Device\\ZelTestE", "COM26" + std::string(251, '\0'), "COM26: \\Device\\ZelTestE", ""},
    };
    for (const TCase& c : cases) {
        TSerialCommWriter key(check);
        key.Set(c.name, c.data);
        const TPortList list = ReadList(check);
        if (!c.entry.empty())
            check.Expect(Contains(list, c.entry), std::string(c.what) + ":" + Listing(list));
        else
            check.Expect(!ContainsPart(list, c.marker), std::string(c.what) + ":" + Listing(list));
    }
}

// A value too large for the buffers ends the list there; the entries read before it stay.
ZEL_CHECK(OversizedValue, "PortMap.OversizedValueEndsTheList")
{
    struct TCase {
        const char* what;
        std::string name;
        std::string data;
    };
    const TCase cases[] = {
        {"a name of 256 characters", "\\Device\\ZelTestM" + std::string(256 - 16, 'M'), std::string("COM31", 6)},
        {"data of 257 bytes", "\\Device\\ZelTestM", "COM32" + std::string(252, '\0')},
    };
    for (const TCase& c : cases) {
        TSerialCommWriter key(check);
        // one value on either side of the oversized one, in both name and creation order
        key.Set("\\Device\\ZelTestA0", std::string("COM30", 6));
        key.Set(c.name, c.data);
        key.Set("\\Device\\ZelTestZ9", std::string("COM39", 6));
        const std::vector<TValue> values = AllValues(check);
        const size_t at = IndexOf(values, c.name);
        check.Require(at < values.size(), std::string(c.what) + ": not found by an enumeration with large buffers");
        const TPortList list = ReadList(check);
        for (size_t i = 0; i < values.size(); ++i) {
            const TValue& v = values[i];
            if (v.Name.empty() || v.Data.empty())
                continue;
            const std::string entry = v.Data.substr(0, v.Data.find('\0')) + ": " + v.Name;
            if (i < at)
                check.Expect(Contains(list, entry), std::string(c.what) + ": " + Quoted(entry) + " before it is listed");
            else
                check.Expect(!Contains(list, entry), std::string(c.what) + ": " + Quoted(entry.substr(0, 40)) +
                                                         " from it on is not listed");
        }
        if (IndexOf(values, "\\Device\\ZelTestZ9") < at)
            check.Note(std::string(c.what) + ": the system enumerates it last, so nothing after it was left out");
    }
}

// ListPortInfo() has every port of the list and no other; a port that SetupAPI does not know (a virtual
// driver's, one that Wine maps) keeps the list's description and no USB identity. Under Wine SetupAPI
// knows no USB serial device, so the USB part is checked only on a machine that has one.
ZEL_CHECK(PortInfo, "PortInfo.HasTheListsPorts")
{
    TSerialCommWriter key(check);
    key.Set("\\Device\\ZelTestInfo", std::string("COM29", 6));

    const TPortList list = ReadList(check);
    const std::vector<TPortInfo> ports = ListPortInfo();
    std::vector<std::string> listed = list.Ports, infos;
    for (const TPortInfo& p : ports)
        infos.push_back(p.Port);
    std::sort(listed.begin(), listed.end());
    check.Expect(infos == listed, "the same ports as the list:" + Listing(list));
    bool found = false;
    for (const TPortInfo& p : ports) {
        check.Note(p.Port + ": " + p.Description + (p.Usb ? ", USB " + p.Vid + ":" + p.Pid + " S/N " + Quoted(p.Serial) +
                                                                 " at " + Quoted(p.Location) + ", " + p.Manufacturer +
                                                                 " / " + p.Product
                                                           : ""));
        check.Expect(!p.Description.empty(), p.Port + " has a description");
        if (p.Usb)
            check.Expect(p.Vid.size() == 4 && p.Pid.size() == 4, p.Port + ": the USB ids are 4 hex digits");
        if (p.Port == "COM29") {
            found = true;
            check.Expect(p.Description == "\\Device\\ZelTestInfo" && !p.Usb && p.Vid.empty() && p.Serial.empty(),
                         "COM29, which SetupAPI does not know, has the list's description and no USB identity");
        }
    }
    check.Expect(found, "the added port COM29 is there");
    check.Expect(PortsWithSerial(ports, "ZELNOSUCHSERIAL").empty(), "no port has a serial number no adapter has");
}

// the Ports (COM & LPT) device class
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A device of the Ports class entered as an installer enters one, with the ids, strings and port name
// that a USB-serial driver gives its port; removed again when it goes.
class TPortDevice {
public:
    TPortDevice(TCheck& check, const std::wstring& instanceId) : FCheck(check)
    {
        FSet = SetupDiCreateDeviceInfoList(&PortsClass, nullptr);
        check.Require(FSet != INVALID_HANDLE_VALUE, "SetupDiCreateDeviceInfoList failed");
        FDevice.cbSize = sizeof FDevice;
        // one left behind by a run that died
        if (SetupDiOpenDeviceInfoW(FSet, instanceId.c_str(), nullptr, 0, &FDevice))
            SetupDiRemoveDevice(FSet, &FDevice);
        if (!SetupDiCreateDeviceInfoW(FSet, instanceId.c_str(), &PortsClass, nullptr, nullptr, 0, &FDevice))
            check.Skip("cannot enter a device (" + Quoted(Utf8(SystemTextW(GetLastError()))) +
                       "): run the program elevated");
        check.Require(SetupDiRegisterDeviceInfo(FSet, &FDevice, 0, nullptr, nullptr, nullptr),
                      "SetupDiRegisterDeviceInfo failed: " + Quoted(Utf8(SystemTextW(GetLastError()))));
        FRegistered = true;
    }
    ~TPortDevice()
    {
        if (FRegistered)
            SetupDiRemoveDevice(FSet, &FDevice);
        SetupDiDestroyDeviceInfoList(FSet);
    }
    TPortDevice(const TPortDevice&) = delete;
    TPortDevice& operator=(const TPortDevice&) = delete;

    // a REG_SZ property, or a REG_MULTI_SZ one when text holds its zeros
    void Set(DWORD property, const std::wstring& text)
    {
        FCheck.Require(SetupDiSetDeviceRegistryPropertyW(FSet, &FDevice, property,
                                                         reinterpret_cast<const BYTE*>(text.c_str()),
                                                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                       "cannot set the device property " + std::to_string(property));
    }
    // the port name in the device's own key, where a port driver enters it
    void SetPortName(const std::wstring& port)
    {
        const HKEY key = SetupDiCreateDevRegKeyW(FSet, &FDevice, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        FCheck.Require(key != INVALID_HANDLE_VALUE, "cannot create the device's key");
        const LSTATUS rc = RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                          static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        FCheck.Require(rc == ERROR_SUCCESS, "cannot set PortName");
    }

private:
    TCheck& FCheck;
    HDEVINFO FSet = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA FDevice{};
    bool FRegistered = false;
};

// A port whose device SetupAPI knows gets the USB identity of that device: the ids from its hardware
// id, the serial number from its instance id, its friendly name and location.
ZEL_CHECK(PortInfoUsb, "PortInfo.TellsTheUsbDeviceBehindAPort")
{
    TSerialCommWriter key(check);
    key.Set("\\Device\\ZelTestVcp", std::string("COM28", 6));
    TPortDevice device(check, L"USB\\VID_0403&PID_6001\\ZELTEST01");
    device.Set(SPDRP_HARDWAREID,
               std::wstring(L"USB\\VID_0403&PID_6001&REV_0600") + L'\0' + L"USB\\VID_0403&PID_6001" + L'\0');
    device.Set(SPDRP_FRIENDLYNAME, L"ZEL Test Serial Port (COM28)");
    device.Set(SPDRP_LOCATION_INFORMATION, L"Port_#0003.Hub_#0001");
    device.SetPortName(L"COM28");

    const std::vector<TPortInfo> ports = ListPortInfo();
    const TPortInfo* port = nullptr;
    for (const TPortInfo& p : ports)
        if (p.Port == "COM28")
            port = &p;
    check.Require(port != nullptr, "COM28 is listed");
    if (!port->Usb)
        check.Skip("SetupAPI does not count the device without a driver as present (" + port->Description + ")");
    check.Expect(port->Description == "ZEL Test Serial Port (COM28)", "the friendly name: " + Quoted(port->Description));
    check.Expect(port->Vid == "0403" && port->Pid == "6001", "the ids: " + port->Vid + ":" + port->Pid);
    check.Expect(port->Serial == "ZELTEST01", "the serial number from the instance id: " + Quoted(port->Serial));
    check.Expect(port->Location == "Port_#0003.Hub_#0001", "the location: " + Quoted(port->Location));
    check.Expect(PortsWithSerial(ports, "zeltest01") == std::vector<std::string>{"COM28"}, "picked by its serial number");
}

// A watcher thread on one opening of the map; it outlives the check if its wait never ends.
class TWaiter {
public:
    TWaiter(std::shared_ptr<TPortMap> map, uint32_t opening)
    {
        auto done = std::make_shared<std::promise<bool>>();
        FResult = done->get_future();
        std::thread([map, opening, done] { done->set_value(map->WaitForChange(opening)); }).detach();
    }
    // true when the wait has ended within the time, its result in woke
    bool Ended(std::chrono::milliseconds within, bool& woke)
    {
        if (FResult.wait_for(within) != std::future_status::ready)
            return false;
        woke = FResult.get();
        return true;
    }

private:
    std::future<bool> FResult;
};

std::shared_ptr<TPortMap> OpenSystemMap(TCheck& check)
{
    std::shared_ptr<TPortMap> map = CreateSystemPortMap();
    check.Require(map->OpenKey(), "CreateSystemPortMap()->OpenKey() failed");
    return map;
}

// The watcher wakes on a change of the key. The change is made again until it wakes, so that a wake
// is seen for each kind of change whenever the thread began its wait.
ZEL_CHECK(WatcherWakes, "PortMap.WatcherWakesOnAChange")
{
    struct TCase {
        const char* what;
        std::function<void(TSerialCommWriter&, int)> prepare;
        std::function<void(TSerialCommWriter&, int)> change;  // the attempt-th change
        // an entry the list holds after the wake, given the number of changes made (empty: none to check)
        std::function<std::string(int)> listed;
    };
    const TCase cases[] = {
        {"a value added", nullptr,
         [](TSerialCommWriter& key, int i) { key.Set("\\Device\\ZelWatch" + std::to_string(i), std::string("COM40", 6)); },
         [](int) { return std::string("COM40: \\Device\\ZelWatch0"); }},
        {"a value's port changed", [](TSerialCommWriter& key, int) { key.Set("\\Device\\ZelWatchC", std::string("COM41", 6)); },
         [](TSerialCommWriter& key, int i) { key.Set("\\Device\\ZelWatchC", "COM5" + std::to_string(i) + std::string(1, '\0')); },
         [](int attempts) { return "COM5" + std::to_string(attempts - 1) + ": \\Device\\ZelWatchC"; }},
        {"a value deleted",
         [](TSerialCommWriter& key, int) {
             for (int i = 0; i < 20; ++i)
                 key.Set("\\Device\\ZelWatchD" + std::to_string(i), std::string("COM42", 6));
         },
         [](TSerialCommWriter& key, int i) { key.Delete("\\Device\\ZelWatchD" + std::to_string(i)); }, nullptr},
    };
    for (const TCase& c : cases) {
        TSerialCommWriter key(check);
        if (c.prepare)
            c.prepare(key, 0);
        auto map = OpenSystemMap(check);
        TWaiter waiter(map, map->Opening());
        bool woke = false;
        int attempts = 0;
        while (!waiter.Ended(200ms, woke) && attempts < 20)
            c.change(key, attempts++);
        check.Require(attempts < 20 || waiter.Ended(2s, woke),
                      std::string(c.what) + ": the wait did not end after " + std::to_string(attempts) + " changes");
        check.Expect(attempts > 0, std::string(c.what) + ": the wait ended before any change");
        check.Expect(woke, std::string(c.what) + ": the wait ended without reporting a change");
        if (attempts > 1)
            check.Note(std::string(c.what) + ": woke after " + std::to_string(attempts) + " changes");
        if (c.listed) {
            check.Require(map->OpenKey(), "reopening after the wake failed");
            const TPortList list = BuildPortList(*map, "", "(not connected)");
            check.Expect(Contains(list, c.listed(attempts)), std::string(c.what) + ": the refreshed list:" + Listing(list));
        }
    }
}

// A port plugged in or out between the list's reading and the watcher's wait is not lost: the change
// notice belongs to the opening, so a wait that begins after the change ends at once, reporting it.
// (A busy machine starts the watcher late; the window would keep the old list until the next change.)
ZEL_CHECK(ChangeBeforeWait, "PortMap.ChangeBeforeTheWaitIsSeen")
{
    TSerialCommWriter key(check);
    auto map = OpenSystemMap(check);
    key.Set("\\Device\\ZelWatchE", std::string("COM44", 6));
    bool woke = false;
    check.Require(TWaiter(map, map->Opening()).Ended(5s, woke), "a wait begun after the change did not end");
    check.Expect(woke, "the wait ended without reporting the change");
}

// A refresh closes the opening a watcher waits on: that watcher ends without reporting a change,
// and the watcher of the new opening is the one that wakes.
ZEL_CHECK(WatcherReplaced, "PortMap.WatcherOfAReplacedOpeningEnds")
{
    TSerialCommWriter key(check);
    auto map = OpenSystemMap(check);
    const uint32_t first = map->Opening();
    TWaiter old(map, first);
    std::this_thread::sleep_for(200ms);  // most likely in its wait by now; either way it must end
    check.Require(map->OpenKey(), "the second OpenKey failed");
    check.Expect(map->Opening() != first, "a new opening gets a new number");
    bool woke = true;
    if (!old.Ended(5s, woke)) {
        // a closed key may leave a synchronous wait pending until the next change of the key
        key.Set("\\Device\\ZelWatchR", std::string("COM43", 6));
        check.Require(old.Ended(5s, woke), "the old watcher never ended, not even on a change");
        check.Note("closing the key did not end the wait; the next change ended it");
    }
    check.Expect(!woke, "the watcher of the replaced opening reported a change");

    bool stale = true;
    check.Expect(TWaiter(map, first).Ended(2s, stale) && !stale, "a wait on a replaced opening ends at once, without a change");
    map->CloseKey();
    bool closed = true;
    check.Expect(TWaiter(map, map->Opening()).Ended(2s, closed) && !closed, "a wait on a closed map ends at once");
}

}  // namespace
