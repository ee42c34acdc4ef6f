#pragma once
// TfrmMainWin: the Win32 face of the one window of zel-setup (Windows). It creates the native controls
// at the form design's places scaled to the dpi of the monitor the window is on (and again when that
// changes), forwards their events and files dropped on it to the window logic (TMainWindow, form/)
// and carries out what the logic asks of a view; it decides nothing itself.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "form/FormDesign.h"
#include "form/MainView.h"
#include "form/MainWindow.h"
#include "ports/PortMap.h"
#include "win/PictureButtonWin.h"

struct HWND__;
struct HFONT__;

class TfrmMainWin : public TMainView {
public:
    // portMap: the source of the port list (CreateSystemPortMap in the program); settingsFile: the
    // ini file of the settings (SettingsFilePath). Creates the window hidden and runs FormCreate.
    TfrmMainWin(std::unique_ptr<TPortMap> portMap, std::string settingsFile);
    ~TfrmMainWin() override;
    TfrmMainWin(const TfrmMainWin&) = delete;
    TfrmMainWin& operator=(const TfrmMainWin&) = delete;

    // shows the window (showCommand: the SW_* code the program was started with), then FormShow
    void Show(int showCommand);
    // the message loop, until the window is gone; returns the program's exit code
    int Run();

    HWND__* Handle() const { return FHandle; }
    TMainWindow& Logic() { return *FLogic; }

    // a file dropped on the window, or given to the program on its command line (fileName UTF-8)
    void FileDropped(const std::string& fileName);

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

    // the window procedure's body (LRESULT from a message with its WPARAM and LPARAM)
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    // calls posted from any thread, run on the window thread; dropped once the window is gone
    struct TPostQueue {
        std::mutex Mutex;
        std::deque<std::function<void()>> Calls;
        HWND__* Window = nullptr;
    };

    void CreateControls();
    // font, places, sizes and pictures of every control at FDpi
    void ScaleControls();
    void SizeComboBox();
    // a label of the design takes the width of the text it is about to show
    void AutoSizeLabel(TControl control, const std::wstring& text);
    int Scaled(int designPixels) const;
    void OnCommand(int id, int code);
    void Fire(void (TMainWindow::*handler)());
    void RunPosted();
    HWND__* Control(TControl control) const { return FControls[static_cast<int>(control)]; }

    HWND__* FHandle = nullptr;
    HWND__* FControls[ControlCount] = {};
    HWND__* FToolTip = nullptr;
    HWND__* FFocus = nullptr;  // the control that had the focus when the window was last deactivated
    HFONT__* FFont = nullptr;
    int FDpi = 96;
    int FClientHeight = FormGeometry.ClientHeight;  // at 96 dpi: the design's, or grown to the calibration's plot
    TPictureButton FPictures[ControlCount];
    std::wstring FFileNameSeen;  // txtFileName's text as its last change event saw it
    std::shared_ptr<TPostQueue> FPosted = std::make_shared<TPostQueue>();
    std::unique_ptr<TMainWindow> FLogic;
};
