// The flashing run over a pseudo-terminal against the simulated bootloader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "ScriptedUI.h"
#include "comport/ComPort.h"
#include "device/ClockDevice.h"
#include "protocol/Crc8.h"
#include "firmware/Flasher.h"
#include "sim/SimDevice.h"
#include "support/TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kHexData = std::filesystem::path(ZEL_SOURCE_DIR) / "tests" / "data" / "hex";

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

const std::string kWake = "\x43\x04" "BLST" "\x5C";
const std::string kVersionRequest = "\x43\x01" "V" "\x53";
const std::string kDoneRunning = "Done. Firmware 1.2.300 from 5/7/2018 is running";
const std::string kStays = "The device stays in its bootloader until a complete firmware is written: flash it again.";
const std::string kNotAccepted4 = "The device did not accept the page after 4 tries; it waits in its bootloader.";

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = std::filesystem::temp_directory_path() / ("zel-flash-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override
    {
        if (Sim)
            Sim->Stop();
        std::filesystem::remove_all(FDir);
    }

    void StartSim(const TSimOptions& options = {})
    {
        Sim = std::make_unique<TSimDevice>(options);
        Sim->Start();
    }

    // random image bytes written as a real HEX file by objcopy, placed at base
    std::string MakeHex(size_t size, int base, Bytes* image = nullptr, unsigned seed = 7)
    {
        std::mt19937 rng(seed);
        Bytes bin(size);
        for (auto& b : bin)
            b = static_cast<uint8_t>(rng());
        const auto binPath = FDir / "image.bin";
        const auto hexPath = FDir / ("image-" + std::to_string(size) + "-" + std::to_string(base) + ".hex");
        std::ofstream(binPath, std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), bin.size());
        const std::string cmd = "objcopy -I binary -O ihex --change-addresses " + std::to_string(base) + " " +
                                binPath.string() + " " + hexPath.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        if (image)
            *image = bin;
        return hexPath.string();
    }

    std::string WriteText(const std::string& name, const std::string& text)
    {
        const auto path = FDir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    void Flash(const std::string& file, const std::string& port = {}, const TFlashOptions& options = {})
    {
        Report = DoFlash(Dev, port.empty() ? Sim->PortName() : port, file, options);
    }

    // the requests the device recognised, as text ("BLST", "BLPG..." with the payload)
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> r;
        for (const auto& q : Sim->Requests())
            r.push_back(Str(q));
        return r;
    }
    std::string LastRequest() const
    {
        const auto r = Requests();
        return r.empty() ? std::string() : r.back();
    }
    // The last request once the device has caught up: the run may end (and close its port) with its
    // last request still on its way through the simulator, on a busy machine.
    std::string SettledLastRequest(const std::string& expected) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (LastRequest() != expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return LastRequest();
    }
    // how often bytes went over the wire to the device, recognised as a request or not
    int OnWire(const std::string& bytes) const
    {
        const std::string sent = Str(Sim->BytesFromHost());
        int n = 0;
        for (size_t at = sent.find(bytes); at != std::string::npos; at = sent.find(bytes, at + 1))
            ++n;
        return n;
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& r : Requests())
            n += r.rfind(prefix, 0) == 0;
        return n;
    }
    // start attempts: wake frames on the wire (a bootloader already awake takes the "BLST" inside
    // a wake frame for a start request of its own, so the requests alone do not tell)
    int Wakes() const { return OnWire(kWake); }
    static std::string PageRequest(int p) { return std::string("BLPG") + static_cast<char>(p); }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> t;
        for (const auto& b : UI.Boxes)
            t.push_back(b.Text);
        return t;
    }

    std::filesystem::path FDir;
    std::unique_ptr<TSimDevice> Sim;
    TScriptedUI UI;
    TClockDevice Dev{UI};
    TFlashReport Report;
};

