// The simulated line: a pseudo-terminal served on a thread, its bytes paced at the baud rate.
#include "sim/SimLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {


}  // namespace

std::string SimHex(const TSimBytes& bytes)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

TSimLine::TSimLine(std::mutex& mutex, TDevice& device) : FMutex(mutex), FDevice(device) {}

TSimLine::~TSimLine()
{
    Close();
}

void TSimLine::Open()
{
    if (FRunning)
        return;
    auto closeAll = [this] {
        for (int* fd : {&FMaster, &FSlaveKeep, &FWake, &FNotify})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    };
    try {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (FMaster < 0)
            FailSim("cannot open a pseudo-terminal", errno);
        if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
            FailSim("cannot unlock the pseudo-terminal", errno);
        char name[256];
        if (ptsname_r(FMaster, name, sizeof name) != 0)
            FailSim("cannot name the pseudo-terminal", errno);
        FSlavePath = name;
        FSlaveKeep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FSlaveKeep < 0)
            FailSim("cannot open " + FSlavePath, errno);
        // raw both ways from the start: no echo, no line editing, no CR/LF translation
        termios tio{};
        if (tcgetattr(FSlaveKeep, &tio) != 0)
            FailSim("cannot read the line settings of " + FSlavePath, errno);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&tio, B38400);
        if (tcsetattr(FSlaveKeep, TCSANOW, &tio) != 0)
            FailSim("cannot set the line settings of " + FSlavePath, errno);
        FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (FWake < 0)
            FailSim("cannot create an event", errno);
        // without inotify (instance limit reached) answers still go out, only stale ones are not flushed
        FNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FNotify >= 0 && inotify_add_watch(FNotify, name, IN_OPEN | IN_CLOSE) < 0) {
            close(FNotify);
            FNotify = -1;
        }
        FListening = FNotify < 0;  // without inotify we cannot tell: always answer
        {
            std::lock_guard lock(FMutex);
            FStarted = TSimSteady::now();
            // a reopened line begins empty both ways
            FIn.clear();
            FOut.clear();
            FOutStarted = false;
            FWriteBlocked = false;
            FInLineFree = FOutLineFree = TSimInstant{};
        }
        FRunning = true;
        FThread = std::thread([this] { Serve(); });
        FRealTimeGranted = false;
        if (FRealTime) {
            // round-robin at a low real-time priority: ahead of every ordinary program, behind the kernel's own
            sched_param param{};
            param.sched_priority = 10;
            FRealTimeGranted = pthread_setschedparam(FThread.native_handle(), SCHED_RR, &param) == 0;
        }
    } catch (const std::system_error& e) {
        FRunning = false;
        closeAll();
        throw ESimError(std::string("cannot start the serving thread: ") + e.what());
    } catch (...) {
        closeAll();
        throw;
    }
}

void TSimLine::Close()
{
    if (!FRunning)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FWake, &one, sizeof one);
    if (FThread.joinable())
        FThread.join();
    FRunning = false;
    for (int* fd : {&FNotify, &FWake, &FSlaveKeep, &FMaster})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

TSimDuration TSimLine::ByteTime() const
{
    if (FBaudRate == 0)
        return TSimDuration::zero();
    return std::chrono::duration_cast<TSimDuration>(std::chrono::duration<double>(10.0 / FBaudRate));
}

std::optional<TSimLine::TInByte> TSimLine::Take(TSimInstant upTo)
{
    if (FIn.empty() || FIn.front().Arrival > upTo)
        return std::nullopt;
    const TInByte b = FIn.front();
    FIn.pop_front();
    return b;
}

std::optional<TSimInstant> TSimLine::NextArrival() const
{
    if (FIn.empty())
        return std::nullopt;
    return FIn.front().Arrival;
}

void TSimLine::Send(TSimInstant ready, TSimBytes bytes)
{
    if (!bytes.empty())
        FOut.push_back({ready, std::move(bytes), 0});
}

double TSimLine::Seconds(TSimInstant t) const
{
    return std::chrono::duration<double>(t - FStarted).count();
}

