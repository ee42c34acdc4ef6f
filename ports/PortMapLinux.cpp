// The Linux port map: the serial devices that sysfs knows and /dev holds, plus the virtual ports
// that programs (zel-sim) register as symlinks in a folder of the user's.
#include "ports/PortMapLinux.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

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

// "<product> (<manufacturer>) S/N <serial>" of the USB device above the tty, with the parts it has.
std::string UsbDescription(const fs::path& device) {
    fs::path p = device;
    for (int level = 0; level <= MaxLevelsUp && p.has_relative_path(); ++level, p = p.parent_path()) {
        std::error_code ec;
        if (!fs::exists(p / "idVendor", ec)) continue;
        std::string text = ReadAttribute(p / "product");
        const std::string manufacturer = ReadAttribute(p / "manufacturer");
        const std::string serial = ReadAttribute(p / "serial");
        if (!manufacturer.empty()) text += text.empty() ? manufacturer : " (" + manufacturer + ")";
        if (!serial.empty()) text += (text.empty() ? "S/N " : " S/N ") + serial;
        return text;
    }
    return {};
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
        AddDevices(opening);
        if (useVirtual) AddVirtualPorts(opening);
        std::sort(opening.Values.begin(), opening.Values.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        return true;
    }

private:
    void AddDevices(TPortMapOpening& opening) {
        std::error_code ec;
        for (fs::directory_iterator it(FSysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string tty = it->path().filename().string();
            const fs::path deviceLink = it->path() / "device";
            // consoles, pseudo-terminals and the like have no device behind them (one cheap
            // look before resolving, as most ttys are virtual consoles)
            std::error_code ec2;
            if (!fs::is_symlink(deviceLink, ec2)) continue;
            const fs::path device = fs::canonical(deviceLink, ec2);
            if (ec2) continue;
            const fs::path node = fs::path(FDevDir) / tty;
            struct stat st{};
            if (stat(node.c_str(), &st) != 0) continue;
            const std::string driver = HardwareDriver(device);
            if (driver == "serial8250" && !HasUart(node)) continue;
            std::string name = UsbDescription(device);
            if (name.empty()) name = driver;
            if (name.empty()) name = tty;
            std::string data = node.string();
            if (data.size() > MaxDataLength) continue;
            opening.Values.emplace_back(FitName(std::move(name)), std::move(data));
        }
    }

    void AddVirtualPorts(TPortMapOpening& opening) {
        std::map<fs::path, std::set<std::string>> targets;  // folder -> names of link targets
        std::vector<fs::path> links;
        std::error_code ec;
        for (fs::directory_iterator it(FVirtualFolder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            if (!it->is_symlink(ec2) || !IsVirtualPortName(it->path().filename().string())) continue;
            // a link left behind by a program that died points nowhere
            const fs::path target = fs::canonical(it->path(), ec2);
            if (ec2) continue;
            std::string data = it->path().string();
            if (data.size() > MaxDataLength) continue;
            opening.Values.emplace_back(FitName(it->path().filename().string()), std::move(data));
            targets[target.parent_path()].insert(target.filename().string());
            links.push_back(it->path());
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

std::unique_ptr<TPortMap> CreateSystemPortMap() {
    return CreateLinuxPortMap("/sys/class/tty", "/dev", VirtualPortFolder());
}

std::string VirtualPortFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/zel-ports";
    return "/tmp/zel-ports-" + std::to_string(getuid());
}
