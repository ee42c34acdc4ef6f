// The flashing run in its steps: load the image, wake the bootloader, check the device, write the
// pages, finish; one retry budget for the whole run.
#include "firmware/Flasher.h"

#include <memory>
#include <thread>
#include <vector>

#include "device/Link.h"
#include "protocol/Codec.h"
#include "platform/FileIO.h"
#include "platform/Exceptions.h"
#include "platform/Printable.h"
#include "texts/FileTexts.h"
#include "texts/FlashTexts.h"

namespace {

// the only device this image format is meant for
constexpr char ExpectedHardwareId[] = "VelmoraTimeBox";
constexpr int MaxRetries = 3;  // failed replies allowed in a whole run, not per page
constexpr uint32_t FirmwareStartMs = 5000;  // how long the new firmware may take to answer after the exit

// One flashing run: its port, its retry budget and the local routines that share them.
class TFlashRun {
public:
    TFlashRun(TClockDevice& dev, const TFlashOptions& options) : FDev(dev), FUI(dev.UI()), FOptions(options) {}
    // The run; a port that fails under it (the device unplugged) ends it with a report, not an exception.
    void Run(const std::string& portName, const std::string& fileName);
    const TFlashReport& Report() const { return FReport; }

private:
    // What one try of a request gave, and what repeating it gave.
    enum class TAttempt { Answered, NotAnswered, Ended };  // Ended: the run ends here, already reported
    enum class TRetried { Answered, BudgetUsedUp, Ended };

    void Steps(const std::string& portName, const std::string& fileName);
    // the steps after the port is open; each returns false when the run ends in it (reported)
    bool Wake();
    bool CheckDevice(const TFirmware& image);
    bool WritePages(const TFirmware& image);
    void Finish();

    // Repeats attempt until it is answered. Every unanswered try uses one of the run's retries; while
    // some are left, pause runs before the next try (false: the user confirmed an interruption there).
    template <class TTry, class TPause>
    TRetried WithRetries(TTry attempt, TPause pause)
    {
        for (;;) {
            const TAttempt a = attempt();
            if (a == TAttempt::Answered)
                return TRetried::Answered;
            if (a == TAttempt::Ended)
                return TRetried::Ended;
            if (++FReport.Retries > MaxRetries)
                return TRetried::BudgetUsedUp;
            if (!pause())
                return TRetried::Ended;
        }
    }
    // between a failed reply and the repeated request: discard what the device is still sending,
    // with a cancel check on either side; false when the user confirmed an interruption
    bool PauseBeforeRetry() { return !CheckCancel() && (Drain(), !CheckCancel()); }

    // The four routines return true when the user has just confirmed an interruption.
    bool CheckCancel();
    bool WaitMs(uint32_t ms);
    bool SetStatus(const TLocStr& text);
    bool SetStatusFmt(const TLocStr& text, std::initializer_list<TFormatArg> args);
    std::string ReadBootReply();
    // A request goes out whole: the reply is awaited from the moment its last byte has left the line.
    // The link's I/O ends the run when the port fails (TPortLost, caught in Run).
    struct TPortLost {};
    void Send(TFrame frame)
    {
        if (!FLink->Send(frame.data(), static_cast<uint32_t>(frame.size())))
            throw TPortLost{};
    }
    std::vector<uint8_t> Read(uint32_t count)
    {
        std::vector<uint8_t> bytes = FLink->Read(count);
        if (FLink->PortFailed())
            throw TPortLost{};
        return bytes;
    }
    void Drain()  // discard what the device is still sending
    {
        FLink->DropPending();
        if (FLink->PortFailed())
            throw TPortLost{};
    }
    void Progress(int pagesDone);
    // An error box for a run that ends unfinished; once pages went out, the box also says that
    // the device waits in its bootloader for a complete firmware.
    void ShowEndError(const std::string& text, std::string hint = {});
    // the exit request without waiting for its reply, for a run that ends before any page
    void LeaveBootloader();
    // after the exit request: the new firmware, asked for its version until it answers (5 s)
    void CheckNewFirmware();

