#include "sim/SimDevice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "sim/SimVirtualPort.h"

namespace {

using TSteady = std::chrono::steady_clock;
using TInstant = TSteady::time_point;
using TBytes = std::vector<uint8_t>;

// The firmware keeps at most this many bytes after the length byte; a larger length cannot start a frame.
constexpr int MaxFrameLength = 16;

std::string SysText(int err)
{
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // GNU variant: returns the text
}

[[noreturn]] void Fail(const std::string& what, int err)
{
    throw ESimError(what + ": " + SysText(err));
}

// The firmware's own frame checksum: start at 0xFF, XOR each byte in, rotate left by one.
// Written here again on purpose: the device must not share a bug with the PC side.
uint8_t DeviceChecksum(const uint8_t* data, size_t len)
{
    uint8_t r = 0xFF;
    for (size_t i = 0; i < len; ++i) {
        r ^= data[i];
        r = static_cast<uint8_t>((r << 1) | (r >> 7));
    }
    return r;
}

// The bootloader's page check: CRC-8, polynomial 0xCF, initial value 0xFF, no reflection, no final XOR.
uint8_t DeviceCrc8(const uint8_t* data, size_t len)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0xCF : crc << 1);
    }
    return crc;
}

// The device's calendar, kept apart from the PC's date code for the same reason as the checksum.
constexpr std::chrono::sys_days DayZero{std::chrono::year{1899} / 12 / 30};
constexpr int64_t MicrosPerDay = 86'400'000'000;

bool DateTimeFromParts(int year, int month, int day, int hour, int minute, int second, double fraction,
                       TDateTime& result)
{
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    if (month < 1 || month > 12 || day < 1 || day > 31 || !ymd.ok() || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const double days = static_cast<double>((sys_days{ymd} - DayZero).count());
    result = days + (hour * 3600.0 + minute * 60.0 + second + fraction) / 86400.0;
    return true;
}

struct TParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int64_t Micros = 0;  // within the second
};

// Splits at microsecond resolution so that a time set to a whole second reads back as that second.
TParts SplitDateTime(TDateTime value)
{
    using namespace std::chrono;
    const int64_t total = std::llround(value * static_cast<double>(MicrosPerDay));
    int64_t days = total / MicrosPerDay;
    int64_t rest = total % MicrosPerDay;
    if (rest < 0) {
        rest += MicrosPerDay;
        --days;
    }
    const year_month_day ymd{DayZero + std::chrono::days{days}};
    TParts p;
    p.Year = static_cast<int>(ymd.year());
    p.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int64_t secs = rest / 1'000'000;
    p.Micros = rest % 1'000'000;
    p.Hour = static_cast<int>(secs / 3600);
    p.Minute = static_cast<int>(secs / 60 % 60);
    p.Second = static_cast<int>(secs % 60);
    return p;
}

TBytes ReplyFrame(uint8_t code, const TBytes& data)
{
    TBytes f{'R', static_cast<uint8_t>(data.size() + 1), code};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(DeviceChecksum(f.data() + 2, f.size() - 2));
    return f;
}

std::string Hex(const TBytes& bytes)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

}  // namespace

struct TSimDevice::TImpl {
    TImpl(const TSimOptions& options, TClock& clock) : FOptions(options), FClock(clock)
    {
        FStarted = TSteady::now();
        ResizeFlash();
        JumpClock(FClock.Now());
    }

    // ---- state shared with the caller's thread, all under FMutex ----
    mutable std::mutex FMutex;
    TSimOptions FOptions;
    TClock& FClock;
    TInstant FStarted;
    // clock model: device time = FBaseDevice + (PC time - FBasePc) x (1 + rate)
    TDateTime FBasePc = 0;
    TDateTime FBaseDevice = 0;
    std::optional<std::array<uint8_t, 13>> FRawTime;
    std::map<std::string, std::deque<TFault>> FFaults;
    TBytes FFlash;
    bool FBootloader = false;
    std::vector<TWireChunk> FWire;
    std::vector<TBytes> FRequests;
    std::function<void(const std::string&)> FTrace;

