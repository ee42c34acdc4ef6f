// zelctl's choice of ports: an adapter named by its serial number (-p usb:SERIAL) found wherever it is
// plugged, on a Linux machine in a folder whose adapters lead to simulated devices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli/ConsoleUI.h"
#include "cli/Operations.h"
#include "cli/Zelctl.h"
#include "platform/Clock.h"
#include "ports/PortMapLinux.h"
#include "sim/SimDevice.h"

namespace fs = std::filesystem;

namespace {

// Builds a small copy of the parts of /sys and /dev that the port listing reads, in a temporary
// folder. The process id and the test's name in the folder's name keep tests that run at the same
// time apart.
class PortChoice : public testing::Test {
protected:
    PortChoice()
        : FRoot(fs::temp_directory_path() / ("zel-portchoice-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::create_directories(FRoot / "sys/class/tty");
        fs::create_directories(FRoot / "dev");
        fs::create_directories(FRoot / "virtual");
    }
    // Links are removed and not followed, so the simulated devices' own ports are left alone. The
    // simulators are destroyed after this body, with the members.
    ~PortChoice() override { fs::remove_all(FRoot); }

    // an adapter with this serial number whose node leads to a simulated device
    TSimDevice& Plug(int n, const std::string& serial)
    {
        // Held by pointer, so that the returned reference stays valid when later calls make the
        // vector grow.
        Sims.push_back(std::make_unique<TSimDevice>(TSimOptions{}, SystemClock()));
        Sims.back()->Start();
        // For n = 3 the port's folder is usb1/1-3/1-3:1.0/ttyUSB3, and the ids and the serial
        // number are files in 1-3, two levels above it.
        const std::string socket = "1-" + std::to_string(n);
        const fs::path usb = FRoot / "sys/devices/usb1" / socket;
        fs::create_directories(usb);
        std::ofstream(usb / "idVendor") << "0403\n";
        std::ofstream(usb / "idProduct") << "6001\n";
        std::ofstream(usb / "serial") << serial << "\n";
        const std::string tty = "ttyUSB" + std::to_string(n);
        const fs::path port = usb / (socket + ":1.0") / tty;
        fs::create_directories(port);
        fs::create_directories(FRoot / "sys/class/tty" / tty);
        // The class entry leads by its "device" link into the tree above, and from there the
        // serial number is reached by going up.
        fs::create_symlink(port, FRoot / "sys/class/tty" / tty / "device");
        fs::create_symlink(Sims.back()->PortName(), FRoot / "dev" / tty);
        return *Sims.back();
    }
    std::string Node(int n) const { return (FRoot / "dev" / ("ttyUSB" + std::to_string(n))).string(); }
    std::vector<TPortInfo> Adapters() const
    {
        // The folder for virtual ports exists but is empty, so what is listed comes from Plug
        // alone.
        return ListLinuxPortInfo((FRoot / "sys/class/tty").string(), (FRoot / "dev").string(),
                                 (FRoot / "virtual").string());
    }
    // Runs the choice as for a test operation with these ports given. The options are filled by
    // hand, without the parser, so HasPort must be set too. Every message of the console is
    // appended to err, which the caller passes in empty.
    int Resolve(std::vector<std::string> given, std::vector<std::string>& ports, std::string& err)
    {
        TOptions o;
        o.Command = TCommand::Test;
        o.Ports = std::move(given);
        o.HasPort = true;
        std::FILE* errFile = std::tmpfile();
        TConsoleUI ui("en", false, false, false, stdout, errFile);
        // The listing is handed over as a function, which keeps the machine's real adapters out of
        // the test.
        const int code = ResolvePorts(o, ui, ports, [this] { return Adapters(); });
        for (const std::string& m : ui.Messages())
            err += m + "\n";
        std::fclose(errFile);
        return code;
    }

    fs::path FRoot;
    std::vector<std::unique_ptr<TSimDevice>> Sims;
};

TEST_F(PortChoice, AnAdapterIsFoundByItsSerialNumberWhereverItIsPlugged)
{
    Plug(0, "A50285BI");
    TSimDevice& wanted = Plug(3, "B77");
    Plug(4, "FT0001");
    Plug(5, "FT0001");
    // Ports counts only in the cases that succeed, and Err only in the others, where it may be any
    // part of the messages.
    const struct {
        const char* Name;
        std::vector<std::string> Given;
        int Exit;
        std::vector<std::string> Ports;
        std::string Err;
    } cases[] = {
        {"one adapter has it", {"usb:B77"}, ExitOk, {Node(3)}, ""},
        {"letters in either case", {"usb:a50285bi"}, ExitOk, {Node(0)}, ""},
        {"beside a port by its name", {"usb:B77", Node(0)}, ExitOk, {Node(3), Node(0)}, ""},
        {"none has it", {"usb:NOPE"}, ExitPort, {}, "error: no adapter with the serial number NOPE is plugged in"},
        {"several have it", {"usb:FT0001"}, ExitUsage, {},
         "error: several adapters have the serial number FT0001: " + Node(4) + ", " + Node(5)},
        {"the same adapter twice", {"usb:B77", Node(3)}, ExitUsage, {}, "is given twice"},
        // the devices are compared, not the names
        {"the adapter's node and a link to it", {Node(3), (FRoot / "link3").string()}, ExitUsage, {},
         "error: the port " + Node(3) + " is given twice (also as " + (FRoot / "link3").string() + ")"},
        {"the adapter by its serial number and a link to its node", {(FRoot / "link3").string(), "usb:b77"},
         ExitUsage, {}, "is given twice (also as " + Node(3) + ")"},
        {"two adapters, each by another name", {(FRoot / "link3").string(), "usb:A50285BI"}, ExitOk,
         {(FRoot / "link3").string(), Node(0)}, ""},
        {"usb: without a serial number", {"usb:"}, ExitUsage, {}, "error: --port usb: needs the adapter's serial number"},
    };
    // The cases above hold only the link's path, so it is enough to create it before the loop. It
    // leads to node 3, which is itself a link to the simulator: two names in the folder for one
    // device.
    fs::create_symlink(Node(3), FRoot / "link3");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> ports;
        std::string err;
        EXPECT_EQ(Resolve(c.Given, ports, err), c.Exit) << err;
        if (c.Exit == ExitOk) {
            EXPECT_EQ(ports, c.Ports);
        } else {
            EXPECT_NE(err.find(c.Err), std::string::npos) << err;
        }
    }

    // and the device behind it answers
    std::vector<std::string> ports;
    // A fresh string, as Resolve appends to it.
    std::string err;
    ASSERT_EQ(Resolve({"usb:B77"}, ports, err), ExitOk);
    TOptions o;
    o.Command = TCommand::Test;
    o.Port = ports.front();
    std::FILE* out = std::tmpfile();
    TConsoleUI ui("en", false, false, false, out, out);
    EXPECT_EQ(RunDeviceOperation(o, ui, nullptr)->ExitCode(), ExitOk) << ui.Status();
    std::fclose(out);
    // One request at the wanted simulator and none at the others shows that the serial number led
    // to the right device and that finding it sent nothing to the rest.
    EXPECT_EQ(wanted.Requests().size(), 1u);
    for (const auto& sim : Sims)
        if (sim.get() != &wanted) {
            EXPECT_TRUE(sim->Requests().empty());
        }
}

}  // namespace
