// The real TComPort on a pseudo-terminal: the master end plays the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "comport/ComPort.h"
#include "device/PortHints.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

long long MsSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A pseudo-terminal pair; the test talks through the master, TComPort opens the slave.
class TPty {
public:
    TPty()
    {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster == -1 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        char name[128] = {};
        if (::ptsname_r(FMaster, name, sizeof name) != 0)
            throw std::runtime_error("ptsname_r failed");
        FSlavePath = name;
        // the master's termios calls act on the slave's line: start it raw, as a device line is
        termios tio{};
        ::tcgetattr(FMaster, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(FMaster, TCSANOW, &tio);
    }
    ~TPty() { CloseMaster(); }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }

    // the device vanishes, as a USB adapter pulled out would
    void CloseMaster()
    {
        const int fd = FMaster.exchange(-1);
        if (fd != -1)
            ::close(fd);
    }

    void Send(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(FMaster, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (errno != EINTR)
                throw std::runtime_error(std::string("master write: ") + std::strerror(errno));
        }
    }

    // What the port sent: up to count bytes, waiting at most timeoutMs for them.
    Bytes Receive(size_t count, int timeoutMs = 5000)
    {
        Bytes got;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyClock::now()).count();
            if (left <= 0)
                break;
            pollfd p{FMaster, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            uint8_t buf[4096];
            const ssize_t n = ::read(FMaster, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
            else if (n == -1 && errno != EINTR && errno != EAGAIN)
                break;  // EIO: the slave end is closed
        }
        return got;
    }

    int SetLine(const termios& tio) { return ::tcsetattr(FMaster, TCSANOW, &tio); }

    // the slave's line settings as the driver holds them
    termios Line() const
    {
        termios tio{};
        if (::tcgetattr(FMaster, &tio) != 0)
            throw std::runtime_error("tcgetattr on the master failed");
        return tio;
    }

private:
    std::atomic<int> FMaster{-1};
    std::string FSlavePath;
};

Bytes Pattern(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return b;
}

// Open's error text, or "" when it opened.
std::string OpenError(TComPort& port)
{
    try {
        port.Open();
        return "";
    } catch (const EComPortError& e) {
        return e.Message();
    }
}

class ComPortTest : public ::testing::Test {
protected:
    // as the device operations open it: 38400 8N1 with the given read time-out
    void OpenPort(int32_t timeoutMs)
    {
        Port.SetPortName(Pty.SlavePath());
        Port.SetBaudRate(38400);
        Port.SetTimeout(timeoutMs);
        Port.Open();
        ASSERT_NE(Port.Handle(), -1);
    }

    Bytes ReadBytes(uint32_t count)
    {
        Bytes buf(count);
        buf.resize(Port.Read(buf.data(), count));
        return buf;
    }

    TPty Pty;
    TComPort Port;  // declared after the pty: closed before the master goes
};

// ---- opening, closing, reopening

TEST_F(ComPortTest, OpenPortCarriesBytesBothWays)
{
    OpenPort(1000);
    const Bytes command = {'C', 0x03, 'V', 0x9C};
    EXPECT_EQ(Port.Write(command.data(), 4), 4u);
    EXPECT_EQ(Pty.Receive(4), command);

    const Bytes reply = {'R', 0x05, 'v', 0x01, 0x02, 0x77};
    Pty.Send(reply);
    EXPECT_EQ(ReadBytes(6), reply);
}

// a binary protocol needs every byte value untouched: no CR/LF mapping, XON/XOFF, stripping or echo
TEST_F(ComPortTest, LineIsRawInBothDirections)
{
    // a tty starts out cooked, for a terminal; Open has to undo all of that
    termios cooked = Pty.Line();
    cooked.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP | BRKINT;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ECHO | ECHOE | ICANON | ISIG | IEXTEN;
    ASSERT_EQ(Pty.SetLine(cooked), 0);
    OpenPort(1000);
    const Bytes all = [] {
        Bytes b(256);
        for (int i = 0; i < 256; ++i)
            b[i] = static_cast<uint8_t>(i);
        return b;
    }();
    Port.Write(all.data(), 256);
    EXPECT_EQ(Pty.Receive(256), all);
    EXPECT_EQ(Pty.Receive(1, 50), Bytes{}) << "the port echoed or added bytes";

    Pty.Send(all);
    EXPECT_EQ(ReadBytes(256), all);
    EXPECT_EQ(Pty.Receive(1, 50), Bytes{}) << "received bytes were echoed back to the device";
}