    // ---- pseudo-terminal and thread ----
    int FMaster = -1;
    int FSlaveKeep = -1;  // our own opening of the slave: the master never sees a hang-up between clients
    int FWake = -1;       // eventfd that ends the serving thread
    int FNotify = -1;     // inotify on the slave: tells when the last client closes
    std::string FSlavePath;
    std::string FLinkPath;
    std::thread FThread;
    std::atomic<bool> FRunning{false};

    // ---- serving thread only ----
    struct TInByte {
        uint8_t Byte;
        TInstant Arrival;  // when its last bit has crossed the line
    };
    std::deque<TInByte> FIn;
    TInstant FInLineFree{};
    TBytes FReq;                 // the request being assembled
    TInstant FReqLastByte{};
    struct TOut {
        TInstant Ready;
        TBytes Bytes;
        size_t Sent = 0;
    };
    std::deque<TOut> FOut;
    bool FOutStarted = false;    // the head entry has begun going out
    TInstant FOutNextDue{};      // when the next byte of the head entry has crossed the line
    TInstant FOutLineFree{};
    bool FWriteBlocked = false;  // the pseudo-terminal's buffer is full: wait for POLLOUT
    bool FListening = false;     // someone but us has the slave open; answers to nobody are lost

    // ---- clock model (under FMutex) ----
    double RatePpm() const { return FOptions.RateErrorPpm + FOptions.Correction * (15625.0 / 262144.0); }
    TDateTime DeviceAt(TDateTime pc) const { return FBaseDevice + (pc - FBasePc) * (1.0 + RatePpm() * 1e-6); }
    void Rebase(TDateTime pc)
    {
        FBaseDevice = DeviceAt(pc);
        FBasePc = pc;
    }
    void JumpClock(TDateTime pc)
    {
        FBasePc = pc;
        FBaseDevice = pc + FOptions.OffsetSeconds / SecsPerDay;
    }

    void ResizeFlash() { FFlash.assign(size_t(FOptions.PageSizeHalf) * 2 * FOptions.PageCount, 0xFF); }

    using TDuration = TSteady::duration;
    double Seconds(TInstant t) const { return std::chrono::duration<double>(t - FStarted).count(); }
    TDuration ByteTime() const
    {
        if (FOptions.BaudRate == 0)
            return TDuration::zero();
        return std::chrono::duration_cast<TDuration>(std::chrono::duration<double>(10.0 / FOptions.BaudRate));
    }

    void Note(TInstant at, const std::string& text)
    {
        if (FTrace) {
            char b[32];
            std::snprintf(b, sizeof b, "%.6f # ", Seconds(at));
            FTrace(b + text);
        }
    }
    void LogChunk(bool fromHost, const TBytes& bytes, TInstant at)
    {
        FWire.push_back({fromHost, bytes, Seconds(at)});
        if (FTrace) {
            char b[32];
            std::snprintf(b, sizeof b, "%.6f %c ", Seconds(at), fromHost ? '>' : '<');
            FTrace(b + Hex(bytes));
        }
    }

    // The PC time at which a request completed. The thread wakes at that moment, so the PC clock is read
    // now: tests that freeze the PC clock expect the device to read exactly what they set.
    TDateTime PcAt(TInstant) const { return FClock.Now(); }

    // ---- faults ----
    std::optional<TFault> TakeFault(const std::string& request, int page)
    {
        auto it = FFaults.find(request);
        if (it == FFaults.end())
            return std::nullopt;
        auto& queue = it->second;
        for (auto f = queue.begin(); f != queue.end(); ++f) {
            if (request == "BLPG" && f->Page >= 0 && f->Page != page)
                continue;
            TFault fault = *f;
            if (--f->Times <= 0)
                queue.erase(f);
            return fault;
        }
        return std::nullopt;
    }