// A whole run writes the image, 0xFF below its base and after its end, byte for byte into the flash.
TEST_F(FlashTest, WholeImageLandsInTheFlash)
{
    struct TCase {
        const char* Name;
        size_t Size;
        int Base;
        uint8_t PageSizeHalf;
        uint8_t PageCount;
        int Pages;
    } cases[] = {
        {"one short page", 100, 0, 64, 120, 1},
        {"end 256 is two pages", 256, 0, 64, 120, 2},
        {"end 257 is three pages, the last one mostly 0xFF", 257, 0, 64, 120, 3},
        {"based at 0x1000: 32 blank pages first", 1000, 0x1000, 64, 120, 40},
        // a page request of 516 bytes cannot be built in the 256-byte packet buffer
        {"page size 510", 3000, 0x100, 255, 20, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOptions options;
        options.PageSizeHalf = c.PageSizeHalf;
        options.PageCount = c.PageCount;
        StartSim(options);
        UI = TScriptedUI();
        Bytes image;
        const std::string file = MakeHex(c.Size, c.Base, &image);
        Flash(file);

        const int pageSize = 2 * c.PageSizeHalf;
        Bytes expected(static_cast<size_t>(pageSize) * c.PageCount, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin() + c.Base);
        EXPECT_EQ(Sim->Flash(), expected);

        std::vector<std::string> statuses = {"", "Starting the flashing process",
                                             "Hardware ID: VelmoraTimeBox; " + std::to_string(c.PageCount) + " pages x " +
                                                 std::to_string(pageSize) + " bytes"};
        for (int p = 0; p < c.Pages; ++p)
            statuses.push_back("Flashing the page #" + std::to_string(p) + " / " + std::to_string(c.Pages));
        statuses.push_back("Finalization...");
        statuses.push_back("Waiting for the new firmware to start...");
        statuses.push_back(kDoneRunning);
        EXPECT_EQ(UI.Statuses, statuses);
        EXPECT_TRUE(UI.Boxes.empty());
        EXPECT_EQ(Report.Outcome, TFlashOutcome::Done);
        EXPECT_TRUE(Report.VersionChecked);
        EXPECT_EQ(Report.VersionAfter.Build, 300u);
        EXPECT_FALSE(Report.InBootloader);

        std::vector<std::string> requests = {kWake, "BLST"};
        for (int p = 0; p < c.Pages; ++p)
            requests.push_back(PageRequest(p));
        requests.push_back("BLXT");
        auto sent = Requests();
        // after the exit the new firmware is asked for its version until it answers
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), kVersionRequest);
        while (!sent.empty() && sent.back() == kVersionRequest)
            sent.pop_back();
        for (auto& r : sent)
            if (r.rfind("BLPG", 0) == 0) {
                EXPECT_EQ(r.size(), static_cast<size_t>(pageSize) + 6);
                const auto* page = reinterpret_cast<const uint8_t*>(r.data() + 5);
                EXPECT_EQ(static_cast<uint8_t>(r.back()), Crc8(page, static_cast<size_t>(pageSize)));
                r.resize(5);
            }
        EXPECT_EQ(sent, requests);

        std::vector<std::pair<int, int>> progress;
        for (int p = 0; p <= c.Pages; ++p)
            progress.emplace_back(p, c.Pages);
        progress.emplace_back(0, 0);
        EXPECT_EQ(UI.Progress, progress);
        EXPECT_FALSE(Sim->InBootloader());

        // the run closed its port: it can be opened again at once
        TComPort again;
        again.SetPortName(Sim->PortName());
        EXPECT_NO_THROW(again.Open());
        Sim->Stop();
    }
}

// Data above 64 KiB comes with an extended address record; it lands at its full address in a device
// whose flash reaches that far (255 pages of 510 bytes). At 38400 baud the 130 pages take ~18 s.
TEST_F(FlashTest, DataAbove64KiBLandsAtItsFullAddress)
{
    TSimOptions options;
    options.PageSizeHalf = 255;
    options.PageCount = 255;
    StartSim(options);
    Bytes image;
    const std::string file = MakeHex(600, 0x10000, &image);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.find(":02000004") != std::string::npos || text.find(":02000002") != std::string::npos)
        << "no extended address record:\n" << text.substr(0, 200);
    Flash(file);
    EXPECT_EQ(UI.Status(), kDoneRunning);
    EXPECT_EQ(Count("BLPG"), 130);
    Bytes expected(510u * 255u, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin() + 0x10000);
    EXPECT_EQ(Sim->Flash(), expected);
}

TEST_F(FlashTest, BlankPagesBelowTheBaseCarryTheBlankCrc)
{
    StartSim();
    Flash(MakeHex(200, 0x1000));
    const auto sent = Requests();
    ASSERT_GE(sent.size(), 34u);
    const std::string page0 = sent[2];
    ASSERT_EQ(page0.substr(0, 5), PageRequest(0));
    EXPECT_EQ(page0.substr(5, 128), std::string(128, '\xFF'));
    EXPECT_EQ(static_cast<uint8_t>(page0.back()), 0xF0);
    EXPECT_NE(sent[2 + 32].substr(5, 128), std::string(128, '\xFF'));  // page 32 holds the image start
}

