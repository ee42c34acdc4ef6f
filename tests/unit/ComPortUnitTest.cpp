// TComPort without a device: the state of a new instance, the closed-port guard, the stop-bit code,
// the busy error that names a holder, and the pid of a lock file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comport/ComPort.h"
#include "comport/PortHolder.h"
#include "device/PortHints.h"

TEST(ComPortNew, HoldsTheDefaultLineSettingsAndNoHandle)
{
    TComPort port;
    EXPECT_EQ(port.Handle(), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.BaudRate(), 9600u);
    EXPECT_EQ(port.DataBits(), 8);
    EXPECT_EQ(port.Parity(), 0);
    EXPECT_FALSE(port.TwoStopBits());
    EXPECT_EQ(port.Timeout(), 0);
    EXPECT_EQ(port.PortName(), "");
}

TEST(ComPortNew, ReadAndWriteRaiseNotOpenAndLeaveBufferAlone)
{
    TComPort port;
    unsigned char buf[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    try {
        port.Read(buf, sizeof buf);
        FAIL() << "Read on a closed port returned";
    } catch (const EComPortError& e) {
        // an unnamed port: the text alone, in either language
        EXPECT_EQ(e.Message(), "The port is not open");
        EXPECT_EQ(e.Message("ru"), "Порт не открыт");
        EXPECT_EQ(e.Kind, TPortErrorKind::NotOpen);
        EXPECT_EQ(e.ErrorCode, 0);
    }
    for (unsigned char b : buf)
        EXPECT_EQ(b, 0xA5);
    try {
        port.Write(buf, sizeof buf);
        FAIL() << "Write on a closed port returned";
    } catch (const EComPortError& e) {
        EXPECT_EQ(e.Message(), "The port is not open");
    }
    // a named port says which
    port.SetPortName("/dev/ttyUSB7");
    try {
        port.Read(buf, sizeof buf);
        FAIL() << "Read on a closed port returned";
    } catch (const EComPortError& e) {
        EXPECT_EQ(e.Message(), "/dev/ttyUSB7: The port is not open");
        EXPECT_EQ(e.Message("ru"), "/dev/ttyUSB7: Порт не открыт");
        EXPECT_EQ(e.PortName(), "/dev/ttyUSB7");
    }
    port.Close();  // nothing to close: harmless, and still closed
    EXPECT_EQ(port.Handle(), -1);
}

TEST(ComPortStopBits, CodeFollowsTwoStopBitsAndCharacterSize)
{
    struct Case {
        bool TwoStopBits;
        int32_t DataBits;
        uint8_t Code;
    };
    const Case cases[] = {
        {false, 5, 0}, {false, 6, 0}, {false, 7, 0}, {false, 8, 0},  // one stop bit whatever the size
        {true, 5, 1},                                                // 1.5 with five data bits
        {true, 6, 2}, {true, 7, 2}, {true, 8, 2},                    // two otherwise
        {true, 4, 1},                                                // below five still counts as "5 or less"
        {true, 0x105, 1},                                            // only the low byte of the size counts
        {true, 0x108, 2},
        {true, 0x100, 1},                                            // low byte 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(StopBitsCode(c.TwoStopBits, c.DataBits), c.Code)
            << "two=" << c.TwoStopBits << " dataBits=" << c.DataBits;
}

// A lock file's pid in either form; anything else is no pid (a stale lock is then ignored).
TEST(ComPortLockFile, PidIsReadFromTheTextOrTheBinaryForm)
{
    const auto binary = [](int32_t pid) { return std::string(reinterpret_cast<const char*>(&pid), sizeof pid); };
    struct Case {
        const char* What;
        std::string Content;
        int Pid;
    };
    const Case cases[] = {
        {"text, as the HDB convention pads it", "      4711\n", 4711},
        {"text without padding or line end", "4711", 4711},  // four bytes, yet text: all digits
        {"text with CR LF", "4711\r\n", 4711},
        {"binary", binary(4711), 4711},
        {"binary whose first bytes are digits", binary(0x3231), 0x3231},  // "12\0\0"
        {"binary beyond any pid", binary(0x20202020), 0},                 // four blanks
        {"binary negative", binary(-1), 0},
        {"empty", "", 0},
        {"blanks only", "          \n", 0},
        {"digits then letters", "47x1\n", 0},
        {"a sign", "-4711\n", 0},
        {"zero", "         0\n", 0},
        {"beyond an int", "99999999999\n", 0},
        {"a name", "minicom\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LockFilePid(c.Content), c.Pid) << c.What;
}

// The busy error and its hint name the holder where one is known, in both languages; without
// one they stay as the system and the general hint have them.
TEST(ComPortHolder, BusyErrorAndHintNameTheHolder)
{
    struct Case {
        TPortHolder Holder;
        const char* Message;
        const char* MessageRu;
        const char* Hint;
        const char* HintRu;
    };
    const Case cases[] = {
        {{4711, "minicom", ""},
         "/dev/ttyUSB0: in use by minicom (pid 4711)",
         "/dev/ttyUSB0: занят программой minicom (pid 4711)",
         "minicom (pid 4711) has the port open: close it (or end it: kill 4711) and try again.",
         "Порт открыт программой minicom (pid 4711): закройте её (или завершите: kill 4711) и повторите."},
        {{4711, "", ""},
         "/dev/ttyUSB0: in use by the process with pid 4711",
         "/dev/ttyUSB0: занят процессом с pid 4711",
         "The process with pid 4711 has the port open: end it (kill 4711) and try again.",
         "Порт открыт процессом с pid 4711: завершите его (kill 4711) и повторите."},
        {{812, "ModemManager", "/run/lock/LCK..ttyUSB0"},
         "/dev/ttyUSB0: in use by ModemManager (pid 812)",
         "/dev/ttyUSB0: занят программой ModemManager (pid 812)",
         "ModemManager (pid 812) has the port open: close it (or end it: kill 812) and try again. "
         "Lock file: /run/lock/LCK..ttyUSB0.",
         "Порт открыт программой ModemManager (pid 812): закройте её (или завершите: kill 812) и повторите. "
         "Файл блокировки: /run/lock/LCK..ttyUSB0."},
    };
    for (const Case& c : cases) {
        EComPortError e(c.Holder, 16);
        e.SetPortName("/dev/ttyUSB0");
        EXPECT_EQ(e.Message(), c.Message);
        EXPECT_EQ(e.Message("ru"), c.MessageRu);
        EXPECT_EQ(e.Kind, TPortErrorKind::Busy);
        EXPECT_EQ(e.ErrorCode, 16);
        EXPECT_EQ(e.Holder.Pid, c.Holder.Pid);
        EXPECT_EQ(PortErrorHint(e, {}, "en"), c.Hint);
        EXPECT_EQ(PortErrorHint(e, {}, "ru"), c.HintRu);
    }

    EComPortError unknown("Device or resource busy", 16, TPortErrorKind::Busy);
    EXPECT_EQ(unknown.Holder.Pid, 0);
    EXPECT_EQ(PortHolderHint(unknown.Holder, "en"), "");
    EXPECT_EQ(PortErrorHint(unknown, {}, "en"), Localize(PortBusyHint(), "en"));
}
