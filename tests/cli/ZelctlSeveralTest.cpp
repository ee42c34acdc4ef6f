// zelctl on several devices at once (-p repeated, --all), and the rate calibration: the real program
// as a child process against simulated devices on pseudo-terminals.
#include "ZelctlFixture.h"

#include <regex>

using namespace std::chrono_literals;

// ---- several devices at once ----

namespace {

// simulators of its own for a test of several devices, each on its own pseudo-terminal
struct TSimFleet {
    explicit TSimFleet(size_t n, const TSimOptions& options = {})
    {
        // Every simulator is started before the constructor returns, so a test can ask for the
        // port names at once. The pointers keep each simulator at its address while the vector
        // grows.
        for (size_t i = 0; i < n; ++i) {
            Sims.push_back(std::make_unique<TSimDevice>(options, SystemClock()));
            Sims.back()->Start();
        }
    }
    std::vector<std::unique_ptr<TSimDevice>> Sims;
};

std::string ShortName(const std::string& port)
{
    // "/dev/pts/5" gives "5". Without a slash find_last_of returns npos, adding 1 wraps it to 0,
    // and the whole name comes back.
    return port.substr(port.find_last_of('/') + 1);
}

}  // namespace

TEST_F(ZelctlTest, SeveralDevicesAreFlashedAtOnceAndAMissingOneFailsAlone)
{
    TSimOptions options;
    options.BaudRate = 38400;
    TSimFleet fleet(2, options);
    const Bytes image = RandomImage(128 * 6);
    const std::string hex = WriteFile("fw.hex", IntelHex(image, 0));
    const std::string missing = (FDir / "ttyGONE").string();
    // The missing port stands in the middle, so the test shows both that the device before it is
    // finished and that the one after it is still served.
    const std::vector<std::string> ports = {fleet.Sims[0]->PortName(), missing, fleet.Sims[1]->PortName()};

    const TChildResult r = Zelctl({"-p", ports[0], "-p", ports[1], "-p", ports[2], "flash", hex, "--json"});
    // the highest of the devices' codes: the missing port's
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    // The simulated flash holds 120 pages of 128 bytes. The image fills the first six from address
    // 0, and the rest must still read 0xFF.
    Bytes expected(128 * 120, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin());
    for (const auto& sim : fleet.Sims) {
        EXPECT_EQ(sim->Flash(), expected) << "the others went on";
    }

    // one JSON object a device, one a line, in the order the ports were given
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 3u) << r.Out;
    for (size_t i = 0; i < 3; ++i) {
        const TJson json = TJson::parse(lines[i]);
        EXPECT_EQ(json.at("port").get<std::string>(), ports[i]);
        EXPECT_EQ(json.at("operation").get<std::string>(), "flash");
        EXPECT_EQ((json.at("ok") == true), i != 1);
        EXPECT_EQ(json.at("exit_code").get<double>(), i == 1 ? 3 : 0);
        // at() throws for a key that is absent, so the object of the port that did not open must
        // carry "pages" too, with the value 0.
        EXPECT_EQ(json.at("pages").get<double>(), i == 1 ? 0 : 6);
    }
    // not a terminal: every line of progress and every message names its port
    for (const std::string& line : Lines(r.Err)) {
        const bool named = std::any_of(ports.begin(), ports.end(), [&](const std::string& p) {
            return line.rfind("[" + ShortName(p) + "] ", 0) == 0;
        });
        EXPECT_TRUE(named) << line;
    }
    EXPECT_TRUE(Contains(r.Err, "[" + ShortName(ports[0]) + "] page 6/6 (100%)")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "[ttyGONE] error: Cannot open COM port: ")) << r.Err;
}