    TClockDevice& FDev;
    TUserInterface& FUI;
    TFlashOptions FOptions;
    std::unique_ptr<TComPort> FPort;
    std::unique_ptr<TDeviceLink> FLink;  // over FPort
    bool FInBootloader = false;  // the bootloader was woken and has not been asked to exit since
    bool FPagesTouched = false;  // a page request went out: the old firmware may be gone
    TFlashReport FReport;
};

void TFlashRun::ShowEndError(const std::string& text, std::string hint)
{
    if (FPagesTouched) {
        const std::string stays = FUI.Localize(lsStaysInBootloader);
        hint = hint.empty() ? stays : hint + " " + stays;
    }
    FUI.ShowErrorHint(text, hint);
}

bool TFlashRun::CheckCancel()
{
    // the front end asked the user before it requested the stop
    if (!FDev.StopRequested())
        return false;
    FReport.Outcome = TFlashOutcome::Cancelled;
    ShowEndError(FUI.Localize(lsInterrupted));
    FUI.SetStatus(lsCancelled);  // directly: no further cancel check
    return true;
}

bool TFlashRun::WaitMs(uint32_t ms)
{
    const uint32_t deadline = FDev.Clock().GetTickCount() + ms;
    for (;;) {
        if (CheckCancel())
            return true;
        // signed difference: right across the wrap of the 32-bit counter
        if (static_cast<int32_t>(FDev.Clock().GetTickCount() - deadline) >= 0)
            return false;
        // polling without sleeping; yielding lets the device's other threads run on a busy machine
        std::this_thread::yield();
    }
}

bool TFlashRun::SetStatus(const TLocStr& text)
{
    FUI.SetStatus(text);
    return CheckCancel();
}

bool TFlashRun::SetStatusFmt(const TLocStr& text, std::initializer_list<TFormatArg> args)
{
    FUI.SetStatusText(Format(FUI.Localize(text), args));
    return CheckCancel();
}

std::string TFlashRun::ReadBootReply()
{
    const std::vector<uint8_t> reply = Read(BootAnswerBytes);
    return std::string(reply.begin(), reply.end());
}

void TFlashRun::Progress(int pagesDone)
{
    const int64_t pageSize = FReport.PageSize;
    FUI.FlashProgress({pagesDone, FReport.Pages, pagesDone * pageSize, FReport.Pages * pageSize});
}

void TFlashRun::LeaveBootloader()
{
    Send(blExit);
    FInBootloader = false;
}

void TFlashRun::Run(const std::string& portName, const std::string& fileName)
{
    try {
        Steps(portName, fileName);
    } catch (const TPortLost&) {
        // the port failed under the run: the device is gone or unusable, so nothing more is sent
        FReport.Outcome = TFlashOutcome::PortFailed;
        FInBootloader = false;
        const TLinkFault& fault = FLink->Fault();
        FDev.FPortFailure = {true, true, fault.PortKind(), fault.OsError()};
        const std::string lang = FUI.Lang();
        const std::string text = FaultText(TDeviceOperation::Flash, fault, lang);
        FUI.SetStatusText(text);
        ShowEndError(text, FaultHint(fault, lang));
    }
    FReport.InBootloader = FPagesTouched && FReport.Outcome != TFlashOutcome::Done
                           && FReport.Outcome != TFlashOutcome::NoFirmwareAfter;
}

void TFlashRun::Steps(const std::string& portName, const std::string& fileName)
{
    // a run that ends after the bootloader answered and before any page went out sends the exit
    // request, so the firmware the device has runs again instead of the device waiting in its bootloader
    struct TLeaveUntouched {
        TFlashRun& Run;
        ~TLeaveUntouched()
        {
            // a port that failed takes nothing more: the device went away
            if (Run.FInBootloader && !Run.FPagesTouched && Run.FLink)
                Run.FLink->Send(blExit, sizeof blExit);
        }
    } leaveUntouched{*this};

    FUI.SetStatusText("");

    auto image = std::make_unique<TFirmware>();
    FReport.Outcome = LoadFlashImage(FUI, fileName, *image);
    if (FReport.Outcome != TFlashOutcome::Done)
        return;

    FReport.Outcome = TFlashOutcome::PortNotOpened;
    FPort = FDev.OpenPort(portName);
    if (!FPort)
        return;
    FLink = std::make_unique<TDeviceLink>(*FPort, FDev.Clock());
    if (Wake() && CheckDevice(*image) && WritePages(*image))
        Finish();
}

// Start phase: wake the bootloader, ask for its page geometry and identifier.
bool TFlashRun::Wake()
{
    FReport.Outcome = TFlashOutcome::NoBootloader;
    if (CheckCancel())
        return false;
    if (SetStatus(lsFlashStarting))
        return false;
    const TRetried woken = WithRetries(
        [&] {
            Send(cmdBootWake);
            // the bootloader may be awake even when its answers get lost: the exit request is due from now on
            FInBootloader = true;
            if (WaitMs(50))
                return TAttempt::Ended;
            // what the firmware sent before the bootloader took over is thrown away, without waiting
            FLink->DiscardInput();
            Send(blStart);
            if (ReadBootReply() != BootStartReply)
                return TAttempt::NotAnswered;
            const std::vector<uint8_t> info = Read(BootInfoBytes);
            if (info.size() != BootInfoBytes) {
                // the geometry and the identifier never arrived whole: nothing may be flashed
                SetStatus(lsNoBootloader);
                FUI.ShowError(lsNoBootloader);
                return TAttempt::Ended;
            }
            const TBootInfo boot = DecodeBootInfo(info.data());
            FReport.PageSize = boot.PageSize;
            FReport.PageCount = boot.PageCount;
            FReport.HardwareId = boot.HardwareId;
            if (SetStatusFmt(lsHardwareInfo, {PrintableText(boot.HardwareId), boot.PageCount, boot.PageSize}))
                return TAttempt::Ended;
            return TAttempt::Answered;
        },
        [&] {
            if (WaitMs(100))
                return false;
            Drain();
            return !CheckCancel();
        });
    if (woken == TRetried::BudgetUsedUp) {
        SetStatus(lsNoBootloader);
        FUI.ShowError(lsNoBootloader);
    }
    return woken == TRetried::Answered;
}

// The image must fit the device's pages, and the device must be the one the image is for.
bool TFlashRun::CheckDevice(const TFirmware& image)
{
    const TFlashPlan plan = PlanFlash(image.EndAddress(), FReport.PageSize, FReport.PageCount);
    FReport.Outcome = TFlashOutcome::TooLarge;
    if (!plan.Fits) {
        LeaveBootloader();  // the firmware the device has stays and runs again
        // the status line says so too: it still showed the device's figures
        const std::string tooLarge = Format(FUI.Localize(lsFirmwareTooLarge),
                                            {static_cast<double>(plan.EndAddress) / 1024.0, plan.Capacity / 1024.0});
        FUI.SetStatusText(tooLarge + ". " + FUI.Localize(lsOldFirmwareRuns));
        FUI.ShowErrorHint(tooLarge, FUI.Localize(lsOldFirmwareRuns));
        Drain();
        return false;
    }
    FReport.Outcome = TFlashOutcome::BadHardwareId;
    if (FReport.HardwareId != ExpectedHardwareId) {
        LeaveBootloader();
        // the identifier as the device sent it, its control characters escaped
        SetStatusFmt(lsBadHardwareId, {PrintableText(FReport.HardwareId)});  // the run ends whatever the answer
        FUI.ShowErrorFmt(lsBadHardwareId, {PrintableText(FReport.HardwareId)});
        Drain();
        return false;
    }
    FReport.Pages = plan.Pages;
    return true;
}

bool TFlashRun::WritePages(const TFirmware& image)
{
    const int32_t pageSize = FReport.PageSize;
    // a page request takes page size + 6 bytes (up to 516 for a page of 510)
    const size_t requestSize = PageRequestSize(static_cast<size_t>(pageSize));
    std::vector<uint8_t> request(requestSize);
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));

    const int32_t pages = FReport.Pages;
    FReport.Outcome = TFlashOutcome::PageFailed;
    for (int32_t p = 0; p < pages; ++p) {
        Progress(p);
        if (SetStatusFmt(lsFlashingPage, {p, pages}))
            return false;
        int tries = 0;
        const TRetried written = WithRetries(
            [&] {
                ++tries;
                // rebuilt for every try
                image.ReadRange(p * pageSize, pageSize, page.data());
                EncodePage(p, page.data(), page.size(), request.data());
                FPagesTouched = true;
                Send(request);
                if (ReadBootReply() != BootPageReply)
                    return TAttempt::NotAnswered;
                Read(PageAckBytes);  // the byte after the acknowledgement is not examined
                FReport.PagesSent = p + 1;
                return TAttempt::Answered;
            },
            [&] { return PauseBeforeRetry(); });
        if (written == TRetried::BudgetUsedUp) {
            SetStatusFmt(lsPageFailed, {p});
            ShowEndError(Format(FUI.Localize(lsPageFailed), {p}), Format(FUI.Localize(lsPageNotAccepted), {tries}));
        }
        if (written != TRetried::Answered)
            return false;
    }
    Progress(pages);
    return true;
}