// Each way a run fails before the first page: the status line, the box and what reached the device.
TEST_F(FlashTest, FailuresBeforeAnyPage)
{
    struct TCase {
        const char* Name;
        std::string File;  // "" = a valid image
        std::string Port;  // "" = the simulator's
        TSimOptions Options;
        std::vector<std::pair<std::string, TFault>> Faults;
        std::string Status;
        std::string Box;
        std::string LastRequest;  // "" = nothing at all reached the device
    };
    TSimOptions badId;
    badId.HardwareId = "VelmoraTimeBoy";
    TSimOptions zeroPadded;
    zeroPadded.HardwareId = std::string("VelmoraTime\0\0\0", 14);
    TSimOptions small;
    small.PageCount = 8;
    const std::string missing = (FDir / "missing.hex").string();
    const std::string lowerCase = (kHexData / "lower_case.hex").string();
    const std::string damaged = WriteText("damaged.hex", ":0400000001020304F2\n:0400040001020304ED\n:00000001FF\n");
    const std::string cut = WriteText("cut.hex", ":0400000001020304F2\n:04000400010203\n:00000001FF\n");
    const std::string outOfOrder = (kHexData / "out_of_order.hex").string();
    const std::string notes = WriteText("notes.hex", "these are not records\n");
    const std::string oldRuns = "Nothing was written: the old firmware is running.";
    std::vector<TCase> cases = {
        {"file missing", missing, "", {}, {}, "", "File " + missing + " doesn't exist!", ""},
        {"a folder is no file", FDir.string(), "", {}, {}, "", "File " + FDir.string() + " doesn't exist!", ""},
        // a load error's second paragraph names the file, and says what a file without records may be
        {"lower-case digits", lowerCase, "", {}, {}, "",
         "Error parsing the file: Error in the file format in line 2: a character that is not a hex digit (0-9, A-F)"
         "\r\n\r\nThe file: " + lowerCase, ""},
        {"a damaged checksum", damaged, "", {}, {}, "",
         "Error parsing the file: Format error in line 2: the checksum does not match\r\n\r\nThe file: " + damaged, ""},
        {"a record cut short", cut, "", {}, {}, "",
         "Error parsing the file: Format error in line 2: the record is shorter than its byte count\r\n\r\nThe file: " + cut, ""},
        {"records out of order", outOfOrder, "", {}, {}, "",
         "Error parsing the file: Format error: later records have a lower offset than earlier ones\r\n\r\nThe file: " +
             outOfOrder, ""},
        {"a text file named .hex", notes, "", {}, {}, "",
         "Error parsing the file: Format error: no data\r\n\r\nThe file: " + notes +
             ". None of its lines is an Intel HEX record (a line that begins with \":\"): is it a firmware file?", ""},
        {"port cannot be opened", "", (FDir / "no-such-port").string(), {}, {}, "",
         "Cannot open COM port: " + (FDir / "no-such-port").string() + ": No such file or directory\r\n\r\n"
         "No serial port is present: check that the device is plugged in.", ""},
        // the exit request goes out once the wake frame did: lost answers do not tell whether it was heard
        {"bootloader never answers", "", "", {}, {{"BLST", {TFaultKind::NoReply, 0, 100}}},
         "Cannot access the bootloader", "Cannot access the bootloader", "BLXT"},
        // the bootloader answered: the exit request lets the untouched firmware run again
        {"blst with 10 of the 16 information bytes", "", "", {}, {{"BLST", {TFaultKind::ShortInfo, 10, 1}}},
         "Cannot access the bootloader", "Cannot access the bootloader", "BLXT"},
        // the status line no longer shows the device's figures: it says the image was refused
        {"image larger than the device", "", "", small, {},
         "Loaded firmware too large (2.0 kB, 1.0 kB available). " + oldRuns,
         "Loaded firmware too large (2.0 kB, 1.0 kB available)\r\n\r\n" + oldRuns, "BLXT"},
        {"data near the top of the 32-bit address space", (kHexData / "top_of_address_space.hex").string(), "", {}, {},
         "Loaded firmware too large (4194303.8 kB, 15.0 kB available). " + oldRuns,
         "Loaded firmware too large (4194303.8 kB, 15.0 kB available)\r\n\r\n" + oldRuns, "BLXT"},
        {"another device", "", "", badId, {}, "Incorrect hardware id received (VelmoraTimeBoy)",
         "Incorrect hardware id received (VelmoraTimeBoy)", "BLXT"},
        {"identifier padded with zero bytes", "", "", zeroPadded, {}, "Incorrect hardware id received (VelmoraTime   )",
         "Incorrect hardware id received (VelmoraTime   )", "BLXT"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim(c.Options);
        for (const auto& [request, fault] : c.Faults)
            Sim->InjectFault(request, fault);
        UI = TScriptedUI();
        Flash(c.File.empty() ? MakeHex(2048, 0) : c.File, c.Port);
        EXPECT_EQ(UI.Status(), c.Status);
        ASSERT_EQ(UI.Boxes.size(), 1u);
        EXPECT_EQ(UI.Boxes[0].Text, c.Box);
        EXPECT_EQ(UI.Boxes[0].Caption, "Error");
        EXPECT_EQ(UI.Boxes[0].Flags, MB_OK | MB_ICONERROR);
        if (c.LastRequest.empty())
            EXPECT_TRUE(Sim->BytesFromHost().empty());
        else
            EXPECT_EQ(SettledLastRequest(c.LastRequest), c.LastRequest);
        EXPECT_EQ(Count("BLPG"), 0);
        EXPECT_EQ(Sim->Flash(), Bytes(Sim->Flash().size(), 0xFF));
        EXPECT_FALSE(Sim->InBootloader());
        EXPECT_FALSE(Report.InBootloader);
        EXPECT_EQ(UI.Progress.back(), std::make_pair(0, 0));
        Sim->Stop();
    }
}

TEST_F(FlashTest, FailuresAfterThePagesBegan)
{
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, TFault>> Faults;
        std::string Status;
        std::string LastRequest;
        int PageRequests;
        int ExitRequests;  // on the wire: a device that acted on a lost "blxt" no longer knows the word
        std::string Hint;  // the box's second paragraph before the bootloader's
    } cases[] = {
        // a page the device refused is no cancel: the box says the device gave up on it, and how often it was sent
        {"page 2 never acknowledged", {{"BLPG", {TFaultKind::NoReply, 0, 4, 2}}},
         "Cannot flash the page #2. Process interrupted", PageRequest(2), 2 + 4, 0, kNotAccepted4},
        {"page 1 answered with other letters", {{"BLPG", {TFaultKind::WrongCode, 0, 4, 1}}},
         "Cannot flash the page #1. Process interrupted", PageRequest(1), 1 + 4, 0, kNotAccepted4},
        {"page 0 answered with two bytes", {{"BLPG", {TFaultKind::CutShort, 2, 4, 0}}},
         "Cannot flash the page #0. Process interrupted", PageRequest(0), 4, 0, kNotAccepted4},
        {"exit never acknowledged", {{"BLXT", {TFaultKind::NoReply, 0, 4}}},
         "No finalization reply is received. Firmware may be unaccessable", "BLXT", 3, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        for (const auto& [request, fault] : c.Faults)
            Sim->InjectFault(request, fault);
        UI = TScriptedUI();
        Flash(MakeHex(3 * 128, 0));
        EXPECT_EQ(UI.Status(), c.Status);
        // pages went out: the box also says the device waits in its bootloader
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.Status + "\r\n\r\n" + c.Hint + (c.Hint.empty() ? "" : " ") + kStays});
        EXPECT_TRUE(Report.InBootloader);
        EXPECT_EQ(LastRequest().substr(0, 5), c.LastRequest);
        EXPECT_EQ(Count("BLPG"), c.PageRequests);
        EXPECT_EQ(OnWire("BLXT"), c.ExitRequests);
        EXPECT_EQ(UI.Progress.back(), std::make_pair(0, 0));
        Sim->Stop();
    }
}