    // Queues an answer, changed by a pending fault for this request; extraMs is the device's own work time.
    void Answer(const std::string& request, TBytes reply, bool framed, int page, int extraMs, TInstant now)
    {
        int delayMs = extraMs;
        if (auto fault = TakeFault(request, page)) {
            Note(now, "fault on " + request);
            switch (fault->Kind) {
            case TFaultKind::NoReply:
                return;
            case TFaultKind::CutShort:
                reply.resize(std::clamp<size_t>(size_t(std::max(fault->Param, 0)), 0, reply.size()));
                break;
            case TFaultKind::BadChecksum:
                reply.back() = static_cast<uint8_t>(reply.back() + 1);
                break;
            case TFaultKind::WrongLength: {
                const int by = fault->Param ? fault->Param : 1;
                if (framed) {
                    reply[1] = static_cast<uint8_t>(reply[1] + by);
                } else if (by > 0) {
                    reply.insert(reply.end(), size_t(by), 0x00);
                } else {
                    reply.resize(reply.size() - std::min(reply.size(), size_t(-by)));
                }
                break;
            }
            case TFaultKind::WrongCode:
                if (framed) {
                    reply[2] = fault->Param ? static_cast<uint8_t>(fault->Param) : static_cast<uint8_t>(reply[2] + 1);
                    reply.back() = DeviceChecksum(reply.data() + 2, reply.size() - 3);
                } else {
                    reply[3] = fault->Param ? static_cast<uint8_t>(fault->Param) : static_cast<uint8_t>(reply[3] + 1);
                }
                break;
            case TFaultKind::TrailingGarbage:
                for (int i = 0; i < std::max(fault->Param, 1); ++i)
                    reply.push_back(static_cast<uint8_t>(0xA5 + i));
                break;
            case TFaultKind::Delay:
                delayMs += std::max(fault->Param, 0);
                break;
            case TFaultKind::ShortInfo:
                if (request == "BLST")
                    reply.resize(4 + std::clamp<size_t>(size_t(std::max(fault->Param, 0)), 0, 16));
                break;
            }
            for (int i = 0; i < fault->Trailing; ++i)
                reply.push_back(static_cast<uint8_t>(0x5A + i));
        }
        if (reply.empty())
            return;
        FOut.push_back({now + std::chrono::milliseconds(delayMs), std::move(reply), 0});
    }

    // ---- the firmware ----
    void HandleFrame(TInstant at)
    {
        const uint8_t code = FReq[2];
        const size_t len = FReq[1];
        const uint8_t* data = FReq.data() + 3;
        FRequests.push_back(FReq);
        if (code == 'V' && len == 1) {
            TBytes d(3, ' ');
            for (size_t i = 0; i < 3 && i < FOptions.Tag.size(); ++i)
                d[i] = static_cast<uint8_t>(FOptions.Tag[i]);
            d.insert(d.end(), {FOptions.VersionMajor, FOptions.VersionMinor, uint8_t(FOptions.VersionBuild & 0xFF),
                               uint8_t(FOptions.VersionBuild >> 8), FOptions.FwYear, FOptions.FwMonth, FOptions.FwDay});
            Answer("V", ReplyFrame('v', d), true, -1, 0, at);
        } else if (code == 'T' && len == 1) {
            Answer("T", ReplyFrame('t', TimeData(at)), true, -1, 0, at);
        } else if (code == 'C' && len == 1) {
            const auto v = static_cast<uint16_t>(FOptions.Correction);
            Answer("C", ReplyFrame('c', {uint8_t(v & 0xFF), uint8_t(v >> 8)}), true, -1, 0, at);
        } else if (code == 'W' && len == 3) {
            Rebase(PcAt(at));  // a new rate applies from now on; the time read so far stays
            FOptions.Correction = static_cast<int16_t>(data[0] | (data[1] << 8));
            Answer("W", ReplyFrame('w', {}), true, -1, 0, at);
        } else if (code == 'S' && len == 8) {
            TDateTime set = 0, sync = 0;
            const int year = 2000 + data[0];
            if (!DateTimeFromParts(year, data[1], data[2], data[3], data[4], data[5], data[6] / 256.0, set) ||
                !DateTimeFromParts(year, data[1], data[2], data[3], data[4], data[5], 0, sync)) {
                Note(at, "invalid time in set request: no answer");
                return;
            }
            FBasePc = PcAt(at);
            FBaseDevice = set;
            FOptions.LastSync = sync;
            Answer("S", ReplyFrame('s', {}), true, -1, 0, at);
        } else if (code == 'B' && len == 4 && data[0] == 'L' && data[1] == 'S' && data[2] == 'T') {
            FBootloader = true;
            Note(at, "bootloader started");
        } else {
            Note(at, "unknown command " + Hex({code}) + ": no answer");
        }
    }