void TSimLine::Note(TSimInstant at, const std::string& text)
{
    if (FTrace) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f # ", Seconds(at));
        FTrace(b + text);
    }
}

void TSimLine::LogChunk(bool fromHost, const TSimBytes& bytes, TSimInstant at)
{
    FWire.push_back({fromHost, bytes, Seconds(at), at});
    if (FTrace) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f %c ", Seconds(at), fromHost ? '>' : '<');
        FTrace(b + SimHex(bytes));
    }
}

TSimDuration TSimLine::RunDelay()
{
    // "cpu time, run delay, timeslices" in ns; the kernel counts the delay from a wake-up to running
    char buf[96];
    const ssize_t n = FSchedStat < 0 ? -1 : pread(FSchedStat, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return TSimDuration::zero();
    buf[n] = 0;
    unsigned long long cpu = 0, delay = 0;
    if (std::sscanf(buf, "%llu %llu", &cpu, &delay) != 2)
        return TSimDuration::zero();
    return std::chrono::duration_cast<TSimDuration>(std::chrono::nanoseconds(delay));
}

void TSimLine::ReadMaster(TSimDuration waited)
{
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = read(FMaster, buf, sizeof buf);
        if (n <= 0)
            return;  // EAGAIN: all read; EIO cannot happen while we hold the slave open
        const TSimInstant now = TSimSteady::now();
        std::lock_guard lock(FMutex);
        LogChunk(true, TSimBytes(buf, buf + n), now);
        const TSimDuration bt = ByteTime();
        TSimInstant t = std::max(now, FInLineFree);
        for (ssize_t i = 0; i < n; ++i) {
            t += bt;
            FIn.push_back({buf[i], bt == TSimDuration::zero() ? now : t, waited});
        }
        FInLineFree = t;
    }
}

// Whether anyone but us has the slave open now: the open file descriptors of every process we may see.
// inotify merges repeated events, so it can only say that something happened, not how often.
bool TSimLine::OthersHoldSlave() const
{
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc)
        return true;  // cannot tell: rather keep answering than lose answers
    bool found = false;
    char target[256];
    while (dirent* p = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (*end || pid <= 0)
            continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds)
            continue;  // gone, or another user's
        while (dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.')
                continue;
            if (pid == self && std::atoi(f->d_name) == FSlaveKeep)
                continue;
            const ssize_t n = readlinkat(dirfd(fds), f->d_name, target, sizeof target - 1);
            if (n > 0 && FSlavePath.compare(0, std::string::npos, target, size_t(n)) == 0) {
                found = true;
                break;
            }
        }
        closedir(fds);
        if (found)
            break;
    }
    closedir(proc);
    return found;
}

void TSimLine::ReadNotify()
{
    alignas(inotify_event) char buf[4096];
    bool opened = false, closed = false;
    for (;;) {
        const ssize_t n = read(FNotify, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
            opened = opened || (e->mask & IN_OPEN);
            closed = closed || (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW));
            i += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (closed) {
        FListening = OthersHoldSlave();
        if (!FListening) {
            // like a real port at its last close: unread answers are gone, exclusive use ends
            tcflush(FSlaveKeep, TCIFLUSH);
            ioctl(FSlaveKeep, TIOCNXCL);
        }
    } else if (opened) {
        FListening = true;
    }
}

// Writes the answer bytes that are due. Under FMutex.
void TSimLine::WriteDue(TSimInstant now)
{
    const TSimDuration bt = ByteTime();
    while (!FOut.empty() && !FWriteBlocked) {
        TOut& head = FOut.front();
        if (!FOutStarted) {
            if (head.Ready > now)
                return;
            FOutStarted = true;
            FOutNextDue = std::max(head.Ready, FOutLineFree) + bt;
        }
        if (!FListening) {
            Note(now, "nobody has the port open: answer " + SimHex(head.Bytes) + " lost");
            FOut.pop_front();
            FOutStarted = false;
            continue;
        }
        // the bytes whose last bit has crossed the line by now
        size_t due = 0;
        TSimInstant t = FOutNextDue;
        while (head.Sent + due < head.Bytes.size() && t <= now) {
            ++due;
            t += bt;
        }
        if (due == 0)
            return;
        const ssize_t n = write(FMaster, head.Bytes.data() + head.Sent, due);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                FWriteBlocked = true;
            else
                Note(now, "write failed: " + SimSystemText(errno));
            return;
        }
        LogChunk(false, TSimBytes(head.Bytes.begin() + ptrdiff_t(head.Sent), head.Bytes.begin() + ptrdiff_t(head.Sent + size_t(n))), now);
        head.Sent += size_t(n);
        FOutNextDue += bt * n;
        FOutLineFree = FOutNextDue - bt;
        if (head.Sent == head.Bytes.size()) {
            FOut.pop_front();
            FOutStarted = false;
        }
    }
}

