// The window's logic, whatever draws it: the handlers of its controls, its settings, its port list and records.
#include "form/MainWindow.h"

#include "device/Calibrate.h"
#include "firmware/FileTools.h"
#include "firmware/Flasher.h"
#include "form/ComWatcher.h"
#include "form/FormDesign.h"
#include "form/WindowPlace.h"
#include "platform/AppPaths.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "ports/PortList.h"
#include "records/Record.h"
#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "texts/Texts.h"

namespace {

constexpr unsigned MbIconWarning = 0x30;  // MB_ICONWARNING: each face shows its warning icon

}  // namespace

int CentredPosition(int screenSize, int windowSize)
{
    return (screenSize - windowSize) / 2;  // C++ division truncates toward zero, as div does
}

TMainWindow::TMainWindow(TMainView& view, std::unique_ptr<TPortMap> portMap, std::string settingsFile,
                         TClock& clock)
    : FView(view),
      FSettingsFile(std::move(settingsFile)),
      FRecordFile(DefaultRecordFile()),
      FPortMap(std::move(portMap)),
      FDevice(*this, clock),
      FWatchers(std::make_unique<TComWatchers>([this](std::function<void()> call) { FView.Post(std::move(call)); },
                                               [this] { HandlerBoundary([this] { RefreshComList(); }); })),
      FWorker([this](std::function<void()> call) { FView.Post(std::move(call)); })
{
    // a port that cannot be found is answered with the ports the list shows as present
    FDevice.FPresentPorts = [this] { return FPortList.PresentPorts(); };
    FDevice.FCandidatePorts = [this] { return FPortList.CandidatePorts(); };
    FListPortInfo = ListPortInfo;
}

std::vector<TPortInfo> TMainWindow::PortInfo() const
{
    return FListPortInfo ? FListPortInfo() : std::vector<TPortInfo>();
}

std::string TMainWindow::MovedAdapterPort()
{
    if (FComPortSerial.empty())
        return "";
    const std::vector<TPortInfo> ports = PortInfo();
    for (const TPortInfo& p : ports)
        if (p.Port == FComPort)
            return "";  // still where it was
    const std::vector<std::string> found = PortsWithSerial(ports, FComPortSerial);
    // two adapters with one serial number cannot tell the remembered one
    return found.size() == 1 ? found.front() : "";
}

TMainWindow::~TMainWindow()
{
    FWorker.Abandon();
    StopComWatchers();
}

void TMainWindow::ShowHandlerException(const std::string& message) noexcept
{
    try {
        MessageBox(message, Localize(lsAppTitle), MB_OK | MB_ICONERROR);
    } catch (...) {
        // nothing is left that could report it; the event loop must go on
    }
}

void TMainWindow::FormCreate()
{
    FLang = "en";
    LoadSettings();
    ApplyLanguage();
}

void TMainWindow::FormShow()
{
    RefreshComList();
}

bool TMainWindow::FormCloseQuery() noexcept
{
    if (!FWorker.Running())
        return true;
    try {
        // as Cancel asks; a short run is over in a moment and asks nothing
        if (FLongRun && !AskInterrupt(*FLongRun))
            return false;
    } catch (...) {
        // no box could ask: the window closes as asked
    }
    FWorker.Abandon();  // the run ends at its next check; what it would still show goes unseen
    FLongRun.reset();
    return true;
}

void TMainWindow::FormClose()
{
    // the watchers end with the window, not with the process; the settings are written even so
    struct TStopWatchers {
        TMainWindow& Window;
        ~TStopWatchers() { Window.StopComWatchers(); }
    } stopWatchers{*this};
    SaveSettings();
}

void TMainWindow::cmbComChange()
{
    const int i = FView.PortSelection();
    if (i < 0 || i >= static_cast<int>(FPortList.Ports.size()))
        return;
    // the entry's port as data, whatever its text holds
    const std::string& port = FPortList.Ports[static_cast<size_t>(i)];
    if (!port.empty() && port != FComPort) {
        FComPort = port;
        // the adapter behind the chosen port, so that it is found again wherever it is plugged
        FComPortSerial.clear();
        for (const TPortInfo& p : PortInfo())
            if (p.Port == port)
                FComPortSerial = p.Serial;
    }
    UpdateFlashButton();
}

void TMainWindow::btnComRefreshClick()
{
    RefreshComList();
}

void TMainWindow::txtFileNameChange()
{
    UpdateFlashButton();
}