TEST_F(ComPortTest, ClosedPortRefusesReadAndWriteAndClosesHarmlesslyAgain)
{
    OpenPort(100);
    Port.Close();
    EXPECT_EQ(Port.Handle(), -1);
    Port.Close();
    EXPECT_EQ(Port.Handle(), -1);

    uint8_t buf[8] = {};
    for (const bool reading : {true, false}) {
        try {
            reading ? Port.Read(buf, sizeof buf) : Port.Write(buf, sizeof buf);
            ADD_FAILURE() << (reading ? "Read" : "Write") << " on a closed port returned";
        } catch (const EComPortError& e) {
            EXPECT_EQ(e.Message(), Port.PortName() + ": The port is not open");
            EXPECT_EQ(e.Kind, TPortErrorKind::NotOpen);
        }
    }
}

TEST_F(ComPortTest, ReopenReplacesTheHandleAndTakesTheNewSettings)
{
    OpenPort(100);
    Port.SetBaudRate(9600);
    Port.SetTwoStopBits(true);
    // stored, but the open line keeps running as it was opened
    EXPECT_EQ(Port.BaudRate(), 9600u);
    termios line = Pty.Line();
    EXPECT_EQ(cfgetospeed(&line), B38400);
    EXPECT_EQ(line.c_cflag & CSTOPB, 0u);

    // had the old descriptor stayed open, its lock would refuse this Open
    Port.Open();
    ASSERT_NE(Port.Handle(), -1);
    line = Pty.Line();
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ(line.c_cflag & CSTOPB, tcflag_t(CSTOPB));

    const Bytes b = {0x55, 0xAA};
    Port.Write(b.data(), 2);
    EXPECT_EQ(Pty.Receive(2), b);
}

TEST_F(ComPortTest, NameWithoutSlashIsLookedUpInDev)
{
    const std::string path = Pty.SlavePath();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u);
    Port.SetPortName(path.substr(5));  // e.g. pts/3
    Port.Open();
    ASSERT_NE(Port.Handle(), -1);
    const Bytes b = {0x42};
    Port.Write(b.data(), 1);
    EXPECT_EQ(Pty.Receive(1), b);
}

// ---- exclusive use

TEST_F(ComPortTest, SecondOpenIsRefusedWhileTheFirstHoldsThePort)
{
    OpenPort(100);
    TComPort other;
    other.SetPortName(Pty.SlavePath());
    EXPECT_EQ(OpenError(other), Pty.SlavePath() + ": Device or resource busy");
    EXPECT_EQ(other.Handle(), -1);
    try {
        other.Open();
        ADD_FAILURE() << "the second open succeeded";
    } catch (const EComPortError& e) {
        EXPECT_EQ(e.Kind, TPortErrorKind::Busy);
        EXPECT_EQ(e.ErrorCode, EBUSY);
        EXPECT_EQ(PortErrorHint(e, {}, "en"),
                  "Another program holds the port: close it and try again. A modem manager probing newly plugged "
                  "adapters is the usual one; wait a few seconds and retry.");
    }

    // the refused attempt took nothing from the holder
    const Bytes b = {0x01, 0x02};
    Port.Write(b.data(), 2);
    EXPECT_EQ(Pty.Receive(2), b);

    Port.Close();
    EXPECT_EQ(OpenError(other), "");
    EXPECT_NE(other.Handle(), -1);
}

TEST_F(ComPortTest, FreeingAnOpenPortReleasesIt)
{
    {
        TComPort first;
        first.SetPortName(Pty.SlavePath());
        ASSERT_EQ(OpenError(first), "");
    }
    Port.SetPortName(Pty.SlavePath());
    EXPECT_EQ(OpenError(Port), "");
}

// Runs fn in a child process as the unprivileged user "nobody" (as the current user when that
// is not root) and returns the text the child reports.
std::string InChildAsUnprivilegedUser(const std::function<std::string()>& fn)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string text;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            text = "could not drop root";
        else
            text = fn();
        ssize_t unused = ::write(pipeFds[1], text.data(), text.size());
        (void)unused;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// Other users are kept out by the tty's exclusive flag, which root ignores; the flag must not