void TFlashRun::Finish()
{
    FReport.Outcome = TFlashOutcome::NoFinalReply;
    if (SetStatus(lsFinalizing))
        return;
    const TRetried left = WithRetries(
        [&] {
            Send(blExit);
            return ReadBootReply() == BootExitReply ? TAttempt::Answered : TAttempt::NotAnswered;
        },
        [&] { return PauseBeforeRetry(); });
    if (left == TRetried::BudgetUsedUp) {
        SetStatus(lsNoFinalReply);
        ShowEndError(FUI.Localize(lsNoFinalReply));
    }
    if (left != TRetried::Answered)
        return;
    FInBootloader = false;
    FReport.Outcome = TFlashOutcome::Done;
    if (FOptions.VerifyVersion) {
        CheckNewFirmware();
    } else {
        // the run is over: a stop requested now has nothing to stop
        FUI.SetStatus(lsDone);
    }
}

void TFlashRun::CheckNewFirmware()
{
    // the version exchanges of the wait do not show on the status line: only their outcome does
    FUI.SetStatus(lsWaitingForFirmware);
    const uint32_t deadline = FDev.Clock().GetTickCount() + FirmwareStartMs;
    for (;;) {
        // whatever the device sent while it restarted is no answer
        FLink->DiscardInput();
        const TReply reply = FLink->Request(cmdVersion, 'v', VersionReplyBytes);
        if (FLink->PortFailed())
            throw TPortLost{};
        TVersionInfo v;
        if (reply.Ok() && DecodeVersion(reply.Data.data(), v)) {
            FReport.VersionChecked = true;
            FReport.VersionAfter = v;
            FReport.Outcome = TFlashOutcome::Done;
            FUI.SetStatusText(Format(FUI.Localize(lsDoneRunning), {v.Major, v.Minor, v.Build, v.Year, v.Month, v.Day}));
            return;
        }
        if (static_cast<int32_t>(FDev.Clock().GetTickCount() - deadline) >= 0)
            break;
        // a silent device took its 100 ms read time-out; a garbled answer is asked again at once
    }
    FReport.Outcome = TFlashOutcome::NoFirmwareAfter;
    FUI.SetStatus(lsNoFirmwareAfter);
    FUI.ShowError(lsNoFirmwareAfter);
}

}  // namespace