// When the next chunk of the answer going out is due: about a millisecond of bytes per write at
// high rates rather than one wake-up per byte; never a byte before its wire time.
TSimInstant TSimLine::NextOutChunkDue() const
{
    const TSimDuration bt = ByteTime();
    const TOut& head = FOut.front();
    if (bt == TSimDuration::zero())
        return FOutNextDue;
    const size_t left = head.Bytes.size() - head.Sent;
    const size_t chunk = std::clamp<size_t>(size_t(std::chrono::milliseconds(1) / bt), 1, left);
    return FOutNextDue + bt * int64_t(chunk - 1);
}

// The earliest moment something is due, or nullopt when the thread only waits for input.
std::optional<TSimInstant> TSimLine::NextDeadline(bool& onTime) const
{
    std::optional<TSimInstant> d = FDevice.NextDue(onTime);
    auto take = [&](TSimInstant t) {
        if (!d || t < *d) {
            d = t;
            onTime = false;
        }
    };
    if (!FOut.empty() && !FWriteBlocked)
        take(FOutStarted ? NextOutChunkDue() : FOut.front().Ready);
    return d;
}

void TSimLine::Serve()
{
    // the kernel may otherwise let a timed wait run 50 us long, which the device's moments cannot afford
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // a moment the device must keep is waited for in poll up to this much before it, then by spinning
    constexpr auto spin = std::chrono::microseconds(200);
    FSchedStat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    struct TCloseStat {
        int& Fd;
        ~TCloseStat() { if (Fd >= 0) close(Fd), Fd = -1; }
    } closeStat{FSchedStat};
    for (;;) {
        std::optional<TSimInstant> deadline;
        bool onTime = false;
        {
            std::lock_guard lock(FMutex);
            const TSimInstant now = TSimSteady::now();
            FDevice.Advance(now);
            WriteDue(now);
            deadline = NextDeadline(onTime);
        }
        if (deadline && onTime) {
            if (*deadline - TSimSteady::now() <= spin) {
                while (TSimSteady::now() < *deadline) {
                }
                continue;
            }
            *deadline -= spin;
        }
        pollfd fds[3] = {{FWake, POLLIN, 0}, {FMaster, short(POLLIN | (FWriteBlocked ? POLLOUT : 0)), 0},
                         {FNotify, POLLIN, 0}};
        const nfds_t count = FNotify >= 0 ? 3 : 2;
        timespec ts{}, *tsp = nullptr;
        if (deadline) {
            const auto wait = std::max(TSimDuration::zero(), *deadline - TSimSteady::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            ts.tv_sec = time_t(ns / 1'000'000'000);
            ts.tv_nsec = long(ns % 1'000'000'000);
            tsp = &ts;
        }
        const TSimDuration asleep = RunDelay();
        if (ppoll(fds, count, tsp, nullptr) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        // the client list first: a close that came before new answers must not flush them
        if (count == 3 && (fds[2].revents & POLLIN))
            ReadNotify();
        if (fds[1].revents & POLLOUT)
            FWriteBlocked = false;
        if (fds[1].revents & POLLIN)
            ReadMaster(RunDelay() - asleep);
    }
}