// outlive the holder, or a user would be locked out for as long as the device end stays open.
TEST_F(ComPortTest, OtherUsersAreLockedOutOnlyWhileThePortIsHeld)
{
    ASSERT_EQ(::chmod(Pty.SlavePath().c_str(), 0666), 0);
    const std::string path = Pty.SlavePath();
    const auto tryOpen = [path] {
        TComPort port;
        port.SetPortName(path);
        return OpenError(port);
    };

    OpenPort(100);
    EXPECT_EQ(InChildAsUnprivilegedUser(tryOpen), path + ": Device or resource busy");
    Port.Close();
    EXPECT_EQ(InChildAsUnprivilegedUser(tryOpen), "");
}

// A user outside the port's group is refused, and the hint names that group and what to do.
TEST_F(ComPortTest, PermissionDeniedNamesThePortsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the terminal to another group needs root";
    const group* dialout = ::getgrnam("dialout");
    const gid_t gid = dialout != nullptr ? dialout->gr_gid : 20;
    const std::string groupName = dialout != nullptr ? "dialout" : std::to_string(gid);
    const std::string path = Pty.SlavePath();
    ASSERT_EQ(::chown(path.c_str(), 0, gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    const auto tryOpen = [path] {
        TComPort port;
        port.SetPortName(path);
        try {
            port.Open();
            return std::string("opened");
        } catch (const EComPortError& e) {
            const bool denied = e.Kind == TPortErrorKind::AccessDenied && e.ErrorCode == EACCES;
            return std::string(denied ? "denied|" : "other|") + e.Message() + "|" + PortErrorHint(e, {}, "en") + "|"
                   + PortErrorHint(e, {}, "ru");
        }
    };
    const std::string got = InChildAsUnprivilegedUser(tryOpen);
    if (dialout == nullptr)
        GTEST_SKIP() << "no group dialout here: " << got;
    EXPECT_EQ(got, "denied|" + path + ": Permission denied|"
                       "Your user may not open this port: add the user to the port's group \"dialout\" "
                       "(sudo usermod -aG dialout $USER), then log out and log in again.|"
                       "У пользователя нет прав на этот порт: добавьте его в группу порта \"dialout\" "
                       "(sudo usermod -aG dialout $USER), затем выйдите из системы и войдите снова.");
}

// ---- refused opens

TEST(ComPortOpenError, UnusablePathsRaiseTheSystemTextAndStayClosed)
{
    char fileTemplate[] = "/tmp/zel-comport-XXXXXX";
    const int fileFd = ::mkstemp(fileTemplate);
    ASSERT_NE(fileFd, -1);
    ::close(fileFd);
    const std::string regularFile = fileTemplate;

    struct Case {
        std::string Name;
        std::string Message;
    };
    const Case cases[] = {
        {"/dev/ttyNOPE", "No such file or directory"},
        {"ttyNOPE", "No such file or directory"},  // looked up as /dev/ttyNOPE
        {"", "No such file or directory"},         // an empty name names no device
        {"/dev/null", "Inappropriate ioctl for device"},  // exists, but is no terminal
        {regularFile, "Inappropriate ioctl for device"},
        {"/tmp", "Is a directory"},
    };
    for (const Case& c : cases) {
        TComPort port;
        port.SetPortName(c.Name);
        // the port is named in the message; an empty name adds nothing
        EXPECT_EQ(OpenError(port), c.Name.empty() ? c.Message : c.Name + ": " + c.Message) << "port name \"" << c.Name << '"';
        EXPECT_EQ(port.Handle(), -1) << "port name \"" << c.Name << '"';
    }
    ::unlink(regularFile.c_str());
}

TEST_F(ComPortTest, UnusableLineSettingsAreRefusedAndReleaseThePort)
{
    struct Case {
        const char* What;
        uint32_t BaudRate;
        int32_t DataBits;
        uint8_t Parity;
    };
    const Case cases[] = {
        {"a rate the driver has no code for", 12345, 8, 0},
        {"rate 0, which would hang the line up", 0, 8, 0},
        {"four data bits", 38400, 4, 0},
        {"nine data bits", 38400, 9, 0},
        {"parity code beyond space", 38400, 8, 5},
        // a pseudo-terminal carries 8 data bits without parity only and quietly keeps those:
        // a line the driver did not take must be refused, not run with other settings
        {"seven data bits on a pseudo-terminal", 38400, 7, 0},
        {"even parity on a pseudo-terminal", 38400, 8, 2},
        {"mark parity on a pseudo-terminal", 38400, 8, 3},
    };
    Port.SetPortName(Pty.SlavePath());
    for (const Case& c : cases) {
        Port.SetBaudRate(c.BaudRate);
        Port.SetDataBits(c.DataBits);
        Port.SetParity(c.Parity);
        EXPECT_EQ(OpenError(Port), Pty.SlavePath() + ": Invalid argument") << c.What;
        EXPECT_EQ(Port.Handle(), -1) << c.What;
        // the failed attempt closed its descriptor: nothing keeps the port locked
        TComPort next;
        next.SetPortName(Pty.SlavePath());
        EXPECT_EQ(OpenError(next), "") << "after " << c.What;
    }
}

// ---- line settings

TEST_F(ComPortTest, LineSettingsReachTheDriver)
{
    struct Case {
        uint32_t BaudRate;
        int32_t DataBits;
        uint8_t Parity;
        bool TwoStopBits;
        speed_t Speed;
        tcflag_t Flags;  // expected CSIZE, parity and stop bits
    };
    // a pseudo-terminal holds 8 data bits without parity only (see the refused settings above)
    const Case cases[] = {
        {38400, 8, 0, false, B38400, CS8},            // the device line
        {9600, 8, 0, true, B9600, CS8 | CSTOPB},      // two stop bits
        {115200, 8, 0, false, B115200, CS8},
        {50, 8, 0, false, B50, CS8},                  // the slowest and the fastest rates
        {4000000, 8, 0, true, B4000000, CS8 | CSTOPB},
        {921600, 0x108, 0, false, B921600, CS8},      // only the low byte of the size counts
    };
    constexpr tcflag_t Checked = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    Port.SetPortName(Pty.SlavePath());
    for (const Case& c : cases) {
        Port.SetBaudRate(c.BaudRate);
        Port.SetDataBits(c.DataBits);
        Port.SetParity(c.Parity);
        Port.SetTwoStopBits(c.TwoStopBits);
        ASSERT_EQ(OpenError(Port), "") << c.BaudRate;
        const termios line = Pty.Line();
        EXPECT_EQ(cfgetospeed(&line), c.Speed) << c.BaudRate;
        EXPECT_EQ(cfgetispeed(&line), c.Speed) << c.BaudRate;
        EXPECT_EQ(line.c_cflag & Checked, c.Flags) << c.BaudRate;
        // no flow control, receiver on, modem lines ignored
        EXPECT_EQ(line.c_cflag & (CRTSCTS | CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | INPCK), 0u);
        EXPECT_EQ(line.c_lflag & ICANON, 0u);
        EXPECT_EQ(line.c_cc[VMIN], 0);
        EXPECT_EQ(line.c_cc[VTIME], 0);
        Port.Close();
    }
}

// ---- reads and their time-out

TEST_F(ComPortTest, SilentDeviceReadReturnsNothingAfterTheTimeout)
{
    OpenPort(100);
    uint8_t buf[256];
    const auto start = SteadyClock::now();
    EXPECT_EQ(Port.Read(buf, sizeof buf), 0u);
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 80);
    EXPECT_LE(ms, 1000);
}

TEST_F(ComPortTest, ShortReplyIsReturnedAtTheTimeout)
{
    OpenPort(100);
    const Bytes part = {'R', 0x0E, 't', 1, 2};
    Pty.Send(part);
    const auto start = SteadyClock::now();
    EXPECT_EQ(ReadBytes(14), part);
    EXPECT_GE(MsSince(start), 80);
}

// the time-out is long here so that waiting it out would show
TEST_F(ComPortTest, ReadReturnsAsSoonAsTheCountHasArrived)
{
    OpenPort(5000);
    const Bytes reply = Pattern(14);
    std::thread device([&] {
        SleepMs(20);
        Pty.Send(reply);
    });
    const auto start = SteadyClock::now();
    const Bytes got = ReadBytes(14);
    const long long ms = MsSince(start);
    device.join();
    EXPECT_EQ(got, reply);
    EXPECT_LT(ms, 2500);
}

TEST_F(ComPortTest, ReplyInPiecesIsGathered)
{
    OpenPort(5000);
    const Bytes reply = Pattern(14);
    std::thread device([&] {
        Pty.Send(Bytes(reply.begin(), reply.begin() + 5));
        SleepMs(30);
        Pty.Send(Bytes(reply.begin() + 5, reply.end()));
    });
    const Bytes got = ReadBytes(14);
    device.join();
    EXPECT_EQ(got, reply);
}

TEST_F(ComPortTest, ZeroTimeoutWaitsForEveryByte)
{
    OpenPort(0);
    const Bytes reply = Pattern(7);
    std::thread device([&] {
        Pty.Send(Bytes(reply.begin(), reply.begin() + 3));
        SleepMs(250);  // longer than the 100 ms the device operations use
        Pty.Send(Bytes(reply.begin() + 3, reply.end()));
    });
    const auto start = SteadyClock::now();
    const Bytes got = ReadBytes(7);
    const long long ms = MsSince(start);
    device.join();
    EXPECT_EQ(got, reply);
    EXPECT_GE(ms, 200);
}

TEST_F(ComPortTest, BytesBeyondTheCountWaitForTheNextRead)
{
    OpenPort(100);
    const Bytes sent = Pattern(10);
    Pty.Send(sent);
    // a guard byte after the 4 asked for shows a read that writes past the count
    uint8_t buf[5] = {0, 0, 0, 0, 0xEE};
    ASSERT_EQ(Port.Read(buf, 4), 4u);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(sent.begin(), sent.begin() + 4));
    EXPECT_EQ(buf[4], 0xEE);
    EXPECT_EQ(ReadBytes(16), Bytes(sent.begin() + 4, sent.end()));
}

