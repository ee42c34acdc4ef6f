#pragma once
// TMainWindow: what the one window of zel-setup does, whatever draws it. It runs the handlers of
// the form design (create, show, close, every button, the port list and the file name), keeps the
// port list current with the watcher, switches the language and keeps the settings; it shows
// everything through a TMainView (the Qt face on Linux, the Win32 face on Windows) and links
// neither toolkit. The device operations see it as their TUserInterface; they run on its worker
// thread (form/Worker.h), and what they show is posted to the window's thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ClockDevice.h"
#include "device/UserInterface.h"
#include "form/MainView.h"
#include "form/WindowPlace.h"
#include "form/Worker.h"
#include "form/PlotCalibration.h"
#include "platform/Exceptions.h"
#include "ports/PortInfo.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"
#include "texts/Texts.h"

class TComWatchers;
struct TFlashReport;
struct TRecordResult;

class TMainWindow : public TUserInterface {
public:
    // portMap: the source of the port list (CreateSystemPortMap in the program, a folder in tests);
    // settingsFile: the ini file of LoadSettings/SaveSettings (SettingsFilePath in the program).
    // The face calls FormCreate once its controls exist.
    TMainWindow(TMainView& view, std::unique_ptr<TPortMap> portMap, std::string settingsFile,
                TClock& clock = SystemClock());
    ~TMainWindow() override;  // stops and joins a run still going and the watchers
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    // event handlers; a face runs each inside HandlerBoundary
    void FormCreate();
    void FormShow();
    // May the window close now? Yes when no run is going; during a flash or a calibration the user is
    // asked as Cancel asks, and on Yes the run is stopped and waited for; a short run is stopped at once.
    bool FormCloseQuery() noexcept;
    void FormClose();  // saves the settings and ends the watchers
    void cmbComChange();
    void btnComRefreshClick();
    void txtFileNameChange();
    void btnSelectFirmwareClick();
    void btnTestConnClick();
    void btnReadTimeClick();
    void btnSyncClockClick();
    void btnDoFlashClick();
    void btnCalibrateClick();
    void btnCancelClick();
    void EscapePressed();  // the Escape key in the window
    void btnLangClick();
    void btnAboutClick();
    // a file dropped on the window, or given to the program on its command line: the firmware file
    void FileDropped(const std::string& fileName);

    std::unique_ptr<TComPort> OpenPort();
    void RefreshComList();
    void UpdateFlashButton();
    void ApplyLanguage();
    void LaunchComWatcher();
    void LoadSettings();
    void SaveSettings();

    // Runs a handler so that no exception reaches the face's event loop (or ends the worker): one that
    // leaves it (after its own finally steps) is shown in an error box with its message.
    template <class TBody>
    void HandlerBoundary(TBody&& body) noexcept
    {
        try {
            body();
        } catch (const Exception& e) {
            ShowHandlerException(e.Message(FLang));
        } catch (const std::exception& e) {
            ShowHandlerException(e.what());
        } catch (...) {
            ShowHandlerException(Localize(lsUnknownError));
        }
    }
    // the same for a handler of this class: face events call Handle(&TMainWindow::btnTestConnClick)
    void Handle(void (TMainWindow::*handler)()) noexcept
    {
        HandlerBoundary([this, handler] { (this->*handler)(); });
    }
    // A device run is going on the worker (from its button's click until its controls are back).
    bool Running() const { return FWorker.Running(); }

    // TUserInterface: from the worker, the status line and the progress bar are posted to the window
    // and a box is waited for (IDCANCEL when the window gave the run up); from the window, direct
    void SetStatusText(const std::string& text) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    std::string Lang() const override { return FLang; }
    void SetProgress(int done, int total) override;
    // the status line and the progress bar as every front end shows them, and the plot under the controls
    void CalibrationProgress(const TCalibrationProgress& progress) override;
    // the calibration's picture as it stands (the plot control shows it while a calibration runs)
    const TCalibrationPlot& CalibrationPlot() const { return FCalibrationPlot; }