// One budget of three repeats serves the whole run.
TEST_F(FlashTest, RetryBudgetIsRunWide)
{
    // from the second attempt on, each attempt makes two start requests: the one inside the wake frame
    // (its answer is drained) and the real one; five lost answers thus fail the first three attempts
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, TFault>> Faults;
        std::string Status;
        int StartAttempts;
        int PageRequests;
    } cases[] = {
        {"blst at the fourth attempt, then the first failed page ends the run",
         {{"BLST", {TFaultKind::NoReply, 0, 5}}, {"BLPG", {TFaultKind::NoReply, 0, 1, 1}}},
         "Cannot flash the page #1. Process interrupted", 4, 2},
        {"three failures spread over the phases still finish",
         {{"BLST", {TFaultKind::NoReply, 0, 1}}, {"BLPG", {TFaultKind::NoReply, 0, 1, 0}},
          {"BLPG", {TFaultKind::CutShort, 3, 1, 2}}},
         kDoneRunning, 2, 5},
        {"the fourth failure, at the exit, ends the run",
         {{"BLST", {TFaultKind::NoReply, 0, 1}}, {"BLPG", {TFaultKind::NoReply, 0, 2, 0}},
          {"BLXT", {TFaultKind::NoReply, 0, 1}}},
         "No finalization reply is received. Firmware may be unaccessable", 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        for (const auto& [request, fault] : c.Faults)
            Sim->InjectFault(request, fault);
        UI = TScriptedUI();
        Flash(MakeHex(3 * 128, 0));
        EXPECT_EQ(UI.Status(), c.Status);
        EXPECT_EQ(Wakes(), c.StartAttempts);
        EXPECT_EQ(Count("BLPG"), c.PageRequests);
        Sim->Stop();
    }
}

