#include "firmware/Flasher.h"

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "device/PortHints.h"
#include "firmware/BootLoaderTools.h"
#include "platform/AppPaths.h"
#include "platform/Exceptions.h"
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
    void Steps(const std::string& portName, const std::string& fileName);
    // The four routines return true when the user has just confirmed an interruption.
    bool CheckCancel();
    bool WaitMs(uint32_t ms);
    bool SetStatus(const TLocStr& text);
    bool SetStatusFmt(const TLocStr& text, std::initializer_list<TFormatArg> args);
    std::string ReadBootReply();
    // a request goes out whole: the reply is awaited from the moment its last byte has left the line
    void Send(const uint8_t* data, uint32_t count) { FPort->Send(data, count); }
    void Drain() { FPort->Read(FDev.FBuf, sizeof FDev.FBuf); }  // discard what the device is still sending
    // one more failed reply: true when that used up the budget
    bool RetryBudgetUsedUp() { return ++FRetries > MaxRetries; }
    // between a failed reply and the repeated request: discard what the device is still sending,
    // with a cancel check on either side; true when the user confirmed an interruption
    bool PauseBeforeRetry()
    {
        if (CheckCancel())
            return true;
        Drain();
        return CheckCancel();
    }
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
    int32_t FRetries = 0;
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
    FUI.ProcessMessages();
    if (!FDev.FCancel)
        return false;
    if (FUI.AskYesNo(lsAskInterrupt)) {
        FReport.Outcome = TFlashOutcome::Cancelled;
        ShowEndError(FUI.Localize(lsInterrupted));
        FUI.SetStatus(lsCancelled);  // directly: no further cancel check
        return true;
    }
    FDev.FCancel = false;
    return false;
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
    const uint32_t n = FPort->Read(FDev.FBuf, BootAnswerBytes);
    if (n == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(FDev.FBuf), n);
}

void TFlashRun::LeaveBootloader()
{
    FDev.SetCommand(blExit);
    Send(FDev.FBuf, sizeof blExit);
    FInBootloader = false;
}

