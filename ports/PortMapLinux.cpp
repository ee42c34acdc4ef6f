// The Linux port map: the serial devices that sysfs knows and /dev holds, plus the virtual ports
// that programs (zel-sim) register as symlinks in a folder of the user's; and who is behind each.
#include "ports/PortMapLinux.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "ports/SnapshotPortMap.h"

namespace fs = std::filesystem;

namespace {

// how far above a tty's device its USB device or its hardware driver may sit
// (ttyUSB: port -> interface -> USB device; kernels with serial-base: port -> controller -> hardware)
constexpr int MaxLevelsUp = 3;

std::string Trimmed(std::string s) {
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// A small sysfs attribute; empty when it is missing or unreadable.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return Trimmed(std::move(text));
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The driver of the hardware behind a tty, skipping the kernel's generic serial-base port and
// controller devices that newer kernels put in between.
std::string HardwareDriver(const fs::path& device) {
    fs::path p = device;
    for (int level = 0; level <= MaxLevelsUp && p.has_relative_path(); ++level, p = p.parent_path()) {
        const std::string driver = LinkName(p / "driver");
        if (driver.empty()) continue;
        if (LinkName(p / "subsystem") == "serial-base") continue;
        return driver;
    }
    return {};
}

// The USB device above the tty and what it says of itself; false when there is none.
bool ReadUsbIdentity(const fs::path& device, TPortInfo& info) {
    fs::path p = device;
    for (int level = 0; level <= MaxLevelsUp && p.has_relative_path(); ++level, p = p.parent_path()) {
        std::error_code ec;
        if (!fs::exists(p / "idVendor", ec)) continue;
        info.Usb = true;
        info.Vid = Lower(ReadAttribute(p / "idVendor"));
        info.Pid = Lower(ReadAttribute(p / "idProduct"));
        info.Serial = ReadAttribute(p / "serial");
        info.Manufacturer = ReadAttribute(p / "manufacturer");
        info.Product = ReadAttribute(p / "product");
        // the USB device's name is its place: bus, then the hub port numbers ("1-1.2")
        info.Location = p.filename().string();
        return true;
    }
    return false;
}

// "<product> (<manufacturer>) S/N <serial>" of the USB device, with the parts it has.
std::string UsbDescription(const TPortInfo& usb) {
    std::string text = usb.Product;
    if (!usb.Manufacturer.empty()) text += text.empty() ? usb.Manufacturer : " (" + usb.Manufacturer + ")";
    if (!usb.Serial.empty()) text += (text.empty() ? "S/N " : " S/N ") + usb.Serial;
    return text;
}

// Whether the node answers as a real UART; the placeholder ports report an unknown type.
bool HasUart(const fs::path& node) {
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    const bool known = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return known;
}

// Cuts a description to the longest value name the map may hand out, on a character boundary.
std::string FitName(std::string name) {
    if (name.size() <= TSnapshotPortMap::MaxNameLength) return name;
    size_t cut = TSnapshotPortMap::MaxNameLength;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

bool IsSerialNodeName(const std::string& name) {
    return name.rfind("tty", 0) == 0 || name.rfind("rfcomm", 0) == 0;
}

// a registering program may make its link under a hidden name and rename it into place
bool IsVirtualPortName(const std::string& name) { return !name.empty() && name[0] != '.'; }

// Makes the folder when missing; usable only when it is a real folder of this user's, so that
// nobody else can plant ports in a shared /tmp.
bool UsableVirtualFolder(const std::string& folder) {
    if (folder.empty()) return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The serial devices that sysfs knows and devDir holds, each with its description and identity.
std::vector<TPortInfo> ScanDevices(const std::string& sysClassTty, const std::string& devDir) {
    std::vector<TPortInfo> ports;
    std::error_code ec;
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string tty = it->path().filename().string();
        const fs::path deviceLink = it->path() / "device";
        // consoles, pseudo-terminals and the like have no device behind them (one cheap
        // look before resolving, as most ttys are virtual consoles)
        std::error_code ec2;
        if (!fs::is_symlink(deviceLink, ec2)) continue;
        const fs::path device = fs::canonical(deviceLink, ec2);
        if (ec2) continue;
        const fs::path node = fs::path(devDir) / tty;
        struct stat st{};
        if (stat(node.c_str(), &st) != 0) continue;
        const std::string driver = HardwareDriver(device);
        if (driver == "serial8250" && !HasUart(node)) continue;
        TPortInfo info;
        info.Port = node.string();
        if (info.Port.size() > TSnapshotPortMap::MaxDataLength) continue;
        if (ReadUsbIdentity(device, info)) info.Description = UsbDescription(info);
        if (info.Description.empty()) info.Description = driver;
        if (info.Description.empty()) info.Description = tty;
        info.Description = FitName(std::move(info.Description));
        ports.push_back(std::move(info));
    }
    return ports;
}

// A virtual port: a link in the folder to a pseudo-terminal that is there.
struct TVirtualPort {
    TPortInfo Info;
    fs::path Link;
    fs::path Target;
};

std::vector<TVirtualPort> ScanVirtualPorts(const std::string& folder) {
    std::vector<TVirtualPort> ports;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_symlink(ec2) || !IsVirtualPortName(it->path().filename().string())) continue;
        // a link left behind by a program that died points nowhere
        fs::path target = fs::canonical(it->path(), ec2);
        if (ec2) continue;
        TVirtualPort port;
        port.Info.Port = it->path().string();
        if (port.Info.Port.size() > TSnapshotPortMap::MaxDataLength) continue;
        port.Info.Description = FitName(it->path().filename().string());
        port.Link = it->path();
        port.Target = std::move(target);
        ports.push_back(std::move(port));
    }
    return ports;
}

void SortByPort(std::vector<TPortInfo>& ports) {
    std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Port < b.Port; });
}