    // the file dialog's settings in the current language
    TFileDialogSpec FileDialogSpec() const;

    // The store every device operation (Test, Read time, Synchronize, Flash) appends its record to,
    // whether it succeeded or not (records/): DefaultRecordFile() unless set, or the settings' Records
    // under Main (a file's path or odbc:CONNECTION). A record that cannot
    // be written leaves the status line as the operation set it and shows one warning box, and no
    // more until a record has been written again: the user learns of it without a box per click.
    void SetRecordFile(std::string fileName) { FRecordFile = std::move(fileName); }
    const std::string& RecordFile() const { return FRecordFile; }

    TPortMap& PortMap() { return *FPortMap; }
    TClockDevice& Device() { return FDevice; }
    const std::string& SettingsFile() const { return FSettingsFile; }
    int RefreshCount() const { return FRefreshCount; }  // runs of RefreshComList so far
    int RunningWatchers() const;                         // watcher threads that have not ended
    int WaitingWatchers() const;                         // watchers waiting for a change
    // Ends the watchers: none refreshes any more, and each has returned. Safe to call twice.
    void StopComWatchers();

    std::string FLang;
    std::string FComPort;
    double FCalibrationSeconds = 600;  // how long the calibration measures: ten minutes, or the settings' CalibrationSeconds
    // the serial number of the USB adapter behind FComPort, when it has one: the adapter is found by it
    // when it comes back under another name (plugged into another socket)
    std::string FComPortSerial;
    // who is behind each port (ListPortInfo in the program; tests give a tree of their own)
    std::function<std::vector<TPortInfo>()> FListPortInfo;

private:
    void ShowHandlerException(const std::string& message) noexcept;
    // pbCalibration with the calibration's picture, the window grown to it; or neither
    void ShowCalibrationPlot(bool shown);
    void ShowPortEntries();  // FPortList into cmbCom, its selection with it
    void LoadDefaultPosition();  // the centred position, when no settings could be read
    TWindowFrame Frame() const;  // the window's size, title bar and dpi now
    std::vector<TPortInfo> PortInfo() const;
    // the port the remembered adapter has now, when FComPort is gone but the adapter is present under another name
    std::string MovedAdapterPort();
    // Runs a device operation on port and appends its record: what it returned, or a port failure
    // when it throws (the exception goes on to the handler's boundary).
    // Starts a device run on the worker (nothing when one is going): every control but Cancel is
    // disabled meanwhile, and a long run shows Cancel in the flash button's place and can be stopped;
    // body runs on the worker with the device's stop token set, and the controls come back after it.
    void StartRun(TControl starter, std::optional<TLongOperation> longRun, std::function<void()> body);
    void EndRun();  // window thread, once the run has returned
    // the port failed under the last operation (shown there with its hint): its record says so
    bool PortLost() const { return FDevice.FPortFailure.Opened; }
    void Recorded(const std::string& operation, const std::string& port, const std::function<TRecordResult()>& run);

    TMainView& FView;
    std::string FSettingsFile;
    std::string FRecordFile;
    bool FRecordWarned = false;  // the box about a record not written was shown; none until one is written
    std::unique_ptr<TPortMap> FPortMap;
    TClockDevice FDevice;
    TPortList FPortList;  // what cmbCom shows: its entries, the port of each, the selection
    std::unique_ptr<TComWatchers> FWatchers;  // joined before the map goes
    int FRefreshCount = 0;
    std::optional<TLongOperation> FLongRun;  // the run going, when it is a flash or a calibration
    TControl FRunStarter = TControl::Form;   // the button that started the run going: the focus goes back to it
    TWorker FWorker;  // the device runs; stopped and joined first in the destructor
    TCalibrationPlot FCalibrationPlot;
    bool FPlotShown = false;  // pbCalibration shows, the window grown to it
};

// The centred default of a window position: (screen - window) div 2, truncating toward zero.
int CentredPosition(int screenSize, int windowSize);
