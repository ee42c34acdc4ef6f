// The clock operations and the flashing run as the Windows build performs them, each against a
// simulator on the Linux side: what the user is told, and what reached the device.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ScriptedUI.h"
#include "WinCheck.h"
#include "WinSupport.h"
#include "device/ClockDevice.h"
#include "firmware/Flasher.h"
#include "platform/Clock.h"

namespace {

// Formats with snprintf, so the 64-byte buffer bounds the result and a longer text would be cut. A
// NaN goes through as text, which lets a failed reading still be shown in a note.
std::string Fixed(double v, int decimals = 3)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// the requests with this code in the simulator's log ("0.711129 > 43 01 56 53": a request from the PC)
int LoggedRequests(const std::string& log, const std::string& codeHex)
{
    // Goes line by line and counts a line at most once.
    std::istringstream lines(log);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" > 43 ");
        // The marker is 6 characters and one two-digit byte follows it, so at + 8 is the space
        // before the request code. In "0.711129 > 43 01 56 53" at is 8 and the four characters
        // from 16 are " 56 ", so code 56 counts and 53 does not. The npos test has to come first,
        // and the bool adds 0 or 1.
        n += at != std::string::npos && line.compare(at + 8, 4, " " + codeHex + " ") == 0;
    }
    return n;
}

ZEL_CHECK(Connection, "Device.ConnectionTest")
{
    NeedPort(check, Config().Port, "--port");
    TScriptedUI ui;
    TClockDevice dev(ui);
    auto port = dev.OpenPort(Config().Port);
    // The message is built even when the port opened, so Boxes may well be empty here and back()
    // needs the guard.
    check.Require(port != nullptr, "OpenPort failed: " + (ui.Boxes.empty() ? std::string() : Quoted(ui.Boxes.back().Text)));
    check.Expect(dev.TestConnection(*port), "TestConnection returned false: " + Quoted(ui.Status()));
    check.Expect(ui.Status() == "Successfully connected. Firmware 1.2.300 from 5/7/2018", "status " + Quoted(ui.Status()));
    check.Expect(ui.Boxes.empty(), "no message box");
}

ZEL_CHECK(OpenPortFailure, "Device.OpenPortReportsTheSystemText")
{
    // a missing port goes to the user as the system's own text inside the tool's message
    TScriptedUI ui;
    TClockDevice dev(ui);
    check.Expect(dev.OpenPort("COM199") == nullptr, "a missing port gave a port");
    // Boxes[0] below relies on Require not returning when its condition is false.
    check.Require(ui.Boxes.size() == 1, "one error box, got " + std::to_string(ui.Boxes.size()));
    const std::string expected = "Cannot open COM port: COM199: " + Utf8(SystemTextW(OpenErrorOf("\\\\.\\COM199")))
                                 + "\r\n\r\nNo serial port is present: check that the device is plugged in.";
    check.Expect(ui.Boxes[0].Text == expected, "box " + Quoted(ui.Boxes[0].Text) + ", expected " + Quoted(expected));
    check.Expect(ui.Boxes[0].Caption == "Error" && ui.Boxes[0].Flags == 0x10, "caption Error, MB_OK + MB_ICONERROR");
}