// A stop requested at a page's status update (Cancel, answered Yes in the window) ends the run
// before the next page is sent; the operation itself asks nothing.
TEST_F(FlashTest, AStopRequestEndsTheRunBeforeTheNextPage)
{
    StartSim();
    Bytes image;
    const std::string file = MakeHex(8 * 128, 0, &image);
    std::stop_source stop;
    Dev.FStop = stop.get_token();
    UI.OnStatus = [&](const std::string& text) {
        if (text == "Flashing the page #5 / 8")
            stop.request_stop();
    };
    Flash(file);

    ASSERT_EQ(UI.Boxes.size(), 1u);
    EXPECT_EQ(UI.Boxes[0].Text, "The flashing process is interrupted. The firmware may be fragmented\r\n\r\n" + kStays);
    EXPECT_EQ(UI.Boxes[0].Caption, "Error");
    EXPECT_EQ(UI.Status(), "Cancelled");
    EXPECT_EQ(Report.Outcome, TFlashOutcome::Cancelled);
    EXPECT_EQ(LastRequest().substr(0, 5), PageRequest(4));
    EXPECT_EQ(Count("BLPG"), 5);
    EXPECT_EQ(Count("BLXT"), 0);
    Bytes expected(Sim->Flash().size(), 0xFF);
    std::copy(image.begin(), image.begin() + 5 * 128, expected.begin());
    EXPECT_EQ(Sim->Flash(), expected);
}

// A tick counter that moves 1 ms per reading, from a chosen value: the run's 50 ms wait after the
// wake-up then takes exactly 50 polls after its start, wherever the counter wraps.
class TSteppingTicks : public TClock {
public:
    explicit TSteppingTicks(uint32_t start) : FStart(start), FTick(start) {}
    TDateTime Now() override { return SystemClock().Now(); }
    uint32_t GetTickCount() override { return FTick++; }
    uint32_t Readings() const { return FTick - FStart; }

private:
    uint32_t FStart;
    uint32_t FTick;
};

// The wait polls the counter, with a signed difference across the wrap: neither at once nor never.
TEST_F(FlashTest, WaitPollsAcrossTheTickWrap)
{
    const uint32_t starts[] = {1000, 0xFFFFFFF0u /* wraps to 0 */, 0x7FFFFFF0u /* crosses the sign bit */};
    for (uint32_t start : starts) {
        SCOPED_TRACE(start);
        StartSim();
        TSteppingTicks ticks(start);
        TScriptedUI ui;
        TClockDevice dev(ui, ticks);
        // the version check after the exit waits on its own: left out here
        DoFlash(dev, Sim->PortName(), MakeHex(100, 0), TFlashOptions{false});
        EXPECT_EQ(ui.Status(), "Done");
        // the wait's deadline, then its 50 polls
        EXPECT_EQ(ticks.Readings(), 1u + 50u);
        Sim->Stop();
    }
}

