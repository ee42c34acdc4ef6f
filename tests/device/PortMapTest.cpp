// The port maps: one suite run over every implementation that works here (the folder map and the
// Linux map over a sysfs and /dev tree of the test's own), then what only one of them does, and the
// system's map on this machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ports/PortInfo.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"
#include "ports/PortMapLinux.h"
#include "sim/SimDevice.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TValues = std::vector<std::pair<std::string, std::string>>;  // name, data

// long enough for any machine to deliver a change; a passing test never waits for it
constexpr auto Patience = 10s;
// how long a wait is watched for returning too early: a slow machine only makes this check weaker
constexpr auto Quiet = 100ms;

class TTempDir {
public:
    TTempDir() {
        std::string tmpl = (fs::temp_directory_path() / "zel-portmap-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        FPath = tmpl;
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Reads every value of the current opening in index order.
TValues ReadAll(TPortMap& map) {
    TValues values;
    std::string name, data;
    for (uint32_t i = 0; i < 10000 && map.EnumValue(i, name, data); ++i) values.emplace_back(name, data);
    return values;
}

TValues Sorted(TValues v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A watcher thread blocked in WaitForChange. Should the test fail while it still waits, the
// destructor closes the map so that the thread can be joined rather than hang the run.
class TWaiter {
public:
    TWaiter(TPortMap& map, uint32_t opening)
        : FMap(map), FResult(std::async(std::launch::async, [&map, opening] { return map.WaitForChange(opening); })) {}
    explicit TWaiter(TPortMap& map) : TWaiter(map, map.Opening()) {}
    ~TWaiter() {
        if (FResult.valid() && FResult.wait_for(0s) != std::future_status::ready) FMap.CloseKey();
    }
    // true when the wait has ended within the time
    bool Ended(std::chrono::milliseconds within) { return FResult.wait_for(within) == std::future_status::ready; }
    bool StillWaiting() { return !Ended(Quiet); }
    // the wait's result, once it has ended
    bool Result() { return FResult.get(); }

private:
    TPortMap& FMap;
    std::future<bool> FResult;
};

#define EXPECT_WAIT_ENDS(waiter, result)                          \
    do {                                                          \
        ASSERT_TRUE((waiter).Ended(Patience)) << "wait never ended"; \
        EXPECT_EQ((waiter).Result(), result);                     \
    } while (0)

// --- the implementations under test, each with a way to plug and unplug port number n ---

// A folder map: a value is a file, brought in whole by a rename so a reader never sees it half-written.
class TDirMapEnv {
public:
    TDirMapEnv() {
        fs::create_directory(Folder());
        fs::create_directory(FRoot.Path() / "staging");
    }
    std::unique_ptr<TPortMap> Create() { return CreateDirPortMap(Folder().string()); }
    std::pair<std::string, std::string> Plug(int n) {
        const auto [name, data] = Value(n);
        const fs::path staged = FRoot.Path() / "staging" / name;
        WriteFile(staged, data);
        fs::rename(staged, Folder() / name);
        return {name, data};
    }
    void Unplug(int n) { fs::remove(Folder() / Value(n).first); }
    fs::path Folder() const { return FRoot.Path() / "map"; }

private:
    static std::pair<std::string, std::string> Value(int n) {
        return {"Serial" + std::to_string(n), "COM" + std::to_string(n)};
    }
    TTempDir FRoot;
};

// A Linux machine in a folder: sys/devices with USB adapters, sys/class/tty linking to them,
// dev with their nodes (plain files), and a virtual ports folder.
class TLinuxMapEnv {
public:
    TLinuxMapEnv() {
        fs::create_directories(ClassTty());
        fs::create_directories(Dev());
        fs::create_directories(Sys() / "bus/usb/drivers/cdc_acm");
    }
    std::unique_ptr<TPortMap> Create() {
        return CreateLinuxPortMap(ClassTty().string(), Dev().string(), Virtual().string());
    }
    // a USB modem-class adapter: the kernel makes its sysfs entries first, then its node
    std::pair<std::string, std::string> Plug(int n) {
        const std::string id = "1-" + std::to_string(n);
        const fs::path usb = Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / id;
        AddUsbDevice(usb, {{"idVendor", "2341"}, {"product", "Clock " + std::to_string(n)}, {"manufacturer", "Maker"}});
        const fs::path intf = usb / (id + ":1.0");
        fs::create_directories(intf);
        Link(intf / "driver", Sys() / "bus/usb/drivers/cdc_acm");
        const std::string tty = "ttyACM" + std::to_string(n);
        AddTty(tty, intf);
        WriteFile(Dev() / tty, "");
        return {"Clock " + std::to_string(n) + " (Maker)", (Dev() / tty).string()};
    }
    void Unplug(int n) {
        const std::string tty = "ttyACM" + std::to_string(n);
        fs::remove(Dev() / tty);
        fs::remove_all(ClassTty() / tty);
    }

    void AddUsbDevice(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& attributes) {
        fs::create_directories(dir);
        for (const auto& [name, text] : attributes) WriteFile(dir / name, text + "\n");
    }
    // sysfs class entries are folders holding a "device" link, as the kernel lays them out
    void AddTty(const std::string& tty, const fs::path& device) {
        fs::create_directories(ClassTty() / tty);
        Link(ClassTty() / tty / "device", device);
    }
    void AddDriver(const fs::path& device, const std::string& subsystem, const std::string& driver) {
        const fs::path bus = Sys() / "bus" / subsystem;
        fs::create_directories(bus / "drivers" / driver);
        fs::create_directories(device);
        Link(device / "driver", bus / "drivers" / driver);
        Link(device / "subsystem", bus);
    }
    static void Link(const fs::path& link, const fs::path& target) {
        fs::create_symlink(fs::relative(target, link.parent_path()), link);
    }

    fs::path Sys() const { return FRoot.Path() / "sys"; }
    fs::path ClassTty() const { return Sys() / "class/tty"; }
    fs::path Dev() const { return FRoot.Path() / "dev"; }
    fs::path Virtual() const { return FRoot.Path() / "virtual"; }

private:
    TTempDir FRoot;
};

template <typename TEnv>
class PortMapTest : public testing::Test {
protected:
    TEnv Env;
    std::unique_ptr<TPortMap> Map = Env.Create();
};

class TEnvNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, TDirMapEnv> ? "Folder" : "Linux";
    }
};

using TImplementations = testing::Types<TDirMapEnv, TLinuxMapEnv>;
TYPED_TEST_SUITE(PortMapTest, TImplementations, TEnvNames);

TYPED_TEST(PortMapTest, OpensListsAndCloses) {
    TPortMap& map = *this->Map;
    std::string name, data;
    EXPECT_FALSE(map.EnumValue(0, name, data)) << "closed";

    ASSERT_TRUE(map.OpenKey());
    EXPECT_EQ(ReadAll(map), TValues{});

    const auto one = this->Env.Plug(1);
    const auto two = this->Env.Plug(2);
    EXPECT_EQ(ReadAll(map), TValues{}) << "an opening is a snapshot; the list reads it by index";
    ASSERT_TRUE(map.OpenKey());
    EXPECT_EQ(Sorted(ReadAll(map)), Sorted({one, two}));

    this->Env.Unplug(1);
    ASSERT_TRUE(map.OpenKey());
    EXPECT_EQ(ReadAll(map), TValues{two});

    map.CloseKey();
    EXPECT_EQ(map.Opening(), 0u);
    EXPECT_FALSE(map.EnumValue(0, name, data));
    map.CloseKey();  // closing twice is harmless
    EXPECT_EQ(map.Opening(), 0u);
}

TYPED_TEST(PortMapTest, EveryOpeningHasItsOwnNumber) {
    TPortMap& map = *this->Map;
    EXPECT_EQ(map.Opening(), 0u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(map.OpenKey());
        EXPECT_NE(map.Opening(), 0u);
        EXPECT_TRUE(seen.insert(map.Opening()).second) << "number " << map.Opening() << " given twice";
        if (i == 2) {
            map.CloseKey();
            EXPECT_EQ(map.Opening(), 0u);
        }
    }
}

TYPED_TEST(PortMapTest, WaitEndsOnAPortPluggedAndOnOneUnplugged) {
    TPortMap& map = *this->Map;
    ASSERT_TRUE(map.OpenKey());
    {
        TWaiter waiter(map);
        EXPECT_TRUE(waiter.StillWaiting()) << "returned with nothing changed";
        this->Env.Plug(1);
        EXPECT_WAIT_ENDS(waiter, true);
    }
    // a new opening waits for changes after it, not for the one already reported
    ASSERT_TRUE(map.OpenKey());
    {
        TWaiter waiter(map);
        EXPECT_TRUE(waiter.StillWaiting()) << "reported a change made before the opening";
        this->Env.Unplug(1);
        EXPECT_WAIT_ENDS(waiter, true);
    }
}

TYPED_TEST(PortMapTest, ChangeBetweenOpeningAndWaitIsNotLost) {
    TPortMap& map = *this->Map;
    ASSERT_TRUE(map.OpenKey());
    this->Env.Plug(1);  // while the refresh is still filling the list, before its watcher waits
    TWaiter waiter(map);
    EXPECT_WAIT_ENDS(waiter, true);
}

TYPED_TEST(PortMapTest, ClosingOrReopeningEndsTheWaitWithoutAChange) {
    TPortMap& map = *this->Map;
    ASSERT_TRUE(map.OpenKey());
    {
        TWaiter waiter(map);
        EXPECT_TRUE(waiter.StillWaiting());
        map.CloseKey();
        EXPECT_WAIT_ENDS(waiter, false);
    }
    ASSERT_TRUE(map.OpenKey());
    {
        TWaiter waiter(map);
        EXPECT_TRUE(waiter.StillWaiting());
        ASSERT_TRUE(map.OpenKey());  // a refresh by the button
        EXPECT_WAIT_ENDS(waiter, false);
    }
}

TYPED_TEST(PortMapTest, StaleOpeningReturnsAtOnce) {
    TPortMap& map = *this->Map;
    ASSERT_TRUE(map.OpenKey());
    const uint32_t old = map.Opening();
    ASSERT_TRUE(map.OpenKey());
    const uint32_t current = map.Opening();
    {
        TWaiter waiter(map, old);
        EXPECT_WAIT_ENDS(waiter, false);
    }
    {
        TWaiter waiter(map, 0);
        EXPECT_WAIT_ENDS(waiter, false);
    }
    map.CloseKey();
    {
        TWaiter waiter(map, current);
        EXPECT_WAIT_ENDS(waiter, false);
    }
    // and a change seen through a stale number is never reported
    ASSERT_TRUE(map.OpenKey());
    this->Env.Plug(1);
    TWaiter waiter(map, current);
    EXPECT_WAIT_ENDS(waiter, false);
}

// --- the folder map ---

using DirPortMapTest = PortMapTest<TDirMapEnv>;

TEST_F(DirPortMapTest, MissingFolderCannotBeOpenedAndEndsTheOpeningBefore) {
    EXPECT_FALSE(CreateDirPortMap((Env.Folder() / "absent").string())->OpenKey());

    ASSERT_TRUE(Map->OpenKey());
    TWaiter waiter(*Map);
    fs::remove_all(Env.Folder());
    EXPECT_WAIT_ENDS(waiter, true);  // the refresh it asks for then finds nothing to open
    EXPECT_FALSE(Map->OpenKey());
    EXPECT_EQ(Map->Opening(), 0u);
}

TEST_F(DirPortMapTest, ValueTooLongForTheSystemsBuffersEndsTheList) {
    WriteFile(Env.Folder() / "a", "COM1");
    WriteFile(Env.Folder() / std::string(255, 'b'), std::string(256, 'x'));  // the largest that fits
    WriteFile(Env.Folder() / "c", std::string(257, 'x'));
    WriteFile(Env.Folder() / "d", "COM4");
    fs::create_directory(Env.Folder() / "e");  // not a value
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), (TValues{{"a", "COM1"}, {std::string(255, 'b'), std::string(256, 'x')}}));

