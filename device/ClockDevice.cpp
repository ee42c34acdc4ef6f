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
        FPortFailure = {true, false, e.Kind, e.ErrorCode};
        const std::string lang = FUI.Lang();
        const std::string hint = PortErrorHint(e, FPresentPorts ? FPresentPorts() : std::vector<std::string>(), lang);
        FUI.ShowErrorHint(Format(FUI.Localize(lsCannotOpenPort), {e.Message(lang)}), hint);
        return nullptr;
    } catch (const Exception& e) {
        port.reset();
        FPortFailure = {true, false, TPortErrorKind::Other, 0};
        FUI.ShowErrorFmt(lsCannotOpenPort, {e.Message(FUI.Lang())});
        return nullptr;
    }
    FPortFailure = {};
    if (FPortOpened)
        FPortOpened(*port);
    return port;
}

TClockDevice::TOperationScope::TOperationScope(TClockDevice& dev, TDeviceOperation operation) : FDev(dev)
{
    if (!FDev.FOperation) {
        FDev.FOperation = operation;
        FSet = true;
    }
}

TClockDevice::TOperationScope::~TOperationScope()
{
    if (FSet)
        FDev.FOperation.reset();
}

void TClockDevice::ShowFault(const TLinkFault& fault)
{
    TLinkFault shown = fault;
    if (shown.Kind == TLinkFaultKind::NoReply && FCandidatePorts) {
        // a silent device is often on another port than the chosen one: the others are named
        for (const std::string& port : FCandidatePorts())
            if (port != shown.Port)
                shown.OtherPorts.push_back(port);
    }
    if (shown.Kind == TLinkFaultKind::PortFailed)
        FPortFailure = {true, true, shown.PortKind(), shown.OsError()};
    FUI.ShowFault(FOperation.value_or(TDeviceOperation::Test), shown);
}

void TClockDevice::NoteTiming(const TExchangeTiming& timing)
{
    FRoundTrip = timing.RoundTrip;
    FExchangeTime = timing.ExchangeTime;
    FReplyLatency = timing.ReplyLatency;
    FProcessTime = timing.ProcessTime;
}

bool TClockDevice::TestConnection(TComPort& Port)
{
    TDeviceLink link(Port, FClock);
    return TestConnection(link);
}

bool TClockDevice::TestConnection(TDeviceLink& link)
{
    const TOperationScope scope(*this, TDeviceOperation::Test);
    const TReply reply = link.Request(cmdVersion, 'v', VersionReplyBytes);
    if (!reply.Ok()) {
        ShowFault(reply.Fault);
        return false;
    }
    NoteTiming(reply.Timing);
    TVersionInfo v;
    if (!DecodeVersion(reply.Data.data(), v)) {
        FUI.SetStatus(lsBadAnswer);  // another device tag; nothing is drained
        return false;
    }
    FVersion = v;
    FUI.SetStatusText(Format(FUI.Localize(lsConnected), {v.Major, v.Minor, v.Build, v.Year, v.Month, v.Day}));
    return true;
}

TClockDevice::TTimeRead TClockDevice::QuietReadTime(TDeviceLink& link)
{
    TTimeRead read;
    read.Reply = link.Request(cmdReadTime, 't', TimeReplyBytes);
    if (!read.Reply.Ok())
        return read;
    const TExchangeTiming& t = read.Reply.Timing;
    const TTimeReply reply = DecodeTime(read.Reply.Data.data());
    try {
        read.DeviceTime = ClockValue(reply);
        read.LastSync = LastSyncValue(reply);  // only once both values decoded
    } catch (const EConvertError&) {
        read.BadTime = true;
        return read;
    }
    read.DeviceStep = ClockStep(reply);
    read.Deviation = (read.DeviceTime - t.ExchangeTime) * SecsPerDay;
    // the device counts whole 1/256 s steps: its true time lies half a step past what it reports
    const TDateTime deviceExact = StepMoment(read.DeviceStep) + 0.5 / StepsPerSecond / SecsPerDay;
    read.PreciseDeviation = (deviceExact - t.ProcessTime) * SecsPerDay;
    const TDeviceDateTime& c = reply.Clock;
    read.Status = Format(FUI.Localize(lsTimeRead), {c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, read.Deviation});
    return read;
}

void TClockDevice::ApplyTimeRead(const TTimeRead& read)
{
    NoteTiming(read.Reply.Timing);
    FDeviceTime = read.DeviceTime;
    FDeviceStep = read.DeviceStep;
    FLastSync = read.LastSync;
    FPreciseDeviation = read.PreciseDeviation;
    FUI.SetStatusText(read.Status);
}

double TClockDevice::ReadTime(TComPort& Port)
{
    TDeviceLink link(Port, FClock);
    return ReadTime(link);
}

double TClockDevice::ReadTime(TDeviceLink& link)
{
    const TOperationScope scope(*this, TDeviceOperation::Time);
    const TTimeRead read = QuietReadTime(link);
    if (!read.Reply.Ok()) {
        ShowFault(read.Reply.Fault);
        return NaN;
    }
    if (read.BadTime) {
        NoteTiming(read.Reply.Timing);
        FUI.SetStatus(lsBadAnswer);
        FUI.ShowError(lsBadAnswer);
        return NaN;
    }
    ApplyTimeRead(read);
    return read.Deviation;
}