TFlashPlan PlanFlash(int64_t endAddress, int pageSize, int pageCount)
{
    TFlashPlan plan;
    plan.EndAddress = endAddress;
    plan.Capacity = static_cast<int64_t>(pageSize) * pageCount;
    // a page size of 0 gives no capacity, so the division below is always defined
    plan.Fits = plan.Capacity >= endAddress;
    if (plan.Fits && endAddress > 0)
        plan.Pages = static_cast<int>((endAddress - 1) / pageSize + 1);
    return plan;
}

TFlashOutcome LoadFlashImage(TUserInterface& ui, const std::string& fileName, TFirmware& image)
{
    if (!FileExists(fileName)) {
        ui.ShowErrorFmt(lsFileNotFound, {fileName});
        return TFlashOutcome::FileNotFound;
    }
    try {
        image.LoadFromFile(fileName);
    } catch (const Exception& e) {
        // which file it was; one without a single record is most likely no firmware at all
        const bool noRecords = e.Message("en") == lsHexNoData.En;
        ui.ShowErrorHint(Format(ui.Localize(lsParseError), {e.Message(ui.Lang())}),
                         Format(ui.Localize(noRecords ? lsHexNoRecords : lsHexFileNamed), {fileName}));
        return TFlashOutcome::BadFile;
    } catch (const std::exception& e) {
        ui.ShowErrorHint(Format(ui.Localize(lsParseError), {std::string(e.what())}),
                         Format(ui.Localize(lsHexFileNamed), {fileName}));
        return TFlashOutcome::BadFile;
    }
    return TFlashOutcome::Done;
}

TFlashReport DoFlash(TClockDevice& dev, const std::string& portName, const std::string& fileName,
                     const TFlashOptions& options)
{
    // the progress indicator is hidden at the end of every run, also when an exception passes
    struct TProgressReset {
        TUserInterface& UI;
        ~TProgressReset() { UI.FlashProgress({}); }
    } progressReset{dev.UI()};
    // the run owns the port: it is closed and destroyed when the run ends, however it ends
    TFlashRun run(dev, options);
    run.Run(portName, fileName);
    return run.Report();
}
