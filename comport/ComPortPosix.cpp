// TComPort on termios: a raw, exclusive, blocking tty whose reads are timed with poll().
#include "comport/ComPort.h"

#include "comport/PortHolder.h"
#include "texts/PortTexts.h"

#include <linux/serial.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// strerror_r comes in two flavours; overloads pick the right reading of its result.
[[maybe_unused]] std::string ErrorTextOf(int result, const char* buf)
{
    return result == 0 ? std::string(buf) : std::string();  // XSI: the text is in buf
}

[[maybe_unused]] std::string ErrorTextOf(const char* result, const char*)
{
    return result ? std::string(result) : std::string();  // GNU: the text may live elsewhere
}

// The system's text for an errno value, in the language of the current locale.
std::string SystemErrorText(int code)
{
    char buf[256] = {};
    return ErrorTextOf(strerror_r(code, buf, sizeof buf), buf);
}

// What an errno means to the user of a port.
TPortErrorKind KindOf(int code)
{
    switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:  // a tty node with no device behind it
        return TPortErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return TPortErrorKind::AccessDenied;
    case EBUSY:  // TIOCEXCL or the flock of another holder
        return TPortErrorKind::Busy;
    default:
        return TPortErrorKind::Other;
    }
}

[[noreturn]] void RaiseSystemError(int code, TPortErrorKind kind)
{
    throw EComPortError(SystemErrorText(code), code, kind);
}

[[noreturn]] void RaiseSystemError(int code)
{
    RaiseSystemError(code, KindOf(code));
}

// a failure while the port is open: EIO and a hang-up mean the device went away
[[noreturn]] void RaiseIoError(int code)
{
    RaiseSystemError(code, code == EIO || code == ENXIO || code == ENODEV ? TPortErrorKind::Gone : KindOf(code));
}

// Closes the descriptor unless it has been handed over, so every failed step of Open releases it.
class TFdGuard {
public:
    explicit TFdGuard(int fd) : FFd(fd) {}
    ~TFdGuard()
    {
        if (FFd != -1)
            ::close(FFd);
    }
    TFdGuard(const TFdGuard&) = delete;
    TFdGuard& operator=(const TFdGuard&) = delete;
    int Get() const { return FFd; }
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

// a name such as ttyUSB0 lives in /dev; an empty name stays empty and names no device
std::string DevicePath(const std::string& portName)
{
    if (portName.empty() || portName.front() == '/')
        return portName;
    return "/dev/" + portName;
}

// Only exact rates: a tty silently running at another speed would garble every frame.
bool SpeedCode(uint32_t baudRate, speed_t& speed)
{
    static const struct {
        uint32_t Rate;
        speed_t Code;
    } Speeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };  // no B0: that speed means "hang up", not a line rate
    for (const auto& s : Speeds)
        if (s.Rate == baudRate) {
            speed = s.Code;
            return true;
        }
    return false;
}

bool CharSizeCode(int32_t dataBits, tcflag_t& size)
{
    switch (dataBits & 0xFF) {  // only the low byte counts, as with the Windows line settings
    case 5: size = CS5; return true;
    case 6: size = CS6; return true;
    case 7: size = CS7; return true;
    case 8: size = CS8; return true;
    default: return false;
    }
}

bool ParityFlags(uint8_t parity, tcflag_t& flags)
{
    switch (parity) {
    case 0: flags = 0; return true;                         // none
    case 1: flags = PARENB | PARODD; return true;           // odd
    case 2: flags = PARENB; return true;                    // even
    case 3: flags = PARENB | PARODD | CMSPAR; return true;  // mark: the parity bit always 1
    case 4: flags = PARENB | CMSPAR; return true;           // space: the parity bit always 0
    default: return false;
    }
}

// the bits of c_cflag that Open decides; the rest is left as the driver has it
constexpr tcflag_t LineFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CLOCAL | CREAD;
// input, output and local processing that would alter or swallow bytes of a binary protocol
constexpr tcflag_t CookedInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON
                                 | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL;
