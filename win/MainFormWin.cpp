// The Win32 face of zel-setup's window: the form design's native controls at the monitor's dpi.
#include "win/MainFormWin.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
// the view's MessageBox, not the system's narrow or wide one
#undef MessageBox

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/WinText.h"
#include "texts/Texts.h"
#include "form/FormDesign.h"
#include "win/ControlTextWin.h"
#include "win/DpiWin.h"
#include "win/FileDialogWin.h"
#include "win/MessageBoxes.h"
#include "win/PlotWin.h"
#include "win/Resources.h"
#include "win/WindowIds.h"

namespace {

// posted to the window: run what Post queued
constexpr UINT WM_ZEL_POSTED = WM_APP + 1;

// the form design: client area 480 x 240 at 96 dpi, single fixed border, system menu and minimise only
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr int ClientWidth = FormGeometry.ClientWidth;

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

int Index(TControl control)
{
    return static_cast<int>(control);
}

// the first of the files dropped on the window (the system's drop block is released)
std::wstring FirstDroppedFile(HDROP drop)
{
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(static_cast<size_t>(length) + 1, L'\0');
    name.resize(DragQueryFileW(drop, 0, name.data(), length + 1));
    DragFinish(drop);
    return name;
}

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TfrmMainWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr || form->Handle() != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->WindowProc(message, wParam, lParam);
}