    const TPortList list = BuildPortList(*Map, "COM4", "(not connected)");
    EXPECT_EQ(list.Entries, (std::vector<std::string>{"COM1: a", "COM4: (not connected)",
                                                      std::string(256, 'x') + ": " + std::string(255, 'b')}));
    EXPECT_EQ(list.Selection, 1);
}

TEST_F(DirPortMapTest, RewrittenValueCountsAsAChange) {
    WriteFile(Env.Folder() / "Serial0", "COM1");
    ASSERT_TRUE(Map->OpenKey());
    TWaiter waiter(*Map);
    EXPECT_TRUE(waiter.StillWaiting());
    WriteFile(Env.Folder() / "Serial0", "COM2");
    EXPECT_WAIT_ENDS(waiter, true);
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), (TValues{{"Serial0", "COM2"}}));
}

// --- the Linux map ---

using LinuxPortMapTest = PortMapTest<TLinuxMapEnv>;

// A pseudo-terminal pair, the device side of a virtual port.
class TPseudoTerminal {
public:
    TPseudoTerminal() {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
            throw std::runtime_error("no pseudo-terminal");
        FSlave = ptsname(FMaster);
    }
    ~TPseudoTerminal() { Close(); }
    void Close() {
        if (FMaster >= 0) close(FMaster);
        FMaster = -1;
    }
    const std::string& Slave() const { return FSlave; }

private:
    int FMaster = -1;
    std::string FSlave;
};