    TBytes TimeData(TInstant at) const
    {
        if (FRawTime)
            return TBytes(FRawTime->begin(), FRawTime->end());
        const TParts now = SplitDateTime(DeviceAt(PcAt(at)));
        TBytes d{uint8_t(now.Year - 2000), uint8_t(now.Month), uint8_t(now.Day), uint8_t(now.Hour),
                 uint8_t(now.Minute), uint8_t(now.Second), uint8_t(now.Micros * 256 / 1'000'000)};
        if (FOptions.LastSync) {
            // the record holds whole seconds
            const TParts s = SplitDateTime(std::floor(*FOptions.LastSync * SecsPerDay + 1e-6) / SecsPerDay);
            d.insert(d.end(), {uint8_t(s.Year - 2000), uint8_t(s.Month), uint8_t(s.Day), uint8_t(s.Hour),
                               uint8_t(s.Minute), uint8_t(s.Second)});
        } else {
            d.insert(d.end(), 6, 0);
        }
        return d;
    }

    // ---- the bootloader ----
    size_t PageSize() const { return size_t(FOptions.PageSizeHalf) * 2; }

    void HandleBoot(TInstant at)
    {
        FRequests.push_back(FReq);
        const std::string word(FReq.begin(), FReq.begin() + 4);
        if (word == "BLST") {
            TBytes r{'b', 'l', 's', 't', FOptions.PageSizeHalf, FOptions.PageCount};
            for (size_t i = 0; i < 14; ++i)
                r.push_back(i < FOptions.HardwareId.size() ? uint8_t(FOptions.HardwareId[i]) : 0);
            Answer("BLST", r, false, -1, 0, at);
        } else if (word == "BLXT") {
            FBootloader = false;
            Answer("BLXT", {'b', 'l', 'x', 't'}, false, -1, 0, at);
        } else {
            const size_t ps = PageSize();
            const int page = FReq[4];
            const uint8_t* bytes = FReq.data() + 5;
            if (DeviceCrc8(bytes, ps) != FReq[5 + ps]) {
                Note(at, "page " + std::to_string(page) + ": bad CRC, not stored");
                return;
            }
            if (page >= FOptions.PageCount) {
                Note(at, "page " + std::to_string(page) + ": beyond the flash, not stored");
                return;
            }
            std::copy(bytes, bytes + ps, FFlash.begin() + ptrdiff_t(page * ps));
            Answer("BLPG", {'b', 'l', 'p', 'g', 0}, false, page, std::max(FOptions.PageWriteMs, 0), at);
        }
    }

    // ---- request assembly ----
    enum class TParse { Incomplete, Complete, DropFirst, DropAll };

    TParse ParseFrame() const
    {
        if (FReq[0] != 'C')
            return TParse::DropFirst;
        if (FReq.size() < 2)
            return TParse::Incomplete;
        const size_t len = FReq[1];
        if (len < 1 || len > MaxFrameLength)
            return TParse::DropFirst;
        if (FReq.size() < len + 3)
            return TParse::Incomplete;
        return DeviceChecksum(FReq.data() + 2, len + 1) == 0 ? TParse::Complete : TParse::DropAll;
    }

    TParse ParseBoot() const
    {
        static const char* const words[] = {"BLST", "BLXT", "BLPG"};
        const size_t n = std::min<size_t>(FReq.size(), 4);
        const char* match = nullptr;
        for (const char* w : words)
            if (std::equal(FReq.begin(), FReq.begin() + ptrdiff_t(n), w))
                match = w;
        if (!match)
            return TParse::DropFirst;
        if (FReq.size() < 4)
            return TParse::Incomplete;
        if (match[2] != 'P')
            return TParse::Complete;
        return FReq.size() < 4 + 1 + PageSize() + 1 ? TParse::Incomplete : TParse::Complete;
    }

