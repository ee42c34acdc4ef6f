// The connection test and the reading of reply frames, over a pseudo-terminal against the simulator.
#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>

#include "DeviceBench.h"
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
        // the command went out as stored, and the reply landed in the buffer
        ASSERT_EQ(bench.Sim.Requests().size(), 1u);
        EXPECT_EQ(bench.Sim.Requests()[0], std::vector<uint8_t>({0x43, 0x01, 0x56, 0x53}));
        const uint8_t reply[] = {'R', 11, 'v', 'Z', 'E', 'L', 1, 2, 0x2C, 0x01, 18, 5, 7};
        EXPECT_EQ(0, memcmp(bench.Dev.FBuf, reply, sizeof reply));
        EXPECT_GE(bench.Dev.FRoundTrip, 0.0);
        EXPECT_GT(bench.Dev.FExchangeTime, 0.0);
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
};

TEST(Connection, FailureTable)
{
    // Where the answer can carry garbage after it, 5 bytes follow: a drain read takes them, otherwise
    // they are still on the line afterwards.
    const TFailureRow rows[] = {
        {"nothing arrives", {TFaultKind::NoReply}, "ZEL", "No reply from the device", false},
        {"cut short", {TFaultKind::CutShort, 6}, "ZEL", "Incorrect answer", true},
        {"length byte 10", {TFaultKind::WrongLength, -1, 1, -1, 5}, "ZEL", "Incorrect answer", true},
        {"length byte 12", {TFaultKind::WrongLength, 1, 1, -1, 5}, "ZEL", "Incorrect answer", true},
        {"wrong reply code", {TFaultKind::WrongCode, 0, 1, -1, 5}, "ZEL", "Incorrect answer", true},
        {"bad checksum", {TFaultKind::BadChecksum, 0, 1, -1, 5}, "ZEL", "Control sum does not match", false},
        {"tag is not ZEL", {TFaultKind::Delay, 0, 1, -1, 5}, "ZEX", "Incorrect answer", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TShiftedClock clock(SystemNow());
        TSimOptions o;
        o.Tag = row.tag;
        TDeviceBench bench(clock, o);
        TComPort& port = bench.Open();
        // a good exchange first: its timing must survive the failure
        bench.Dev.SetCommand(cmdReadCalibration);
        port.Write(bench.Dev.FBuf, 4);
        ASSERT_TRUE(bench.Dev.ReadReply(port, 'c', 2));
        const double roundTrip = bench.Dev.FRoundTrip;
        const TDateTime exchange = bench.Dev.FExchangeTime;

        bench.Sim.InjectFault("V", row.fault);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(bench.Dev.TestConnection(port));
        const double ms = MsSince(t0);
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
    // 'R' 01 'w' 11: the write-correction acknowledgement
    TShiftedClock clock(SystemNow());
    TDeviceBench bench(clock);
    TComPort& port = bench.Open();
    bench.Dev.SetCommand(cmdWriteCalibration);
    bench.Dev.FBuf[3] = 0;
    bench.Dev.FBuf[4] = 0;
    bench.Dev.FBuf[5] = FrameChecksum(bench.Dev.FBuf + 2, 3);
    port.Write(bench.Dev.FBuf, 6);
    ASSERT_TRUE(bench.Dev.ReadReply(port, 'w', 0));
    const uint8_t ack[] = {0x52, 0x01, 0x77, 0x11};
    EXPECT_EQ(0, memcmp(bench.Dev.FBuf, ack, 4));
}

TEST(Connection, SetCommandCopiesOnlyTheFrame)
{
    TShiftedClock clock(SystemNow());
    TScriptedUI ui;
    TClockDevice dev(ui, clock);
    memset(dev.FBuf, 0xEE, sizeof dev.FBuf);
    dev.SetCommand(cmdVersion);
    const uint8_t expected[] = {0x43, 0x01, 0x56, 0x53, 0xEE};
    EXPECT_EQ(0, memcmp(dev.FBuf, expected, sizeof expected));
    EXPECT_EQ(dev.FBuf[255], 0xEE);
}

TEST(Connection, PortErrorsPropagateWithTimingUnchanged)
{
    TShiftedClock clock(SystemNow());
    TDeviceBench bench(clock);
    TComPort& port = bench.Open();
    ASSERT_TRUE(bench.Dev.TestConnection(port));
    const double roundTrip = bench.Dev.FRoundTrip;
    bench.UI.Statuses.clear();
    port.Close();
    try {
        bench.Dev.TestConnection(port);
        ADD_FAILURE() << "no exception";
    } catch (const EComPortError& e) {
        EXPECT_EQ(e.Message(), port.PortName() + ": The port is not open");
    }
    EXPECT_TRUE(bench.UI.Statuses.empty());
    EXPECT_EQ(bench.Dev.FRoundTrip, roundTrip);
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
