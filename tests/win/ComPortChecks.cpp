// TComPort on the Win32 serial driver: a COM port that Wine maps onto the pseudo-terminal of a
// simulator running on the Linux side.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "WinCheck.h"
#include "WinSupport.h"
#include "comport/ComPort.h"
#include "protocol/Frames.h"

namespace {

const std::string NotOpen = "The port is not open";

// the version request, then reads of the 14-byte reply until it is whole or `reads` reads are done
std::vector<uint8_t> AskVersion(TComPort& port, int reads)
{
    port.Write(cmdVersion, sizeof cmdVersion);
    std::vector<uint8_t> frame(14);
    uint32_t got = 0;
    for (int i = 0; i < reads && got < frame.size(); ++i)
        got += port.Read(frame.data() + got, static_cast<uint32_t>(frame.size()) - got);
    frame.resize(got);
    return frame;
}

// Read and Write on a closed port raise the port's own text, naming the port
void ExpectNotOpen(TCheck& check, TComPort& port, const std::string& when)
{
    uint8_t buf[4] = {};
    for (const bool write : {false, true}) {
        const std::string op = write ? "Write" : "Read";
        try {
            if (write)
                port.Write(cmdVersion, sizeof cmdVersion);
            else
                port.Read(buf, sizeof buf);
            check.Expect(false, op + " " + when + " raised nothing");
        } catch (const EComPortError& e) {
            const std::string expected = port.PortName().empty() ? NotOpen : port.PortName() + ": " + NotOpen;
            check.Expect(e.Message() == expected && e.Kind == TPortErrorKind::NotOpen,
                         op + " " + when + ": " + Quoted(e.Message()));
        }
    }
}

ZEL_CHECK(OpenExchangeClose, "ComPort.OpenExchangeClose")
{
    NeedPort(check, Config().Port, "--port");
    TComPort port;
    ExpectNotOpen(check, port, "on a new port");

    OpenLikeTheWindow(port, Config().Port, 100);
    check.Require(port.IsOpen() && port.Handle() != -1, "open after Open");
    DrainPort(port);
    check.Expect(IsVersionReply(AskVersion(port, 1)), "one 14-byte read gives the whole version reply");
    uint8_t rest[256];
    check.Expect(port.Read(rest, sizeof rest) == 0, "nothing beyond the reply");

    // Open on an open port closes the old handle first (else the exclusive open would refuse itself)
    const intptr_t before = port.Handle();
    port.Open();
    check.Require(port.IsOpen(), "open after a second Open");
    check.Expect(IsVersionReply(AskVersion(port, 1)), "the reopened port still exchanges");
    if (port.Handle() == before)
        check.Note("the reopened handle has the old value (the system reused it)");

    port.Close();
    check.Expect(!port.IsOpen() && port.Handle() == -1, "handle -1 after Close");
    port.Close();  // nothing on a closed port
    check.Expect(port.Handle() == -1, "a second Close changes nothing");
    ExpectNotOpen(check, port, "after Close");

    // freeing an open port closes it: the next instance can open the same device
    {
        TComPort scoped;
        OpenLikeTheWindow(scoped, Config().Port, 100);
    }
    TComPort after;
    OpenLikeTheWindow(after, Config().Port, 100);
    check.Expect(IsVersionReply(AskVersion(after, 1)), "an instance after a freed one exchanges");
}

ZEL_CHECK(SilentRead, "ComPort.SilentReadEndsAfterTheTimeout")
{
    NeedPort(check, Config().Port, "--port");
    TComPort port;
    OpenLikeTheWindow(port, Config().Port, 100);
    DrainPort(port);
    uint8_t buf[256];
    const int64_t start = Counter();
    const uint32_t n = port.Read(buf, sizeof buf);
    const double ms = ElapsedMs(start);
    check.Expect(n == 0, "a 256-byte read with a silent device returns 0, got " + std::to_string(n));
    // a lower bound only: a busy machine may return later, never (by the driver's rules) earlier
    check.Expect(ms >= 90, "returned after " + std::to_string(ms) + " ms, before the 100 ms time-out");
    check.Note("silent 256-byte read returned after " + std::to_string(static_cast<int>(ms)) + " ms (time-out 100)");
}

ZEL_CHECK(ReadEndsAtCount, "ComPort.ReadReturnsWhenCountHasArrived")
{
    NeedPort(check, Config().PacedPort, "--paced-port");
    // request and reply are 18 bytes on a 300-baud line: about 600 ms, far below this time-out
    TComPort port;
    OpenLikeTheWindow(port, Config().PacedPort, 3000);
    const int64_t start = Counter();
    const std::vector<uint8_t> reply = AskVersion(port, 1);
    const double ms = ElapsedMs(start);
    check.Expect(IsVersionReply(reply), "the 14-byte read gives the whole reply, got " + std::to_string(reply.size()) + " bytes");
    // the reply alone takes this long on the line, so a quick return would mean a line not paced
    const double lineMs = 14 * 10 * 1000.0 / PacedBaud;
    check.Expect(ms >= lineMs * 0.8, "returned after " + std::to_string(ms) + " ms, before the bytes could arrive");
    check.Expect(ms < 2500, "returned after " + std::to_string(ms) + " ms: it waited for the 3000 ms time-out");
    check.Note("14-byte read on a 300-baud line returned after " + std::to_string(static_cast<int>(ms)) +
               " ms (reply alone " + std::to_string(static_cast<int>(lineMs)) + " ms on the line, time-out 3000)");
}

ZEL_CHECK(TotalTimeout, "ComPort.TotalTimeoutEndsAReadStillReceiving")
{
    NeedPort(check, Config().PacedPort, "--paced-port");
    // once the reply has begun it comes in a byte every 33 ms: a 300 ms read of the other 13 ends by
    // its total time-out with part of them, as the gaps stay below the interval time-out
    TComPort port;
    OpenLikeTheWindow(port, Config().PacedPort, 300);
    DrainPort(port);
    port.Write(cmdVersion, sizeof cmdVersion);
    std::vector<uint8_t> frame(14);
    uint32_t got = 0;
    for (int i = 0; i < 10 && got == 0; ++i)
        got = port.Read(frame.data(), 1);
    check.Require(got == 1, "the reply never began");
    const int64_t start = Counter();
    const uint32_t part = port.Read(frame.data() + 1, 13);
    const double ms = ElapsedMs(start);
    got += part;
    check.Expect(part > 0 && part < 13, "the read should end with part of the 13 bytes, got " + std::to_string(part));
    check.Expect(ms >= 290, "the read ended after " + std::to_string(ms) + " ms, before its 300 ms time-out");
    // nothing is lost: the rest arrives for the next reads
    for (int i = 0; i < 5 && got < frame.size(); ++i)
        got += port.Read(frame.data() + got, static_cast<uint32_t>(frame.size()) - got);
    frame.resize(got);
    check.Expect(IsVersionReply(frame), "the following reads give the rest of the reply, " + std::to_string(got) + " bytes in all");
    check.Note("a 13-byte read with a 300 ms time-out on a 300-baud line got " + std::to_string(part) + " bytes in " +
               std::to_string(static_cast<int>(ms)) + " ms");
}

ZEL_CHECK(ZeroTimeout, "ComPort.ZeroTimeoutWaitsForEveryByte")
{
    NeedPort(check, Config().PacedPort, "--paced-port");
    TComPort drainer;
    OpenLikeTheWindow(drainer, Config().PacedPort, 100);
    DrainPort(drainer);
    drainer.Close();

    TComPort port;
    OpenLikeTheWindow(port, Config().PacedPort, 0);
    const int64_t start = Counter();
    const std::vector<uint8_t> reply = AskVersion(port, 1);
    const double ms = ElapsedMs(start);
    check.Expect(IsVersionReply(reply), "one read with time-out 0 gives all 14 bytes, got " + std::to_string(reply.size()));
    check.Note("14-byte read with time-out 0 on a 300-baud line returned after " + std::to_string(static_cast<int>(ms)) + " ms");
}

// The port names that cannot be opened and the error CreateFileA itself reports for them.
ZEL_CHECK(OpenFailures, "ComPort.OpenFailureCarriesTheSystemText")
{
    struct TCase {
        const char* what;
        std::string name;
    };
    const TCase cases[] = {
        {"a port that does not exist", "COM199"},
        {"an empty name (the bare device namespace)", ""},
    };
    for (const TCase& c : cases) {
        const uint32_t code = OpenErrorOf("\\\\.\\" + c.name);
        check.Require(code != ERROR_SUCCESS, std::string(c.what) + ": the system opened \\\\.\\" + c.name);
        const std::wstring wide = SystemTextW(code);
        TComPort port;
        port.SetPortName(c.name);
        try {
            port.Open();
            check.Expect(false, std::string(c.what) + ": Open raised nothing");
            continue;
        } catch (const EComPortError& e) {
            // the port is named before the system's text
            const std::string prefix = std::string(c.name).empty() ? std::string() : std::string(c.name) + ": ";
            check.Expect(e.Message().compare(0, prefix.size(), prefix) == 0,
                         std::string(c.what) + ": the message names the port: " + Quoted(e.Message()));
            const std::string text = e.Message().substr(std::min(prefix.size(), e.Message().size()));
            check.Note(std::string(c.what) + ": error " + std::to_string(code) + ", " + Quoted(text));
            check.Expect(port.Handle() == -1, std::string(c.what) + ": handle left at -1");
            check.Expect(e.ErrorCode == static_cast<int>(code), std::string(c.what) + ": the system's error number is kept");
            check.Expect(text == Utf8(wide), std::string(c.what) + ": the system's text for error " +
                                                 std::to_string(code) + " is " + Quoted(Utf8(wide)));
            // the system's texts end with a line break, and it is kept
            check.Expect(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
                         std::string(c.what) + ": trailing CR LF kept");
            std::wstring back;
            check.Expect(FromUtf8(text, back) && back == wide, std::string(c.what) + ": the message is UTF-8 of the wide text");
            bool ascii = true;
            for (const char ch : text)
                ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
            if (Config().ExpectNonAsciiErrors)
                check.Expect(!ascii, std::string(c.what) + ": the user's language gives non-ASCII texts, this one is ASCII");
        }
    }
}

ZEL_CHECK(ExclusiveOpen, "ComPort.SecondOpenIsRefused")
{
    NeedPort(check, Config().Port, "--port");
    TComPort first;
    OpenLikeTheWindow(first, Config().Port, 100);
    DrainPort(first);
    TComPort second;
    bool refused = false;
    try {
        OpenLikeTheWindow(second, Config().Port, 100);
    } catch (const EComPortError& e) {
        refused = true;
        check.Note("second open: " + Quoted(e.Message()));
        check.Expect(e.Message() == Config().Port + ": " + Utf8(SystemTextW(ERROR_ACCESS_DENIED)),
                     "the refusal carries the system's text for access denied");
        check.Expect(e.Kind == TPortErrorKind::Busy, "access denied on a serial port means another program holds it");
        check.Expect(second.Handle() == -1, "the refused port stays closed");
    }
    // the holder is unharmed by the attempt
    check.Expect(IsVersionReply(AskVersion(first, 1)), "the first port still exchanges");
    if (!refused) {
        // Wine opens a serial device a second time despite share mode 0; Windows refuses it
        if (RunningUnderWine())
            check.Skip("known Wine difference: share mode 0 is not enforced on serial devices, the second open succeeded");
        check.Expect(false, "a second open of a held port succeeded");
    }
}

}  // namespace
