#include "sim/SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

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
        : FOptions(options), FClock(clock), FFirmware(FOptions, clock.Now()), FBootloader(FOptions), FLine(FMutex, *this)
    {
        FLine.SetBaudRate(FOptions.BaudRate);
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
    TSimBytes FReq;  // the request being assembled
    TSimInstant FReqLastByte{};
    // a whole request waiting for the device to act on it; the bytes behind it wait in the line, since
    // how they read depends on what the device makes of it (a wake-up, an exit)
    struct TPending {
        TSimBytes Bytes;
        TSimInstant Due;
    };
    std::optional<TPending> FPending;
    TSimInstant FFreeAt{};          // when the device acted on its last request
    TSimInstant FFirmwareStartAt{};  // bytes that arrive before the firmware has started are lost
    std::string FLinkPath;
    TSimLine FLine;  // last: its thread stops before the rest goes

    void Reset()
    {
        FReq.clear();
        FPending.reset();
        FFreeAt = FFirmwareStartAt = TSimInstant{};
    }

    TSimDuration Latency() const
    {
        return std::chrono::duration_cast<TSimDuration>(
            std::chrono::duration<double, std::milli>(std::max(FOptions.ReplyLatencyMs, 0.0)));
    }

    // Acts on the pending request now and queues its answer, if any.
    void Act(TSimInstant now)
    {
        const TPending p = std::move(*FPending);
        FPending.reset();
        FFreeAt = now;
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
        if (o.SetTo)
            FLastSet = TSimSetTime{p.Due, applied, pc, *o.SetTo};
        int delayMs = o.WorkMs;
        if (!o.Request.empty()) {
            std::string faultNote;
            delayMs += FFaults.Apply(o, faultNote);
            if (!faultNote.empty())
                FLine.Note(now, faultNote);
        }
        // the answer starts once the device has acted (on a busy machine a moment after `now`)
        const TSimInstant ready = applied + std::chrono::milliseconds(delayMs);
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

    void Feed(uint8_t byte, TSimInstant at)
    {
        FReq.push_back(byte);
        FReqLastByte = at;
        while (!FReq.empty()) {
            const TSimParse r = FInBootloader ? FBootloader.Parse(FReq) : FFirmware.Parse(FReq);
            if (r == TSimParse::Incomplete)
                return;
            if (r == TSimParse::Complete) {
                FPending = TPending{std::move(FReq), std::max(at, FFreeAt) + Latency()};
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
            Feed(b->Byte, b->Arrival);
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
    d.FOptions = options;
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

void TSimDevice::ClearWireLog()
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FLine.ClearWireLog();
    FImpl->FRequests.clear();
}

void TSimDevice::SetTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FLine.SetTrace(std::move(trace));
}