void TFlashRun::CheckNewFirmware()
{
    // the version exchanges of the wait must not flicker on the status line
    TStatusCatcher quiet(FUI);
    TClockDevice probe(quiet, FDev.Clock());
    FUI.SetStatus(lsWaitingForFirmware);
    const uint32_t deadline = FDev.Clock().GetTickCount() + FirmwareStartMs;
    for (;;) {
        FUI.ProcessMessages();
        // whatever the device sent while it restarted is no answer
        FPort->DiscardInput();
        if (probe.TestConnection(*FPort)) {
            const TVersionInfo& v = probe.FVersion;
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

void TFlashRun::Run(const std::string& portName, const std::string& fileName)
{
    try {
        Steps(portName, fileName);
    } catch (const EComPortError& e) {
        // the port failed under the run: the device is gone or unusable, so nothing more is sent
        FReport.Outcome = TFlashOutcome::PortFailed;
        FInBootloader = false;
        const std::string lang = FUI.Lang();
        const std::string text = Format(FUI.Localize(lsFlashFailed), {e.Message(lang)});
        FUI.SetStatusText(text);
        ShowEndError(text, PortErrorHint(e, {}, lang));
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
            if (Run.FInBootloader && !Run.FPagesTouched && Run.FPort) {
                try {
                    Run.LeaveBootloader();
                } catch (const EComPortError&) {
                    // the device went away: there is nothing left to tell it
                }
            }
        }
    } leaveUntouched{*this};

    uint8_t* const buf = FDev.FBuf;
    FUI.SetStatusText("");
    FDev.FCancel = false;

    FReport.Outcome = TFlashOutcome::FileNotFound;
    if (!FileExists(fileName)) {
        FUI.ShowErrorFmt(lsFileNotFound, {fileName});
        return;
    }
    FReport.Outcome = TFlashOutcome::BadFile;
    auto image = std::make_unique<TFirmware>();
    try {
        image->LoadFromFile(fileName);
    } catch (const Exception& e) {
        FUI.ShowErrorFmt(lsParseError, {e.Message(FUI.Lang())});
        return;
    } catch (const std::exception& e) {
        FUI.ShowErrorFmt(lsParseError, {std::string(e.what())});
        return;
    }

    FReport.Outcome = TFlashOutcome::PortNotOpened;
    FPort = FDev.OpenPort(portName);
    if (!FPort)
        return;
    FReport.Outcome = TFlashOutcome::NoBootloader;
    if (CheckCancel())
        return;
    if (SetStatus(lsFlashStarting))
        return;

    // start phase: wake the bootloader, ask for its page geometry and identifier
    std::string hardwareId;
    int32_t pageSize = 0;
    int32_t pageCount = 0;
    for (;;) {
        FDev.SetCommand(cmdBootWake);
        Send(buf, sizeof cmdBootWake);
        // the bootloader may be awake even when its answers get lost: the exit request is due from now on
        FInBootloader = true;
        if (WaitMs(50))
            return;
        // what the firmware sent before the bootloader took over is thrown away, without waiting
        FPort->DiscardInput();
        FDev.SetCommand(blStart);
        Send(buf, sizeof blStart);
        if (ReadBootReply() == BootStartReply) {
            if (FPort->Read(buf + 4, BootInfoBytes) != BootInfoBytes) {
                // the geometry and the identifier never arrived whole: nothing may be flashed
                SetStatus(lsNoBootloader);
                FUI.ShowError(lsNoBootloader);
                return;
            }
            const TBootInfo info = DecodeBootInfo(buf + 4);
            hardwareId = info.HardwareId;
            pageSize = info.PageSize;
            pageCount = info.PageCount;
            FReport.PageSize = pageSize;
            FReport.PageCount = pageCount;
            if (SetStatusFmt(lsHardwareInfo, {hardwareId, pageCount, pageSize}))
                return;
            break;
        }
        if (RetryBudgetUsedUp()) {
            SetStatus(lsNoBootloader);
            FUI.ShowError(lsNoBootloader);
            return;
        }
        if (WaitMs(100))
            return;
        Drain();
        if (CheckCancel())
            return;
    }

    const int64_t endAddress = image->EndAddress();
    FReport.Outcome = TFlashOutcome::TooLarge;
    if (static_cast<int64_t>(pageSize) * pageCount < endAddress) {
        LeaveBootloader();  // the firmware the device has stays and runs again
        FUI.ShowErrorFmt(lsFirmwareTooLarge, {static_cast<double>(endAddress) / 1024.0, pageSize * pageCount / 1024.0});
        Drain();
        return;
    }
    FReport.Outcome = TFlashOutcome::BadHardwareId;
    if (hardwareId != ExpectedHardwareId) {
        LeaveBootloader();
        SetStatusFmt(lsBadHardwareId, {hardwareId});  // the run ends whatever the answer
        FUI.ShowErrorFmt(lsBadHardwareId, {hardwareId});
        Drain();
        return;
    }

    // A page request takes page size + 6 bytes: up to a page size of 250 it is built in FBuf,
    // a larger page (up to 510) in a buffer of its own so nothing is ever written past FBuf.
    const size_t requestSize = PageRequestSize(static_cast<size_t>(pageSize));
    std::vector<uint8_t> bigRequest;
    uint8_t* request = buf;
    if (requestSize > sizeof FDev.FBuf) {
        bigRequest.resize(requestSize);
        request = bigRequest.data();
    }
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));

    const int32_t pages = static_cast<int32_t>((endAddress - 1) / pageSize + 1);
    FReport.Pages = pages;
    FReport.Outcome = TFlashOutcome::PageFailed;
    for (int32_t p = 0; p < pages; ++p) {
        FUI.SetProgress(p, pages);
        if (SetStatusFmt(lsFlashingPage, {p, pages}))
            return;
        for (;;) {
            image->ReadRange(p * pageSize, pageSize, page.data());
            EncodePage(p, page.data(), page.size(), request);
            FPagesTouched = true;
            Send(request, static_cast<uint32_t>(requestSize));
            if (ReadBootReply() == BootPageReply) {
                FPort->Read(buf + 4, PageAckBytes);  // the byte after the acknowledgement is not examined
                FReport.PagesSent = p + 1;
                break;
            }
            if (RetryBudgetUsedUp()) {
                SetStatusFmt(lsPageFailed, {p});
                ShowEndError(Format(FUI.Localize(lsPageFailed), {p}));
                return;
            }
            if (PauseBeforeRetry())
                return;
        }
    }
    FUI.SetProgress(pages, pages);

    FReport.Outcome = TFlashOutcome::NoFinalReply;
    if (SetStatus(lsFinalizing))
        return;
    for (;;) {
        FDev.SetCommand(blExit);
        Send(buf, sizeof blExit);
        if (ReadBootReply() == BootExitReply) {
            FInBootloader = false;
            FReport.Outcome = TFlashOutcome::Done;
            if (FOptions.VerifyVersion)
                CheckNewFirmware();
            else {
                // the run is over: events are handled, but a cancel request now has nothing to stop
                FUI.SetStatus(lsDone);
                FUI.ProcessMessages();
            }
            return;
        }
        if (RetryBudgetUsedUp()) {
            SetStatus(lsNoFinalReply);
            ShowEndError(FUI.Localize(lsNoFinalReply));
            return;
        }
        if (PauseBeforeRetry())
            return;
    }
}

}  // namespace

void DoFlash(TClockDevice& dev, const std::string& portName, const std::string& fileName, TFlashReport* report,
             const TFlashOptions& options)
{
    // the progress indicator is hidden at the end of every run, also when an exception passes
    struct TProgressReset {
        TUserInterface& UI;
        ~TProgressReset() { UI.SetProgress(0, 0); }
    } progressReset{dev.UI()};
    // the run owns the port: it is closed and destroyed when the run ends, however it ends
    TFlashRun run(dev, options);
    struct TReportCopy {
        const TFlashRun& Run;
        TFlashReport* Out;
        ~TReportCopy()
        {
            if (Out)
                *Out = Run.Report();
        }
    } reportCopy{run, report};
    run.Run(portName, fileName);
}
