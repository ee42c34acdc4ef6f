// TComPort without a device: the state of a new instance, the closed-port guard, the stop-bit code.
#include <gtest/gtest.h>

#include "comport/ComPort.h"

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