TEST_F(ZelctlTest, SeveralDevicesNeedEveryAnswerAndAGoodFileBeforeAnythingIsSent)
{
    TSimFleet fleet(2);
    const std::string a = fleet.Sims[0]->PortName(), b = fleet.Sims[1]->PortName();
    const std::string bad = WriteFile("bad.hex", "not a hex file\n");
    // These runs must be refused before a byte goes out. They share the fleet with the good run at
    // the end, which has to come last because it leaves requests in the simulators.
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        int Exit;
        std::string Err;
    } cases[] = {
        {"sync without flags", {"sync"}, 2, "give --yes and --update-correction or --keep-correction"},
        {"sync with --yes only", {"sync", "--yes"}, 2, "give --yes and --update-correction or --keep-correction"},
        {"flash of a bad file", {"flash", bad}, 4, "error: Error parsing the file: "},
        {"flash of a missing file", {"flash", (FDir / "none.hex").string()}, 4, "error: "},
        {"the same port twice", {"-p", a, "test"}, 2, "is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The arguments of a case follow the two ports, so the row that starts with "-p", a names
        // the first port a second time.
        std::vector<std::string> args = {"-p", a, "-p", b};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TChildResult r = Zelctl(args);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.Err)) << r.Err;
        for (const auto& sim : fleet.Sims) {
            EXPECT_TRUE(sim->Requests().empty()) << "nothing was sent";
        }
    }

    // answered by the flags, each device is synchronised
    const TChildResult r = Zelctl({"-p", a, "-p", b, "sync", "--yes", "--keep-correction"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    for (const std::string& port : {a, b}) {
        EXPECT_TRUE(Contains(r.Out, "[" + ShortName(port) + "] Set within ±")) << r.Out;
    }
}

TEST_F(ZelctlTest, AllTakesEveryAdapterTheAutomaticChoiceWould)
{
    TSimFleet fleet(3);
    std::vector<std::string> links;
    // The names are registered in the test's own runtime folder, which the child inherits, so
    // --all finds these three simulators and not the adapters of the machine.
    for (size_t i = 0; i < fleet.Sims.size(); ++i)
        links.push_back(fleet.Sims[i]->RegisterVirtualPort("zel-" + std::to_string(i)));
    const TChildResult r = Zelctl({"--all", "test", "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 3u) << r.Out;
    std::vector<std::string> ports;
    for (const std::string& line : lines) {
        const TJson json = TJson::parse(line);
        EXPECT_EQ(json.at("version").get<std::string>(), "1.2.300");
        ports.push_back(json.at("port").get<std::string>());
    }
    // The links are sorted but the reported ports are not, so the comparison also checks that
    // --all goes through the ports in sorted order.
    std::sort(links.begin(), links.end());
    EXPECT_EQ(ports, links);
    for (const auto& sim : fleet.Sims) {
        EXPECT_EQ(sim->Requests().size(), 1u);
    }
    // --all names no port of its own
    EXPECT_EQ(Zelctl({"--all", "-p", links[0], "test"}).ExitCode, 2);
}

TEST_F(ZelctlTest, SeveralDevicesDrawOneProgressLineEachOnATerminal)
{
    TSimOptions options;
    options.BaudRate = 38400;
    TSimFleet fleet(2, options);
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(128 * 4), 0));
    TPty terminal;
    // The slave end becomes the child's standard error, the stream that carries the progress, so
    // the program sees a terminal there.
    const TChildResult r =
        Zelctl({"-p", fleet.Sims[0]->PortName(), "-p", fleet.Sims[1]->PortName(), "flash", hex}, {-1, terminal.Slave, {}});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The child has ended by now and its output waits in the terminal. ReadAll() does not block,
    // which matters because the test still holds the slave open and no end of file would come.
    const std::string err = terminal.ReadAll();
    for (const auto& sim : fleet.Sims) {
        EXPECT_TRUE(Contains(err, "[" + ShortName(sim->PortName()) + "] [" + std::string(30, '#') + "] 4/4")) << err;
    }
    // the lines are redrawn in place: up and cleared, not scrolled
    EXPECT_TRUE(Contains(err, "\x1b[1A\x1b[2K")) << err;
    // "page 4/4 (100%)" is the form for an output that is not a terminal; it must not be mixed
    // with the bars.
    EXPECT_FALSE(Contains(err, "page ")) << err;
}

TEST_F(ZelctlTest, ASilentPortNamesTheOtherAdapters)
{
    StartSim();
    // The version request gets no answer, so the port opens but the test of the device fails.
    // StartSim() has to come first, as Sim() reaches through Bench.
    Sim().InjectFault("V", {TFaultKind::NoReply});
    const std::string silent = Sim().RegisterVirtualPort("zel-silent");
    TSimFleet others(1);
    const std::string other = others.Sims[0]->RegisterVirtualPort("zel-other");
    const TChildResult r = Zelctl({"-p", silent, "test", "--json"});
    EXPECT_EQ(r.ExitCode, 1);
    const TJson json = Json(r);
    // the status stays the device's own; the hint comes apart
    EXPECT_EQ(json.at("status").get<std::string>(), "No reply from the device");
    // An assertion that ends the test, because back() below needs an array with at least one
    // element.
    ASSERT_FALSE(json.at("messages").empty());
    EXPECT_EQ(json.at("messages").back().get<std::string>(),
              "hint: Is the device on " + silent + "? Other ports present: " + other + ".");
}

// ---- calibrate: the rate measured on the line ----


TEST_F(ZelctlTest, CalibrateMeasuresTheRateWritesTheValueAndSetsTheTime)
{
    // a device 80 ppm fast and 2 s ahead: the rate reads +80, the value that cancels it is -1342
    StartSim(UsbAdapterLine());
    Sim().SetClock(2, 80);
    const TChildResult r = OnDevice({"calibrate", "--minutes", "0.15", "--yes", "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const TJson json = Json(r);
    EXPECT_EQ(json.at("ok"), true);
    EXPECT_EQ(json.at("operation").get<std::string>(), "calibrate");
    const double rate = json.at("rate_ppm").get<double>();
    const double uncertainty = json.at("rate_uncertainty_ppm").get<double>();
    // The margin is four times the reported uncertainty but at least 8 ppm: an uncertainty of 1.5
    // allows 8 and one of 3 allows 12. The floor keeps a very small reported uncertainty from
    // making the test too strict.
    EXPECT_NEAR(rate, 80, std::max(4 * uncertainty, 8.0)) << "± " << uncertainty;
    EXPECT_GT(uncertainty, 0);
    EXPECT_EQ(json.at("correction_before").get<double>(), 0);
    // written as the rounding of the measured rate, within what the measurement allows
    EXPECT_EQ(json.at("correction_written").get<double>(), Sim().Correction());
    // One step of the correction is worth 0.0596 ppm and works against the rate: 80 / 0.0596 is
    // about 1342, hence -1342. The margin is divided by the same figure to turn ppm into steps, so
    // 8 ppm allows about 134.
    EXPECT_NEAR(Sim().Correction(), -1342, std::max(4 * uncertainty, 8.0) / 0.0596);
    EXPECT_EQ(json.at("time_set"), true);
    EXPECT_GT(json.at("samples").get<double>(), 100);
    EXPECT_NEAR(DeviceOffset(), 0, 0.05) << "set as a synchronisation sets it";
    // One letter a request, in the order sent: the version and the stored correction are read
    // first. At the end the correction is written before the time is set.
    EXPECT_EQ(Bench->RequestCodes().substr(0, 2), "VC");
    EXPECT_EQ(Bench->RequestCodes().substr(Bench->RequestCodes().size() - 2), "WS");
}

TEST_F(ZelctlTest, CalibrateWritesNothingUnlessAsked)
{
    StartSim(UsbAdapterLine());
    Sim().SetClock(2, -60);
    // measure only
    const TChildResult measured = OnDevice({"calibrate", "--minutes", "0.1", "--keep-correction"});
    EXPECT_EQ(measured.ExitCode, 0) << measured.Err;
    EXPECT_TRUE(Contains(measured.Out, "Rate: -")) << measured.Out;
    EXPECT_TRUE(Contains(measured.Out, "Correction value: 0 now, ")) << measured.Out;
    // Either answer will do, since both mean that nothing is to be written; the checks that follow
    // look at the device itself.
    EXPECT_TRUE(Contains(measured.Err, "answer: no (--keep-correction)") || Contains(measured.Err, "answer: cancel"))
        << measured.Err;
    EXPECT_EQ(Sim().Correction(), 0);
    // The clock must still be 2 s ahead. A drift of -60 ppm over the 6 s of measuring moves it by
    // 0.36 ms, far inside the margin.
    EXPECT_NEAR(DeviceOffset(), 2, 0.05);
    const std::string codes = Bench->RequestCodes();
    // find_first_of looks for either letter, so npos means neither a correction write nor a set
    // time was sent.
    EXPECT_EQ(codes.find_first_of("WS"), std::string::npos) << codes;

    // nobody to answer: refused before anything is sent
    StartSim();
    const TChildResult refused = OnDevice({"calibrate", "--minutes", "0.1"});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_TRUE(Contains(refused.Err, "give --yes or --keep-correction")) << refused.Err;
    // The simulator was started anew for this run, so the requests of the measurement above are
    // gone and an empty list speaks for the refused run alone.
    EXPECT_TRUE(Sim().Requests().empty());

    // the flags that do not fit it
    EXPECT_EQ(OnDevice({"calibrate", "--update-correction"}).ExitCode, 2);
    EXPECT_EQ(OnDevice({"calibrate", "--yes", "--keep-correction"}).ExitCode, 2);
    EXPECT_EQ(OnDevice({"test", "--minutes", "1"}).ExitCode, 2);
    EXPECT_EQ(OnDevice({"calibrate", "--minutes", "0", "--yes"}).ExitCode, 2);
}

TEST_F(ZelctlTest, CtrlCEndsACalibrationWithNothingWritten)
{
    StartSim(UsbAdapterLine());
    Sim().SetClock(2, 40);
    // Five minutes is far longer than the wait below needs, so the signal arrives while the
    // program is still measuring. The fixture owns the child and drops it in TearDown(), also if
    // the assertion ends the test early.
    TChildProcess* child = StartOnDevice({"calibrate", "--minutes", "5", "--yes", "--json"});
    // well into the measurement
    ASSERT_TRUE(child->WaitFor([&] { return Sim().Requests().size() > 50; }, 60s));
    kill(child->Pid(), SIGINT);
    const TChildResult r = child->Finish();
    // 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ(r.ExitCode, 130) << r.Err;
    const TJson json = Json(r);
    EXPECT_EQ(json.at("interrupted"), true);
    // The key must be there with the value null: at() would throw if it were left out.
    EXPECT_TRUE(json.at("correction_written").is_null());
    // Accepts null as well as false, as long as the report does not claim that the time was set.
    EXPECT_NE(json.at("time_set"), true);
    EXPECT_EQ(json.at("status").get<std::string>(), "Calibration cancelled");
    EXPECT_EQ(Sim().Correction(), 0);
    const std::string codes = Bench->RequestCodes();
    EXPECT_EQ(codes.find_first_of("WS"), std::string::npos) << codes;
}