TEST_F(LinuxPortMapTest, DescribesSerialDevicesFromSysfs) {
    const fs::path pci = Env.Sys() / "devices/pci0000:00/0000:00:14.0/usb1";
    // ttyUSB: a usb-serial port device below the interface, below the USB device
    Env.AddUsbDevice(pci / "1-1", {{"idVendor", "0403"}, {"product", "FT232R USB UART"}, {"manufacturer", "FTDI"},
                                   {"serial", "A50285BI"}});
    Env.AddDriver(pci / "1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    Env.AddTty("ttyUSB0", pci / "1-1/1-1:1.0/ttyUSB0");
    // ttyACM: the interface is the device; a USB device with no strings is named by its driver
    Env.AddUsbDevice(pci / "1-2", {{"idVendor", "2341"}});
    Env.AddDriver(pci / "1-2/1-2:1.0", "usb", "cdc_acm");
    Env.AddTty("ttyACM0", pci / "1-2/1-2:1.0");
    // a product string over 255 bytes is cut on a character boundary
    std::string longProduct;
    for (int i = 0; i < 200; ++i) longProduct += "Ж";
    Env.AddUsbDevice(pci / "1-3", {{"idVendor", "1a86"}, {"product", longProduct}});
    Env.AddDriver(pci / "1-3/1-3:1.0", "usb", "cdc_acm");
    Env.AddTty("ttyACM1", pci / "1-3/1-3:1.0");
    // a board UART: named by its driver
    Env.AddDriver(Env.Sys() / "devices/platform/fe201000.serial", "amba", "uart-pl011");
    Env.AddTty("ttyAMA0", Env.Sys() / "devices/platform/fe201000.serial");
    // newer kernels put serial-base port and controller devices between the tty and its hardware
    const fs::path pnp = Env.Sys() / "devices/pnp0/00:05";
    Env.AddDriver(pnp, "pnp", "serial");
    Env.AddDriver(pnp / "00:05:0", "serial-base", "ctrl");
    Env.AddDriver(pnp / "00:05:0/00:05:0.0", "serial-base", "port");
    Env.AddTty("ttyS4", pnp / "00:05:0/00:05:0.0");
    // a legacy port the kernel makes with no hardware: its node does not answer as a UART
    const fs::path legacy = Env.Sys() / "devices/platform/serial8250";
    Env.AddDriver(legacy, "platform", "serial8250");
    Env.AddDriver(legacy / "serial8250:0", "serial-base", "ctrl");
    Env.AddDriver(legacy / "serial8250:0/serial8250:0.1", "serial-base", "port");
    Env.AddTty("ttyS1", legacy / "serial8250:0/serial8250:0.1");
    // no device behind it
    fs::create_directories(Env.ClassTty() / "tty1");
    for (const char* node : {"ttyUSB0", "ttyACM0", "ttyACM1", "ttyAMA0", "ttyS4", "ttyS1", "tty1"})
        WriteFile(Env.Dev() / node, "");
    // in sysfs but its node is gone already
    Env.AddDriver(pci / "1-4/1-4:1.0", "usb", "cdc_acm");
    Env.AddTty("ttyACM9", pci / "1-4/1-4:1.0");

    ASSERT_TRUE(Map->OpenKey());
    const TValues values = ReadAll(*Map);
    const std::string dev = Env.Dev().string() + "/";
    std::string cut;
    for (int i = 0; i < 127; ++i) cut += "Ж";  // 254 bytes: a 255th would split a character
    EXPECT_EQ(values, (TValues{{"cdc_acm", dev + "ttyACM0"},
                               {cut, dev + "ttyACM1"},
                               {"uart-pl011", dev + "ttyAMA0"},
                               {"serial", dev + "ttyS4"},
                               {"FT232R USB UART (FTDI) S/N A50285BI", dev + "ttyUSB0"}}));
}

// A port's identity on one line: port | description | usb | vid:pid | serial | manufacturer | product | location
std::string Show(const TPortInfo& p) {
    return p.Port + " | " + p.Description + " | " + (p.Usb ? "usb" : "-") + " | " + p.Vid + ":" + p.Pid + " | " +
           p.Serial + " | " + p.Manufacturer + " | " + p.Product + " | " + p.Location;
}

std::vector<std::string> Show(const std::vector<TPortInfo>& ports) {
    std::vector<std::string> lines;
    for (const TPortInfo& p : ports) lines.push_back(Show(p));
    return lines;
}

TEST_F(LinuxPortMapTest, TellsWhoIsBehindEachPort) {
    const fs::path bus1 = Env.Sys() / "devices/pci0000:00/0000:00:14.0/usb1";
    const fs::path bus2 = Env.Sys() / "devices/pci0000:00/0000:00:14.0/usb2";
    // an adapter behind a hub, with every attribute
    Env.AddUsbDevice(bus1 / "1-1/1-1.2", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "A50285BI"},
                                          {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}});
    Env.AddDriver(bus1 / "1-1/1-1.2/1-1.2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    Env.AddTty("ttyUSB0", bus1 / "1-1/1-1.2/1-1.2:1.0/ttyUSB0");
    // an adapter without a serial number
    Env.AddUsbDevice(bus1 / "1-3", {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}});
    Env.AddDriver(bus1 / "1-3/1-3:1.0/ttyUSB1", "usb-serial", "ch341-uart");
    Env.AddTty("ttyUSB1", bus1 / "1-3/1-3:1.0/ttyUSB1");
    // an ACM device: the interface is the tty's device
    Env.AddUsbDevice(bus1 / "1-4", {{"idVendor", "2341"}, {"idProduct", "0043"}, {"serial", "75735303"},
                                    {"manufacturer", "Arduino (www.arduino.cc)"}});
    Env.AddDriver(bus1 / "1-4/1-4:1.0", "usb", "cdc_acm");
    Env.AddTty("ttyACM0", bus1 / "1-4/1-4:1.0");
    // two adapters of a batch that all got the same serial number, on two buses
    for (const auto& [usb, tty] : {std::pair{bus1 / "1-5", "ttyUSB2"}, std::pair{bus2 / "2-1", "ttyUSB3"}}) {
        Env.AddUsbDevice(usb, {{"idVendor", "0403"}, {"idProduct", "6015"}, {"serial", "FT0001"}});
        const fs::path port = usb / (usb.filename().string() + ":1.0") / tty;
        Env.AddDriver(port, "usb-serial", "ftdi_sio");
        Env.AddTty(tty, port);
    }
    // the board's UART
    Env.AddDriver(Env.Sys() / "devices/platform/fe201000.serial", "amba", "uart-pl011");
    Env.AddTty("ttyAMA0", Env.Sys() / "devices/platform/fe201000.serial");
    for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3", "ttyACM0", "ttyAMA0"})
        WriteFile(Env.Dev() / node, "");
    // a virtual port
    TPseudoTerminal pty;
    fs::create_directories(Env.Virtual());
    fs::create_symlink(pty.Slave(), Env.Virtual() / "zel-sim");

    const std::vector<TPortInfo> ports =
        ListLinuxPortInfo(Env.ClassTty().string(), Env.Dev().string(), Env.Virtual().string());
    const std::string dev = Env.Dev().string() + "/";
    EXPECT_EQ(Show(ports), (std::vector<std::string>{
        dev + "ttyACM0 | Arduino (www.arduino.cc) S/N 75735303 | usb | 2341:0043 | 75735303 | Arduino (www.arduino.cc) |  | 1-4",
        dev + "ttyAMA0 | uart-pl011 | - | : |  |  |  | ",
        dev + "ttyUSB0 | FT232R USB UART (FTDI) S/N A50285BI | usb | 0403:6001 | A50285BI | FTDI | FT232R USB UART | 1-1.2",
        dev + "ttyUSB1 | USB Serial | usb | 1a86:7523 |  |  | USB Serial | 1-3",
        dev + "ttyUSB2 | S/N FT0001 | usb | 0403:6015 | FT0001 |  |  | 1-5",
        dev + "ttyUSB3 | S/N FT0001 | usb | 0403:6015 | FT0001 |  |  | 2-1",
        (Env.Virtual() / "zel-sim").string() + " | zel-sim | - | : |  |  |  | ",
    }));

    // the very ports of the map, with its descriptions
    ASSERT_TRUE(Map->OpenKey());
    TValues listed;
    for (const TPortInfo& p : ports) listed.emplace_back(p.Description, p.Port);
    EXPECT_EQ(ReadAll(*Map), listed);

    EXPECT_EQ(PortsWithSerial(ports, "A50285BI"), std::vector<std::string>{dev + "ttyUSB0"});
    EXPECT_EQ(PortsWithSerial(ports, "FT0001"), (std::vector<std::string>{dev + "ttyUSB2", dev + "ttyUSB3"}));
    EXPECT_EQ(PortsWithSerial(ports, "FT0002"), std::vector<std::string>{});
}