TFileDialogSpec TMainWindow::FileDialogSpec() const
{
    // the dialog speaks the window's language, like every other text
    TFileDialogSpec spec;
    spec.Title = Localize(lsSelectHexTitle);
    spec.Filters = {{Localize(lsHexFiles), "*.hex"}, {Localize(lsAllFiles), "*.*"}};
    spec.InitialFolder = ".";
    spec.FileName = FView.FileNameText();
    return spec;
}

void TMainWindow::btnSelectFirmwareClick()
{
    std::string fileName;
    if (FView.ChooseFile(FileDialogSpec(), fileName))
        FView.SetFileNameText(fileName);
}

namespace {

// The record into the store that target names: the record file's path, or odbc:CONNECTION (the settings'
// Records); never throws.
TAppendResult StoreRecord(const std::string& target, const TJson& record)
{
    std::string why;
    const std::optional<TRecordTarget> parsed = ParseRecordTarget(target, why);
    if (!parsed) {
        TAppendResult r;
        r.Kind = TAppendResult::TKind::Failed;
        r.Where = target;
        r.Error = why;
        return r;
    }
    return OpenRecordStore(*parsed)->Append(record);
}

}  // namespace

void TMainWindow::Recorded(const std::string& operation, const std::string& port,
                           const std::function<TRecordResult()>& run)
{
    const TRecordStart start = StartRecord("zel-setup", port);
    TRecordResult result;
    // the handler's own error box tells of what ended the operation, and of a record missing with it
    auto recordAndRethrow = [&](TRecordResult failure) {
        StoreRecord(FRecordFile, RecordJson(start, failure));
        throw;
    };
    try {
        result = run();
    } catch (const EComPortError&) {
        recordAndRethrow(PortFailedResult(operation));
    } catch (...) {
        recordAndRethrow(FailedResult(operation));
    }
    const TAppendResult r = StoreRecord(FRecordFile, RecordJson(start, result));
    if (r.Kind == TAppendResult::TKind::Stored) {
        FRecordWarned = false;
    } else if (!FRecordWarned) {
        FRecordWarned = true;
        const std::string text = r.Kind == TAppendResult::TKind::Spooled
                                     ? Format(Localize(lsRecordsWaiting), {r.Waiting, r.Spool, r.Where, r.Error})
                                     : Format(Localize(lsRecordNotWritten), {r.Where, r.Error});
        MessageBox(text, Localize(lsAppTitle), MB_OK | MbIconWarning);
    }
}

namespace {

// the controls a run leaves enabled: Cancel, and what takes no input
bool StaysEnabledInRuns(TControl c)
{
    return c == TControl::Form || c == TControl::btnCancel || c == TControl::lblFileName || c == TControl::lblCom ||
           c == TControl::lblStatus || c == TControl::prgFlash;
}

}  // namespace

void TMainWindow::StartRun(TControl starter, std::optional<TLongOperation> longRun, std::function<void()> body)
{
    if (FWorker.Running())
        return;
    FRunStarter = starter;
    // what the worker reads of the window's state is taken now: the list may change meanwhile
    const std::vector<std::string> present = FPortList.PresentPorts();
    const std::vector<std::string> candidates = FPortList.CandidatePorts();
    FDevice.FPresentPorts = [present] { return present; };
    FDevice.FCandidatePorts = [candidates] { return candidates; };
    FLongRun = longRun;
    for (int i = 0; i < ControlCount; ++i)
        if (!StaysEnabledInRuns(static_cast<TControl>(i)))
            FView.SetEnabled(static_cast<TControl>(i), false);
    if (longRun) {
        // as during a flash: Cancel in the flash button's place
        FView.SetVisible(TControl::btnDoFlash, false);
        FView.SetVisible(TControl::btnCancel, true);
        // Cancel holds the focus with its mark: Enter, Space or Escape cancel, nothing else starts
        FView.SetFocus(TControl::btnCancel);
    }
    FWorker.Start(
        [this, body = std::move(body)](std::stop_token stop) {
            FDevice.FStop = stop;
            HandlerBoundary(body);
        },
        [this] { EndRun(); });
}

void TMainWindow::EndRun()
{
    ShowCalibrationPlot(false);
    if (FLongRun) {
        FView.SetProgress(0, 0);  // the bar goes with Cancel
        FView.SetVisible(TControl::btnCancel, false);
        FView.SetVisible(TControl::btnDoFlash, true);
    }
    FLongRun.reset();
    FDevice.FPresentPorts = [this] { return FPortList.PresentPorts(); };
    FDevice.FCandidatePorts = [this] { return FPortList.CandidatePorts(); };
    for (int i = 0; i < ControlCount; ++i)
        if (!StaysEnabledInRuns(static_cast<TControl>(i)))
            FView.SetEnabled(static_cast<TControl>(i), true);
    UpdateFlashButton();
    // the focus back where the run was started, not on the control after a hidden Cancel
    FView.SetFocus(FRunStarter);
}

