// The connection test and the reading of reply frames, over a pseudo-terminal against the simulator.
#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <cmath>
#include <functional>

#include "DeviceBench.h"
#include "device/Calibrate.h"
#include "device/Link.h"
#include "texts/Texts.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST(Connection, VersionAndDateInBothLanguages)
{
    const struct {
        const char* lang;
        const char* status;
    } cases[] = {
        {"en", "Successfully connected. Firmware 1.2.300 from 5/7/2018"},
        {"ru", "Успешное подключение. Прошивка 1.2.300 от 07.05.2018"},
        {"de", "Successfully connected. Firmware 1.2.300 from 5/7/2018"},
    };
    for (const auto& c : cases) {
        TShiftedClock clock(SystemNow());
        TDeviceBench bench(clock);
        bench.UI.FLang = c.lang;
        TComPort& port = bench.Open();
        EXPECT_TRUE(bench.Dev.TestConnection(port));
        EXPECT_EQ(bench.UI.Status(), c.status);
        EXPECT_TRUE(bench.UI.Boxes.empty());
        // the command went out as stored, and the link gave the reply's data bytes
        ASSERT_EQ(bench.Sim.Requests().size(), 1u);
        EXPECT_EQ(bench.Sim.Requests()[0], std::vector<uint8_t>({0x43, 0x01, 0x56, 0x53}));
        EXPECT_GE(bench.Dev.FRoundTrip, 0.0);
        EXPECT_GT(bench.Dev.FExchangeTime, 0.0);
        TDeviceLink link(port, clock);
        const TReply reply = link.Request(cmdVersion, 'v', VersionReplyBytes);
        ASSERT_TRUE(reply.Ok());
        EXPECT_EQ(reply.Data, std::vector<uint8_t>({'Z', 'E', 'L', 1, 2, 0x2C, 0x01, 18, 5, 7}));
        EXPECT_EQ(reply.Fault.Kind, TLinkFaultKind::None);
    }
}

TEST(Connection, NoRangeTestOnTheDecodedValues)
{
    TShiftedClock clock(SystemNow());
    TSimOptions o;
    o.VersionMajor = 255;
    o.VersionMinor = 0;
    o.VersionBuild = 65535;
    o.FwYear = 255;
    o.FwMonth = 13;
    o.FwDay = 0;
    TDeviceBench bench(clock, o);
    TComPort& port = bench.Open();
    EXPECT_TRUE(bench.Dev.TestConnection(port));
    EXPECT_EQ(bench.UI.Status(), "Successfully connected. Firmware 255.0.65535 from 13/0/2255");
}

struct TFailureRow {
    const char* name;
    TFault fault;
    const char* tag;        // the device tag
    const char* status;
    bool drained;           // a 256-byte read discarded what followed
    TLinkFaultKind kind;    // what the link says of the reply
};

