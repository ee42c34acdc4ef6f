#pragma once
// TfrmMain: the one window of zel-setup. It lays out the controls at their pixel places, binds the
// handlers, shows message boxes and the status line for the device operations (TUserInterface),
// keeps the port list current with the watcher, switches the language and keeps the settings.
#include <QWidget>

#include <memory>
#include <string>

#include "device/ClockDevice.h"
#include "device/UserInterface.h"
#include "ports/PortMap.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBitBtn;
class TComWatchers;

class TfrmMain : public QWidget, public TUserInterface {
    Q_OBJECT
public:
    // portMap: the source of the port list (CreateSystemPortMap in the program, a folder in tests);
    // settingsFile: the ini file of LoadSettings/SaveSettings (SettingsFilePath in the program).
    // Runs FormCreate.
    TfrmMain(std::unique_ptr<TPortMap> portMap, std::string settingsFile, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // controls, in the order of the form's declaration
    QPushButton* btnAbout;
    TBitBtn* btnCancel;
    TBitBtn* btnComRefresh;
    TBitBtn* btnDoFlash;
    QPushButton* btnLang;
    QPushButton* btnSyncClock;
    TBitBtn* btnSelectFirmware;
    QPushButton* btnTestConn;
    QPushButton* btnReadTime;
    QComboBox* cmbCom;
    QFileDialog* dlgSelectHex;
    QLabel* lblFileName;
    QLabel* lblCom;
    QLabel* lblStatus;
    QLineEdit* txtFileName;
    QProgressBar* prgFlash;  // the flashing run's page progress, shown only while it runs

    // event handlers; the bound events run them inside HandlerBoundary
    void FormCreate();
    void FormShow();
    void FormClose();
    void cmbComChange();
    void btnComRefreshClick();
    void txtFileNameChange();
    void btnSelectFirmwareClick();
    void btnTestConnClick();
    void btnReadTimeClick();
    void btnSyncClockClick();
    void btnDoFlashClick();
    void btnCancelClick();
    void btnLangClick();
    void btnAboutClick();

    std::unique_ptr<TComPort> OpenPort();
    void RefreshComList();
    void UpdateFlashButton();
    void ApplyLanguage();
    void LaunchComWatcher();
    void LoadSettings();
    void SaveSettings();

    // TUserInterface
    void SetStatusText(const std::string& text) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ProcessMessages() override;
    std::string Lang() const override { return FLang; }
    void SetProgress(int done, int total) override;

    // Runs a handler body so that no exception reaches Qt's event loop: one that leaves the body
    // (after its own finally steps) is shown in an error box with its message.
    template <class TBody>
    void HandlerBoundary(TBody&& body) noexcept
    {
        try {
            body();
        } catch (const std::exception& e) {
            ShowHandlerException(e.what());
        } catch (...) {
            ShowHandlerException("Unknown exception");
        }
    }

    TPortMap& PortMap() { return *FPortMap; }
    TClockDevice& Device() { return FDevice; }
    const std::string& SettingsFile() const { return FSettingsFile; }
    int RefreshCount() const { return FRefreshCount; }  // runs of RefreshComList so far
    int RunningWatchers() const;                         // watcher threads that have not ended
    int WaitingWatchers() const;                         // watchers waiting for a change

    std::string FLang;
    std::string FComPort;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void BindHandlers();
    void ShowHandlerException(const std::string& message) noexcept;
    void StopComWatchers();

    std::string FSettingsFile;
    std::unique_ptr<TPortMap> FPortMap;
    TClockDevice FDevice;
    std::unique_ptr<TComWatchers> FWatchers;  // joined before the map goes
    int FRefreshCount = 0;
};

// The main window, as the program body creates it.
extern TfrmMain* frmMain;

// The centred default of a window position: (screen - window) div 2, truncating toward zero.
int CentredPosition(int screenSize, int windowSize);