void TMainWindow::btnTestConnClick()
{
    StartRun(TControl::btnTestConn, {}, [this, portName = FComPort] {
        Recorded("test", portName, [&] {
            std::unique_ptr<TComPort> port = FDevice.OpenPort(portName);
            if (!port)
                return PortNotOpenedResult("test");
            const bool ok = FDevice.TestConnection(*port);
            return PortLost() ? PortFailedResult("test") : TestResult(ok, FDevice);
        });
    });
}

void TMainWindow::btnReadTimeClick()
{
    StartRun(TControl::btnReadTime, {}, [this, portName = FComPort] {
        Recorded("time", portName, [&] {
            std::unique_ptr<TComPort> port = FDevice.OpenPort(portName);
            if (!port)
                return PortNotOpenedResult("time");
            const double deviation = FDevice.ReadTime(*port);
            return PortLost() ? PortFailedResult("time") : TimeResult(deviation);
        });
    });
}

void TMainWindow::btnSyncClockClick()
{
    StartRun(TControl::btnSyncClock, {}, [this, portName = FComPort] {
        Recorded("sync", portName, [&] {
            std::unique_ptr<TComPort> port = FDevice.OpenPort(portName);
            if (!port)
                return PortNotOpenedResult("sync");
            const TSyncReport report = FDevice.SyncClock(*port);
            return PortLost() ? PortFailedResult("sync") : SyncResult(report, FDevice);
        });
    });
}

void TMainWindow::btnDoFlashClick()
{
    // copies: a list refresh during the run may change FComPort, and the user may edit the name
    StartRun(TControl::btnDoFlash, TLongOperation::Flashing, [this, portName = FComPort, fileName = FView.FileNameText()] {
        Recorded("flash", portName, [&] { return FlashResult(DoFlash(FDevice, portName, fileName), fileName); });
    });
}

void TMainWindow::btnCalibrateClick()
{
    // the plot shows from the first progress on, through the result's question, until the run ends
    FCalibrationPlot.Clear();
    StartRun(TControl::btnCalibrate, TLongOperation::Calibration, [this, portName = FComPort, seconds = FCalibrationSeconds] {
        Recorded("calibrate", portName, [&] {
            std::unique_ptr<TComPort> port = FDevice.OpenPort(portName);
            if (!port)
                return PortNotOpenedResult("calibrate");
            const TCalibrationReport report = Calibrate(FDevice, *port, seconds);
            return PortLost() ? PortFailedResult("calibrate") : CalibrateResult(report, FDevice);
        });
    });
}

void TMainWindow::ShowCalibrationPlot(bool shown)
{
    if (shown == FPlotShown)
        return;
    FPlotShown = shown;
    if (shown) {
        FView.SetPlot(TControl::pbCalibration, FCalibrationPlot.Plot(FLang));
        FView.SetClientHeight(FormGeometry.PlotClientHeight);
        FView.SetVisible(TControl::pbCalibration, true);
    } else {
        FView.SetVisible(TControl::pbCalibration, false);
        FView.SetClientHeight(FormGeometry.ClientHeight);
    }
}

void TMainWindow::CalibrationProgress(const TCalibrationProgress& progress)
{
    TUserInterface::CalibrationProgress(progress);
    if (progress.Total <= 0)
        return;  // the measurement is over: its last picture stays while the result is asked about
    // the picture is the window thread's: a report from the device's worker goes there
    auto show = [this, progress] {
        FCalibrationPlot.Add(progress);
        if (FPlotShown)
            FView.SetPlot(TControl::pbCalibration, FCalibrationPlot.Plot(FLang));
        else
            ShowCalibrationPlot(true);
    };
    if (FWorker.OnWorker())
        FWorker.Show(show);
    else
        show();
}

void TMainWindow::btnCancelClick()
{
    // asked first; the run ends at its next check
    if (FWorker.Running() && FLongRun && AskInterrupt(*FLongRun))
        FWorker.RequestStop();
}

void TMainWindow::EscapePressed()
{
    // Escape is Cancel while a flash or a calibration lasts, and asks first as a click does; otherwise nothing
    if (FWorker.Running() && FLongRun)
        btnCancelClick();
}

