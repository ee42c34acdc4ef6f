#include "win/MainFormWin.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
// the view's MessageBox, not the system's narrow or wide one
#undef MessageBox

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/WinText.h"
#include "texts/Texts.h"
#include "form/FormDesign.h"
#include "win/MessageBoxes.h"
#include "win/Resources.h"
#include "win/WindowIds.h"

namespace {

// the button state whose picture is the fourth of a button's image list (PBS_DISABLED)
constexpr int DisabledState = 4;
// posted to the window: run what Post queued
constexpr UINT WM_ZEL_POSTED = WM_APP + 1;
// posted to the window: it was closed while a handler ran, which has now returned
constexpr UINT WM_ZEL_DESTROY = WM_APP + 2;

// the form design: client area 480 x 240, single fixed border, system menu and minimise only
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr int ClientWidth = FormGeometry.ClientWidth;
constexpr int ClientHeight = FormGeometry.ClientHeight;

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

int Index(TControl control)
{
    return static_cast<int>(control);
}

std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// the width of a line of text in the control's font
int TextWidth(HWND control, const std::wstring& text)
{
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r.right - r.left;
}

// A grey, faded copy of an icon with an alpha channel: the picture of a disabled button.
HICON DisabledIcon(HICON icon, int size)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return CopyIcon(icon);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &bmi, DIB_RGB_COLORS);
    void* bits = nullptr;
    HBITMAP grey = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    auto* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        const uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF, a = p >> 24;
        const uint32_t y = (r * 30 + g * 59 + b * 11) / 100;
        const uint32_t light = 96 + y * 5 / 8;  // lighter grey, as disabled pictures look
        out[i] = ((a * 11 / 20) << 24) | (light << 16) | (light << 8) | light;
    }
    ICONINFO greyInfo{};
    greyInfo.fIcon = TRUE;
    greyInfo.hbmMask = info.hbmMask;
    greyInfo.hbmColor = grey;
    HICON result = CreateIconIndirect(&greyInfo);
    DeleteObject(grey);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return result;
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

    RECT outer{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&outer, FormStyle, FALSE, FormExStyle);
    // the design's place; LoadSettings moves it to the saved or centred one
    FHandle = CreateWindowExW(FormExStyle, MainWindowClass, L"", FormStyle, FormGeometry.Left, FormGeometry.Top,
                              outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, Instance(), this);
    if (FHandle == nullptr)
        throw std::runtime_error("Cannot create the window: " + WinErrorText(GetLastError()));
    FPosted->Window = FHandle;
    CreateControls();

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
    for (TButtonImages& picture : FPictures)
        if (picture.Images != nullptr)
            ImageList_Destroy(picture.Images);
    if (FFont != nullptr)
        DeleteObject(FFont);
}

void TfrmMainWin::CreateControls()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    FFont = CreateFontIndirectW(&metrics.lfMessageFont);

    // the form design's controls, made in the tab order (the order of the children is the order of
    // Tab), the ones without a tab stop after them; design texts are the English captions until
    // ApplyLanguage replaces them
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
        int height = c->Height;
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
            // the height of a drop-down list is the closed box and its open list together
            height += FormGeometry.ComboDropDownItems * FormGeometry.ComboItemHeight;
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
        }
        const std::string text = c->FixedCaption != nullptr ? c->FixedCaption : c->Caption != nullptr ? c->Caption->En : "";
        HWND h = CreateWindowExW(exStyle, windowClass, WinUtf8ToWide(text).c_str(), WS_CHILD | style, c->Left, c->Top,
                                 c->Width, height, FHandle,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c->Control))), Instance(),
                                 nullptr);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
        FControls[Index(c->Control)] = h;
        if (c->Kind == TControlKind::Label)
            AutoSizeLabel(c->Control);
    }

    // the drop-down list: entries 15 pixels high, eight at a time; the closed box 23 pixels high
    HWND combo = Control(TControl::cmbCom);
    const int closedHeight = ControlDesign(TControl::cmbCom).Height;
    SendMessageW(combo, CB_SETITEMHEIGHT, 0, FormGeometry.ComboItemHeight);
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

    for (const TControlDesign& c : FormDesign())
        if (c.Picture != TPicture::None)
            SetPicture(c.Control, c.Picture, c.PictureSize, c.PictureSpacing);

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

void TfrmMainWin::SetPicture(TControl control, TPicture picture, int size, int spacing)
{
    const int iconId = picture == TPicture::Refresh    ? IDI_REFRESH
                       : picture == TPicture::Document ? IDI_DOCUMENT
                       : picture == TPicture::Flash    ? IDI_FLASH
                                                       : IDI_CANCEL;
    auto icon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, 0));
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 6, 0);
    HICON disabled = DisabledIcon(icon, size);
    // one picture per button state: normal, hot, pressed, disabled, default, stylus-hot
    for (int state = 1; state <= 6; ++state)
        ImageList_AddIcon(images, state == DisabledState ? disabled : icon);
    DestroyIcon(disabled);
    DestroyIcon(icon);
    FPictures[Index(control)] = {images, size, spacing};
    LayoutPicture(control);
}

