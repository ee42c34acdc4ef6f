#pragma once
// What the window logic (TMainWindow) needs from a face: the Qt window on Linux, the Win32 window
// on Windows. A face creates the controls at the form design's places, forwards their events to
// the logic and carries out these calls; it decides nothing itself.
#include <functional>
#include <string>
#include <vector>

struct TPlot;

// the window and its controls, as the form design names them
enum class TControl {
    Form,  // the window itself: its caption is the title bar
    btnAbout,
    btnCancel,
    btnComRefresh,
    btnDoFlash,
    btnLang,
    btnSyncClock,
    btnSelectFirmware,
    btnTestConn,
    btnReadTime,
    cmbCom,
    lblFileName,
    lblCom,
    lblStatus,
    txtFileName,
    prgFlash,
    btnCalibrate,
    pbCalibration,
};
constexpr int ControlCount = static_cast<int>(TControl::pbCalibration) + 1;

// One entry of the port list: the text shown ("COM3: \Device\Serial0") and the port it stands for.
// An entry with an empty port names none; choosing it keeps the selected port.
struct TPortEntry {
    std::string Text;
    std::string Port;
    bool operator==(const TPortEntry&) const = default;
};

// One choice of the file dialog's filter: its name and its patterns ("*.hex").
struct TFileFilter {
    std::string Name;
    std::string Pattern;
};

struct TFileDialogSpec {
    std::string Title;
    std::vector<TFileFilter> Filters;  // the first one is chosen at the start
    std::string InitialFolder;        // "." is the current folder
    std::string FileName;             // the dialog starts at this file
};

struct TPoint {
    int X = 0;
    int Y = 0;
};

// a rectangle on the screen: right and bottom are just outside it
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// A monitor as the window's coordinates see it: its work area (the screen without the task bar)
// and the dpi of the pixels the window has there.
struct TMonitor {
    TRect WorkArea;
    int Dpi = 96;
    bool Primary = false;
};

class TMainView {
public:
    virtual ~TMainView() = default;

    // Form: the window caption; labels: their text (a label sizes itself to its text); buttons: captions
    virtual void SetCaption(TControl control, const std::string& text) = 0;
    virtual void SetHint(TControl control, const std::string& text) = 0;
    virtual void SetEnabled(TControl control, bool enabled) = 0;
    virtual void SetVisible(TControl control, bool visible) = 0;
    // gives control the keyboard focus and shows its focus mark, as a Tab to it would
    virtual void SetFocus(TControl control) = 0;

    // The text of txtFileName. Setting a text that differs from the current one raises the edit's
    // change event (the face calls txtFileNameChange), as a change by the user does.
    virtual std::string FileNameText() const = 0;
    virtual void SetFileNameText(const std::string& text) = 0;

    // Replaces the entries of cmbCom in one bulk update (one repaint) and selects entry selection
    // (none when it is -1). A selection made here raises no change event.
    virtual void SetPortEntries(const std::vector<TPortEntry>& entries, int selection) = 0;
    virtual int PortSelection() const = 0;  // -1: none

    // A modal message box with the Windows MB_* flags; returns the ID* code of the button pressed.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // The file-open dialog; true with the chosen file's full path, false when the user cancels.
    virtual bool ChooseFile(const TFileDialogSpec& spec, std::string& fileName) = 0;
    // prgFlash: pages done of total; total 0 hides it
    virtual void SetProgress(int done, int total) = 0;
    // what a plot control (pbCalibration) shows from now on; it repaints
    virtual void SetPlot(TControl control, const TPlot& plot) = 0;
    // the window's client area grows or shrinks to this height of the design (96 dpi), its width and
    // place kept: the calibration's plot below the controls is shown with the window grown to it
    virtual void SetClientHeight(int designPixels) = 0;
    // Runs call on the window thread once it handles its events again; callable from any thread.
    // Calls still pending when the face is destroyed are dropped.
    virtual void Post(std::function<void()> call) = 0;

    virtual TPoint WindowPosition() const = 0;  // left and top on the screen
    virtual void SetWindowPosition(TPoint position) = 0;
    virtual TPoint WindowSize() const = 0;  // width and height of the window
    virtual TPoint ScreenSize() const = 0;  // of the primary screen
    // every monitor present, the primary one among them
    virtual std::vector<TMonitor> Monitors() const = 0;
    // the dpi the window's position and size are measured at now: a Win32 window's pixels are the
    // monitor's own, Qt's are 96-dpi pixels on every monitor
    virtual int WindowDpi() const = 0;
    // the height of the title bar above the client area, in the window's pixels (0: none drawn)
    virtual int TitleBarHeight() const = 0;
};