void TMainWindow::btnLangClick()
{
    FLang = FLang == "ru" ? "en" : "ru";
    ApplyLanguage();
}

void TMainWindow::btnAboutClick()
{
    // the program and its version first, then the design's text
    ShowMessage(TMessageKind::Info, Format(Localize(lsAboutVersion), {std::string(ZEL_VERSION)}) + "\r\n" + Localize(lsAbout), "");
}

void TMainWindow::FileDropped(const std::string& fileName)
{
    // a readme or a picture dropped by mistake would become the firmware and enable Flash
    if (!BeginsLikeIntelHex(fileName)) {
        ShowErrorHint(Format(Localize(FileExists(fileName) ? lsDroppedNotHex : lsFileNotFound), {fileName}), "");
        return;
    }
    // as a file chosen in the dialog: its change event weighs the flash button
    FView.SetFileNameText(fileName);
}

std::unique_ptr<TComPort> TMainWindow::OpenPort()
{
    return FDevice.OpenPort(FComPort);
}

void TMainWindow::RefreshComList()
{
    ++FRefreshCount;
    FPortMap->CloseKey();
    FPortMap->OpenKey();  // when it fails the map is closed and lists nothing
    // the remembered adapter plugged into another socket keeps being the chosen one
    const std::string moved = MovedAdapterPort();
    if (!moved.empty())
        FComPort = moved;
    FPortList = BuildPortList(*FPortMap, FComPort, Localize(lsNotConnected));
    if (FComPort.empty()) {
        // a first start: the one adapter there is, rather than the first port in byte order (a PC's own COM1)
        const std::vector<std::string> adapters = FPortList.CandidatePorts();
        if (adapters.size() == 1) {
            FComPort = adapters.front();
            FPortList = BuildPortList(*FPortMap, FComPort, Localize(lsNotConnected));
        }
    }
    ShowPortEntries();
    // as a choice by the user would; an empty list keeps FComPort
    if (!FPortList.Entries.empty())
        cmbComChange();
    LaunchComWatcher();
}

void TMainWindow::ShowPortEntries()
{
    std::vector<TPortEntry> entries;
    entries.reserve(FPortList.Entries.size());
    for (size_t i = 0; i < FPortList.Entries.size(); ++i)
        entries.push_back({FPortList.Entries[i], FPortList.Ports[i]});
    FView.SetPortEntries(entries, entries.empty() ? -1 : FPortList.Selection);
}

void TMainWindow::UpdateFlashButton()
{
    // nothing starts during a run: its end weighs the button again
    FView.SetEnabled(TControl::btnDoFlash, !FWorker.Running() && !FComPort.empty() && FileExists(FView.FileNameText()));
}

void TMainWindow::ApplyLanguage()
{
    FView.SetCaption(TControl::Form, Localize(lsCaption));
    for (const TControlDesign& c : FormDesign()) {
        if (c.Caption != nullptr)
            FView.SetCaption(c.Control, Localize(*c.Caption));
        if (c.Hint != nullptr)
            FView.SetHint(c.Control, Localize(*c.Hint));
    }
    if (FPlotShown)
        FView.SetPlot(TControl::pbCalibration, FCalibrationPlot.Plot(FLang));
    // the port list's own entry for the saved port that is absent; its place in the byte order is
    // fixed by the port before the ": " and does not move
    if (FPortList.Absent >= 0 && FPortList.Absent < static_cast<int>(FPortList.Entries.size())) {
        const auto i = static_cast<size_t>(FPortList.Absent);
        FPortList.Descriptions.resize(FPortList.Entries.size());
        FPortList.Descriptions[i] = Localize(lsNotConnected);
        FPortList.Entries[i] = FPortList.Ports[i] + ": " + FPortList.Descriptions[i];
        if (const int shown = FView.PortSelection(); shown >= 0)
            FPortList.Selection = shown;  // the user's choice since the list was built stays
        ShowPortEntries();
    }
}

void TMainWindow::LaunchComWatcher()
{
    if (FPortMap->Opening() != 0)
        FWatchers->Launch(*FPortMap);
}

void TMainWindow::StopComWatchers()
{
    FWatchers->Stop();      // lets go a watcher that waits for its refresh
    FPortMap->CloseKey();   // ends the wait of the one that waits for a change
    FWatchers->JoinAll();
}

int TMainWindow::RunningWatchers() const
{
    return FWatchers->Running();
}

