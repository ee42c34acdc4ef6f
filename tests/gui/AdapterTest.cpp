// The chosen USB adapter known by its serial number: kept in the settings beside the port, and chosen
// again when it comes back plugged into another socket under another name. On a Linux machine in a
// folder (sysfs, /dev and the virtual ports), watched as the real one is.
#include <QComboBox>
#include <QLabel>

#include <filesystem>
#include <fstream>

#include "GuiSupport.h"
#include "platform/IniFile.h"
#include "ports/PortMap.h"
#include "ports/PortMapLinux.h"
#include "sim/SimDevice.h"

namespace fs = std::filesystem;

namespace {

class Adapter : public TGuiFixture {
protected:
    Adapter()
    {
        fs::create_directories(ClassTty());
        fs::create_directories(Dev());
        fs::create_directories(Root() / "virtual");
    }
    fs::path Root() const { return fs::path(TempPath("machine")); }
    fs::path ClassTty() const { return Root() / "sys/class/tty"; }
    fs::path Dev() const { return Root() / "dev"; }
    std::string Node(const std::string& tty) const { return (Dev() / tty).string(); }

    // an FTDI-style adapter plugged into USB socket `socket` with the given serial number, as ttyUSB<n>
    void Plug(int n, const std::string& socket, const std::string& serial)
    {
        const fs::path usb = Root() / "sys/devices/pci0000:00/usb1" / socket;
        fs::create_directories(usb);
        for (const auto& [name, text] : {std::pair<std::string, std::string>{"idVendor", "0403"},
                                         {"idProduct", "6001"}, {"serial", serial}, {"product", "FT232R"}})
            std::ofstream(usb / name) << text << "\n";
        const std::string tty = "ttyUSB" + std::to_string(n);
        const fs::path port = usb / (socket + ":1.0") / tty;
        fs::create_directories(port);
        fs::create_directories(ClassTty() / tty);
        fs::create_symlink(fs::relative(port, ClassTty() / tty), ClassTty() / tty / "device");
        std::ofstream(Dev() / tty);  // the node last, as the kernel makes it
    }
    void Unplug(int n)
    {
        const std::string tty = "ttyUSB" + std::to_string(n);
        fs::remove(Dev() / tty);
        fs::remove_all(ClassTty() / tty);
    }

    std::unique_ptr<TfrmMain> ShowOnMachine()
    {
        auto w = std::make_unique<TfrmMain>(
            CreateLinuxPortMap(ClassTty().string(), Dev().string(), (Root() / "virtual").string()), SettingsFile());
        const std::string classTty = ClassTty().string(), dev = Dev().string(), virt = (Root() / "virtual").string();
        w->Logic().FListPortInfo = [=] { return ListLinuxPortInfo(classTty, dev, virt); };
        w->show();
        return w;
    }
    std::string Selected(const TfrmMain& w) const { return w.cmbCom->currentText().toStdString(); }
};

TEST_F(Adapter, TheChosenAdapterIsKeptByItsSerialNumber)
{
    Plug(0, "1-1", "A50285BI");
    Plug(1, "1-2", "B77");
    auto w = ShowOnMachine();
    // choosing the second adapter, as the user does
    const int index = w->cmbCom->findText(QString::fromStdString(Node("ttyUSB1")), Qt::MatchStartsWith);
    ASSERT_GE(index, 0);
    w->cmbCom->setCurrentIndex(index);
    emit w->cmbCom->activated(index);
    EXPECT_EQ(w->Logic().FComPort, Node("ttyUSB1"));
    EXPECT_EQ(w->Logic().FComPortSerial, "B77");
    w->close();
    TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadString("Main", "ComPort", "?"), Node("ttyUSB1"));
    EXPECT_EQ(ini.ReadString("Main", "ComPortSerial", "?"), "B77");
}

TEST_F(Adapter, AnAdapterPluggedElsewhereIsChosenAgain)
{
    // remembered on ttyUSB0; at start it sits in another socket as ttyUSB3
    WriteSettings("[Main]\nComPort=" + Node("ttyUSB0") + "\nComPortSerial=A50285BI\n");
    Plug(3, "1-4", "A50285BI");
    Plug(1, "1-2", "B77");
    auto w = ShowOnMachine();
    EXPECT_EQ(w->Logic().FComPort, Node("ttyUSB3"));
    EXPECT_EQ(Selected(*w).rfind(Node("ttyUSB3") + ": ", 0), 0u) << Selected(*w);

    // pulled out and plugged into yet another socket while the window is open: the watcher's refresh finds it
    Unplug(3);
    ASSERT_TRUE(WaitUntil([&] { return Selected(*w).find("(not connected)") != std::string::npos; })) << Selected(*w);
    EXPECT_EQ(w->Logic().FComPort, Node("ttyUSB3")) << "gone, and kept as it was";
    Plug(5, "1-6", "A50285BI");
    ASSERT_TRUE(WaitUntil([&] { return w->Logic().FComPort == Node("ttyUSB5"); })) << w->Logic().FComPort;
    EXPECT_EQ(Selected(*w).rfind(Node("ttyUSB5") + ": ", 0), 0u) << Selected(*w);
    EXPECT_TRUE(FBoxes.Calls().empty());
}

