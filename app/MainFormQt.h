#pragma once
// TfrmMain: the Qt face of the one window of zel-setup (Linux). It creates the controls at their
// pixel places, forwards their events to the window logic (TMainWindow, form/) and carries out
// what the logic asks of a view; it decides nothing itself.
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "form/MainView.h"
#include "form/MainWindow.h"
#include "ports/PortMap.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBitBtn;
class TPlotWidget;

class TfrmMain : public QWidget, public TMainView {
    Q_OBJECT
public:
    // portMap: the source of the port list (CreateSystemPortMap in the program, a folder in tests);
    // settingsFile: the ini file of the settings (SettingsFilePath in the program). Runs FormCreate.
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
    QFileDialog* dlgSelectHex = nullptr;  // made when first needed (ChooseFile, FileDialog)
    QLabel* lblFileName;
    QLabel* lblCom;
    QLabel* lblStatus;
    QLineEdit* txtFileName;
    QProgressBar* prgFlash;  // the progress of a flashing run or a calibration, shown only while one runs
    QPushButton* btnCalibrate;
    TPlotWidget* pbCalibration;  // the calibration drawn as it runs, under the controls

    // The firmware file dialog, made now if it was not yet, set up as the firmware button would open it.
    QFileDialog* FileDialog();

    TMainWindow& Logic() { return *FLogic; }
    const TMainWindow& Logic() const { return *FLogic; }

    // TMainView
    void SetCaption(TControl control, const std::string& text) override;
    void SetHint(TControl control, const std::string& text) override;
    void SetEnabled(TControl control, bool enabled) override;
    void SetVisible(TControl control, bool visible) override;
    void SetFocus(TControl control) override;
    std::string FileNameText() const override;
    void SetFileNameText(const std::string& text) override;
    void SetPortEntries(const std::vector<TPortEntry>& entries, int selection) override;
    int PortSelection() const override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    bool ChooseFile(const TFileDialogSpec& spec, std::string& fileName) override;
    void SetProgress(int done, int total) override;
    void SetPlot(TControl control, const TPlot& plot) override;
    void SetClientHeight(int designPixels) override;
    void Post(std::function<void()> call) override;
    TPoint WindowPosition() const override;
    void SetWindowPosition(TPoint position) override;
    TPoint WindowSize() const override;
    TPoint ScreenSize() const override;
    std::vector<TMonitor> Monitors() const override;
    int WindowDpi() const override;
    int TitleBarHeight() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void RunPosted();  // the oldest call Post queued

private:
    void CreateControls();
    void BindHandlers();
    QWidget* Control(TControl control) const;
    void CreateFileDialog();
    void ApplyDialogSpec(const TFileDialogSpec& spec);

    std::array<QWidget*, ControlCount> FControls{};  // made from the form design, by TControl
    std::unique_ptr<TMainWindow> FLogic;
    // Post's calls, in order: they wait here rather than in Qt's event, so that the lock orders their
    // handing over from the thread that posts them, also for ThreadSanitizer, which does not see Qt's own locks
    std::mutex FPostedMutex;
    std::deque<std::function<void()>> FPosted;
};

// The main window, as the program body creates it.
extern TfrmMain* frmMain;