    void Feed(uint8_t byte, TInstant at)
    {
        FReq.push_back(byte);
        FReqLastByte = at;
        while (!FReq.empty()) {
            const TParse r = FBootloader ? ParseBoot() : ParseFrame();
            if (r == TParse::Incomplete)
                return;
            if (r == TParse::Complete) {
                if (FBootloader)
                    HandleBoot(at);
                else
                    HandleFrame(at);
                FReq.clear();
                return;
            }
            if (r == TParse::DropAll) {
                Note(at, "dropped " + Hex(FReq) + ": bad checksum");
                FReq.clear();
                return;
            }
            Note(at, "dropped " + Hex({FReq[0]}) + (FBootloader ? ": not a bootloader request" : ": cannot start a frame"));
            FReq.erase(FReq.begin());
        }
    }

    // ---- the serving thread ----
    void ReadMaster()
    {
        uint8_t buf[4096];
        for (;;) {
            const ssize_t n = read(FMaster, buf, sizeof buf);
            if (n <= 0)
                return;  // EAGAIN: all read; EIO cannot happen while we hold the slave open
            const TInstant now = TSteady::now();
            std::lock_guard lock(FMutex);
            LogChunk(true, TBytes(buf, buf + n), now);
            const TDuration bt = ByteTime();
            TInstant t = std::max(now, FInLineFree);
            for (ssize_t i = 0; i < n; ++i) {
                t += bt;
                FIn.push_back({buf[i], bt == TDuration::zero() ? now : t});
            }
            FInLineFree = t;
        }
    }

    // Whether anyone but us has the slave open now: the open file descriptors of every process we may see.
    // inotify merges repeated events, so it can only say that something happened, not how often.
    bool OthersHoldSlave() const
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

    void ReadNotify()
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

    // Feeds the bytes whose wire time has passed, drops a stale partial request. Under FMutex.
    void Process(TInstant now)
    {
        while (!FIn.empty() && FIn.front().Arrival <= now) {
            const TInByte b = FIn.front();
            FIn.pop_front();
            if (!FReq.empty() && b.Arrival - FReqLastByte >= std::chrono::milliseconds(FOptions.StaleMs)) {
                Note(now, "discarded stale partial request " + Hex(FReq));
                FReq.clear();
            }
            Feed(b.Byte, b.Arrival);
        }
        if (!FReq.empty() && FIn.empty() && now - FReqLastByte >= std::chrono::milliseconds(FOptions.StaleMs)) {
            Note(now, "discarded stale partial request " + Hex(FReq));
            FReq.clear();
        }
    }