// 120 pages of 128 bytes hold 15360 bytes: exactly that fits, one byte more is refused, in both languages.
TEST_F(FlashTest, CapacityLimit)
{
    struct TCase {
        size_t Size;
        const char* Lang;
        std::string Box;  // "" = flashed
    } cases[] = {
        {15360, "en", ""},
        {15361, "en", "Loaded firmware too large (15.0 kB, 15.0 kB available)\r\n\r\nNothing was written: the old firmware is running."},
        {15361, "ru", "Загруженная прошивка слишком велика (15.0 кБ, 15.0 кБ доступно)\r\n\r\nНичего не записано: работает прежняя прошивка."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size) + " " + c.Lang);
        StartSim();
        UI = TScriptedUI();
        UI.FLang = c.Lang;
        Flash(MakeHex(c.Size, 0));
        if (c.Box.empty()) {
            EXPECT_TRUE(UI.Boxes.empty());
            EXPECT_EQ(UI.Status(), kDoneRunning);
            EXPECT_EQ(Count("BLPG"), 120);
        } else {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.Box});
            EXPECT_EQ(SettledLastRequest("BLXT"), "BLXT");  // the refused image leaves the firmware running
            EXPECT_FALSE(Sim->InBootloader());
        }
        Sim->Stop();
    }
}

// A device that vanishes mid-run ends the run with a report: the status line says that flashing
// failed and why, the box adds what the user can do; the port is closed.
TEST_F(FlashTest, DeviceVanishingMidRun)
{
    StartSim();
    const std::string port = Sim->PortName();
    int openDuringRun = 0;
    UI.OnStatus = [&](const std::string& text) {
        if (text == "Flashing the page #2 / 8") {
            Sim->Stop();  // closes the simulator's own descriptors on the port
            openDuringRun = OpenDescriptorsOn(port);
        }
    };
    EXPECT_NO_THROW(Flash(MakeHex(8 * 128, 0)));
    const std::string failed = "Flashing failed: " + port + ": Input/output error";
    EXPECT_EQ(UI.Status(), failed);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{failed + "\r\n\r\n"
                                                   "The device was disconnected: plug it in again and repeat. " + kStays});
    EXPECT_EQ(Report.Outcome, TFlashOutcome::PortFailed);
    EXPECT_TRUE(Report.InBootloader);
    EXPECT_EQ(openDuringRun, 1);  // the run's port, still open when the device went
    EXPECT_EQ(OpenDescriptorsOn(port), 0);
    EXPECT_EQ(UI.Progress.back(), std::make_pair(0, 0));
}

// After the exit request the new firmware is asked for its version for up to 5 s; a device whose
// firmware never answers ends the run with a box, not with "Done".
TEST_F(FlashTest, NewFirmwareThatNeverAnswers)
{
    StartSim();
    Sim->InjectFault("V", {TFaultKind::NoReply, 0, 1000});
    Flash(MakeHex(200, 0));
    EXPECT_EQ(UI.Status(), "The firmware does not answer after flashing");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The firmware does not answer after flashing"});
    EXPECT_EQ(Report.Outcome, TFlashOutcome::NoFirmwareAfter);
    EXPECT_FALSE(Report.VersionChecked);
    EXPECT_FALSE(Report.InBootloader);
    EXPECT_GE(Count(kVersionRequest), 10);  // asked again and again, each with its 100 ms time-out

    // without the check the run ends at the exit acknowledgement
    UI = TScriptedUI();
    Flash(MakeHex(200, 0), {}, TFlashOptions{false});
    EXPECT_EQ(UI.Status(), "Done");
    EXPECT_TRUE(UI.Boxes.empty());
    EXPECT_EQ(Report.Outcome, TFlashOutcome::Done);
}

// Pages of 510 bytes on a line paced at 38400 baud: a 516-byte request takes 134 ms on the line,
// more than the 100 ms reply time-out, so the reply is awaited only once the request has left.
TEST_F(FlashTest, LargePagesAtTheLinesOwnSpeed)
{
    TSimOptions options;
    options.BaudRate = 38400;
    options.PageSizeHalf = 255;
    options.PageCount = 20;
    options.PageWriteMs = 5;
    StartSim(options);
    Bytes image;
    const std::string file = MakeHex(3 * 510, 0, &image);
    Flash(file);
    EXPECT_EQ(UI.Status(), kDoneRunning);
    EXPECT_TRUE(UI.Boxes.empty());
    EXPECT_EQ(Count("BLPG"), 3);  // no page needed a second attempt
    Bytes expected(Sim->Flash().size(), 0xFF);
    std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_EQ(Sim->Flash(), expected);
}

}  // namespace