TEST_F(ComPortTest, ZeroCountReturnsAtOnceEvenWithoutTimeout)
{
    OpenPort(0);
    uint8_t buf[1];
    EXPECT_EQ(Port.Read(buf, 0), 0u);
    EXPECT_EQ(Port.Write(buf, 0), 0u);
}

// ---- the device end vanishing

TEST_F(ComPortTest, DeviceVanishingDuringAReadRaisesInsteadOfWaiting)
{
    for (const int32_t timeoutMs : {0, 3000}) {
        TPty pty;
        TComPort port;
        port.SetPortName(pty.SlavePath());
        port.SetTimeout(timeoutMs);
        port.Open();
        std::thread unplug([&] {
            SleepMs(50);
            pty.CloseMaster();
        });
        uint8_t buf[16];
        const auto start = SteadyClock::now();
        try {
            port.Read(buf, sizeof buf);
            ADD_FAILURE() << "Read returned after the device vanished, timeout " << timeoutMs;
        } catch (const EComPortError& e) {
            EXPECT_EQ(e.Message(), pty.SlavePath() + ": Input/output error") << "timeout " << timeoutMs;
            EXPECT_EQ(e.Kind, TPortErrorKind::Gone);
            EXPECT_EQ(e.ErrorCode, EIO);
        }
        unplug.join();
        if (timeoutMs != 0) {
            EXPECT_LT(MsSince(start), timeoutMs) << "the read waited out its time-out";
        }
        EXPECT_NE(port.Handle(), -1) << "a failed read leaves the port open";
    }
}