void TfrmMainWin::LayoutPicture(TControl control)
{
    const TButtonImages& picture = FPictures[Index(control)];
    HWND button = Control(control);
    if (picture.Images == nullptr || button == nullptr)
        return;
    const std::wstring text = WindowText(button);
    BUTTON_IMAGELIST list{};
    list.himl = picture.Images;
    LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE) & ~static_cast<LONG_PTR>(BS_CENTER);
    if (text.empty()) {
        list.uAlign = BUTTON_IMAGELIST_ALIGN_CENTER;
    } else {
        // picture, gap and caption centred together: the picture sits left of its margin, the
        // caption starts right after the gap
        RECT client{};
        GetClientRect(button, &client);
        const int label = client.right - client.left - 4;  // the button draws its label 2 pixels inside
        const int pair = picture.Size + picture.Spacing + TextWidth(button, text);
        list.margin.left = std::max(0, (label - pair) / 2);
        list.margin.right = picture.Spacing;
        list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
        style |= BS_LEFT;
    }
    SetWindowLongPtrW(button, GWL_STYLE, style);
    RECT noMargin{0, 0, 0, 0};
    SendMessageW(button, BCM_SETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&noMargin));
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    InvalidateRect(button, nullptr, TRUE);
}

void TfrmMainWin::AutoSizeLabel(TControl control)
{
    // a label that sizes itself keeps its place and height and takes its text's width
    HWND label = Control(control);
    RECT r{};
    GetWindowRect(label, &r);
    SetWindowPos(label, nullptr, 0, 0, TextWidth(label, WindowText(label)), r.bottom - r.top,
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
    ++FBusy;
    FLogic->Handle(handler);
    --FBusy;
    if (FBusy == 0 && FCloseWhenIdle) {
        FCloseWhenIdle = false;
        // not from inside the control's own notification: from the message loop
        PostMessageW(FHandle, WM_ZEL_DESTROY, 0, 0);
    }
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
        return 0;
    case WM_ZEL_POSTED:
        RunPosted();
        return 0;
    case WM_CLOSE:
        Fire(&TMainWindow::FormClose);
        if (FBusy > 0) {
            // a flashing run is inside ProcessMessages: it ends first, out of sight
            ShowWindow(FHandle, SW_HIDE);
            FCloseWhenIdle = true;
        } else {
            DestroyWindow(FHandle);
        }
        return 0;
    case WM_ZEL_DESTROY:
        DestroyWindow(FHandle);
        return 0;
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
            SetFocus(FFocus != nullptr && IsWindowVisible(FFocus) ? FFocus : Control(TControl::cmbCom));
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

void TfrmMainWin::ProcessMessages()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the message loop, once the handler returns
            return;
        }
        if (FHandle != nullptr && IsDialogMessageW(FHandle, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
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
    SetWindowTextW(Control(control), WinUtf8ToWide(text).c_str());
    if (ControlDesign(control).Kind == TControlKind::Label)
        AutoSizeLabel(control);  // a label of the design sizes itself to its text
    else
        LayoutPicture(control);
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
        SetFocus(GetNextDlgTabItem(FHandle, window, FALSE));
    ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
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
    // "name\0pattern\0...\0": the names as the logic gives them
    std::wstring filter;
    for (const TFileFilter& f : spec.Filters) {
        filter += WinUtf8ToWide(f.Name);
        filter += L'\0';
        filter += WinUtf8ToWide(f.Pattern);
        filter += L'\0';
    }
    filter += L'\0';
    std::wstring folder(MAX_PATH, L'\0');
    const std::wstring relative = WinUtf8ToWide(spec.InitialFolder.empty() ? "." : spec.InitialFolder);
    DWORD n = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(folder.size()), folder.data(), nullptr);
    if (n >= folder.size()) {
        folder.resize(n);
        n = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(folder.size()), folder.data(), nullptr);
    }
    folder.resize(n < folder.size() ? n : 0);
    const std::wstring title = WinUtf8ToWide(spec.Title);

    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring start = WinUtf8ToWide(spec.FileName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::fill(file.begin(), file.end(), L'\0');
        // the dialog starts at the current file; one it cannot start at gives way to none
        if (attempt == 0 && start.size() < file.size())
            std::copy(start.begin(), start.end(), file.begin());
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = FHandle;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        ofn.lpstrTitle = title.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLESIZING | OFN_HIDEREADONLY |
                    OFN_NOCHANGEDIR;
        if (GetOpenFileNameW(&ofn)) {
            fileName = WinWideToUtf8(file.data());
            return true;
        }
        if (CommDlgExtendedError() == 0)
            return false;  // the user cancelled
    }
    return false;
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