TEST_F(LinuxPortMapTest, ChangesThatAreNoPortsDoNotWakeTheWatcher) {
    TPseudoTerminal pty;
    ASSERT_TRUE(Map->OpenKey());
    {
        TWaiter waiter(*Map);
        WriteFile(Env.Dev() / "sda1", "");
        WriteFile(Env.Dev() / "null", "x");
        fs::create_symlink(pty.Slave(), Env.Virtual() / ".sim.tmp");  // a link on its way in
        EXPECT_TRUE(waiter.StillWaiting());
        WriteFile(Env.Dev() / "ttyUSB7", "");
        EXPECT_WAIT_ENDS(waiter, true);
    }
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), TValues{}) << "neither the plain file nor the hidden link is a port";
    TWaiter waiter(*Map);
    fs::rename(Env.Virtual() / ".sim.tmp", Env.Virtual() / "sim");
    EXPECT_WAIT_ENDS(waiter, true);
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), (TValues{{"sim", (Env.Virtual() / "sim").string()}}));
}

TEST_F(LinuxPortMapTest, PseudoTerminalRegisteredAsAVirtualPortComesAndGoes) {
    TPseudoTerminal pty;
    const fs::path link = Env.Virtual() / "zel-sim";
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_TRUE(fs::is_directory(Env.Virtual())) << "the folder is made so that it can be watched";
    EXPECT_EQ(fs::status(Env.Virtual()).permissions() & fs::perms::all, fs::perms::owner_all);
    {
        TWaiter waiter(*Map);
        fs::create_symlink(pty.Slave(), link);
        EXPECT_WAIT_ENDS(waiter, true);
    }
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), (TValues{{"zel-sim", link.string()}}));
    {
        TWaiter waiter(*Map);
        fs::remove(link);
        EXPECT_WAIT_ENDS(waiter, true);
    }
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), TValues{});
    const TPortList list = BuildPortList(*Map, link.string(), "(not connected)");
    EXPECT_EQ(list.Entries, std::vector<std::string>{link.string() + ": (not connected)"});
}

