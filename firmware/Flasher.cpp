#include "firmware/Flasher.h"

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "firmware/BootLoaderTools.h"
#include "firmware/Crc8.h"
#include "texts/Texts.h"
#include "platform/AppPaths.h"
#include "platform/Exceptions.h"

namespace {

// the only device this image format is meant for
constexpr char ExpectedHardwareId[] = "VelmoraTimeBox";
constexpr int MaxRetries = 3;  // failed replies allowed in a whole run, not per page

// One flashing run: its port, its retry budget and the local routines that share them.
class TFlashRun {
public:
    explicit TFlashRun(TClockDevice& dev) : FDev(dev), FUI(dev.UI()) {}
    void Run(const std::string& portName, const std::string& fileName);
    const TFlashReport& Report() const { return FReport; }

private:
    // The four routines return true when the user has just confirmed an interruption.
    bool CheckCancel();
    bool WaitMs(uint32_t ms);
    bool SetStatus(const TLocStr& text);
    bool SetStatusFmt(const TLocStr& text, std::initializer_list<TFormatArg> args);
    std::string ReadBootReply();
    void Send(const uint8_t* data, uint32_t count) { FPort->Write(data, count); }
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

    TClockDevice& FDev;
    TUserInterface& FUI;
    std::unique_ptr<TComPort> FPort;
    int32_t FRetries = 0;
    TFlashReport FReport;
};

bool TFlashRun::CheckCancel()
{
    FUI.ProcessMessages();
    if (!FDev.FCancel)
        return false;
    if (FUI.AskYesNo(lsAskInterrupt)) {
        FReport.Outcome = TFlashOutcome::Cancelled;
        FUI.ShowError(lsInterrupted);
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
    const uint32_t n = FPort->Read(FDev.FBuf, 4);
    if (n == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(FDev.FBuf), n);
}

void TFlashRun::Run(const std::string& portName, const std::string& fileName)
{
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
        FUI.ShowErrorFmt(lsParseError, {e.Message()});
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
        if (WaitMs(50))
            return;
        Drain();
        FDev.SetCommand(blStart);
        Send(buf, sizeof blStart);
        if (ReadBootReply() == "blst") {
            if (FPort->Read(buf + 4, 16) != 16) {
                // the geometry and the identifier never arrived whole: nothing may be flashed
                SetStatus(lsNoBootloader);
                FUI.ShowError(lsNoBootloader);
                return;
            }
            for (int i = 6; i < 20; ++i)
                hardwareId += static_cast<char>(buf[i] < 0x20 ? 0x20 : buf[i]);
            pageSize = 2 * buf[4];
            pageCount = buf[5];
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
    if (pageSize * pageCount < endAddress) {
        FUI.ShowErrorFmt(lsFirmwareTooLarge, {endAddress / 1024.0, pageSize * pageCount / 1024.0});
        return;
    }
    FReport.Outcome = TFlashOutcome::BadHardwareId;
    if (hardwareId != ExpectedHardwareId) {
        FDev.SetCommand(blExit);
        Send(buf, sizeof blExit);
        SetStatusFmt(lsBadHardwareId, {hardwareId});  // the run ends whatever the answer
        FUI.ShowErrorFmt(lsBadHardwareId, {hardwareId});
        Drain();
        return;
    }

    // A page request takes page size + 6 bytes: up to a page size of 250 it is built in FBuf,
    // a larger page (up to 510) in a buffer of its own so nothing is ever written past FBuf.
    std::vector<uint8_t> bigRequest;
    uint8_t* request = buf;
    if (pageSize + 6 > static_cast<int32_t>(sizeof FDev.FBuf)) {
        bigRequest.resize(static_cast<size_t>(pageSize) + 6);
        request = bigRequest.data();
    }

    const int32_t pages = (endAddress - 1) / pageSize + 1;
    FReport.Pages = pages;
    FReport.Outcome = TFlashOutcome::PageFailed;
    for (int32_t p = 0; p < pages; ++p) {
        FUI.SetProgress(p, pages);
        if (SetStatusFmt(lsFlashingPage, {p, pages}))
            return;
        for (;;) {
            if (request == buf)
                FDev.SetCommand(blPage);
            else
                std::copy(std::begin(blPage), std::end(blPage), request);
            request[4] = static_cast<uint8_t>(p);
            image->ReadRange(p * pageSize, pageSize, request + 5);
            request[5 + pageSize] = Crc8(request + 5, static_cast<size_t>(pageSize));
            Send(request, static_cast<uint32_t>(pageSize) + 6);
            if (ReadBootReply() == "blpg") {
                FPort->Read(buf + 4, 1);  // the byte after the acknowledgement is not examined
                FReport.PagesSent = p + 1;
                break;
            }
            if (RetryBudgetUsedUp()) {
                SetStatusFmt(lsPageFailed, {p});
                FUI.ShowErrorFmt(lsPageFailed, {p});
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
        if (ReadBootReply() == "blxt") {
            FReport.Outcome = TFlashOutcome::Done;
            SetStatus(lsDone);  // the run is over whatever this check returns
            return;
        }
        if (RetryBudgetUsedUp()) {
            SetStatus(lsNoFinalReply);
            FUI.ShowError(lsNoFinalReply);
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
    (void)options;
    // the progress indicator is hidden at the end of every run, also when an exception passes
    struct TProgressReset {
        TUserInterface& UI;
        ~TProgressReset() { UI.SetProgress(0, 0); }
    } progressReset{dev.UI()};
    // the run owns the port: it is closed and destroyed when the run ends, however it ends
    TFlashRun run(dev);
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