    // Writes the answer bytes that are due. Under FMutex.
    void WriteDue(TInstant now)
    {
        const TDuration bt = ByteTime();
        while (!FOut.empty() && !FWriteBlocked) {
            TOut& head = FOut.front();
            if (!FOutStarted) {
                if (head.Ready > now)
                    return;
                FOutStarted = true;
                FOutNextDue = std::max(head.Ready, FOutLineFree) + bt;
            }
            if (!FListening) {
                Note(now, "nobody has the port open: answer " + Hex(head.Bytes) + " lost");
                FOut.pop_front();
                FOutStarted = false;
                continue;
            }
            // the bytes whose last bit has crossed the line by now
            size_t due = 0;
            TInstant t = FOutNextDue;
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
                    Note(now, "write failed: " + SysText(errno));
                return;
            }
            LogChunk(false, TBytes(head.Bytes.begin() + ptrdiff_t(head.Sent), head.Bytes.begin() + ptrdiff_t(head.Sent + size_t(n))), now);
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
    TInstant NextOutChunkDue() const
    {
        const TDuration bt = ByteTime();
        const TOut& head = FOut.front();
        if (bt == TDuration::zero())
            return FOutNextDue;
        const size_t left = head.Bytes.size() - head.Sent;
        const size_t chunk = std::clamp<size_t>(size_t(std::chrono::milliseconds(1) / bt), 1, left);
        return FOutNextDue + bt * int64_t(chunk - 1);
    }

    // The earliest moment something is due, or nullopt when the thread only waits for input.
    std::optional<TInstant> NextDeadline() const
    {
        std::optional<TInstant> d;
        auto take = [&](TInstant t) { d = d ? std::min(*d, t) : t; };
        if (!FIn.empty())
            take(FIn.front().Arrival);
        else if (!FReq.empty())
            take(FReqLastByte + std::chrono::milliseconds(FOptions.StaleMs));  // the next byte settles it otherwise
        if (!FOut.empty() && !FWriteBlocked)
            take(FOutStarted ? NextOutChunkDue() : FOut.front().Ready);
        return d;
    }

    void Serve()
    {
        for (;;) {
            std::optional<TInstant> deadline;
            {
                std::lock_guard lock(FMutex);
                const TInstant now = TSteady::now();
                Process(now);
                WriteDue(now);
                deadline = NextDeadline();
            }
            pollfd fds[3] = {{FWake, POLLIN, 0}, {FMaster, short(POLLIN | (FWriteBlocked ? POLLOUT : 0)), 0},
                             {FNotify, POLLIN, 0}};
            const nfds_t count = FNotify >= 0 ? 3 : 2;
            timespec ts{}, *tsp = nullptr;
            if (deadline) {
                const auto wait = std::max(TDuration::zero(), *deadline - TSteady::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
                ts.tv_sec = time_t(ns / 1'000'000'000);
                ts.tv_nsec = long(ns % 1'000'000'000);
                tsp = &ts;
            }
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
                ReadMaster();
        }
    }
};

TSimDevice::TSimDevice(const TSimOptions& options, TClock& pcClock)
    : FImpl(std::make_unique<TImpl>(options, pcClock))
{
}

TSimDevice::~TSimDevice()
{
    Stop();
}

void TSimDevice::Start()
{
    TImpl& d = *FImpl;
    if (d.FRunning)
        return;
    auto closeAll = [&d] {
        for (int* fd : {&d.FMaster, &d.FSlaveKeep, &d.FWake, &d.FNotify})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    };
    try {
        d.FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (d.FMaster < 0)
            Fail("cannot open a pseudo-terminal", errno);
        if (grantpt(d.FMaster) != 0 || unlockpt(d.FMaster) != 0)
            Fail("cannot unlock the pseudo-terminal", errno);
        char name[256];
        if (ptsname_r(d.FMaster, name, sizeof name) != 0)
            Fail("cannot name the pseudo-terminal", errno);
        d.FSlavePath = name;
        d.FSlaveKeep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (d.FSlaveKeep < 0)
            Fail("cannot open " + d.FSlavePath, errno);
        // raw both ways from the start: no echo, no line editing, no CR/LF translation
        termios tio{};
        if (tcgetattr(d.FSlaveKeep, &tio) != 0)
            Fail("cannot read the line settings of " + d.FSlavePath, errno);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&tio, B38400);
        if (tcsetattr(d.FSlaveKeep, TCSANOW, &tio) != 0)
            Fail("cannot set the line settings of " + d.FSlavePath, errno);
        d.FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (d.FWake < 0)
            Fail("cannot create an event", errno);
        // without inotify (instance limit reached) answers still go out, only stale ones are not flushed
        d.FNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (d.FNotify >= 0 && inotify_add_watch(d.FNotify, name, IN_OPEN | IN_CLOSE) < 0) {
            close(d.FNotify);
            d.FNotify = -1;
        }
        d.FListening = d.FNotify < 0;  // without inotify we cannot tell: always answer
        {
            std::lock_guard lock(d.FMutex);
            d.FStarted = TSteady::now();
            // a restarted device begins with an empty line both ways
            d.FIn.clear();
            d.FReq.clear();
            d.FOut.clear();
            d.FOutStarted = false;
            d.FWriteBlocked = false;
            d.FInLineFree = d.FOutLineFree = TInstant{};
        }
        d.FRunning = true;
        d.FThread = std::thread([&d] { d.Serve(); });
    } catch (const std::system_error& e) {
        d.FRunning = false;
        closeAll();
        throw ESimError(std::string("cannot start the serving thread: ") + e.what());
    } catch (...) {
        closeAll();
        throw;
    }
}

void TSimDevice::Stop()
{
    TImpl& d = *FImpl;
    if (!d.FRunning)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(d.FWake, &one, sizeof one);
    if (d.FThread.joinable())
        d.FThread.join();
    d.FRunning = false;
    RemovePortLink(d.FLinkPath, d.FSlavePath);
    d.FLinkPath.clear();
    for (int* fd : {&d.FNotify, &d.FWake, &d.FSlaveKeep, &d.FMaster})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

std::string TSimDevice::PortName() const
{
    return FImpl->FSlavePath;
}

std::string TSimDevice::RegisterVirtualPort(const std::string& name)
{
    TImpl& d = *FImpl;
    if (!d.FRunning)
        throw ESimError("the simulator is not started: no port to register");
    const std::string link = CreatePortLink(name, d.FSlavePath);
    if (!d.FLinkPath.empty() && d.FLinkPath != link)
        RemovePortLink(d.FLinkPath, d.FSlavePath);
    d.FLinkPath = link;
    return link;
}

void TSimDevice::SetOptions(const TSimOptions& options)
{
    TImpl& d = *FImpl;
    std::lock_guard lock(d.FMutex);
    const TDateTime pc = d.FClock.Now();
    const bool jump = options.OffsetSeconds != d.FOptions.OffsetSeconds;
    const bool geometry = options.PageSizeHalf != d.FOptions.PageSizeHalf || options.PageCount != d.FOptions.PageCount;
    d.Rebase(pc);
    d.FOptions = options;
    if (jump)
        d.JumpClock(pc);
    if (geometry)
        d.ResizeFlash();
}

TSimOptions TSimDevice::Options() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FOptions;
}

void TSimDevice::SetClock(double offsetSeconds, double rateErrorPpm)
{
    TImpl& d = *FImpl;
    std::lock_guard lock(d.FMutex);
    d.FOptions.OffsetSeconds = offsetSeconds;
    d.FOptions.RateErrorPpm = rateErrorPpm;
    d.JumpClock(d.FClock.Now());
}

TDateTime TSimDevice::DeviceNow() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->DeviceAt(FImpl->FClock.Now());
}

void TSimDevice::SetLastSync(std::optional<TDateTime> lastSync)
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FOptions.LastSync = lastSync;
}

int16_t TSimDevice::Correction() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FOptions.Correction;
}