TEST_F(LinuxPortMapTest, VirtualPortWhosePseudoTerminalClosedIsGone) {
    auto pty = std::make_unique<TPseudoTerminal>();
    TPseudoTerminal other;  // a pseudo-terminal of someone else's: its coming and going is no change
    const fs::path link = Env.Virtual() / "sim";
    fs::create_directories(Env.Virtual());
    fs::create_symlink(pty->Slave(), link);
    fs::create_symlink(Env.Virtual() / "gone", Env.Virtual() / "dangling");
    WriteFile(Env.Virtual() / "notes.txt", "not a link");
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), (TValues{{"sim", link.string()}}));
    EXPECT_EQ(BuildPortList(*Map, "", "").Entries, std::vector<std::string>{link.string() + ": sim"});

    TWaiter waiter(*Map);
    other.Close();
    EXPECT_TRUE(waiter.StillWaiting());
    pty.reset();  // the simulator died and left its link behind
    EXPECT_WAIT_ENDS(waiter, true);
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), TValues{});
}

TEST_F(LinuxPortMapTest, FolderOfSomeoneElseIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    TPseudoTerminal pty;
    fs::create_directories(Env.Virtual());
    fs::create_symlink(pty.Slave(), Env.Virtual() / "planted");
    ASSERT_EQ(lchown(Env.Virtual().c_str(), 65534, 65534), 0);
    ASSERT_TRUE(Map->OpenKey());
    EXPECT_EQ(ReadAll(*Map), TValues{});
}