constexpr tcflag_t CookedLocal = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;

// the settings took only if the driver reports them back
bool SameLine(const termios& wanted, const termios& actual)
{
    return (actual.c_cflag & LineFlags) == (wanted.c_cflag & LineFlags)
           && (actual.c_iflag & CookedInput) == 0 && (actual.c_oflag & OPOST) == 0
           && (actual.c_lflag & CookedLocal) == 0 && cfgetospeed(&actual) == cfgetospeed(&wanted)
           && cfgetispeed(&actual) == cfgetispeed(&wanted)
           && actual.c_cc[VMIN] == wanted.c_cc[VMIN] && actual.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// DTR and RTS off; a pseudo-terminal has no modem lines to drop
void DropModemLines(int fd)
{
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &lines) == -1 && errno != ENOTTY && errno != EINVAL)
        RaiseSystemError(errno);
}

// The errno to report when poll() flags the descriptor itself: the device is gone or unusable.
int PollFailure(short revents)
{
    return (revents & POLLNVAL) ? EBADF : EIO;
}

}  // namespace

void TComPort::DoOpen()
{
    const std::string path = DevicePath(FPortName);
    TFdGuard fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() == -1)
        RaiseSystemError(errno);
    // The driver has just raised DTR and RTS (unless the port's saved speed is B0): a board whose reset
    // or boot pin hangs on one of them restarts for as long as they stay up, so they go down before
    // anything else. docs/modem-lines.md says what cannot be avoided.
    DropModemLines(fd.Get());

    termios probe{};
    if (::tcgetattr(fd.Get(), &probe) == -1)
        RaiseSystemError(errno);  // ENOTTY: not a terminal at all
    // a program that opened the port without a lock would take the device's answers, root or not;
    // asked before TIOCEXCL, which would mark that program's tty (the check goes by the path's device)
    FIgnoredLocks.clear();
    const TPortHolder holder = FindPortHolder(path, {}, &FIgnoredLocks);
    if (holder.Pid != 0)
        throw EComPortError(holder, EBUSY);

    // TIOCEXCL keeps other users out (root passes it); flock also stops a second opener that is root
    if (::ioctl(fd.Get(), TIOCEXCL) == -1)
        RaiseSystemError(errno);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == -1)
        RaiseSystemError(errno == EWOULDBLOCK ? EBUSY : errno);

    // blocking from here on: poll() times the reads, and writes wait until the driver takes them
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags == -1 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
        RaiseSystemError(errno);

    termios tio{};
    if (::tcgetattr(fd.Get(), &tio) == -1)
        RaiseSystemError(errno);
    speed_t speed{};
    tcflag_t charSize{};
    tcflag_t parity{};
    if (!SpeedCode(FBaudRate, speed) || !CharSizeCode(FDataBits, charSize)
        || !ParityFlags(FParity, parity))
        RaiseSystemError(EINVAL);

    tio.c_iflag &= ~CookedInput;
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~CookedLocal;
    tio.c_cflag &= ~LineFlags;
    tio.c_cflag |= charSize | parity | CLOCAL | CREAD;
    if (StopBitsCode(FTwoStopBits, FDataBits) != 0)
        tio.c_cflag |= CSTOPB;  // 1.5 stop bits when the character has five data bits
    tio.c_cc[VMIN] = 0;  // read() returns what is there; poll() does the waiting
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) == -1 || ::cfsetospeed(&tio, speed) == -1)
        RaiseSystemError(errno);
    if (::tcsetattr(fd.Get(), TCSANOW, &tio) == -1)
        RaiseSystemError(errno);
    // tcsetattr succeeds when any part of the settings took, so read them back
    termios actual{};
    if (::tcgetattr(fd.Get(), &actual) == -1)
        RaiseSystemError(errno);
    if (!SameLine(tio, actual))
        RaiseSystemError(EINVAL);
    // a driver raises the lines again when the speed leaves B0
    if (cfgetospeed(&probe) == B0)
        DropModemLines(fd.Get());

    // A USB-serial adapter holds the device's short answers until its latency timer runs out (16 ms
    // by default); its driver turns low latency into a 1 ms timer. Allowed for the port's user; a
    // port without the setting (a pseudo-terminal, a plain UART) is used as it is.
    FLowLatency = false;
    FLowLatencyChanged = false;
    serial_struct serial{};
    if (::ioctl(fd.Get(), TIOCGSERIAL, &serial) == 0) {
        if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
            FLowLatency = true;
        } else {
            serial.flags |= ASYNC_LOW_LATENCY;
            FLowLatency = FLowLatencyChanged = ::ioctl(fd.Get(), TIOCSSERIAL, &serial) == 0;
        }
    }

    FHandle = fd.Release();
}