int TMainWindow::WaitingWatchers() const
{
    return FWatchers->Waiting();
}

void TMainWindow::LoadSettings()
{
    std::unique_ptr<TIniFile> file;
    try {
        file = std::make_unique<TIniFile>(FSettingsFile);
    } catch (const Exception& e) {
        // the window still comes up, with the defaults
        ShowErrorHint(Format(Localize(lsCannotReadSettings), {FSettingsFile, e.Message(FLang)}), "");
        file.reset();
    }
    if (!file) {
        LoadDefaultPosition();
        return;
    }
    TIniFile& ini = *file;
    // the file name first: its change event weighs the flash button while no port is chosen yet
    FView.SetFileNameText(ini.ReadString("Main", "FirmwareFileName", ""));
    FLang = ini.ReadString("Main", "Lang", FLang);
    FComPort = ini.ReadString("Main", "ComPort", FComPort);
    FComPortSerial = ini.ReadString("Main", "ComPortSerial", FComPortSerial);
    // how long Calibrate the rate measures, for whoever wants another length than ten minutes: read
    // only, and a value out of 1 s .. one day leaves the default
    if (const int seconds = ini.ReadInteger("Main", "CalibrationSeconds", 0); seconds >= 1 && seconds <= 86400)
        FCalibrationSeconds = seconds;
    // where the records go, for a line that shares a database (odbc:DSN=line7) or a file: read only
    if (const std::string records = ini.ReadString("Main", "Records", ""); !records.empty())
        FRecordFile = records;
    // a place saved on a monitor since removed, or at another dpi, still opens the window on screen
    TSavedPlace saved;
    auto number = [&](const char* key) -> std::optional<int> {
        // a value that is no number reads as the default, whatever that default is
        const int a = ini.ReadInteger("Window", key, 0), b = ini.ReadInteger("Window", key, 1);
        return a == b ? std::optional<int>(a) : std::nullopt;
    };
    saved.Left = number("Left");
    saved.Top = number("Top");
    saved.Dpi = number("Dpi").value_or(0);
    FView.SetWindowPosition(PlaceWindow(saved, Frame(), FView.Monitors(), FView.ScreenSize()));
}

TWindowFrame TMainWindow::Frame() const
{
    return {FView.WindowSize(), FView.TitleBarHeight(), FView.WindowDpi()};
}

void TMainWindow::LoadDefaultPosition()
{
    FView.SetWindowPosition(CentredOnPrimary(FView.Monitors(), FView.ScreenSize(), FView.WindowSize()));
}

void TMainWindow::SaveSettings()
{
    try {
        TIniFile ini(FSettingsFile);
        const TPoint position = FView.WindowPosition();
        ini.WriteString("Main", "FirmwareFileName", FView.FileNameText());
        ini.WriteString("Main", "Lang", FLang);
        ini.WriteString("Main", "ComPort", FComPort);
        ini.WriteString("Main", "ComPortSerial", FComPortSerial);
        ini.WriteInteger("Window", "Left", position.X);
        ini.WriteInteger("Window", "Top", position.Y);
        // the unit of Left and Top: a start at another dpi scales them
        ini.WriteInteger("Window", "Dpi", FView.WindowDpi());
        ini.UpdateFile();
    } catch (const Exception& e) {
        ShowErrorHint(Format(Localize(lsCannotSaveSettings), {FSettingsFile, e.Message(FLang)}), "");
    }
}

void TMainWindow::SetStatusText(const std::string& text)
{
    if (FWorker.OnWorker())
        FWorker.Show([this, text] { FView.SetCaption(TControl::lblStatus, text); });
    else
        FView.SetCaption(TControl::lblStatus, text);
}

int TMainWindow::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    if (!FWorker.OnWorker())
        return FView.MessageBox(text, caption, flags);
    // the run waits for the answer; a window that gave the run up answers nothing
    const TAnswer<int> answer = FWorker.Ask<int>([this, text, caption, flags] {
        // a question that waited while the user stopped the run (a calibration's result, posted as
        // Cancel was being confirmed) is not asked: the run ends as cancelled
        if ((flags & 0x0F) != MB_OK && FWorker.StopRequested())
            return IDCANCEL;
        return FView.MessageBox(text, caption, flags);
    });
    return answer.value_or(IDCANCEL);
}

void TMainWindow::SetProgress(int done, int total)
{
    if (FWorker.OnWorker())
        FWorker.Show([this, done, total] { FView.SetProgress(done, total); });
    else
        FView.SetProgress(done, total);
}