TEST(Connection, FailureTable)
{
    // Where the answer can carry garbage after it, 5 bytes follow: a drain read takes them, otherwise
    // they are still on the line afterwards.
    const TFailureRow rows[] = {
        {"nothing arrives", {TFaultKind::NoReply}, "ZEL", "No reply from the device", false, TLinkFaultKind::NoReply},
        {"cut short", {TFaultKind::CutShort, 6}, "ZEL", "Incorrect answer", true, TLinkFaultKind::BadFrame},
        {"length byte 10", {TFaultKind::WrongLength, -1, 1, -1, 5}, "ZEL", "Incorrect answer", true, TLinkFaultKind::BadFrame},
        {"length byte 12", {TFaultKind::WrongLength, 1, 1, -1, 5}, "ZEL", "Incorrect answer", true, TLinkFaultKind::BadFrame},
        {"wrong reply code", {TFaultKind::WrongCode, 0, 1, -1, 5}, "ZEL", "Incorrect answer", true, TLinkFaultKind::BadFrame},
        {"bad checksum", {TFaultKind::BadChecksum, 0, 1, -1, 5}, "ZEL", "Control sum does not match", false, TLinkFaultKind::BadChecksum},
        // a good frame: the tag is the operation's to judge
        {"tag is not ZEL", {TFaultKind::Delay, 0, 1, -1, 5}, "ZEX", "Incorrect answer", false, TLinkFaultKind::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TShiftedClock clock(SystemNow());
        TSimOptions o;
        o.Tag = row.tag;
        TDeviceBench bench(clock, o);
        TComPort& port = bench.Open();
        // a good exchange first: its timing must survive the failure
        TDeviceLink link(port, clock);
        ASSERT_TRUE(bench.Dev.ReadCorrection(link).has_value());
        const double roundTrip = bench.Dev.FRoundTrip;
        const TDateTime exchange = bench.Dev.FExchangeTime;

        bench.Sim.InjectFault("V", row.fault);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(bench.Dev.TestConnection(port));
        const double ms = MsSince(t0);
        EXPECT_FALSE(bench.Dev.FPortFailure.Failed);
        EXPECT_EQ(bench.UI.Status(), row.status);
        EXPECT_TRUE(bench.UI.Boxes.empty());
        if (std::string(row.tag) == "ZEL") {  // a reply read well is timed, whatever its tag
            EXPECT_EQ(bench.Dev.FRoundTrip, roundTrip);
            EXPECT_EQ(bench.Dev.FExchangeTime, exchange);
        }
        // a complete malformed frame returns at once; only the drain read waits out a time-out
        if (row.drained && row.fault.Kind != TFaultKind::CutShort) {
            EXPECT_GE(ms, 90.0);
        }
        if (row.drained && row.fault.Kind == TFaultKind::CutShort) {
            EXPECT_GE(ms, 180.0);  // the cut-short read times out, then the drain read does
        }
        EXPECT_EQ(bench.Leftover(), row.drained ? 0u : static_cast<uint32_t>(row.fault.Trailing));
        // the line is clean afterwards: the next exchange works
        bench.UI.Statuses.clear();
        EXPECT_TRUE(bench.Dev.TestConnection(port) || std::string(row.tag) != "ZEL");
        // the link itself tells the fault by its kind
        bench.Sim.InjectFault("V", row.fault);
        const TReply reply = link.Request(cmdVersion, 'v', VersionReplyBytes);
        EXPECT_EQ(reply.Fault.Kind, row.kind);
        EXPECT_EQ(reply.Ok(), row.kind == TLinkFaultKind::None);
        EXPECT_EQ(reply.Fault.Port, row.kind == TLinkFaultKind::None ? "" : port.PortName());
        bench.Leftover();
    }
}

TEST(Connection, NoDrainAfterNoReplyOrWrongTag)
{
    // a reply that comes after the read gave up stays on the line for the next read: nothing drained it
    {
        TShiftedClock clock(SystemNow());
        TDeviceBench bench(clock);
        TComPort& port = bench.Open();
        bench.Sim.InjectFault("V", {TFaultKind::Delay, 150});
        EXPECT_FALSE(bench.Dev.TestConnection(port));
        EXPECT_EQ(bench.UI.Status(), "No reply from the device");
        EXPECT_EQ(bench.Leftover(), 14u);
    }
    {
        // a well-formed reply with another tag and bytes after it: they stay
        TShiftedClock clock(SystemNow());
        TSimOptions o;
        o.Tag = "ABC";
        TDeviceBench bench(clock, o);
        TComPort& port = bench.Open();
        bench.Sim.InjectFault("V", {TFaultKind::TrailingGarbage, 5});
        EXPECT_FALSE(bench.Dev.TestConnection(port));
        EXPECT_EQ(bench.UI.Status(), "Incorrect answer");
        EXPECT_EQ(bench.Leftover(), 5u);
    }
}

TEST(Connection, ZeroDataReplyAcceptsExactlyItsFourBytes)
{
    // 'R' 01 'w' 11: the write-correction acknowledgement, nothing left after it
    TShiftedClock clock(SystemNow());
    TDeviceBench bench(clock);
    TComPort& port = bench.Open();
    TDeviceLink link(port, clock);
    const TReply reply = link.Request(EncodeWriteCalibration(0), 'w', EmptyReplyBytes);
    ASSERT_TRUE(reply.Ok());
    EXPECT_TRUE(reply.Data.empty());
    EXPECT_GE(reply.Timing.RoundTrip, 0.0);
    EXPECT_EQ(bench.Leftover(), 0u);
}

// A port that fails under an operation (the adapter pulled out; here: closed under it) ends it with
// the operation's text on the status line and an error box with the port's hint, as a flash does;
// the timing of the last good exchange stays and the device notes the failure for the record.
TEST(Connection, APortFailingUnderAnOperationIsShownWithItsHint)
{
    const struct {
        const char* name;
        std::function<void(TClockDevice&, TComPort&)> run;
        const char* status;  // before the port's own text
    } cases[] = {
        {"test", [](TClockDevice& d, TComPort& p) { EXPECT_FALSE(d.TestConnection(p)); }, "Connection test failed: "},
        {"time", [](TClockDevice& d, TComPort& p) { EXPECT_TRUE(std::isnan(d.ReadTime(p))); }, "Reading the time failed: "},
        {"best time", [](TClockDevice& d, TComPort& p) { EXPECT_TRUE(std::isnan(d.ReadTimeBest(p, 5))); },
         "Reading the time failed: "},
        {"sync", [](TClockDevice& d, TComPort& p) { EXPECT_EQ(d.SyncClock(p).Outcome, TSyncOutcome::NoConnection); },
         "Synchronization failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TShiftedClock clock(SystemNow());
        TDeviceBench bench(clock);
        TComPort& port = bench.Open();
        ASSERT_TRUE(bench.Dev.TestConnection(port));
        const double roundTrip = bench.Dev.FRoundTrip;
        bench.UI.Statuses.clear();
        const size_t requests = bench.Sim.Requests().size();
        port.Close();
        c.run(bench.Dev, port);
        const std::string text = c.status + port.PortName() + ": The port is not open";
        EXPECT_EQ(bench.UI.Status(), text);
        ASSERT_EQ(bench.UI.Boxes.size(), 1u);
        EXPECT_EQ(bench.UI.Boxes[0].Text.rfind(text, 0), 0u) << bench.UI.Boxes[0].Text;
        EXPECT_EQ(bench.UI.Boxes[0].Flags, MB_OK | MB_ICONERROR);
        EXPECT_EQ(bench.Dev.FRoundTrip, roundTrip);
        EXPECT_TRUE(bench.Dev.FPortFailure.Failed);
        EXPECT_TRUE(bench.Dev.FPortFailure.Opened);
        EXPECT_EQ(bench.Dev.FPortFailure.Kind, TPortErrorKind::NotOpen);
        // one failure is enough: nothing more was tried
        EXPECT_EQ(bench.Sim.Requests().size(), requests);
    }
}

// The device going away under an operation (the simulator ends, as an adapter pulled out does)
// ends every operation alike: its text with the port's own on the status line, and a box that adds
// what to do, as a flash says it.
TEST(Connection, ADeviceGoingAwayEndsEveryOperationWithItsHint)
{
    const struct {
        const char* name;
        const char* stopAt;  // the status line that ends the device; "" before the operation
        std::function<void(TClockDevice&, TComPort&)> run;
        const char* failed;
    } cases[] = {
        {"test", "", [](TClockDevice& d, TComPort& p) { d.TestConnection(p); }, "Connection test failed: "},
        {"time", "", [](TClockDevice& d, TComPort& p) { d.ReadTime(p); }, "Reading the time failed: "},
        {"sync", "Successfully connected", [](TClockDevice& d, TComPort& p) { d.SyncClock(p); },
         "Synchronization failed: "},
        {"calibrate", "Calibrating the rate",
         [](TClockDevice& d, TComPort& p) { EXPECT_EQ(Calibrate(d, p, 60).Outcome, TCalibrationOutcome::NoRate); },
         "Calibration failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TShiftedClock clock(SystemNow());
        TDeviceBench bench(clock);
        TComPort& port = bench.Open();
        bool stopped = false;
        bench.UI.OnStatus = [&](const std::string& text) {
            if (!stopped && *c.stopAt != 0 && text.rfind(c.stopAt, 0) == 0) {
                stopped = true;
                bench.Sim.Stop();
            }
        };
        if (*c.stopAt == 0)
            bench.Sim.Stop();
        const auto t0 = std::chrono::steady_clock::now();
        c.run(bench.Dev, port);
        EXPECT_LT(MsSince(t0), 30000.0);  // at once, not at the end of the measurement
        const std::string text = c.failed + port.PortName() + ": Input/output error";
        EXPECT_EQ(bench.UI.Status(), text);
        EXPECT_EQ(bench.UI.Boxes.size(), 1u);
        if (!bench.UI.Boxes.empty())
            EXPECT_EQ(bench.UI.Boxes.back().Text,
                      text + "\r\n\r\nThe device was disconnected: plug it in again and repeat.");
        EXPECT_TRUE(bench.Dev.FPortFailure.Opened);
    }
}

TEST(Connection, OpenPortFailuresAreReportedInABoxWithAHint)
{
    TShiftedClock clock(SystemNow());
    TScriptedUI ui;
    TClockDevice dev(ui, clock);
    std::vector<std::string> present;
    dev.FPresentPorts = [&] { return present; };
    const struct {
        const char* port;
        const char* lang;
        std::vector<std::string> present;
        const char* text;
    } cases[] = {
        {"/dev/ttyNOPE", "en", {"/dev/ttyUSB0", "/dev/ttyACM1"},
         "Cannot open COM port: /dev/ttyNOPE: No such file or directory\r\n\r\n"
         "Ports present now: /dev/ttyUSB0, /dev/ttyACM1."},
        {"/dev/ttyNOPE", "en", {},
         "Cannot open COM port: /dev/ttyNOPE: No such file or directory\r\n\r\n"
         "No serial port is present: check that the device is plugged in."},
        {"", "en", {"/dev/ttyUSB0"},
         "Cannot open COM port: No such file or directory\r\n\r\n"
         "Choose the device's port in the list first. Ports present now: /dev/ttyUSB0."},
        {"/dev/ttyNOPE", "ru", {"/dev/ttyUSB0"},
         "Не удалось открыть COM-порт: /dev/ttyNOPE: No such file or directory\r\n\r\n"
         "Сейчас в системе есть порты: /dev/ttyUSB0."},
    };
    for (const auto& c : cases) {
        ui.Boxes.clear();
        ui.FLang = c.lang;
        present = c.present;
        EXPECT_EQ(dev.OpenPort(c.port), nullptr);
        ASSERT_EQ(ui.Boxes.size(), 1u);
        EXPECT_EQ(ui.Boxes[0].Text, c.text);
        EXPECT_EQ(ui.Boxes[0].Flags, 0x10u);
        EXPECT_EQ(ui.Boxes[0].Caption, std::string(c.lang) == "ru" ? "Ошибка" : "Error");
        EXPECT_TRUE(dev.FPortFailure.Failed);
        EXPECT_EQ(dev.FPortFailure.Kind, TPortErrorKind::NotFound);
        EXPECT_EQ(dev.FPortFailure.OsError, ENOENT);
    }
}

TEST(Connection, PortHeldByAnotherOpenIsRefused)
{
    TShiftedClock clock(SystemNow());
    TDeviceBench bench(clock);
    bench.Open();
    TScriptedUI other;
    TClockDevice second(other, clock);
    EXPECT_EQ(second.OpenPort(bench.Sim.PortName()), nullptr);
    ASSERT_EQ(other.Boxes.size(), 1u);
    EXPECT_EQ(other.Boxes[0].Text, "Cannot open COM port: " + bench.Sim.PortName() +
                                       ": Device or resource busy\r\n\r\nAnother program holds the port: close it and try "
                                       "again. A modem manager probing newly plugged adapters is the usual one; wait a "
                                       "few seconds and retry.");
    EXPECT_EQ(second.FPortFailure.Kind, TPortErrorKind::Busy);
}

}  // namespace
