// zel-sim's device: the firmware and the bootloader on one simulated line, with its clock and faults.
#include "sim/SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "sim/SimBootloader.h"
#include "sim/SimFaults.h"
#include "sim/SimFirmware.h"
#include "sim/SimLine.h"
#include "sim/SimVirtualPort.h"

// The device proper: it assembles requests from the bytes the line brings, acts on each whole request
// through the firmware or the bootloader when its time has come, lets the faults spoil the answer and
// hands the answer to the line.
struct TSimDevice::TImpl : TSimLine::TDevice {
    TImpl(const TSimOptions& options, TClock& clock)
        : FOptions(options), FClock(clock), FFirmware(FOptions, clock.Now()), FBootloader(FOptions),
          FRandom(FOptions.Seed), FLine(FMutex, *this)
    {
        FLine.SetBaudRate(FOptions.BaudRate);
        FLine.SetRealTime(FOptions.RealTime);
    }

    // all under FMutex, which the line's serving thread holds while it works
    mutable std::mutex FMutex;
    TSimOptions FOptions;
    TClock& FClock;
    TSimFirmware FFirmware;
    TSimBootloader FBootloader;
    TSimFaults FFaults;
    bool FInBootloader = false;
    std::vector<TSimBytes> FRequests;
    std::optional<TSimSetTime> FLastSet;
    std::vector<TSimLateness> FLateness;
    TSimBytes FReq;  // the request being assembled
    TSimInstant FReqLastByte{};
    // a whole request waiting for the device to act on it; the bytes behind it wait in the line, since
    // how they read depends on what the device makes of it (a wake-up, an exit)
    struct TPending {
        TSimBytes Bytes;
        TSimInstant Arrived;  // its latency begins
        TSimInstant Due;      // the device acts on it
        TSimInstant End;      // its latency ends: the answer may start
        TSimDuration Jitter;  // the answer's extra delay after that
        TSimDuration Waited;  // the serving thread waited this long for the processor before it read the last byte
    };
    std::optional<TPending> FPending;
    TSimInstant FFreeAt{};          // when the latency of the last request ended
    std::mt19937_64 FRandom;        // the spread and the jitter
    TSimInstant FFirmwareStartAt{};  // bytes that arrive before the firmware has started are lost
    std::string FLinkPath;
    TSimLine FLine;  // last: its thread stops before the rest goes

    void Reset()
    {
        FReq.clear();
        FPending.reset();
        FFreeAt = FFirmwareStartAt = TSimInstant{};
        FRandom.seed(FOptions.Seed);
    }

    static TSimDuration Ms(double ms)
    {
        return std::chrono::duration_cast<TSimDuration>(std::chrono::duration<double, std::milli>(ms));
    }

    // uniform in [0, 1), from the generator's top 53 bits: the same on every standard library
    double Random() { return double(FRandom() >> 11) * 0x1p-53; }

    // The moments of a request whose last byte arrived at `at`: its latency starts then (or when the one
    // before ended), the device acts ActAt of the way through, spread and kept within it, and the answer
    // may start at its end plus the jitter. Both numbers are drawn for every request, so the jitter's
    // sequence does not depend on whether a spread is set.
    TPending Schedule(TSimBytes bytes, TSimInstant at, TSimDuration waited)
    {
        const double latency = std::max(FOptions.ReplyLatencyMs, 0.0);
        const double spread = Random() - 0.5, jitter = Random();
        const double act = std::clamp(std::clamp(FOptions.ActAt, 0.0, 1.0) * latency +
                                          std::max(FOptions.ActSpreadMs, 0.0) * spread,
                                      0.0, latency);
        const TSimInstant arrived = std::max(at, FFreeAt);
        return {std::move(bytes), arrived, arrived + Ms(act), arrived + Ms(latency),
                Ms(std::max(FOptions.AnswerJitterMs, 0.0) * jitter), waited};
    }