void RegisterFormClass()
{
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = FormWindowProc;
        wc.hInstance = Instance();
        wc.hIcon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        wc.hIconSm = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = MainWindowClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

TfrmMainWin::TfrmMainWin(std::unique_ptr<TPortMap> portMap, std::string settingsFile)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    RegisterFormClass();
    RegisterPlotClass();

    // the design's place; LoadSettings moves it to the saved or centred one. Its size follows the
    // dpi of the monitor it turns out to be on.
    FHandle = CreateWindowExW(FormExStyle, MainWindowClass, L"", FormStyle, FormGeometry.Left, FormGeometry.Top,
                              ClientWidth, FClientHeight, nullptr, nullptr, Instance(), this);
    if (FHandle == nullptr)
        throw std::runtime_error("Cannot create the window: " + WinErrorText(GetLastError()));
    FPosted->Window = FHandle;
    FDpi = ::WindowDpi(FHandle);
    const TOuterSize outer = OuterSize(Scaled(ClientWidth), Scaled(FClientHeight), FormStyle, FormExStyle, FDpi);
    SetWindowPos(FHandle, nullptr, 0, 0, outer.Width, outer.Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    ScaleControls();
    // a file dragged from the shell may be dropped on the window
    DragAcceptFiles(FHandle, TRUE);

    FLogic = std::make_unique<TMainWindow>(*this, std::move(portMap), std::move(settingsFile));
    Fire(&TMainWindow::FormCreate);
}

TfrmMainWin::~TfrmMainWin()
{
    // the watchers end before the controls they refresh
    if (FLogic)
        FLogic->StopComWatchers();
    {
        std::lock_guard<std::mutex> lock(FPosted->Mutex);
        FPosted->Window = nullptr;
        FPosted->Calls.clear();
    }
    if (FHandle != nullptr)
        DestroyWindow(FHandle);
    if (FFont != nullptr)
        DeleteObject(FFont);
}

int TfrmMainWin::Scaled(int designPixels) const
{
    return ScaledPixels(designPixels, FDpi);
}

void TfrmMainWin::CreateControls()
{
    // the form design's controls, made in the tab order (the order of the children is the order of
    // Tab), the ones without a tab stop after them; design texts are the English captions until
    // ApplyLanguage replaces them. ScaleControls gives them their places and font.
    std::vector<const TControlDesign*> order;
    for (const TControlDesign& c : FormDesign())
        order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const TControlDesign* a, const TControlDesign* b) {
        const int ta = a->TabOrder < 0 ? 1000 : a->TabOrder;
        const int tb = b->TabOrder < 0 ? 1000 : b->TabOrder;
        return ta < tb;
    });
    for (const TControlDesign* c : order) {
        const wchar_t* windowClass = WC_BUTTONW;
        DWORD style = c->VisibleAtStart ? WS_VISIBLE : 0;
        DWORD exStyle = 0;
        if (c->TabOrder >= 0)
            style |= WS_TABSTOP;
        switch (c->Kind) {
        case TControlKind::Label:
            windowClass = WC_STATICW;
            style |= SS_LEFT | SS_NOPREFIX;
            break;
        case TControlKind::StatusLine:
            // the status line runs past the right edge: its text is cut at the window's edge
            windowClass = WC_STATICW;
            style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
            break;
        case TControlKind::ComboBox:
            windowClass = WC_COMBOBOXW;
            style |= WS_VSCROLL | CBS_DROPDOWNLIST;
            break;
        case TControlKind::Edit:
            windowClass = WC_EDITW;
            style |= ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case TControlKind::Button:
        case TControlKind::PictureButton:
            style |= BS_PUSHBUTTON;
            break;
        case TControlKind::ProgressBar:
            windowClass = PROGRESS_CLASSW;
            break;
        case TControlKind::Plot:
            windowClass = PlotWindowClass;
            break;
        }
        const std::string text = c->FixedCaption != nullptr ? c->FixedCaption : c->Caption != nullptr ? c->Caption->En : "";
        FControls[Index(c->Control)] =
            CreateWindowExW(exStyle, windowClass, WinUtf8ToWide(text).c_str(), WS_CHILD | style, c->Left, c->Top,
                            c->Width, c->Height, FHandle,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c->Control))), Instance(), nullptr);
    }

    // the window shows no hints unless a control asks for its own: those get a tooltip
    FToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr,
                               Instance(), nullptr);
    for (const TControlDesign& c : FormDesign()) {
        if (c.Hint == nullptr || !c.HintShown)
            continue;
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = FHandle;
        tool.uId = reinterpret_cast<UINT_PTR>(Control(c.Control));
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(FToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TfrmMainWin::ScaleControls()
{
    // the system's font at this dpi; the old one goes once no control uses it
    HFONT font = CreateMessageFont(FDpi);
    for (const TControlDesign& c : FormDesign()) {
        HWND control = Control(c.Control);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // each edge scaled, so that neighbours stay neighbours
        const int left = Scaled(c.Left), top = Scaled(c.Top);
        int width = Scaled(c.Left + c.Width) - left;
        int height = Scaled(c.Top + c.Height) - top;
        if (c.Kind == TControlKind::Label)
            width = TextWidth(control, WindowText(control));
        if (c.Kind == TControlKind::ComboBox)  // the closed box and its open list together
            height += FormGeometry.ComboDropDownItems * Scaled(FormGeometry.ComboItemHeight);
        SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (FFont != nullptr)
        DeleteObject(FFont);
    FFont = font;
    SizeComboBox();
    for (const TControlDesign& c : FormDesign())
        if (c.Picture != TPicture::None)
            FPictures[Index(c.Control)].Load(Control(c.Control), c.Picture, Scaled(c.PictureSize),
                                             Scaled(c.PictureSpacing));
    RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfrmMainWin::SizeComboBox()
{
    // the drop-down list: entries 15 pixels high at 96 dpi, eight at a time; the closed box as high as the design's
    HWND combo = Control(TControl::cmbCom);
    const TControlDesign& design = ControlDesign(TControl::cmbCom);
    const int closedHeight = Scaled(design.Top + design.Height) - Scaled(design.Top);
    SendMessageW(combo, CB_SETITEMHEIGHT, 0, Scaled(FormGeometry.ComboItemHeight));
    SendMessageW(combo, CB_SETMINVISIBLE, FormGeometry.ComboDropDownItems, 0);
    // the closed box's height follows its selection field's: set that until the box is as high as the design's
    for (int attempt = 0; attempt < 4; ++attempt) {
        RECT r{};
        GetWindowRect(combo, &r);
        const LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        if (field <= 0 || r.bottom - r.top == closedHeight)
            break;
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + closedHeight - (r.bottom - r.top));
    }
}

void TfrmMainWin::AutoSizeLabel(TControl control, const std::wstring& text)
{
    // a label that sizes itself keeps its place and height and takes its text's width
    HWND label = Control(control);
    RECT r{};
    GetWindowRect(label, &r);
    SetWindowPos(label, nullptr, 0, 0, TextWidth(label, text), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMainWin::Show(int showCommand)
{
    ShowWindow(FHandle, showCommand);
    UpdateWindow(FHandle);
    Fire(&TMainWindow::FormShow);
}

int TfrmMainWin::Run()
{
    MSG msg{};
    BOOL got = FALSE;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        // keyboard navigation as in a dialog: Tab, arrows, Space on a button
        if (FHandle != nullptr && IsDialogMessageW(FHandle, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 1;
}

void TfrmMainWin::Fire(void (TMainWindow::*handler)())
{
    if (!FLogic)
        return;  // an event while the controls are made, before the logic exists
    FLogic->Handle(handler);
}

void TfrmMainWin::FileDropped(const std::string& fileName)
{
    FLogic->HandlerBoundary([&] { FLogic->FileDropped(fileName); });
}

void TfrmMainWin::OnCommand(int id, int code)
{
    struct TBinding {
        TControl Control;
        int Code;
        void (TMainWindow::*Handler)();
    };
    static const TBinding bindings[] = {
        // the list's selection change comes only from the user: CB_SETCURSEL raises none
        {TControl::cmbCom, CBN_SELCHANGE, &TMainWindow::cmbComChange},
        {TControl::btnComRefresh, BN_CLICKED, &TMainWindow::btnComRefreshClick},
        {TControl::btnSelectFirmware, BN_CLICKED, &TMainWindow::btnSelectFirmwareClick},
        {TControl::btnTestConn, BN_CLICKED, &TMainWindow::btnTestConnClick},
        {TControl::btnReadTime, BN_CLICKED, &TMainWindow::btnReadTimeClick},
        {TControl::btnSyncClock, BN_CLICKED, &TMainWindow::btnSyncClockClick},
        {TControl::btnDoFlash, BN_CLICKED, &TMainWindow::btnDoFlashClick},
        {TControl::btnCancel, BN_CLICKED, &TMainWindow::btnCancelClick},
        {TControl::btnLang, BN_CLICKED, &TMainWindow::btnLangClick},
        {TControl::btnAbout, BN_CLICKED, &TMainWindow::btnAboutClick},
        {TControl::btnCalibrate, BN_CLICKED, &TMainWindow::btnCalibrateClick},
    };
    if (id == ControlId(TControl::txtFileName) && code == EN_CHANGE) {
        // the edit reports every setting of its text; the logic hears of real changes only
        std::wstring text = WindowText(Control(TControl::txtFileName));
        if (text == FFileNameSeen)
            return;
        FFileNameSeen = std::move(text);
        Fire(&TMainWindow::txtFileNameChange);
        return;
    }
    for (const TBinding& b : bindings)
        if (id == ControlId(b.Control) && code == b.Code) {
            Fire(b.Handler);
            return;
        }
}

std::intptr_t TfrmMainWin::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0)  // from a control; IsDialogMessage's IDOK and IDCANCEL name none of ours
            OnCommand(LOWORD(wParam), HIWORD(wParam));
        else if (LOWORD(wParam) == IDCANCEL)  // Escape, as IsDialogMessage hands it on
            Fire(&TMainWindow::EscapePressed);
        return 0;
    case WM_ZEL_POSTED:
        RunPosted();
        return 0;
    case WM_CLOSE:
        // during a run the user is asked first; on Yes the run is stopped, then the window closes
        if (FLogic && !FLogic->FormCloseQuery())
            return 0;
        Fire(&TMainWindow::FormClose);
        DestroyWindow(FHandle);
        return 0;
    case WM_DROPFILES: {
        // of several files the first is the firmware file
        const std::wstring name = FirstDroppedFile(reinterpret_cast<HDROP>(wParam));
        if (!name.empty())
            FileDropped(WinWideToUtf8(name));
        return 0;
    }
    case WM_GETDPISCALEDSIZE: {
        // before a move to a monitor of another dpi: the size whose client area is the design's there
        const int dpi = static_cast<int>(wParam);
        const TOuterSize outer = OuterSize(ScaledPixels(ClientWidth, dpi), ScaledPixels(FClientHeight, dpi), FormStyle,
                                           FormExStyle, dpi);
        auto* size = reinterpret_cast<SIZE*>(lParam);
        size->cx = outer.Width;
        size->cy = outer.Height;
        return TRUE;
    }
    case WM_DPICHANGED: {
        // on a monitor of another dpi: the place the system suggests, every control scaled anew
        FDpi = HIWORD(wParam);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(FHandle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        ScaleControls();
        return 0;
    }
    case WM_DESTROY: {
        std::lock_guard<std::mutex> lock(FPosted->Mutex);
        FPosted->Window = nullptr;
        FPosted->Calls.clear();
        PostQuitMessage(0);
        return 0;
    }
    case WM_NCDESTROY:
        FHandle = nullptr;
        break;
    case WM_ACTIVATE:
        // the focus comes back to the control that had it, as in a dialog
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(FHandle, focus))
                FFocus = focus;
        } else {
            ::SetFocus(FFocus != nullptr && IsWindowVisible(FFocus) ? FFocus : Control(TControl::cmbCom));
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(FHandle, message, wParam, lParam);
}

void TfrmMainWin::RunPosted()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(FPosted->Mutex);
            if (FPosted->Calls.empty())
                return;
            call = std::move(FPosted->Calls.front());
            FPosted->Calls.pop_front();
        }
        // no exception crosses the system's window procedure
        FLogic->HandlerBoundary(call);
    }
}

void TfrmMainWin::Post(std::function<void()> call)
{
    const std::shared_ptr<TPostQueue> queue = FPosted;
    std::lock_guard<std::mutex> lock(queue->Mutex);
    if (queue->Window == nullptr)
        return;  // the window is gone: nothing would run it
    queue->Calls.push_back(std::move(call));
    PostMessageW(queue->Window, WM_ZEL_POSTED, 0, 0);
}

void TfrmMainWin::SetCaption(TControl control, const std::string& text)
{
    switch (control) {
    case TControl::Form:
        SetWindowTextW(FHandle, WinUtf8ToWide(text).c_str());
        return;
    case TControl::txtFileName:
        SetFileNameText(text);
        return;
    default:
        break;
    }
    const std::wstring wide = WinUtf8ToWide(text);
    // a label of the design sizes itself to its text, before it shows it: it draws the text at once,
    // and a label that grew afterwards would repaint only its new strip
    if (ControlDesign(control).Kind == TControlKind::Label)
        AutoSizeLabel(control, wide);
    SetWindowTextW(Control(control), wide.c_str());
    FPictures[Index(control)].Layout();
}

void TfrmMainWin::SetHint(TControl control, const std::string& text)
{
    if (control == TControl::Form || !ControlDesign(control).HintShown)
        return;  // the window shows no hints unless a control asks for its own
    std::wstring wide = WinUtf8ToWide(text);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = FHandle;
    tool.uId = reinterpret_cast<UINT_PTR>(Control(control));
    tool.lpszText = wide.data();
    SendMessageW(FToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TfrmMainWin::SetEnabled(TControl control, bool enabled)
{
    EnableWindow(control == TControl::Form ? FHandle : Control(control), enabled ? TRUE : FALSE);
}

void TfrmMainWin::SetVisible(TControl control, bool visible)
{
    HWND window = control == TControl::Form ? FHandle : Control(control);
    // a control that hides with the focus hands it on to the next one, as in a dialog
    if (!visible && window != FHandle && GetFocus() == window)
        ::SetFocus(GetNextDlgTabItem(FHandle, window, FALSE));
    ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

void TfrmMainWin::SetFocus(TControl control)
{
    HWND window = control == TControl::Form ? FHandle : Control(control);
    ::SetFocus(window);
    // the focus mark shows, as after a key press, also when the run was started with the mouse
    SendMessageW(FHandle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    // the window comes back to this control when it is activated again
    FFocus = window;
}

std::string TfrmMainWin::FileNameText() const
{
    return WinWideToUtf8(WindowText(Control(TControl::txtFileName)));
}

void TfrmMainWin::SetFileNameText(const std::string& text)
{
    const std::wstring wide = WinUtf8ToWide(text);
    if (wide == WindowText(Control(TControl::txtFileName)))
        return;
    SetWindowTextW(Control(TControl::txtFileName), wide.c_str());  // EN_CHANGE: the change event
}

void TfrmMainWin::SetPortEntries(const std::vector<TPortEntry>& entries, int selection)
{
    HWND combo = Control(TControl::cmbCom);
    // refilled in one go, painted once at the end
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const TPortEntry& entry : entries)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WinUtf8ToWide(entry.Text).c_str()));
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection >= 0 && selection < static_cast<int>(entries.size())
                                                              ? selection
                                                              : -1),
                 0);
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
}

int TfrmMainWin::PortSelection() const
{
    return static_cast<int>(SendMessageW(Control(TControl::cmbCom), CB_GETCURSEL, 0, 0));
}

int TfrmMainWin::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowMessageBox(FHandle, text, caption, flags);
}