double TClockDevice::ReadTimeBest(TComPort& Port, int samples)
{
    const TOperationScope scope(*this, TDeviceOperation::Time);
    TDeviceLink link(Port, FClock);
    // each read is held back from the status line: only the chosen one is shown
    std::optional<TTimeRead> best;
    std::optional<TTimeRead> lastFailure;
    FSamplesUsed = 0;
    for (int i = 0; i < std::max(samples, 1); ++i) {
        TTimeRead read = QuietReadTime(link);
        if (!read.Ok()) {
            lastFailure = std::move(read);
            if (link.PortFailed())
                break;  // nothing more goes over a failed port
            if (i + 1 < samples)
                link.DrainLateAnswer();
            continue;
        }
        ++FSamplesUsed;
        if (!best || read.Reply.Timing.RoundTrip < best->Reply.Timing.RoundTrip)
            best = std::move(read);
    }
    if (!best) {
        if (lastFailure && !lastFailure->Reply.Ok()) {
            ShowFault(lastFailure->Reply.Fault);
        } else {
            FUI.SetStatus(lsBadAnswer);
            FUI.ShowError(lsBadAnswer);
        }
        return NaN;
    }
    ApplyTimeRead(*best);
    return best->Deviation;  // the deviation at the middle of the exchange, as ReadTime reports it
}

std::optional<int16_t> TClockDevice::ReadCorrection(TDeviceLink& link)
{
    const TReply reply = link.Request(cmdReadCalibration, 'c', CalibrationReplyBytes);
    if (!reply.Ok()) {
        ShowFault(reply.Fault);
        return std::nullopt;
    }
    NoteTiming(reply.Timing);
    return DecodeCalibration(reply.Data.data());
}

TSyncReport TClockDevice::SyncClock(TComPort& Port)
{
    const TOperationScope scope(*this, TDeviceOperation::Sync);
    TDeviceLink link(Port, FClock);
    TSyncReport report;
    if (!TestConnection(link))
        return report;
    report.Outcome = TSyncOutcome::NoTime;
    const double deviation = ReadTime(link);
    if (std::isnan(deviation))
        return report;
    report.Outcome = TSyncOutcome::NoCorrection;
    report.Deviation = deviation;

    const double preciseDeviation = FPreciseDeviation;
    const std::optional<int16_t> read = ReadCorrection(link);
    if (!read)
        return report;
    const int16_t current = *read;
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
                if (!WriteCorrection(link, question.NewCorrection)) {
                    report.Outcome = TSyncOutcome::CorrectionWriteFailed;
                    if (!link.PortFailed())  // a failed port was shown with its hint
                        FUI.ShowError(lsSyncFailed);
                    return report;  // the clock is not set
                }
                report.CorrectionWritten = true;
            }
        }
    }

    switch (SetTime(link)) {
    case TSetTimeResult::YearOutOfRange:
        report.Outcome = TSyncOutcome::YearOutOfRange;
        FUI.ShowError(lsSyncFailed);  // the year byte cannot carry it: nothing is sent
        return report;
    case TSetTimeResult::NoAnswer:
        report.Outcome = TSyncOutcome::SetTimeFailed;
        if (!link.PortFailed())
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

bool TClockDevice::WriteCorrection(TDeviceLink& link, int16_t value)
{
    const TReply reply = link.Request(EncodeWriteCalibration(value), 'w', EmptyReplyBytes);
    if (!reply.Ok()) {
        ShowFault(reply.Fault);
        return false;
    }
    NoteTiming(reply.Timing);
    return true;
}

TSetTimeResult TClockDevice::SetTime(TDeviceLink& link)
{
    // From one end of the line only the round trip can be measured, not how its non-wire part
    // splits between the way there and the way back (a USB adapter spends most of it on the way
    // back, holding the short answer). So the frame is aimed at the middle: it leaves its own wire
    // time plus half the non-wire delay of the exchange before ahead of the 1/256 s step it carries,
    // and whatever the split, the device is set within half that delay.
    const double before = FReplyLatency;
    const double lead = link.Port().WireSeconds(std::tuple_size_v<TSetTimeFrame>) + before / 2;
    const TDateTime now = FClock.NowPrecise();
    const int64_t step = StepAtOrAfter(now + lead / SecsPerDay);
    TSetTimeFrame frame;
    if (!EncodeSetTimeStep(step, frame))
        return TSetTimeResult::YearOutOfRange;
    // less than a step
    const TDateTime planned = StepMoment(step) - lead / SecsPerDay;
    WaitUntil(now, planned);
    const TReply reply = link.Request(frame, 's', EmptyReplyBytes);
    if (!reply.Ok()) {
        ShowFault(reply.Fault);
        return TSetTimeResult::NoAnswer;
    }
    NoteTiming(reply.Timing);
    // The frame left no earlier than planned and no later than the moment the exchange's timing began
    // less its wire time: a PC that lost the processor just before its write sent the frame late, and
    // set the device late by as much. Then the device acted somewhere within the exchange's own
    // non-wire delay.
    const double exchangeBegan = (FExchangeTime - planned) * SecsPerDay - FRoundTrip / 2;
    const double sentLate = std::max(0.0, exchangeBegan - link.Port().WireSeconds(frame.size()));
    FSetUncertainty = std::max(before / 2, sentLate + FReplyLatency - before / 2);
    return TSetTimeResult::Set;
}