    // Acts on the pending request now and queues its answer, if any.
    void Act(TSimInstant now)
    {
        const TPending p = std::move(*FPending);
        FPending.reset();
        // the next request's latency begins no sooner than this one's ends (later when the device was late)
        FFreeAt = std::max(p.End, now);
        FRequests.push_back(p.Bytes);
        // The line wakes the thread for this moment, so the PC clock is read now: tests that freeze the
        // PC clock expect the device to read exactly what they set.
        const TDateTime pc = FClock.Now();
        // stamped after the PC clock was read: a thread that lost the processor in between set the
        // clock no later than this
        const TSimInstant applied = TSimSteady::now();
        TSimOutcome o = FInBootloader ? FBootloader.Handle(p.Bytes) : FFirmware.Handle(p.Bytes, pc);
        if (!o.Note.empty())
            FLine.Note(now, o.Note);
        int delayMs = o.WorkMs;
        if (!o.Request.empty()) {
            std::string faultNote;
            delayMs += FFaults.Apply(o, faultNote);
            if (!faultNote.empty())
                FLine.Note(now, faultNote);
        }
        // the answer starts at the latency's end, and never before the device has acted (on a busy
        // machine a moment after `now`); the jitter only holds it back further
        const TSimInstant ready = std::max(p.End, applied) + p.Jitter + std::chrono::milliseconds(delayMs);
        const TSimDuration late = p.Waited + std::max(TSimDuration::zero(), applied - p.Due);
        FLateness.push_back({FLine.Seconds(applied), std::chrono::duration<double>(late).count(),
                             static_cast<char>(p.Bytes.size() >= 3 && p.Bytes[0] == 'C' ? p.Bytes[2] : p.Bytes[0]),
                             std::chrono::duration<double>(p.Waited).count()});
        if (o.SetTo)
            FLastSet = TSimSetTime{p.Arrived, p.Due, applied, ready, pc, *o.SetTo};
        if (o.Switch == TSimOutcome::TSwitch::ToBootloader) {
            FInBootloader = true;
        } else if (o.Switch == TSimOutcome::TSwitch::ToFirmware) {
            FInBootloader = false;
            FFirmwareStartAt = ready + FLine.ByteTime() * int64_t(o.Answer.size()) +
                               std::chrono::milliseconds(std::max(FOptions.FirmwareStartMs, 0));
        }
        if (!o.Request.empty())
            FLine.Send(ready, std::move(o.Answer));
    }

    void Feed(uint8_t byte, TSimInstant at, TSimDuration waited)
    {
        FReq.push_back(byte);
        FReqLastByte = at;
        while (!FReq.empty()) {
            const TSimParse r = FInBootloader ? FBootloader.Parse(FReq) : FFirmware.Parse(FReq);
            if (r == TSimParse::Incomplete)
                return;
            if (r == TSimParse::Complete) {
                FPending = Schedule(std::move(FReq), at, waited);
                FReq.clear();
                return;
            }
            if (r == TSimParse::DropAll) {
                FLine.Note(at, "dropped " + SimHex(FReq) + ": bad checksum");
                FReq.clear();
                return;
            }
            FLine.Note(at, "dropped " + SimHex({FReq[0]}) +
                               (FInBootloader ? ": not a bootloader request" : ": cannot start a frame"));
            FReq.erase(FReq.begin());
        }
    }

    // Reads the bytes that have come in up to the next whole request, acts on it when it is due, and
    // drops a stale partial request. A byte is taken in before its wire time has passed: only what the
    // device does about a whole request waits for its moment, and that is never before its last byte.
    void Advance(TSimInstant now) override
    {
        const auto stale = std::chrono::milliseconds(FOptions.StaleMs);
        TSimBytes lost;
        for (;;) {
            if (FPending) {
                if (FPending->Due > now)
                    break;
                Act(now);
                continue;
            }
            const auto b = FLine.Take(TSimInstant::max());
            if (!b)
                break;
            if (b->Arrival < FFirmwareStartAt) {
                lost.push_back(b->Byte);
                continue;
            }
            if (!FReq.empty() && b->Arrival - FReqLastByte >= stale) {
                FLine.Note(b->Arrival, "discarded stale partial request " + SimHex(FReq));
                FReq.clear();
            }
            Feed(b->Byte, b->Arrival, b->Waited);
        }
        if (!lost.empty())
            FLine.Note(now, "lost " + SimHex(lost) + ": the firmware is starting");
        if (!FPending && !FReq.empty() && now - FReqLastByte >= stale) {
            FLine.Note(now, "discarded stale partial request " + SimHex(FReq));
            FReq.clear();
        }
    }

