// The device's exchanges: one request, one checked reply, timed; and the operations Test, Read time and Synchronize.
#include "device/ClockDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "device/Calibration.h"
#include "device/PortHints.h"
#include "platform/Format.h"
#include "texts/DeviceTexts.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double SyncMargin = 0.1;                 // s, added to the round trip when judging a repeat
constexpr double ShortestInterval = 1.0 / 8640.0;  // 10 s: no synchronisation needed below
constexpr double ShortInterval = 0.25;             // 6 h: the drift is imprecise below, warn

// Waits on the steady counter until the PC clock, read as `from` when the wait began, reaches
// `until`: a PC clock that stands still (a test's) or is stepped meanwhile cannot stall the wait.
void WaitUntil(TDateTime from, TDateTime until)
{
    const double seconds = (until - from) * SecsPerDay;
    if (seconds > 0)
        WaitSteadyUntil(std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

TClockDevice::TClockDevice(TUserInterface& ui, TClock& clock) : FUI(ui), FClock(clock) {}

std::unique_ptr<TComPort> TClockDevice::OpenPort(const std::string& portName)
{
    auto port = std::make_unique<TComPort>();
    try {
        port->SetTimeout(100);
        port->SetPortName(portName);
        port->SetBaudRate(38400);
        port->SetParity(0);
        port->SetTwoStopBits(false);
        port->Open();
        port->SetTrace(FTrace);
    } catch (const EComPortError& e) {
        port.reset();
        FPortFailure = {true, e.Kind, e.ErrorCode};
        const std::string lang = FUI.Lang();
        const std::string hint = PortErrorHint(e, FPresentPorts ? FPresentPorts() : std::vector<std::string>(), lang);
        FUI.ShowErrorHint(Format(FUI.Localize(lsCannotOpenPort), {e.Message(lang)}), hint);
        return nullptr;
    } catch (const Exception& e) {
        port.reset();
        FPortFailure = {true, TPortErrorKind::Other, 0};
        FUI.ShowErrorFmt(lsCannotOpenPort, {e.Message(FUI.Lang())});
        return nullptr;
    }
    FPortFailure = {};
    if (FPortOpened)
        FPortOpened(*port);
    return port;
}

void TClockDevice::SetCommand(TFrame frame)
{
    std::memcpy(FBuf, frame.data(), std::min(frame.size(), sizeof FBuf));
}

void TClockDevice::SendRequest(TComPort& Port, uint32_t count)
{
    const TDateTime began = FClock.NowPrecise();
    Port.Send(FBuf, count);
    FRequestLeft = began + Port.WireSeconds(count) / SecsPerDay;
}

bool TClockDevice::ReadReply(TComPort& Port, uint8_t Code, int32_t Count)
{
    if (Count < 0 || Count > 252)
        throw std::out_of_range("ReadReply: the reply frame does not fit the packet buffer");
    // sub-millisecond times: the exchanges of interest last a few milliseconds. Send returns when
    // the request's last byte can have left; a lateness under 1 ms is the ordinary cost of the calls.
    TDateTime t1 = FClock.NowPrecise();
    if (FRequestLeft != 0 && (t1 - FRequestLeft) * SecsPerDay > 1e-3)
        t1 = FRequestLeft;
    FRequestLeft = 0;
    const uint32_t n = Port.Read(FBuf, static_cast<uint32_t>(Count) + 4);
    const TDateTime t2 = FClock.NowPrecise();
    switch (CheckReply(FBuf, n, Code, Count)) {
    case TReplyCheck::NoReply:
        FUI.SetStatusHint(FUI.Localize(lsNoReply), NoReplyHint(Port.PortName()));
        return false;
    case TReplyCheck::Malformed:
        FUI.SetStatus(lsBadAnswer);
        Port.Read(FBuf, sizeof FBuf);  // drain whatever else the device is sending
        return false;
    case TReplyCheck::BadChecksum:
        FUI.SetStatus(lsBadChecksum);  // nothing is drained
        return false;
    case TReplyCheck::Good:
        break;
    }
    FRoundTrip = (t2 - t1) * SecsPerDay;
    FExchangeTime = (t1 + t2) * 0.5;
    // the reply's bytes took their wire time to arrive; before that the device took its latency
    const double replyWire = std::min(Port.WireSeconds(static_cast<uint32_t>(Count) + 4), FRoundTrip);
    FReplyLatency = FRoundTrip - replyWire;
    // where within that latency the device acted cannot be seen from here: the middle is off by at
    // most half of it, whichever way it splits
    FProcessTime = t2 - (replyWire + FReplyLatency / 2) / SecsPerDay;
    return true;
}

uint32_t TClockDevice::DrainLateAnswer(TComPort& Port)
{
    uint8_t buf[256];
    uint32_t dropped = 0;
    while (const uint32_t n = Port.Read(buf, sizeof buf))
        dropped += n;
    return dropped;
}

std::string TClockDevice::NoReplyHint(const std::string& portName) const
{
    // a silent device is often on another port than the chosen one: name the others
    std::string others;
    for (const std::string& port : FCandidatePorts ? FCandidatePorts() : std::vector<std::string>())
        if (port != portName)
            others += (others.empty() ? "" : ", ") + port;
    return others.empty() ? std::string() : Format(FUI.Localize(lsHintNoReplyOtherPorts), {portName, others});
}

bool TClockDevice::TestConnection(TComPort& Port)
{
    SetCommand(cmdVersion);
    SendRequest(Port, sizeof cmdVersion);
    if (!ReadReply(Port, 'v', VersionReplyBytes))
        return false;
    TVersionInfo v;
    if (!DecodeVersion(FBuf + 3, v)) {
        FUI.SetStatus(lsBadAnswer);  // another device tag; nothing is drained
        return false;
    }
    FVersion = v;
    FUI.SetStatusText(Format(FUI.Localize(lsConnected), {v.Major, v.Minor, v.Build, v.Year, v.Month, v.Day}));
    return true;
}

double TClockDevice::ReadTime(TComPort& Port)
{
    SetCommand(cmdReadTime);
    SendRequest(Port, sizeof cmdReadTime);
    if (!ReadReply(Port, 't', TimeReplyBytes))
        return NaN;

    const TTimeReply reply = DecodeTime(FBuf + 3);
    TDateTime deviceTime;
    try {
        deviceTime = ClockValue(reply);
        FLastSync = LastSyncValue(reply);  // only once both values decoded
    } catch (const EConvertError&) {
        FUI.SetStatus(lsBadAnswer);
        FUI.ShowError(lsBadAnswer);
        return NaN;
    }
    FDeviceTime = deviceTime;
    FDeviceStep = ClockStep(reply);
    const double deviation = (deviceTime - FExchangeTime) * SecsPerDay;
    // the device counts whole 1/256 s steps: its true time lies half a step past what it reports
    const TDateTime deviceExact = StepMoment(FDeviceStep) + 0.5 / StepsPerSecond / SecsPerDay;
    FPreciseDeviation = (deviceExact - FProcessTime) * SecsPerDay;
    const TDeviceDateTime& c = reply.Clock;
    FUI.SetStatusText(Format(FUI.Localize(lsTimeRead), {c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, deviation}));
    return deviation;
}

double TClockDevice::ReadTimeBest(TComPort& Port, int samples)
{
    // each read on a device object of its own, whose status text is held back: only the chosen one is shown
    std::unique_ptr<TStatusCatcher> bestUI;
    std::unique_ptr<TClockDevice> best;
    std::string lastFailure;
    FSamplesUsed = 0;
    for (int i = 0; i < std::max(samples, 1); ++i) {
        auto ui = std::make_unique<TStatusCatcher>(FUI);
        auto probe = std::make_unique<TClockDevice>(*ui, FClock);
        if (std::isnan(probe->ReadTime(Port))) {
            lastFailure = ui->Status();
            if (i + 1 < samples)
                DrainLateAnswer(Port);
            continue;
        }
        ++FSamplesUsed;
        if (!best || probe->FRoundTrip < best->FRoundTrip) {
            best = std::move(probe);
            bestUI = std::move(ui);
        }
    }
    if (!best) {
        FUI.SetStatusText(lastFailure);
        return NaN;
    }
    FRoundTrip = best->FRoundTrip;
    FExchangeTime = best->FExchangeTime;
    FDeviceTime = best->FDeviceTime;
    FDeviceStep = best->FDeviceStep;
    FLastSync = best->FLastSync;
    FReplyLatency = best->FReplyLatency;
    FProcessTime = best->FProcessTime;
    FPreciseDeviation = best->FPreciseDeviation;
    FUI.SetStatusText(bestUI->Status());
    return (FDeviceTime - FExchangeTime) * SecsPerDay;  // as ReadTime computed it
}

TSyncReport TClockDevice::SyncClock(TComPort& Port)
{
    TSyncReport report;
    if (!TestConnection(Port))
        return report;
    report.Outcome = TSyncOutcome::NoTime;
    const double deviation = ReadTime(Port);
    if (std::isnan(deviation))
        return report;
    report.Outcome = TSyncOutcome::NoCorrection;
    report.Deviation = deviation;

    const double preciseDeviation = FPreciseDeviation;
    SetCommand(cmdReadCalibration);
    SendRequest(Port, sizeof cmdReadCalibration);
    if (!ReadReply(Port, 'c', CalibrationReplyBytes))
        return report;
    const int16_t current = DecodeCalibration(FBuf + 3);
    report.OldCorrection = current;
    report.NewCorrection = current;
    // what is written from a PC clock that no time server keeps copies its error for months
    report.PcClock = FClock.State();

    if (FLastSync == 0) {
        // a first synchronisation always asks; no correction value is offered
        report.Outcome = TSyncOutcome::FirstDeclined;
        const bool set = FUI.AskFirstSync({deviation, report.PcClock});
        report.Answer = set ? TSyncAnswer::Yes : TSyncAnswer::Cancel;
        if (!set)
            return report;
    } else {
        report.Repeated = true;
        const double interval = FClock.NowPrecise() - FLastSync;
        // within the measuring error, or too soon (also: a record lying in the future)
        if (std::fabs(deviation) < FRoundTrip + SyncMargin || interval < ShortestInterval) {
            report.Outcome = TSyncOutcome::NotNeeded;
            FUI.ShowInfo(lsSyncNotNeeded);
            return report;
        }
        // the deviation at the moment the device read its clock, not at the exchange's midpoint
        const double drift = preciseDeviation / interval;
        report.Drift = drift;
        TRepeatSyncQuestion question;
        question.LastSync = FLastSync;
        question.Interval = interval;
        question.ShortInterval = interval < ShortInterval;
        question.Drift = drift;
        question.Correction = current;
        question.NewCorrection = NewCorrectionValue(current, drift);
        question.PcClock = report.PcClock;
        report.Outcome = TSyncOutcome::RepeatCancelled;
        const TRepeatSyncAnswer answer = FUI.AskRepeatSync(question);
        report.Answer = answer == TRepeatSyncAnswer::UpdateCorrection ? TSyncAnswer::Yes
                        : answer == TRepeatSyncAnswer::KeepCorrection ? TSyncAnswer::No
                                                                       : TSyncAnswer::Cancel;
        if (answer == TRepeatSyncAnswer::Cancel)
            return report;
        if (answer == TRepeatSyncAnswer::UpdateCorrection) {
            report.NewCorrection = question.NewCorrection;
            if (question.NewCorrection != current) {
                if (!WriteCorrection(Port, question.NewCorrection)) {
                    report.Outcome = TSyncOutcome::CorrectionWriteFailed;
                    FUI.ShowError(lsSyncFailed);
                    return report;  // the clock is not set
                }
                report.CorrectionWritten = true;
            }
        }
    }

    switch (SetTime(Port)) {
    case TSetTimeResult::YearOutOfRange:
        report.Outcome = TSyncOutcome::YearOutOfRange;
        FUI.ShowError(lsSyncFailed);  // the year byte cannot carry it: nothing is sent
        return report;
    case TSetTimeResult::NoAnswer:
        report.Outcome = TSyncOutcome::SetTimeFailed;
        FUI.ShowError(lsSyncFailed);
        return report;
    case TSetTimeResult::Set:
        break;
    }
    report.Outcome = TSyncOutcome::Done;
    report.TimeSet = true;
    report.SetUncertainty = FSetUncertainty;
    FUI.ShowInfo(lsSyncDone);
    FUI.SetStatus(lsSyncDone);
    return report;
}

bool TClockDevice::WriteCorrection(TComPort& Port, int16_t value)
{
    const TCalibrationWrite frame = EncodeWriteCalibration(value);
    SetCommand(frame);
    SendRequest(Port, frame.size());
    return ReadReply(Port, 'w', EmptyReplyBytes);
}

TSetTimeResult TClockDevice::SetTime(TComPort& Port)
{
    // From one end of the line only the round trip can be measured, not how its non-wire part
    // splits between the way there and the way back (a USB adapter spends most of it on the way
    // back, holding the short answer). So the frame is aimed at the middle: it leaves its own wire
    // time plus half the non-wire delay of the exchange before ahead of the 1/256 s step it carries,
    // and whatever the split, the device is set within half that delay.
    const double before = FReplyLatency;
    const double lead = Port.WireSeconds(std::tuple_size_v<TSetTimeFrame>) + before / 2;
    const TDateTime now = FClock.NowPrecise();
    const int64_t step = StepAtOrAfter(now + lead / SecsPerDay);
    TSetTimeFrame frame;
    if (!EncodeSetTimeStep(step, frame))
        return TSetTimeResult::YearOutOfRange;
    SetCommand(frame);
    // less than a step; no window events meanwhile
    const TDateTime planned = StepMoment(step) - lead / SecsPerDay;
    WaitUntil(now, planned);
    SendRequest(Port, frame.size());
    if (!ReadReply(Port, 's', EmptyReplyBytes))
        return TSetTimeResult::NoAnswer;
    // The frame left no earlier than planned and no later than the moment the exchange's timing began
    // less its wire time: a PC that lost the processor just before its write sent the frame late, and
    // set the device late by as much. Then the device acted somewhere within the exchange's own
    // non-wire delay.
    const double exchangeBegan = (FExchangeTime - planned) * SecsPerDay - FRoundTrip / 2;
    const double sentLate = std::max(0.0, exchangeBegan - Port.WireSeconds(frame.size()));
    FSetUncertainty = std::max(before / 2, sentLate + FReplyLatency - before / 2);
    return TSetTimeResult::Set;
}