class TLinuxPortMap : public TSnapshotPortMap {
public:
    TLinuxPortMap(std::string sysClassTty, std::string devDir, std::string virtualFolder)
        : FSysClassTty(std::move(sysClassTty)), FDevDir(std::move(devDir)),
          FVirtualFolder(std::move(virtualFolder)) {}

protected:
    bool Snapshot(TPortMapOpening& opening) override {
        const bool useVirtual = UsableVirtualFolder(FVirtualFolder);
        // watching before reading: a port that comes while the list is read wakes the watcher
        opening.Watch = CreateFolderWatch();
        if (opening.Watch) {
            bool any = opening.Watch->Add(FDevDir, IsSerialNodeName, false);
            if (useVirtual) any = opening.Watch->Add(FVirtualFolder, IsVirtualPortName, false) || any;
            if (!any) opening.Watch.reset();
        }
        for (TPortInfo& port : ScanDevices(FSysClassTty, FDevDir))
            opening.Values.emplace_back(std::move(port.Description), std::move(port.Port));
        if (useVirtual) AddVirtualPorts(opening);
        std::sort(opening.Values.begin(), opening.Values.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        return true;
    }

private:
    void AddVirtualPorts(TPortMapOpening& opening) {
        std::map<fs::path, std::set<std::string>> targets;  // folder -> names of link targets
        std::vector<fs::path> links;
        for (TVirtualPort& port : ScanVirtualPorts(FVirtualFolder)) {
            opening.Values.emplace_back(std::move(port.Info.Description), std::move(port.Info.Port));
            targets[port.Target.parent_path()].insert(port.Target.filename().string());
            links.push_back(std::move(port.Link));
        }
        if (!opening.Watch) return;
        // a pseudo-terminal closed without its link removed is a port gone
        for (auto& [folder, names] : targets) {
            opening.Watch->Add(folder.string(), [names = std::move(names)](const std::string& name) {
                return names.count(name) != 0;
            }, false);
        }
        for (const auto& link : links) {
            struct stat st{};
            if (stat(link.c_str(), &st) != 0) opening.Watch->MarkChanged();
        }
    }

    std::string FSysClassTty;
    std::string FDevDir;
    std::string FVirtualFolder;
};

}  // namespace

std::unique_ptr<TPortMap> CreateLinuxPortMap(const std::string& sysClassTty, const std::string& devDir,
                                             const std::string& virtualFolder) {
    return std::make_unique<TLinuxPortMap>(sysClassTty, devDir, virtualFolder);
}

std::vector<TPortInfo> ListLinuxPortInfo(const std::string& sysClassTty, const std::string& devDir,
                                         const std::string& virtualFolder) {
    std::vector<TPortInfo> ports = ScanDevices(sysClassTty, devDir);
    if (UsableVirtualFolder(virtualFolder))
        for (TVirtualPort& port : ScanVirtualPorts(virtualFolder)) ports.push_back(std::move(port.Info));
    SortByPort(ports);
    return ports;
}

std::unique_ptr<TPortMap> CreateSystemPortMap() {
    return CreateLinuxPortMap("/sys/class/tty", "/dev", VirtualPortFolder());
}

std::vector<TPortInfo> ListPortInfo() {
    return ListLinuxPortInfo("/sys/class/tty", "/dev", VirtualPortFolder());
}

std::string VirtualPortFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/zel-ports";
    return "/tmp/zel-ports-" + std::to_string(getuid());
}