TEST_F(Adapter, ASerialNumberThatTellsNothingChangesNothing)
{
    const struct {
        const char* Name;
        std::string Settings;
        std::vector<std::pair<int, std::string>> Plugged;  // ttyUSB<n> with serial
        std::string ComPort;
    } cases[] = {
        // a file from before the key loads as it always did: the absent port is kept, not connected
        {"no key", "[Main]\nComPort=" + Node("ttyUSB0") + "\n", {{2, "A50285BI"}}, Node("ttyUSB0")},
        {"an empty key", "[Main]\nComPort=" + Node("ttyUSB0") + "\nComPortSerial=\n", {{2, ""}}, Node("ttyUSB0")},
        // two adapters of a batch with one serial number: neither can be told for the remembered one
        {"two with the serial", "[Main]\nComPort=" + Node("ttyUSB0") + "\nComPortSerial=FT0001\n",
         {{1, "FT0001"}, {2, "FT0001"}}, Node("ttyUSB0")},
        // the remembered port is there: it stays, whatever another adapter is called
        {"the port is there", "[Main]\nComPort=" + Node("ttyUSB0") + "\nComPortSerial=A50285BI\n",
         {{0, "OTHER"}, {2, "A50285BI"}}, Node("ttyUSB0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Root());
        fs::create_directories(ClassTty());
        fs::create_directories(Dev());
        WriteSettings(c.Settings);
        int socket = 1;
        for (const auto& [n, serial] : c.Plugged)
            Plug(n, "1-" + std::to_string(socket++), serial);
        auto w = ShowOnMachine();
        EXPECT_EQ(w->Logic().FComPort, c.ComPort);
    }
}

}  // namespace

namespace {

// ports the automatic choice considers: the virtual ports programs register (this user's folder)
std::string VirtualPort(const std::string& name)
{
    return VirtualPortFolder() + "/" + name;
}

}  // namespace

TEST_F(Adapter, AFirstStartChoosesTheOneAdapterThereIs)
{
    // byte order would put the PC's own UART first
    AddPort("ttyS0", "/dev/ttyS0");
    AddPort("zel-a", VirtualPort("zel-a"));
    auto w = ShowWindow();
    EXPECT_EQ(w->Logic().FComPort, VirtualPort("zel-a"));

    // two adapters: nothing tells which, so the first entry as always
    AddPort("zel-b", VirtualPort("zel-b"));
    fs::remove(SettingsFile());
    auto again = ShowWindow();
    EXPECT_EQ(again->Logic().FComPort, "/dev/ttyS0");
    // a saved port is kept, adapter or not
    WriteSettings("[Main]\nComPort=/dev/ttyS0\n");
    RemovePort("zel-b");
    auto saved = ShowWindow();
    EXPECT_EQ(saved->Logic().FComPort, "/dev/ttyS0");
}

TEST_F(Adapter, ASilentPortNamesTheAdaptersThatArePresent)
{
    TSimDevice silent;
    silent.Start();
    silent.InjectFault("V", {TFaultKind::NoReply});
    TSimDevice other;
    other.Start();
    const std::string silentLink = silent.RegisterVirtualPort("zel-silent");
    const std::string otherLink = other.RegisterVirtualPort("zel-other");
    AddPort("ttyS0", "/dev/ttyS0");
    AddPort("zel-silent", silentLink);
    AddPort("zel-other", otherLink);
    WriteSettings("[Main]\nComPort=" + silentLink + "\n");
    auto w = ShowWindow();
    RunClick(w->btnTestConn);
    // the PC's own UART is not named: it is no adapter
    EXPECT_EQ(w->lblStatus->text().toStdString(),
              "No reply from the device. Is the device on " + silentLink + "? Other ports present: " + otherLink + ".");
    EXPECT_TRUE(FBoxes.Calls().empty());
}