bool TfrmMainWin::ChooseFile(const TFileDialogSpec& spec, std::string& fileName)
{
    return ChooseOpenFile(FHandle, spec, fileName);
}

void TfrmMainWin::SetProgress(int done, int total)
{
    HWND bar = Control(TControl::prgFlash);
    if (total <= 0) {
        ShowWindow(bar, SW_HIDE);
        return;
    }
    SendMessageW(bar, PBM_SETRANGE32, 0, total);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    ShowWindow(bar, SW_SHOWNA);
}

void TfrmMainWin::SetPlot(TControl control, const TPlot& plot)
{
    SetControlPlot(Control(control), plot);
}

void TfrmMainWin::SetClientHeight(int designPixels)
{
    FClientHeight = designPixels;
    const TOuterSize outer = OuterSize(Scaled(ClientWidth), Scaled(FClientHeight), FormStyle, FormExStyle, FDpi);
    SetWindowPos(FHandle, nullptr, 0, 0, outer.Width, outer.Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TPoint TfrmMainWin::WindowPosition() const
{
    RECT r{};
    if (IsIconic(FHandle)) {
        // a minimised window stands far off screen: its place is the one it is restored to
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(FHandle, &placement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(FHandle, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // the placement counts from the work area's corner, not the screen's
        return {placement.rcNormalPosition.left + monitor.rcWork.left - monitor.rcMonitor.left,
                placement.rcNormalPosition.top + monitor.rcWork.top - monitor.rcMonitor.top};
    }
    GetWindowRect(FHandle, &r);
    return {r.left, r.top};
}

void TfrmMainWin::SetWindowPosition(TPoint position)
{
    SetWindowPos(FHandle, nullptr, position.X, position.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TPoint TfrmMainWin::WindowSize() const
{
    RECT r{};
    GetWindowRect(FHandle, &r);
    return {r.right - r.left, r.bottom - r.top};
}

TPoint TfrmMainWin::ScreenSize() const
{
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::vector<TMonitor> TfrmMainWin::Monitors() const
{
    std::vector<TMonitor> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(monitor, &info)) {
                const RECT& w = info.rcWork;
                reinterpret_cast<std::vector<TMonitor>*>(data)->push_back(
                    {{w.left, w.top, w.right, w.bottom}, MonitorDpi(monitor), (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

int TfrmMainWin::WindowDpi() const
{
    return FDpi;
}

int TfrmMainWin::TitleBarHeight() const
{
    // from the window's top edge to its client area's
    RECT window{};
    GetWindowRect(FHandle, &window);
    POINT client{0, 0};
    ClientToScreen(FHandle, &client);
    return client.y - window.top;
}