// The simulator registers itself where the system map looks, and takes its port away when it stops.
TEST(SystemPortMap, ListsARunningSimulator) {
    TTempDir runtime;
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    struct TRestore {
        bool Had;
        std::string Value;
        ~TRestore() { Had ? setenv("XDG_RUNTIME_DIR", Value.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR"); }
    } restoreEnv{saved != nullptr, restore};

    auto map = CreateSystemPortMap();
    ASSERT_TRUE(map->OpenKey());
    TSimDevice sim;
    sim.Start();
    std::string link;
    {
        TWaiter waiter(*map);
        link = sim.RegisterVirtualPort("zel-sim-test");
        EXPECT_WAIT_ENDS(waiter, true);
    }
    ASSERT_TRUE(map->OpenKey());
    const TPortList list = BuildPortList(*map, link, "(not connected)");
    ASSERT_LT(list.Selection, static_cast<int>(list.Entries.size()));
    EXPECT_EQ(list.Entries[list.Selection], link + ": zel-sim-test");
    {
        TWaiter waiter(*map);
        sim.Stop();
        EXPECT_WAIT_ENDS(waiter, true);
    }
    ASSERT_TRUE(map->OpenKey());
    const TPortList after = BuildPortList(*map, link, "(not connected)");
    EXPECT_EQ(after.Entries[after.Selection], link + ": (not connected)");
}

TEST(VirtualPortFolder, RuntimeFolderElseTmpPerUser) {
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    const std::string tmp = "/tmp/zel-ports-" + std::to_string(getuid());

    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(VirtualPortFolder(), "/run/user/1000/zel-ports");
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(VirtualPortFolder(), tmp);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(VirtualPortFolder(), tmp);

    if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

// The identities of this machine's ports: the same ports as its map, each USB one with its ids.
TEST(SystemPortMap, PortInfoHasTheMapsPortsOnThisMachine) {
    TTempDir runtime;
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);  // keep the user's own virtual ports out
    auto map = CreateSystemPortMap();
    ASSERT_TRUE(map->OpenKey());
    const std::vector<TPortInfo> ports = ListPortInfo();
    if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");

    TValues listed;
    for (const TPortInfo& p : ports) {
        listed.emplace_back(p.Description, p.Port);
        if (p.Usb) {
            EXPECT_EQ(p.Vid.size(), 4u) << Show(p);
            EXPECT_FALSE(p.Location.empty()) << Show(p);
        }
        std::cout << "  " << Show(p) << "\n";
    }
    EXPECT_EQ(ReadAll(*map), listed);
}

// The real map of this machine: whatever it finds, it opens, lists device paths and can be waited on.
TEST(SystemPortMap, OpensListsAndWaitsOnThisMachine) {
    TTempDir runtime;
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);  // keep the user's own virtual ports out
    auto map = CreateSystemPortMap();
    if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");

    ASSERT_TRUE(map->OpenKey());
    const TValues values = ReadAll(*map);
    for (const auto& [name, data] : values) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(data.rfind("/dev/", 0), 0u) << data;
        std::cout << "  found " << data << ": " << name << "\n";
    }
    BuildPortList(*map, "", "(not connected)");

    TWaiter waiter(*map);
    EXPECT_TRUE(waiter.StillWaiting());
    map->CloseKey();
    EXPECT_WAIT_ENDS(waiter, false);
}

}  // namespace