void TComPort::DoClose()
{
    const int fd = static_cast<int>(FHandle);
    FHandle = -1;
    // the driver keeps the setting after the port is closed: it goes back as it was found
    if (FLowLatencyChanged) {
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~ASYNC_LOW_LATENCY;
            ::ioctl(fd, TIOCSSERIAL, &serial);
        }
        FLowLatencyChanged = false;
    }
    // the exclusive flag outlives this descriptor while the tty exists (a pty whose master stays
    // open), and would lock every later user but root out of the port
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // also drops the flock
}

uint32_t TComPort::DoRead(void* buffer, uint32_t count)
{
    using Clock = std::chrono::steady_clock;
    const int fd = static_cast<int>(FHandle);
    auto* const out = static_cast<unsigned char*>(buffer);
    // the time-out counts as unsigned milliseconds, as the Windows driver takes it; 0 waits for all
    const uint32_t timeoutMs = static_cast<uint32_t>(FTimeout);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    uint32_t got = 0;
    while (got < count) {
        int waitMs = -1;
        if (timeoutMs != 0) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                break;  // time-out: what arrived so far is the result
            // round up so poll never wakes just short of the deadline and spins
            const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            waitMs = leftMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(leftMs);
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready == -1) {
            if (errno == EINTR)
                continue;
            RaiseIoError(errno);
        }
        if (ready == 0)
            continue;  // the loop head sees the deadline
        if (!(p.revents & POLLIN))
            RaiseIoError(PollFailure(p.revents));
        const ssize_t n = ::read(fd, out + got, count - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0)
            RaiseIoError(EIO);  // readable yet empty: the tty has hung up
        if (errno == EINTR || errno == EAGAIN)
            continue;
        RaiseIoError(errno);  // EIO: the other end is gone (adapter unplugged, pty closed)
    }
    return got;
}

void TComPort::DoDrain()
{
    const int fd = static_cast<int>(FHandle);
    while (::tcdrain(fd) == -1) {
        if (errno != EINTR)
            RaiseIoError(errno);
    }
}

void TComPort::DoDiscardInput()
{
    if (::tcflush(static_cast<int>(FHandle), TCIFLUSH) == -1)
        RaiseIoError(errno);
}

uint32_t TComPort::DoWrite(const void* buffer, uint32_t count)
{
    const int fd = static_cast<int>(FHandle);
    const auto* const in = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, in + done, count - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && errno != EAGAIN)
            RaiseIoError(errno);
        // the driver took nothing: wait until it has room instead of spinning
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, -1);
        if (ready == -1 && errno != EINTR)
            RaiseIoError(errno);
        if (ready > 0 && !(p.revents & POLLOUT))
            RaiseIoError(PollFailure(p.revents));
    }
    return done;
}

std::string PortGroupName(const std::string& portName)
{
    struct stat st {};
    if (portName.empty() || ::stat(DevicePath(portName).c_str(), &st) != 0)
        return "";
    group entry {};
    group* found = nullptr;
    std::string buf(4096, '\0');
    if (::getgrgid_r(st.st_gid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return "";
    return found->gr_name;
}