TEST_F(ComPortTest, ReadAndWriteOnAVanishedDeviceRaise)
{
    OpenPort(100);
    Pty.Send({1, 2, 3});
    Pty.CloseMaster();
    uint8_t buf[16] = {};
    EXPECT_THROW(Port.Read(buf, sizeof buf), EComPortError);  // not "3 bytes" nor a time-out
    EXPECT_THROW(Port.Write(buf, sizeof buf), EComPortError);
    Port.Close();
    EXPECT_EQ(Port.Handle(), -1);
}

TEST_F(ComPortTest, WriteBlockedOnAVanishingDeviceRaises)
{
    OpenPort(100);
    const Bytes block = Pattern(256 * 1024);  // far more than the line's buffers hold
    std::thread unplug([&] {
        SleepMs(50);
        Pty.CloseMaster();
    });
    EXPECT_THROW(Port.Write(block.data(), static_cast<uint32_t>(block.size())), EComPortError);
    unplug.join();
}

// ---- writes

TEST_F(ComPortTest, LargeBlockIsWrittenCompletely)
{
    OpenPort(100);
    const Bytes block = Pattern(64 * 1024);
    Bytes received;
    std::thread device([&] { received = Pty.Receive(block.size(), 20000); });
    EXPECT_EQ(Port.Write(block.data(), static_cast<uint32_t>(block.size())), block.size());
    device.join();
    EXPECT_EQ(received.size(), block.size());
    EXPECT_TRUE(received == block) << "the bytes at the device differ from those written";
}

}  // namespace