void TSimDevice::SetRawTimeReply(std::optional<std::array<uint8_t, 13>> raw)
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FRawTime = raw;
}

void TSimDevice::InjectFault(const std::string& request, const TFault& fault)
{
    static const char* const known[] = {"V", "T", "C", "W", "S", "BLST", "BLPG", "BLXT"};
    if (std::find(std::begin(known), std::end(known), request) == std::end(known))
        throw ESimError("no such request to fault: \"" + request + "\"");
    if (fault.Times <= 0)
        return;
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FFaults[request].push_back(fault);
}

void TSimDevice::ClearFaults()
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FFaults.clear();
}

std::vector<uint8_t> TSimDevice::Flash() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FFlash;
}

void TSimDevice::SaveFlash(const std::string& path) const
{
    const std::vector<uint8_t> flash = Flash();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
    if (!out)
        throw ESimError("cannot write " + path + ": " + SysText(errno));
}

bool TSimDevice::InBootloader() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FBootloader;
}

std::vector<TWireChunk> TSimDevice::WireLog() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FWire;
}

std::vector<uint8_t> TSimDevice::BytesFromHost() const
{
    std::lock_guard lock(FImpl->FMutex);
    std::vector<uint8_t> all;
    for (const TWireChunk& c : FImpl->FWire)
        if (c.FromHost)
            all.insert(all.end(), c.Bytes.begin(), c.Bytes.end());
    return all;
}

std::vector<std::vector<uint8_t>> TSimDevice::Requests() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FRequests;
}

void TSimDevice::ClearWireLog()
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FWire.clear();
    FImpl->FRequests.clear();
}

void TSimDevice::SetTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FTrace = std::move(trace);
}