    std::optional<TSimInstant> NextDue(bool& onTime) const override
    {
        onTime = FPending.has_value();
        if (FPending)
            return FPending->Due;
        if (!FReq.empty())
            return FReqLastByte + std::chrono::milliseconds(FOptions.StaleMs);  // the next byte settles it otherwise
        return std::nullopt;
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
    if (d.FLine.IsOpen())
        return;
    {
        // a restarted device begins with nothing half-received
        std::lock_guard lock(d.FMutex);
        d.Reset();
    }
    d.FLine.Open();
}

void TSimDevice::Stop()
{
    TImpl& d = *FImpl;
    if (!d.FLine.IsOpen())
        return;
    d.FLine.Close();
    RemovePortLink(d.FLinkPath, d.FLine.PortName());
    d.FLinkPath.clear();
}

std::string TSimDevice::PortName() const
{
    return FImpl->FLine.PortName();
}

std::string TSimDevice::RegisterVirtualPort(const std::string& name)
{
    TImpl& d = *FImpl;
    if (!d.FLine.IsOpen())
        throw ESimError("the simulator is not started: no port to register");
    const std::string link = CreatePortLink(name, d.FLine.PortName());
    if (!d.FLinkPath.empty() && d.FLinkPath != link)
        RemovePortLink(d.FLinkPath, d.FLine.PortName());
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
    d.FFirmware.Rebase(pc);
    const bool reseed = options.Seed != d.FOptions.Seed;
    d.FOptions = options;
    if (reseed)
        d.FRandom.seed(options.Seed);
    d.FLine.SetBaudRate(options.BaudRate);
    if (jump)
        d.FFirmware.JumpClock(pc);
    if (geometry)
        d.FBootloader.ResizeFlash();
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
    d.FFirmware.JumpClock(d.FClock.Now());
}

TDateTime TSimDevice::DeviceNow() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FFirmware.DeviceAt(FImpl->FClock.Now());
}

std::optional<TSimSetTime> TSimDevice::LastSetTime() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FLastSet;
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
    FImpl->FFirmware.SetRawTimeReply(raw);
}

void TSimDevice::InjectFault(const std::string& request, const TFault& fault)
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FFaults.Inject(request, fault);
}

void TSimDevice::ClearFaults()
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FFaults.Clear();
}

std::vector<uint8_t> TSimDevice::Flash() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FBootloader.Flash();
}

void TSimDevice::SaveFlash(const std::string& path) const
{
    const std::vector<uint8_t> flash = Flash();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
    if (!out) {
        char buf[256];
        throw ESimError("cannot write " + path + ": " + strerror_r(errno, buf, sizeof buf));
    }
}

bool TSimDevice::InBootloader() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FInBootloader;
}

std::vector<TWireChunk> TSimDevice::WireLog() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FLine.WireLog();
}

std::vector<uint8_t> TSimDevice::BytesFromHost() const
{
    std::lock_guard lock(FImpl->FMutex);
    std::vector<uint8_t> all;
    for (const TWireChunk& c : FImpl->FLine.WireLog())
        if (c.FromHost)
            all.insert(all.end(), c.Bytes.begin(), c.Bytes.end());
    return all;
}

std::vector<std::vector<uint8_t>> TSimDevice::Requests() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FRequests;
}

bool TSimDevice::RealTime() const
{
    return FImpl->FLine.RealTimeGranted();
}

std::vector<TSimLateness> TSimDevice::Lateness() const
{
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FLateness;
}

void TSimDevice::ClearWireLog()
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FLine.ClearWireLog();
    FImpl->FRequests.clear();
    FImpl->FLateness.clear();
}

void TSimDevice::SetTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FLine.SetTrace(std::move(trace));
}