ZEL_CHECK(Clock, "Device.TimeReadSynchroniseAndReadBack")
{
    NeedPort(check, Config().ClockPort, "--clock-port");
    TScriptedUI ui;
    TClockDevice dev(ui);
    // Taken before any traffic, so that only what this run adds to the log is counted later.
    const std::string before = ReadTextFile(Config().ClockLog);

    double deviation = NAN;
    {
        // The block limits port to this one reading: the same port is opened again below, and
        // Windows gives a serial port to one opener at a time.
        auto port = dev.OpenPort(Config().ClockPort);
        check.Require(port != nullptr, "OpenPort failed");
        deviation = dev.ReadTime(*port);
    }
    // Noted before the finite test, so a failed reading leaves its trace too.
    check.Note("deviation before: " + Fixed(deviation) + " s (device set " + Fixed(Config().ClockOffset) + " s ahead)");
    check.Require(std::isfinite(deviation), "no time read: " + Quoted(ui.Status()));
    // Only a hint; the next check decides. With an offset of 5 s, a deviation of 3605 s gives the
    // note and fails, while 7 s fails without it.
    if (std::fabs(deviation - Config().ClockOffset) > 60)
        check.Note("the Windows local time and the simulator's differ by hours: check the time zone both see");
    check.Expect(std::fabs(deviation - Config().ClockOffset) <= 0.05, "deviation " + Fixed(deviation) + " s");
    check.Expect(ui.Status().rfind("Time read: ", 0) == 0, "status " + Quoted(ui.Status()));
    // Needs a simulator that has not been synchronised since it started, as the read-back below
    // expects a nonzero value.
    check.Expect(dev.FLastSync == 0, "a never synchronised device reports no last synchronisation");

    // the first synchronisation asks, then sets the time and reports success
    ui.Answers = {IDOK};
    TSyncReport report;
    {
        auto port = dev.OpenPort(Config().ClockPort);
        check.Require(port != nullptr, "OpenPort failed");
        report = dev.SyncClock(*port);
    }
    // ui is shared by the whole check, so this count also shows that the first reading put up no
    // box.
    check.Require(ui.Boxes.size() == 2, "question and result boxes, got " + std::to_string(ui.Boxes.size()));
    // 0x21 is MB_OKCANCEL (0x01) + MB_ICONQUESTION (0x20).
    check.Expect(ui.Boxes[0].Flags == 0x21, "the first synchronisation asks with OK/Cancel");
    check.Expect(ui.Boxes[1].Text == "Successfully synchronized", "result " + Quoted(ui.Boxes[1].Text));
    check.Expect(report.TimeSet, "the set-time exchange succeeded");

    if (!Config().ClockLog.empty()) {
        const std::string log = ReadTextFile(Config().ClockLog);
        // Also keeps substr below in range: it throws when the start lies past the end.
        check.Require(log.size() >= before.size(), "the simulator's log " + Config().ClockLog + " cannot be read");
        const std::string added = log.substr(before.size());
        check.Expect(LoggedRequests(added, "53") == 1, "one set-time request reached the device:\n" + added);
    }

    // read back on a fresh port, as the next button press would
    double after = NAN;
    {
        auto port = dev.OpenPort(Config().ClockPort);
        check.Require(port != nullptr, "OpenPort failed");
        after = dev.ReadTime(*port);
    }
    check.Note("deviation after synchronisation: " + Fixed(after) + " s");
    check.Expect(std::isfinite(after) && std::fabs(after) <= 0.05, "deviation after " + Fixed(after) + " s");
    // Both times count in days: a difference of 0.0001 is 8.64 s. The check below accepts up to 1
    // s in the future.
    const double sinceSync = (SystemClock().Now() - dev.FLastSync) * 86400.0;
    check.Expect(dev.FLastSync != 0 && sinceSync >= -1 && sinceSync < 60,
                 "the device now reports a last synchronisation just now, " + Fixed(sinceSync) + " s ago");
}

ZEL_CHECK(Flash, "Flash.WholeImage")
{
    NeedPort(check, Config().FlashPort, "--flash-port");
    check.Require(!Config().HexFile.empty(), "--hex is needed with --flash-port");
    TScriptedUI ui;
    TClockDevice dev(ui);
    const int64_t start = Counter();
    // DoFlash takes the port's name and its result is not looked at here; the outcome is judged
    // from the boxes, status and progress that ui recorded.
    DoFlash(dev, Config().FlashPort, Config().HexFile);
    const double ms = ElapsedMs(start);
    for (const TBoxRecord& box : ui.Boxes)
        check.Expect(false, "box " + Quoted(box.Text));
    check.Expect(ui.Status() == "Done. Firmware 1.2.300 from 5/7/2018 is running", "last status " + Quoted(ui.Status()));
    // the indicator reached the end and was hidden after the run
    check.Expect(ui.Progress.size() >= 2 && ui.Progress.back() == std::make_pair(0, 0) &&
                     ui.Progress[ui.Progress.size() - 2].first == ui.Progress[ui.Progress.size() - 2].second &&
                     ui.Progress[ui.Progress.size() - 2].second > 0,
                 "progress to the last page, then hidden");
    // The size is tested again because the run goes on after a failed Expect, and size() - 2 would
    // wrap around on a shorter list. A record ending in (40, 40), (0, 0) gives 40 pages.
    const int pages = ui.Progress.size() >= 2 ? ui.Progress[ui.Progress.size() - 2].second : 0;
    check.Note(std::to_string(pages) + " pages in " + std::to_string(static_cast<int>(ms)) +
               " ms; the script compares the simulator's flash with the image");
}

}  // namespace
