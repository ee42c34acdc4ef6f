// zel-window-test: drives the real zel-setup.exe from outside, through window messages, as a user
// would: finds the window, clicks buttons (BM_CLICK), reads the status line (WM_GETTEXT), chooses a
// port (CB_SETCURSEL and the CBN_SELCHANGE a user's choice sends), answers the file dialog, and
// reads the message boxes from the program's test hook (win/WindowIds.h). The devices are
// simulators on the Linux side that scripts/wine-tests.sh links as COM ports.
// With --screenshots it only takes the README's pictures of the window instead.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WinCheck.h"
#include "WinSupport.h"
#include "platform/AppPaths.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/WinText.h"
#include "win/WindowIds.h"
// after windows.h: the catalogue's names do not clash with its macros
#include "texts/Texts.h"

namespace {

using namespace std::chrono_literals;

struct TConfig {
    std::wstring App;          // zel-setup.exe, in a folder of its own where it may write its settings
    std::string Port;          // a simulator for Test, Read time and the synchronisation
    std::string FlashPort;     // a simulator for the flashing run
    std::string HexFile;       // the image to flash (its path may hold Cyrillic letters)
    std::wstring Screenshots;  // --screenshots: the folder for the pictures
};

TConfig& Cfg()
{
    static TConfig config;
    return config;
}

std::wstring W(const std::string& s)
{
    return WinUtf8ToWide(s);
}

std::wstring FolderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring SettingsFile()
{
    return FolderOf(Cfg().App) + L"zel-setup.ini";
}

std::wstring BoxLog()
{
    return FolderOf(Cfg().App) + L"boxes.log";
}

// the registry name a simulator's port is listed under
std::string DeviceName(const std::string& port)
{
    return "\\Device\\ZelSim" + port.substr(3);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The key HKLM\HARDWARE\DEVICEMAP\SERIALCOMM opened for writing; the values set through it go again with it.
class TSerialComm {
public:
    TSerialComm()
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &FKey, nullptr);
    }
    ~TSerialComm()
    {
        for (const std::string& name : FNames)
            RegDeleteValueA(FKey, name.c_str());
        if (FKey != nullptr)
            RegCloseKey(FKey);
    }
    TSerialComm(const TSerialComm&) = delete;
    TSerialComm& operator=(const TSerialComm&) = delete;

    bool Set(const std::string& name, const std::string& port)
    {
        FNames.push_back(name);
        return FKey != nullptr && RegSetValueExA(FKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                                 static_cast<DWORD>(port.size() + 1)) == ERROR_SUCCESS;
    }
    bool Delete(const std::string& name) { return RegDeleteValueA(FKey, name.c_str()) == ERROR_SUCCESS; }

private:
    HKEY FKey = nullptr;
    std::vector<std::string> FNames;
};

// One message box as the program's test hook recorded it.
struct TBox {
    unsigned Flags = 0;
    std::string Caption;
    std::string Text;
    int Answer = 0;
};

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

std::vector<TBox> Boxes()
{
    std::vector<TBox> boxes;
    std::string log;
    if (FILE* f = _wfopen(BoxLog().c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            log.append(buffer, n);
        std::fclose(f);
    }
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() == 4)
            boxes.push_back({static_cast<unsigned>(std::stoul(fields[0])), Unescaped(fields[1]), Unescaped(fields[2]),
                             std::stoi(fields[3])});
    }
    return boxes;
}

std::string Listing(const std::vector<TBox>& boxes)
{
    std::string text;
    for (const TBox& b : boxes)
        text += "\n        box " + std::to_string(b.Flags) + " " + Quoted(b.Caption) + ": " + Quoted(b.Text);
    return text;
}

// zel-setup.exe started by the driver, with the message-box hook armed.
class TApp {
public:
    ~TApp() { Kill(); }

    // hook: message boxes go to the test hook's log (else the program shows real ones);
    // argument: the program's command line after its own name (none when empty)
    bool Start(TCheck& check, bool hook = true, const std::wstring& argument = L"")
    {
        Kill();
        DeleteFileW(BoxLog().c_str());
        SetEnvironmentVariableW(MessageBoxHookVariable, hook ? BoxLog().c_str() : nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring commandLine = L"\"" + Cfg().App + L"\"";
        if (!argument.empty())
            commandLine += L" \"" + argument + L"\"";
        const BOOL started = CreateProcessW(Cfg().App.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                            FolderOf(Cfg().App).c_str(), &si, &FProcess);
        check.Require(started != 0, "cannot start " + Quoted(Utf8(Cfg().App)) + ": " + Utf8(SystemTextW(GetLastError())));
        FRunning = true;
        // a cold Wine starts its desktop first; a busy machine takes its time too
        const bool found = WaitFor([this] {
            FWindow = nullptr;
            EnumWindows(
                [](HWND window, LPARAM param) -> BOOL {
                    auto* app = reinterpret_cast<TApp*>(param);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(window, &pid);
                    wchar_t name[64] = {};
                    GetClassNameW(window, name, 64);
                    if (pid == app->FProcess.dwProcessId && std::wstring(name) == MainWindowClass &&
                        IsWindowVisible(window)) {
                        app->FWindow = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(this));
            return FWindow != nullptr;
        }, 60s);
        check.Require(found, "the window of zel-setup.exe did not appear");
        // once the program answers a message, it has shown its window and filled its port list
        DWORD_PTR result = 0;
        check.Require(SendMessageTimeoutW(FWindow, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0,
                      "the window does not answer");
        return true;
    }

    // asks the window to close, as its close button does; the exit code, or -1 if it does not end
    int Close()
    {
        if (!FRunning)
            return -1;
        PostMessageW(FWindow, WM_CLOSE, 0, 0);
        return WaitForExit(15000);
    }

    // waits for the program to end by itself; its exit code, or -1 (and it is ended) if it does not
    int WaitForExit(DWORD milliseconds)
    {
        if (!FRunning)
            return -1;
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(FProcess.hProcess, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(FProcess.hProcess, &code);
        else
            Kill();
        Release();
        return code == STILL_ACTIVE ? -1 : static_cast<int>(code);
    }

    bool Ended() const { return !FRunning || WaitForSingleObject(FProcess.hProcess, 0) == WAIT_OBJECT_0; }

    void Kill()
    {
        if (!FRunning)
            return;
        TerminateProcess(FProcess.hProcess, 99);
        WaitForSingleObject(FProcess.hProcess, 5000);
        Release();
    }

    bool Running() const { return FRunning; }
    HWND Window() const { return FWindow; }
    HWND Item(TControl control) const { return GetDlgItem(FWindow, ControlId(control)); }
    DWORD ProcessId() const { return FProcess.dwProcessId; }

    std::string Text(HWND window) const
    {
        std::wstring text(4096, L'\0');
        DWORD_PTR n = 0;
        if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                                 30000, &n))
            return "<no answer>";
        text.resize(n);
        return Utf8(text);
    }
    std::string Text(TControl control) const { return Text(control == TControl::Form ? FWindow : Item(control)); }

    // a click that returns when the program has handled it: the handler has returned, and the device
    // run it started on the worker has ended (btnLang, disabled during every run, is enabled again)
    void Click(TControl control) const
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(Item(control), BM_CLICK, 0, 0, SMTO_NORMAL, 60000, &result);
        WaitFor([this] { return IsWindowEnabled(Item(TControl::btnLang)) != FALSE; }, 60s);
    }
    // a click that returns at once: for handlers that run a while or open a dialog
    void PostClick(TControl control) const { PostMessageW(Item(control), BM_CLICK, 0, 0); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        HWND combo = Item(TControl::cmbCom);
        const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
            const auto n = SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
            entries.push_back(Utf8(text));
        }
        return entries;
    }
    int Selection() const { return static_cast<int>(SendMessageW(Item(TControl::cmbCom), CB_GETCURSEL, 0, 0)); }
    std::string SelectedEntry() const
    {
        const std::vector<std::string> entries = Entries();
        const int i = Selection();
        return i >= 0 && i < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(i)] : std::string();
    }

    // chooses the entry of the port as a user does: the selection, then the notification it sends
    bool ChoosePort(const std::string& port) const
    {
        const std::vector<std::string> entries = Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].rfind(port + ":", 0) == 0) {
                HWND combo = Item(TControl::cmbCom);
                SendMessageW(combo, CB_SETCURSEL, i, 0);
                SendMessageW(FWindow, WM_COMMAND, MAKEWPARAM(ControlId(TControl::cmbCom), CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(combo));
                return true;
            }
        return false;
    }

    bool Visible(TControl control) const { return IsWindowVisible(Item(control)) != 0; }
    bool Enabled(TControl control) const { return IsWindowEnabled(Item(control)) != 0; }

    // a control's place in the window's client area
    RECT Place(TControl control) const
    {
        RECT r{};
        GetWindowRect(Item(control), &r);
        MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

private:
    void Release()
    {
        CloseHandle(FProcess.hThread);
        CloseHandle(FProcess.hProcess);
        FProcess = {};
        FRunning = false;
        FWindow = nullptr;
    }

    PROCESS_INFORMATION FProcess{};
    bool FRunning = false;
    HWND FWindow = nullptr;
};

TApp& App()
{
    static TApp app;
    return app;
}

// the simulators' ports in the registry list for the whole run, as a driver would enter them
TSerialComm& SerialComm()
{
    static TSerialComm key;
    return key;
}

void NeedApp(TCheck& check)
{
    NeedPort(check, Cfg().Port, "--port");
    check.Require(App().Running(), "zel-setup.exe is not running (an earlier check failed)");
}

bool Contains(const std::vector<std::string>& entries, const std::string& entry)
{
    for (const std::string& e : entries)
        if (e == entry)
            return true;
    return false;
}

std::string Listing(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& e : entries)
        text += "\n        " + Quoted(e);
    return text;
}

std::string Place(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// A control of the form design as the window must show it at 96 dpi.
struct TDesign {
    TControl Control;
    const wchar_t* Class;
    RECT Place;     // left, top, right, bottom; a label's width follows its text (right 0)
    bool Visible;
    std::string Text;
};

const std::vector<TDesign>& Design()
{
    static const std::vector<TDesign> design = {
        {TControl::lblCom, L"Static", {8, 8, 0, 23}, true, lsComPort.En},
        {TControl::cmbCom, L"ComboBox", {80, 7, 336, 30}, true, "-"},
        {TControl::btnComRefresh, L"Button", {344, 7, 368, 30}, true, ""},
        {TControl::btnTestConn, L"Button", {392, 7, 472, 30}, true, lsTest.En},
        {TControl::lblStatus, L"Static", {8, 40, 560, 56}, true, ""},
        {TControl::lblFileName, L"Static", {8, 64, 0, 79}, true, lsFirmwareFile.En},
        {TControl::txtFileName, L"Edit", {8, 80, 440, 103}, true, ""},
        {TControl::btnSelectFirmware, L"Button", {448, 80, 472, 103}, true, ""},
        {TControl::btnDoFlash, L"Button", {136, 112, 336, 144}, true, lsFlash.En},
        {TControl::btnCancel, L"Button", {160, 112, 312, 144}, false, lsCancel.En},
        {TControl::prgFlash, L"msctls_progress32", {8, 150, 472, 162}, false, ""},
        {TControl::btnReadTime, L"Button", {8, 168, 200, 200}, true, lsReadTime.En},
        {TControl::btnSyncClock, L"Button", {280, 168, 472, 200}, true, lsSyncClock.En},
        {TControl::btnLang, L"Button", {8, 208, 48, 232}, true, lsLangButton.En},
        {TControl::btnAbout, L"Button", {432, 208, 472, 232}, true, "?"},
        {TControl::btnCalibrate, L"Button", {140, 208, 340, 232}, true, lsCalibrate.En},
    };
    return design;
}

// pixels of the 96-dpi design at another dpi: each edge scaled, so neighbours stay neighbours
int Scaled(int pixels, int dpi)
{
    return MulDiv(pixels, dpi, 96);
}

std::string Name(TControl control)
{
    return "control " + std::to_string(ControlId(control));
}

// the window's client area is the design's 480 x 240 at dpi
void ExpectClientArea(TCheck& check, int dpi)
{
    RECT client{};
    GetClientRect(App().Window(), &client);
    check.Expect(client.right == Scaled(480, dpi) && client.bottom == Scaled(240, dpi),
                 "client area at " + std::to_string(dpi) + " dpi " + Place(client));
}

// every control at its design place scaled to dpi
void ExpectDesignPlaces(TCheck& check, int dpi)
{
    for (const TDesign& d : Design()) {
        if (App().Item(d.Control) == nullptr)
            continue;  // the caller says so
        RECT expected{Scaled(d.Place.left, dpi), Scaled(d.Place.top, dpi), Scaled(d.Place.right, dpi),
                      Scaled(d.Place.bottom, dpi)};
        const RECT r = App().Place(d.Control);
        if (d.Place.right == 0)
            expected.right = r.right;  // a label that sizes itself
        if (d.Control == TControl::cmbCom && RunningUnderWine() && r.bottom - r.top != expected.bottom - expected.top) {
            // Wine sizes a drop-down list's closed box from its font alone
            check.Note("known Wine difference: cmbCom is " + std::to_string(r.bottom - r.top) + " pixels high at " +
                       std::to_string(dpi) + " dpi");
            expected.bottom = r.bottom;
        }
        check.Expect(EqualRect(&r, &expected) != 0, Name(d.Control) + " at " + std::to_string(dpi) + " dpi at " +
                                                        Place(r) + ", designed " + Place(expected));
    }
}

// the simulators' ports in the registry's list, as a driver would enter them
void EnterSimulators(TCheck& check)
{
    for (const std::string& port : {Cfg().Port, Cfg().FlashPort})
        if (!port.empty())
            check.Require(SerialComm().Set(DeviceName(port), port), "cannot enter " + port + " in SERIALCOMM");
}

ZEL_CHECK(Starts, "Window.StartsAsDesigned")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    DeleteFileW(SettingsFile().c_str());  // a first start: no settings yet
    App().Start(check);

    check.Expect(App().Text(TControl::Form) == lsCaption.En, "caption " + Quoted(App().Text(TControl::Form)));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(App().Window(), GWL_STYLE));
    check.Expect((style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)) == (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
                 "title bar with system menu and minimise button");
    check.Expect((style & (WS_MAXIMIZEBOX | WS_THICKFRAME)) == 0, "no maximise button, not resizable");
    ExpectClientArea(check, 96);

    for (const TDesign& d : Design()) {
        HWND item = App().Item(d.Control);
        if (!check.Expect(item != nullptr, Name(d.Control) + " is missing"))
            continue;
        wchar_t cls[64] = {};
        GetClassNameW(item, cls, 64);
        check.Expect(_wcsicmp(cls, d.Class) == 0, Name(d.Control) + " is a " + Utf8(cls));
        check.Expect(App().Visible(d.Control) == d.Visible, Name(d.Control) + (d.Visible ? " hidden" : " shown"));
        if (d.Text != "-")  // the combo box's text is its selected entry
            check.Expect(App().Text(d.Control) == d.Text, Name(d.Control) + " text " + Quoted(App().Text(d.Control)));
    }
    ExpectDesignPlaces(check, 96);
    check.Expect(App().Place(TControl::lblCom).right > 8, "lblCom sized to its text");
    // no firmware file yet: nothing to flash
    check.Expect(!App().Enabled(TControl::btnDoFlash), "btnDoFlash enabled without a file");

    // the tab order is the order of the children that are tab stops
    const TControl tabOrder[] = {TControl::cmbCom, TControl::btnComRefresh, TControl::txtFileName,
                                 TControl::btnSelectFirmware, TControl::btnDoFlash, TControl::btnLang,
                                 TControl::btnAbout, TControl::btnCancel, TControl::btnTestConn,
                                 TControl::btnReadTime, TControl::btnSyncClock, TControl::btnCalibrate};
    std::vector<int> order;
    for (HWND child = GetWindow(App().Window(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP)
            order.push_back(GetDlgCtrlID(child));
    std::vector<int> expectedOrder;
    for (TControl c : tabOrder)
        expectedOrder.push_back(ControlId(c));
    check.Expect(order == expectedOrder, "tab order differs from the design");

    const std::vector<std::string> entries = App().Entries();
    for (const std::string& port : {Cfg().Port, Cfg().FlashPort})
        check.Expect(Contains(entries, port + ": " + DeviceName(port)), port + " listed:" + Listing(entries));
    check.Expect(Boxes().empty(), "boxes at the start:" + Listing(Boxes()));
}

ZEL_CHECK(TestEnglish, "Window.TestInEnglish")
{
    NeedApp(check);
    check.Require(App().ChoosePort(Cfg().Port), Cfg().Port + " is not in the list");
    App().Click(TControl::btnTestConn);
    check.Expect(App().Text(TControl::lblStatus) == "Successfully connected. Firmware 1.2.300 from 5/7/2018",
                 "status " + Quoted(App().Text(TControl::lblStatus)));
    check.Expect(Boxes().empty(), "boxes:" + Listing(Boxes()));
}

ZEL_CHECK(ReadTime, "Window.ReadTime")
{
    NeedApp(check);
    App().Click(TControl::btnReadTime);
    const std::string status = App().Text(TControl::lblStatus);
    // "Time read: 5/7/2025 10:11:12; deviation: 0.01 sec"
    check.Expect(status.rfind("Time read: ", 0) == 0 && status.find("; deviation: ") != std::string::npos &&
                     status.size() > 4 && status.compare(status.size() - 4, 4, " sec") == 0,
                 "status " + Quoted(status));
    check.Expect(Boxes().empty(), "boxes:" + Listing(Boxes()));
}

ZEL_CHECK(FirstSync, "Window.FirstSyncAnsweredOk")
{
    NeedApp(check);
    App().Click(TControl::btnSyncClock);
    const std::vector<TBox> boxes = Boxes();
    check.Require(boxes.size() == 2, "two boxes, the question and the report:" + Listing(boxes));
    check.Expect(boxes[0].Flags == (MB_OKCANCEL | MB_ICONQUESTION) && boxes[0].Answer == IDOK &&
                     boxes[0].Text.rfind("The synchronization will be performed. Current time deviation is ", 0) == 0,
                 "the first synchronisation asks with OK and Cancel:" + Listing(boxes));
    check.Expect(boxes[1].Flags == (MB_OK | MB_ICONINFORMATION) && boxes[1].Text == lsSyncDone.En &&
                     boxes[1].Caption == lsAppTitle.En,
                 "then reports success:" + Listing(boxes));
}

ZEL_CHECK(TestRussian, "Window.TestInRussian")
{
    NeedApp(check);
    const LONG englishWidth = App().Place(TControl::lblFileName).right;
    App().Click(TControl::btnLang);
    struct TText {
        TControl Control;
        const TLocStr& Text;
    };
    const TText texts[] = {{TControl::Form, lsCaption},        {TControl::lblCom, lsComPort},
                           {TControl::lblFileName, lsFirmwareFile}, {TControl::btnDoFlash, lsFlash},
                           {TControl::btnCancel, lsCancel},    {TControl::btnTestConn, lsTest},
                           {TControl::btnReadTime, lsReadTime}, {TControl::btnSyncClock, lsSyncClock},
                           {TControl::btnLang, lsLangButton}};
    for (const TText& t : texts)
        check.Expect(App().Text(t.Control) == t.Text.Ru, "control " + std::to_string(ControlId(t.Control)) + " text " +
                                                              Quoted(App().Text(t.Control)));
    check.Expect(App().Place(TControl::lblFileName).right > englishWidth, "lblFileName grew with its longer text");
    App().Click(TControl::btnTestConn);
    check.Expect(App().Text(TControl::lblStatus) == "Успешное подключение. Прошивка 1.2.300 от 07.05.2018",
                 "status " + Quoted(App().Text(TControl::lblStatus)));
    check.Expect(Boxes().size() == 2, "no new boxes:" + Listing(Boxes()));
}

// A control's pixels as the screen shows them (not as it would draw itself now), 32 bits each.
std::vector<uint32_t> ScreenPixels(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    std::vector<uint32_t> pixels;
    if (BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY)) {
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        pixels.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// the screen's pixels of a control once they have stopped changing (the program has painted and
// the display shows it)
std::vector<uint32_t> SettledPixels(HWND control)
{
    std::vector<uint32_t> last = ScreenPixels(control);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        std::vector<uint32_t> now = ScreenPixels(control);
        if (now == last)
            return now;
        last = std::move(now);
    }
    return last;
}

ZEL_CHECK(LabelsRepaint, "Window.LabelsShowTheirWholeTextAfterALanguageSwitch")
{
    NeedApp(check);
    // a label that grows with its text must not keep what it drew at its old width
    for (const char* lang : {"en", "ru"}) {
        App().Click(TControl::btnLang);
        for (TControl label : {TControl::lblCom, TControl::lblFileName}) {
            HWND item = App().Item(label);
            const std::vector<uint32_t> shown = SettledPixels(item);
            RedrawWindow(item, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            const std::vector<uint32_t> repainted = SettledPixels(item);
            const std::string name = Name(label) + " " + Quoted(App().Text(label)) + " after the switch to " + lang;
            check.Require(!repainted.empty() && std::count(repainted.begin(), repainted.end(), repainted.front()) <
                                                    static_cast<std::ptrdiff_t>(repainted.size()),
                          name + ": the screen shows nothing of it (" + std::to_string(repainted.size()) + " pixels)");
            size_t differing = 0;
            for (size_t i = 0; i < std::min(shown.size(), repainted.size()); ++i)
                differing += shown[i] != repainted[i];
            check.Expect(shown.size() == repainted.size() && differing == 0,
                         name + ": " + std::to_string(differing) + " of " + std::to_string(repainted.size()) +
                             " pixels differ from the label painted anew");
        }
    }
    check.Expect(App().Text(TControl::lblCom) == lsComPort.Ru, "back in Russian: " + Quoted(App().Text(TControl::lblCom)));
}

// a dialog of the program (its file dialog, a message box), once it is shown
HWND Dialog()
{
    struct TFind {
        DWORD Pid;
        HWND Found = nullptr;
    } find{App().ProcessId()};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<TFind*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (pid == f->Pid && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
                f->Found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

ZEL_CHECK(ChooseFile, "Window.FileDialogTakesACyrillicPath")
{
    NeedApp(check);
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    App().PostClick(TControl::btnSelectFirmware);
    HWND dialog = nullptr;
    check.Require(WaitFor([&] { return (dialog = Dialog()) != nullptr; }), "no file dialog appeared");
    check.Expect(App().Text(dialog) == lsSelectHexTitle.Ru, "dialog title " + Quoted(App().Text(dialog)));
    // the file name box: a combo box with an edit (cmb13) in the explorer style, else the edit edt1
    HWND name = GetDlgItem(dialog, 0x47C);
    if (name == nullptr)
        name = GetDlgItem(dialog, 0x480);
    check.Require(name != nullptr, "the dialog has no file name box");
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(Cfg().HexFile).c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    check.Require(WaitFor([] { return Dialog() == nullptr; }), "the dialog did not close");
    check.Expect(App().Text(TControl::txtFileName) == Cfg().HexFile,
                 "file name " + Quoted(App().Text(TControl::txtFileName)) + ", chose " + Quoted(Cfg().HexFile));
    // the edit's change event has weighed the flash button: a port and an existing file
    check.Expect(App().Enabled(TControl::btnDoFlash), "btnDoFlash stays disabled");
}

ZEL_CHECK(FlashRun, "Window.FlashesTheImage")
{
    NeedApp(check);
    NeedPort(check, Cfg().FlashPort, "--flash-port");
    if (App().Text(TControl::txtFileName) != Cfg().HexFile)
        SendMessageW(App().Item(TControl::txtFileName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(Cfg().HexFile).c_str()));
    check.Require(App().ChoosePort(Cfg().FlashPort), Cfg().FlashPort + " is not in the list");
    check.Require(App().Enabled(TControl::btnDoFlash), "btnDoFlash is disabled");
    const size_t boxesBefore = Boxes().size();
    // the run ends with the new firmware's answer to a version request
    const std::string doneRunning = "Прошивка завершена. Работает прошивка 1.2.300 от 07.05.2018";
    App().PostClick(TControl::btnDoFlash);
    bool swapped = false, progress = false;
    std::string enabledDuringRun;  // the controls that were enabled while Cancel showed (none may be)
    const bool done = WaitFor(
        [&] {
            swapped = swapped || (App().Visible(TControl::btnCancel) && !App().Visible(TControl::btnDoFlash));
            progress = progress || App().Visible(TControl::prgFlash);
            if (App().Visible(TControl::btnCancel)) {
                std::string enabled;
                for (TControl c : {TControl::btnTestConn, TControl::btnReadTime, TControl::btnSyncClock, TControl::btnCalibrate,
                                   TControl::btnLang, TControl::btnAbout, TControl::btnComRefresh,
                                   TControl::btnSelectFirmware, TControl::cmbCom, TControl::txtFileName})
                    if (App().Enabled(c))
                        enabled += " " + std::to_string(ControlId(c));
                // the run's end hides Cancel before it enables the rest: a Cancel still shown now means
                // the controls were read during the run
                if (App().Visible(TControl::btnCancel) && !enabled.empty())
                    enabledDuringRun = enabled;
            }
            return App().Text(TControl::lblStatus) == doneRunning && App().Visible(TControl::btnDoFlash);
        },
        60s);
    check.Expect(done, "the run did not end with " + Quoted(doneRunning) + ": status " +
                           Quoted(App().Text(TControl::lblStatus)));
    check.Expect(swapped, "btnCancel never took btnDoFlash's place during the run");
    check.Expect(progress, "prgFlash never showed during the run");
    check.Expect(enabledDuringRun.empty(), "controls enabled during the run:" + enabledDuringRun);
    check.Expect(App().Enabled(TControl::btnTestConn) && App().Enabled(TControl::btnLang) && App().Enabled(TControl::cmbCom),
                 "the controls did not come back after the run");
    check.Expect(!App().Visible(TControl::btnCancel) && !App().Visible(TControl::prgFlash),
                 "btnCancel or prgFlash still shown after the run");
    check.Expect(Boxes().size() == boxesBefore, "boxes:" + Listing(Boxes()));
}

ZEL_CHECK(Registry, "Window.PortListFollowsTheRegistry")
{
    NeedApp(check);
    const std::string chosen = App().SelectedEntry();
    const std::string entry = "COM29: \\Device\\ZelWatch";
    check.Require(SerialComm().Set("\\Device\\ZelWatch", "COM29"), "cannot add a value to SERIALCOMM");
    check.Expect(WaitFor([&] { return Contains(App().Entries(), entry); }, 15s),
                 "the added port did not show up:" + Listing(App().Entries()));
    check.Expect(App().SelectedEntry() == chosen, "the chosen entry changed to " + Quoted(App().SelectedEntry()));
    check.Require(SerialComm().Delete("\\Device\\ZelWatch"), "cannot delete the value");
    check.Expect(WaitFor([&] { return !Contains(App().Entries(), entry); }, 15s),
                 "the removed port stayed:" + Listing(App().Entries()));
    check.Expect(App().SelectedEntry() == chosen, "the chosen entry changed to " + Quoted(App().SelectedEntry()));
}

ZEL_CHECK(Settings, "Window.SettingsKeptBesideTheExe")
{
    NeedApp(check);
    const std::string port = App().SelectedEntry().substr(0, App().SelectedEntry().find(':'));
    SetWindowPos(App().Window(), nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto closing = std::chrono::steady_clock::now();
    check.Require(App().Close() == 0, "the program did not end with exit code 0 when its window closed");
    check.Note("closed in " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - closing).count()) + " ms");

    const std::string ini = Utf8(SettingsFile());
    check.Require(FileExists(ini), "no settings file " + Quoted(ini));
    TIniFile settings(ini);
    check.Expect(settings.ReadString("Main", "ComPort", "") == port, "ComPort " + Quoted(settings.ReadString("Main", "ComPort", "")));
    check.Expect(settings.ReadString("Main", "Lang", "") == "ru", "Lang " + Quoted(settings.ReadString("Main", "Lang", "")));
    check.Expect(settings.ReadString("Main", "FirmwareFileName", "") == Cfg().HexFile,
                 "FirmwareFileName " + Quoted(settings.ReadString("Main", "FirmwareFileName", "")));
    check.Expect(settings.ReadInteger("Window", "Left", -1) == 120 && settings.ReadInteger("Window", "Top", -1) == 90,
                 "Left/Top " + settings.ReadString("Window", "Left", "") + "/" + settings.ReadString("Window", "Top", ""));

    // the next start takes them up again; this time the program shows its boxes itself
    App().Start(check, false);
    RECT r{};
    GetWindowRect(App().Window(), &r);
    check.Expect(r.left == 120 && r.top == 90, "window at " + Place(r));
    check.Expect(App().Text(TControl::Form) == lsCaption.Ru, "caption " + Quoted(App().Text(TControl::Form)));
    check.Expect(App().Text(TControl::txtFileName) == Cfg().HexFile, "file name " + Quoted(App().Text(TControl::txtFileName)));
    check.Expect(App().SelectedEntry().rfind(port + ": ", 0) == 0, "selected " + Quoted(App().SelectedEntry()));
    check.Expect(App().Enabled(TControl::btnDoFlash), "btnDoFlash disabled");
}

ZEL_CHECK(SystemBox, "Window.BoxesAreSystemMessageBoxes")
{
    NeedApp(check);  // started without the test hook by the settings check
    App().PostClick(TControl::btnAbout);
    HWND box = nullptr;
    check.Require(WaitFor([&] { return (box = Dialog()) != nullptr; }), "no message box appeared");
    // the box's parts have the identifiers the system gives them: text 0xFFFF, icon 0x440
    check.Expect(App().Text(box) == lsAppTitle.Ru, "caption " + Quoted(App().Text(box)));
    // the program and its version, then the design's text
    check.Expect(App().Text(GetDlgItem(box, 0xFFFF)) == std::string("zel-setup " ZEL_VERSION "\r\n") + lsAbout.Ru,
                 "text " + Quoted(App().Text(GetDlgItem(box, 0xFFFF))));
    check.Expect(GetDlgItem(box, 0x440) != nullptr, "no icon: MB_ICONINFORMATION was lost");
    check.Expect(GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDCANCEL) == nullptr && GetDlgItem(box, IDYES) == nullptr,
                 "not an OK box");
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    check.Expect(WaitFor([] { return Dialog() == nullptr; }), "the box did not close on OK");
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

// the settings a user left behind: the port chosen, the firmware file (empty: none), English
void WriteSettings(const std::string& port, const std::string& file)
{
    TIniFile ini(Utf8(SettingsFile()));
    ini.WriteString("Main", "ComPort", port);
    ini.WriteString("Main", "FirmwareFileName", file);
    ini.WriteString("Main", "Lang", "en");
    ini.UpdateFile();
}

// the answer the test hook gives the next box (else its first button)
void AnswerNextBox(int answer)
{
    if (FILE* f = _wfopen((BoxLog() + L".next").c_str(), L"wb")) {
        std::fprintf(f, "%d", answer);
        std::fclose(f);
    }
}

// Closing the window during a run asks as Cancel does. No: the window stays and the run goes on to
// its end. Yes: the run stops at once and the program ends (the simulator's flash holds the image
// of the first run, which the second one was rewriting page by page).
ZEL_CHECK(CloseDuringFlash, "Window.ClosedDuringAFlashAsksThenStops")
{
    NeedPort(check, Cfg().Port, "--port");
    NeedPort(check, Cfg().FlashPort, "--flash-port");
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    EnterSimulators(check);
    WriteSettings(Cfg().FlashPort, Cfg().HexFile);
    App().Start(check);
    check.Require(App().Enabled(TControl::btnDoFlash), "btnDoFlash is disabled");
    const std::string asked = lsAskInterrupt.En;

    AnswerNextBox(IDNO);
    App().PostClick(TControl::btnDoFlash);
    check.Require(WaitFor([] { return App().Visible(TControl::btnCancel); }), "the run did not start");
    PostMessageW(App().Window(), WM_CLOSE, 0, 0);
    const std::string doneRunning = "Done. Firmware 1.2.300 from 5/7/2018 is running";
    check.Expect(WaitFor([&] { return App().Text(TControl::lblStatus) == doneRunning && App().Visible(TControl::btnDoFlash); }, 60s),
                 "answered No, the run did not go on to its end: status " + Quoted(App().Text(TControl::lblStatus)));
    check.Expect(!App().Ended() && IsWindowVisible(App().Window()), "answered No, the window went");
    std::vector<TBox> boxes = Boxes();
    check.Expect(boxes.size() == 1 && boxes[0].Text == asked && boxes[0].Answer == IDNO,
                 "the question, answered No:" + Listing(boxes));

    App().PostClick(TControl::btnDoFlash);
    check.Require(WaitFor([] { return App().Visible(TControl::btnCancel); }), "the second run did not start");
    const auto closing = std::chrono::steady_clock::now();
    PostMessageW(App().Window(), WM_CLOSE, 0, 0);  // the hook answers with the first button: Yes
    check.Expect(App().WaitForExit(15000) == 0, "answered Yes, the program did not end with exit code 0");
    check.Note("ended " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - closing).count()) + " ms after WM_CLOSE");
    boxes = Boxes();
    check.Expect(boxes.size() == 2 && boxes[1].Text == asked && boxes[1].Answer == IDYES,
                 "the question again, answered Yes, and no box after it:" + Listing(boxes));
}

ZEL_CHECK(CommandLine, "Window.FileOnTheCommandLineIsTheFirmwareFile")
{
    NeedPort(check, Cfg().Port, "--port");
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    EnterSimulators(check);
    // as the shell starts a program with a file dropped on it: the file's whole path, in quotes
    const std::wstring spaced = FolderOf(Cfg().App) + L"firmware 1.2.hex";
    check.Require(CopyFileW(W(Cfg().HexFile).c_str(), spaced.c_str(), FALSE) != 0, "cannot copy the image");
    for (const std::wstring& file : {W(Cfg().HexFile), spaced}) {
        WriteSettings(Cfg().Port, "");
        App().Start(check, true, file);
        check.Expect(App().Text(TControl::txtFileName) == Utf8(file),
                     "file name " + Quoted(App().Text(TControl::txtFileName)) + ", given " + Quoted(Utf8(file)));
        check.Expect(App().Enabled(TControl::btnDoFlash), "btnDoFlash disabled with " + Quoted(Utf8(file)));
        check.Expect(Boxes().empty(), "boxes:" + Listing(Boxes()));
        check.Expect(App().Close() == 0, "the program did not end with exit code 0");
    }
}

// Calibrate the rate, measuring for 3 s (the settings' CalibrationSeconds): Cancel and the progress bar in
// the flash button's place while it measures, the status line counting, the window answering messages
// throughout, then the question with the figures (answered Yes by the hook) and the time set.
ZEL_CHECK(Calibrate, "Window.CalibratesTheRate")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    WriteSettings(Cfg().Port, "");
    {
        TIniFile ini(Utf8(SettingsFile()));
        ini.WriteString("Main", "CalibrationSeconds", "3");
        ini.UpdateFile();
    }
    App().Start(check);
    check.Require(App().Enabled(TControl::btnCalibrate), "btnCalibrate is disabled");
    App().PostClick(TControl::btnCalibrate);
    bool swapped = false, progress = false, counting = false, responsive = true;
    const bool done = WaitFor(
        [&] {
            swapped = swapped || (App().Visible(TControl::btnCancel) && !App().Visible(TControl::btnDoFlash));
            progress = progress || App().Visible(TControl::prgFlash);
            counting = counting || App().Text(TControl::lblStatus).rfind("Calibrating the rate: 0:0", 0) == 0;
            // a message the window must answer itself: it stays responsive while it measures
            DWORD_PTR result = 0;
            responsive = responsive && SendMessageTimeoutW(App().Window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000,
                                                           &result) != 0;
            return App().Text(TControl::lblStatus).rfind("Calibration done: correction value ", 0) == 0 &&
                   App().Visible(TControl::btnDoFlash);
        },
        60s);
    check.Expect(done, "the calibration did not end with its result: status " + Quoted(App().Text(TControl::lblStatus)));
    check.Expect(swapped, "btnCancel never took btnDoFlash's place during the calibration");
    check.Expect(progress, "prgFlash never showed during the calibration");
    check.Expect(counting, "the status line never showed the elapsed time");
    check.Expect(responsive, "the window stopped answering messages during the calibration");
    check.Expect(!App().Visible(TControl::btnCancel) && App().Enabled(TControl::btnCalibrate),
                 "btnCancel still shown or btnCalibrate disabled after the calibration");
    const std::vector<TBox> boxes = Boxes();
    check.Require(boxes.size() == 1, "one box, the result's question:" + Listing(boxes));
    check.Expect(boxes[0].Flags == (MB_YESNO | MB_ICONQUESTION) && boxes[0].Answer == IDYES &&
                     boxes[0].Text.rfind("The rate of the device clock was measured for 0 min 0", 0) == 0,
                 "the result asks with Yes and No:" + Listing(boxes));
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

// The calibration drawn as it runs, in Russian: the window grows by the plot under its controls; while the
// run lasts (Cancel in the flash button's place) the screen shows the plot's band and line (its pixels),
// the plot is repainted as the run goes on (the elapsed time it drew moves), and the labels it drew are
// the window's language with units (the plot control's test hook: the texts of its last paint); once the
// run has ended the plot is gone and the window is its designed size again.
ZEL_CHECK(CalibrationPlot, "Window.DrawsTheCalibrationAsItRuns")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    WriteSettings(Cfg().Port, "");
    {
        TIniFile ini(Utf8(SettingsFile()));
        // long enough for several repaints to be seen on a busy machine, too short to end early by itself
        ini.WriteString("Main", "CalibrationSeconds", "6");
        ini.WriteString("Main", "Lang", "ru");
        ini.UpdateFile();
    }
    // in the program's folder, whose name is Cyrillic: the hook's file name is no ANSI one
    const std::wstring texts = FolderOf(Cfg().App) + L"plot-texts.txt";
    DeleteFileW(texts.c_str());
    SetEnvironmentVariableW(PlotTextHookVariable, texts.c_str());
    App().Start(check);
    SetEnvironmentVariableW(PlotTextHookVariable, nullptr);
    App().PostClick(TControl::btnCalibrate);

    // the band's and the line's colours as a 32-bit DIB holds them (blue in the low byte)
    auto bgr = [](uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; };
    const uint32_t bandColour = bgr(178, 206, 240), lineColour = bgr(31, 98, 180);
    const std::string elapsedLabel = "Прошло 0:";
    int band = 0, line = 0;
    bool everShown = false, pixelsSeen = false;
    std::vector<std::string> elapsedDrawn;  // the elapsed times the paints seen drew, each once
    RECT grown{}, place{};
    std::string drawn;
    // what was not seen in time is told by the expectations below, each on its own
    WaitFor(
        [&] {
            if (!App().Visible(TControl::pbCalibration))
                return false;
            everShown = true;
            GetClientRect(App().Window(), &grown);
            place = App().Place(TControl::pbCalibration);
            drawn = ReadTextFile(Utf8(texts));
            if (const size_t at = drawn.find(elapsedLabel); at != std::string::npos) {
                const std::string elapsed = drawn.substr(at, drawn.find(',', at) - at);
                if (std::find(elapsedDrawn.begin(), elapsedDrawn.end(), elapsed) == elapsedDrawn.end())
                    elapsedDrawn.push_back(elapsed);
            }
            if (drawn.find("к записи") == std::string::npos)
                return false;  // no estimate yet
            if (!pixelsSeen) {
                // one paint's pixels (the plot repaints too often to settle while it runs)
                int b = 0, l = 0;
                for (uint32_t p : ScreenPixels(App().Item(TControl::pbCalibration))) {
                    b += (p & 0xFFFFFF) == bandColour;
                    l += (p & 0xFFFFFF) == lineColour;
                }
                // they are the plot's during the run only if it still shows with Cancel after they were taken
                if (App().Visible(TControl::pbCalibration) && App().Visible(TControl::btnCancel)) {
                    band = b;
                    line = l;
                    pixelsSeen = band > 300 && line > 40;
                }
            }
            return pixelsSeen && elapsedDrawn.size() >= 2;
        },
        30s);
    std::string elapsedSeen;
    for (const std::string& e : elapsedDrawn)
        elapsedSeen += " " + Quoted(e);
    check.Expect(everShown, "pbCalibration never showed during the calibration");
    check.Expect(pixelsSeen, "the plot never showed its band and line during the run: " + std::to_string(band) +
                                 " band and " + std::to_string(line) + " line pixels; texts drawn:\n" + drawn);
    check.Expect(elapsedDrawn.size() >= 2, "the plot was not redrawn as the run went on; elapsed times drawn:" + elapsedSeen);
    check.Expect(grown.right == 480 && grown.bottom == 480, "client area during the run " + Place(grown));
    const RECT designed{8, 240, 472, 472};
    check.Expect(EqualRect(&place, &designed) != 0, "pbCalibration at " + Place(place));
    // the device's correction now is whatever an earlier check's calibration wrote to the same simulator
    for (const char* label : {"Ход часов устройства", "Ход, ppm", "с/сутки", "Прошло, мин", "Величина коррекции: сейчас ",
                              ", к записи ", "Прошло 0:0", "оценка", "погрешность (±1σ)"})
        check.Expect(drawn.find(label) != std::string::npos, std::string("the plot did not draw ") + Quoted(label) +
                                                                 "; it drew:\n" + drawn);
    const bool done = WaitFor(
        [&] {
            return App().Text(TControl::lblStatus).rfind("Калибровка завершена", 0) == 0 && App().Visible(TControl::btnDoFlash);
        },
        60s);
    check.Expect(done, "the calibration did not end: status " + Quoted(App().Text(TControl::lblStatus)));
    RECT client{};
    GetClientRect(App().Window(), &client);
    check.Expect(!App().Visible(TControl::pbCalibration) && client.right == 480 && client.bottom == 240,
                 "after the run the plot still shows or the window keeps its height: " + Place(client));
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

// Memory in the program's own address space holding the given bytes: what a message sent from
// outside must point to when the system carries no data across for it.
class TRemoteMemory {
public:
    TRemoteMemory(DWORD processId, const void* data, size_t size)
    {
        FProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
        if (FProcess != nullptr)
            FAddress = VirtualAllocEx(FProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (FAddress != nullptr && !WriteProcessMemory(FProcess, FAddress, data, size, nullptr)) {
            VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE);
            FAddress = nullptr;
        }
    }
    ~TRemoteMemory()
    {
        if (FAddress != nullptr)
            VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE);
        if (FProcess != nullptr)
            CloseHandle(FProcess);
    }
    TRemoteMemory(const TRemoteMemory&) = delete;
    TRemoteMemory& operator=(const TRemoteMemory&) = delete;

    void* Address() const { return FAddress; }

private:
    HANDLE FProcess = nullptr;
    void* FAddress = nullptr;
};

// Files dropped on the window: the shell's block (DROPFILES, then the wide names, each ending in a
// zero, and one zero more) written into the program, where DragQueryFile reads it as a fixed block.
bool SendDrop(const std::vector<std::wstring>& files)
{
    std::vector<char> block(sizeof(DROPFILES));
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::wstring names;
    for (const std::wstring& f : files)
        names += f + L'\0';
    names += L'\0';
    const auto* bytes = reinterpret_cast<const char*>(names.data());
    block.insert(block.end(), bytes, bytes + names.size() * sizeof(wchar_t));
    TRemoteMemory memory(App().ProcessId(), block.data(), block.size());
    DWORD_PTR result = 0;
    return memory.Address() != nullptr &&
           SendMessageTimeoutW(App().Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory.Address()), 0, SMTO_NORMAL,
                               30000, &result) != 0;
}

ZEL_CHECK(Drop, "Window.DroppedFileIsTheFirmwareFile")
{
    NeedPort(check, Cfg().Port, "--port");
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    EnterSimulators(check);
    WriteSettings(Cfg().Port, "");
    App().Start(check);
    // the shell drops files only on a window that says it takes them
    check.Expect((GetWindowLongPtrW(App().Window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, "accepts no dropped files");
    check.Require(!App().Enabled(TControl::btnDoFlash), "btnDoFlash enabled before a file was dropped");
    // of several files the first is the firmware file
    check.Require(SendDrop({W(Cfg().HexFile), L"C:\\windows\\win.ini"}), "WM_DROPFILES was not answered");
    check.Expect(App().Text(TControl::txtFileName) == Cfg().HexFile,
                 "file name " + Quoted(App().Text(TControl::txtFileName)) + ", dropped " + Quoted(Cfg().HexFile));
    check.Expect(App().Enabled(TControl::btnDoFlash), "btnDoFlash stays disabled");
    check.Expect(Boxes().empty(), "boxes:" + Listing(Boxes()));
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

// lblCom sizes itself to its text in the window's font: at another dpi its width grows with the font
void ExpectFontFollows(TCheck& check, int width96, int dpi)
{
    const int width = Width(App().Place(TControl::lblCom));
    const double ratio = width * 96.0 / dpi / width96;
    check.Expect(ratio > 0.8 && ratio < 1.2, "lblCom is " + std::to_string(width) + " pixels wide at " +
                                                 std::to_string(dpi) + " dpi and " + std::to_string(width96) +
                                                 " at 96 dpi: the font did not follow the dpi");
}

// Tells the window that its monitor's dpi is now dpi, as the system does when it is moved to another
// monitor, suggesting the place it keeps and the size of its client area scaled.
bool SendDpiChange(int dpi)
{
    RECT window{};
    GetWindowRect(App().Window(), &window);
    RECT outer{0, 0, Scaled(480, dpi), Scaled(240, dpi)};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(App().Window(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(App().Window(), GWL_EXSTYLE)));
    const RECT suggested{window.left, window.top, window.left + Width(outer), window.top + outer.bottom - outer.top};
    TRemoteMemory memory(App().ProcessId(), &suggested, sizeof suggested);
    DWORD_PTR result = 0;
    return memory.Address() != nullptr &&
           SendMessageTimeoutW(App().Window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                               reinterpret_cast<LPARAM>(memory.Address()), SMTO_NORMAL, 30000, &result) != 0;
}

ZEL_CHECK(DpiChange, "Window.FollowsADpiChange")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    WriteSettings(Cfg().Port, "");
    App().Start(check);
    const int width96 = Width(App().Place(TControl::lblCom));
    RECT start{};
    GetWindowRect(App().Window(), &start);
    for (int dpi : {144, 120, 96}) {
        check.Require(SendDpiChange(dpi), "WM_DPICHANGED to " + std::to_string(dpi) + " dpi was not answered");
        RECT now{};
        GetWindowRect(App().Window(), &now);
        check.Expect(now.left == start.left && now.top == start.top, "the window moved to " + Place(now));
        ExpectClientArea(check, dpi);
        ExpectDesignPlaces(check, dpi);
        ExpectFontFollows(check, width96, dpi);
    }
    check.Expect(Boxes().empty(), "boxes:" + Listing(Boxes()));
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

// The system's dpi as Wine reads it (HKCU\Control Panel\Desktop\LogPixels) for the programs started
// while this lives; as it was again afterwards.
class TSystemDpi {
public:
    explicit TSystemDpi(DWORD dpi)
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &FKey, nullptr) != ERROR_SUCCESS)
            return;
        DWORD type = 0, size = sizeof FOld;
        FHadValue = RegQueryValueExW(FKey, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&FOld), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
        FSet = RegSetValueExW(FKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
               ERROR_SUCCESS;
    }
    ~TSystemDpi()
    {
        if (FKey == nullptr)
            return;
        if (FHadValue)
            RegSetValueExW(FKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&FOld), sizeof FOld);
        else
            RegDeleteValueW(FKey, L"LogPixels");
        RegCloseKey(FKey);
    }
    TSystemDpi(const TSystemDpi&) = delete;
    TSystemDpi& operator=(const TSystemDpi&) = delete;

    bool Set() const { return FSet; }

private:
    HKEY FKey = nullptr;
    DWORD FOld = 0;
    bool FHadValue = false;
    bool FSet = false;
};

ZEL_CHECK(SystemDpi, "Window.ScalesToTheSystemDpi")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    WriteSettings(Cfg().Port, "");
    App().Start(check);
    const int width96 = Width(App().Place(TControl::lblCom));
    check.Require(App().Close() == 0, "the program did not end with exit code 0 at 96 dpi");
    {
        // Wine gives every monitor the system's dpi: a start at 144 dpi is a start on a 150 % monitor
        const TSystemDpi dpi(144);
        check.Require(dpi.Set(), "cannot set LogPixels");
        App().Start(check);
        ExpectClientArea(check, 144);
        ExpectDesignPlaces(check, 144);
        ExpectFontFollows(check, width96, 144);
        check.Expect(App().Close() == 0, "the program did not end with exit code 0 at 144 dpi");
    }
}

// the primary monitor's work area, in this program's (physical) pixels
RECT PrimaryWorkArea()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// A saved place is kept while the title bar is whole on a monitor's work area, else the window is
// centred on the primary monitor; a place saved at 96 dpi is scaled at 192. Wine's monitor is the
// virtual display's 1024 x 768, at the system's dpi.
ZEL_CHECK(Position, "Window.OpensOnAMonitorWhateverPlaceWasSaved")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    struct TCase {
        const char* Name;
        DWORD Dpi;  // the system's at the start
        const char* Left;
        const char* Top;
        const char* SavedDpi;  // null: none saved
        int X, Y;              // -1: centred on the primary monitor's work area
    } const cases[] = {
        {"a monitor since removed", 96, "1500", "900", nullptr, -1, -1},
        {"half off the right edge", 96, "700", "100", "96", -1, -1},
        {"saved at 96, opened at 192: scaled", 192, "20", "20", "96", 40, 40},
        {"saved at 96, opened at 192: scaled past the edge", 192, "100", "50", "96", -1, -1},
        {"saved at 192, opened at 96: scaled", 96, "200", "100", "192", 100, 50},
    };
    for (const TCase& c : cases) {
        WriteSettings(Cfg().Port, "");
        {
            TIniFile ini(Utf8(SettingsFile()));
            ini.WriteString("Window", "Left", c.Left);
            ini.WriteString("Window", "Top", c.Top);
            ini.WriteString("Window", "Dpi", c.SavedDpi != nullptr ? c.SavedDpi : "");  // empty: none known
            ini.UpdateFile();
        }
        const TSystemDpi dpi(c.Dpi);
        check.Require(dpi.Set(), "cannot set LogPixels");
        App().Start(check);
        RECT r{};
        GetWindowRect(App().Window(), &r);
        const RECT work = PrimaryWorkArea();
        const LONG x = c.X >= 0 ? c.X : work.left + (work.right - work.left - (r.right - r.left)) / 2;
        const LONG y = c.Y >= 0 ? c.Y : work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2;
        check.Expect(r.left == x && r.top == y, std::string(c.Name) + ": the window at " + Place(r) + ", expected at " +
                                                    std::to_string(x) + "," + std::to_string(y));
        // the whole window on the screen: its close button and the buttons at its right edge
        check.Expect(r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom,
                     std::string(c.Name) + ": the window at " + Place(r) + " is not whole on " + Place(work));
        check.Expect(App().Close() == 0, std::string(c.Name) + ": the program did not end with exit code 0");
        // the place is saved with the dpi it is measured at
        TIniFile saved(Utf8(SettingsFile()));
        check.Expect(saved.ReadInteger("Window", "Dpi", 0) == static_cast<int>(c.Dpi),
                     std::string(c.Name) + ": Dpi saved as " + saved.ReadString("Window", "Dpi", "(none)"));
    }
}

// the window that has the keyboard focus in the program's window thread
HWND Focus()
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(App().Window(), nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

std::string FocusName()
{
    const HWND focus = Focus();
    return focus == nullptr ? std::string("none") : "control " + std::to_string(GetDlgCtrlID(focus));
}

// While a calibration measures, Cancel has the focus with its mark shown and Escape is Cancel: it
// asks first (the hook answers Yes); at the end the calibration button has the focus back.
ZEL_CHECK(Keyboard, "Window.CancelHoldsTheFocusAndEscapeCancels")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    WriteSettings(Cfg().Port, "");
    {
        TIniFile ini(Utf8(SettingsFile()));
        ini.WriteString("Main", "CalibrationSeconds", "60");
        ini.UpdateFile();
    }
    App().Start(check);
    App().PostClick(TControl::btnCalibrate);
    check.Require(WaitFor([] { return App().Visible(TControl::btnCancel); }), "the calibration did not start");
    check.Expect(WaitFor([] { return Focus() == App().Item(TControl::btnCancel); }, 5s),
                 "the focus is on " + FocusName() + " during the calibration, not on btnCancel");
    const LRESULT cues = SendMessageW(App().Item(TControl::btnCancel), WM_QUERYUISTATE, 0, 0);
    check.Expect((cues & UISF_HIDEFOCUS) == 0, "btnCancel's focus mark is hidden");
    // Escape as the keyboard gives it to the control with the focus
    const HWND focus = Focus();
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(focus, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
    check.Expect(WaitFor([] { return !App().Visible(TControl::btnCancel); }, 30s), "Escape did not end the calibration");
    check.Expect(App().Text(TControl::lblStatus) == "Calibration cancelled", "status " + Quoted(App().Text(TControl::lblStatus)));
    const std::vector<TBox> boxes = Boxes();
    check.Expect(!boxes.empty() && boxes[0].Text == lsAskInterruptCalibration.En, "Escape did not ask first:" + Listing(boxes));
    check.Expect(WaitFor([] { return Focus() == App().Item(TControl::btnCalibrate); }, 5s),
                 "the focus is on " + FocusName() + " after the calibration, not on btnCalibrate");
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

// The port list's own entry for a saved port that is absent speaks the language at once.
ZEL_CHECK(NotConnected, "Window.NotConnectedEntryFollowsTheLanguage")
{
    NeedPort(check, Cfg().Port, "--port");
    EnterSimulators(check);
    WriteSettings("COM98", "");
    App().Start(check);
    check.Expect(App().SelectedEntry() == "COM98: (not connected)", "entry " + Quoted(App().SelectedEntry()));
    App().Click(TControl::btnLang);
    check.Expect(App().SelectedEntry() == "COM98: (не подключен)", "entry after RU " + Quoted(App().SelectedEntry()));
    App().Click(TControl::btnLang);
    check.Expect(App().SelectedEntry() == "COM98: (not connected)", "entry after EN " + Quoted(App().SelectedEntry()));
    check.Expect(App().Close() == 0, "the program did not end with exit code 0");
}

// The window as the screen shows it, title bar included, into a 24-bit BMP file.
bool Capture(HWND window, const std::wstring& fileName)
{
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = h;  // bottom-up, as a BMP file stores it
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL copied = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) & ~3u);
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof bmi.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    bool written = false;
    if (FILE* f = _wfopen(fileName.c_str(), L"wb")) {
        written = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&bmi.bmiHeader, sizeof bmi.bmiHeader, 1, f) == 1 &&
                  std::fwrite(bits, 1, size, f) == size;
        written = std::fclose(f) == 0 && written;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return copied && written;
}

// The README's pictures: a successful Test in English, then in Russian; a calibration as it runs.
int TakeScreenshots()
{
    TCheck check;
    try {
        SerialComm().Set(DeviceName(Cfg().Port), Cfg().Port);
        // started as a user who has chosen the port and a firmware file before
        TIniFile ini(Utf8(SettingsFile()));
        ini.WriteString("Main", "ComPort", Cfg().Port);
        ini.WriteString("Main", "FirmwareFileName", Cfg().HexFile);
        ini.WriteString("Main", "Lang", "en");
        ini.UpdateFile();
        App().Start(check);
        for (const char* lang : {"en", "ru"}) {
            if (std::string(lang) == "ru")
                App().Click(TControl::btnLang);
            App().Click(TControl::btnTestConn);
            SetForegroundWindow(App().Window());
            RedrawWindow(App().Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            std::this_thread::sleep_for(500ms);  // the X server shows what the program drew
            const std::wstring file = Cfg().Screenshots + L"\\screenshot-win-" + W(lang) + L".bmp";
            if (!Capture(App().Window(), file)) {
                std::fprintf(stderr, "cannot capture the window into %s\n", Utf8(file).c_str());
                return 1;
            }
            std::printf("%s: %s\n", Utf8(file).c_str(), App().Text(TControl::lblStatus).c_str());
        }
        if (App().Close() != 0)
            return 1;
        // the window a quarter of a minute into a one-minute calibration, in English; then cancelled
        ini.WriteString("Main", "Lang", "en");
        ini.WriteString("Main", "CalibrationSeconds", "60");
        ini.UpdateFile();
        App().Start(check);
        App().PostClick(TControl::btnCalibrate);
        if (!WaitFor([] { return App().Text(TControl::lblStatus).rfind("Calibrating the rate: 0:15", 0) == 0; }, 60s)) {
            std::fprintf(stderr, "the calibration did not reach 0:15: %s\n", App().Text(TControl::lblStatus).c_str());
            return 1;
        }
        SetForegroundWindow(App().Window());
        std::this_thread::sleep_for(500ms);  // the X server shows what the program drew
        const std::wstring file = Cfg().Screenshots + L"\\screenshot-win-calibration.bmp";
        if (!Capture(App().Window(), file)) {
            std::fprintf(stderr, "cannot capture the window into %s\n", Utf8(file).c_str());
            return 1;
        }
        std::printf("%s: %s\n", Utf8(file).c_str(), App().Text(TControl::lblStatus).c_str());
        // Cancel asks first: the box hook answers with its first button, Yes
        App().PostClick(TControl::btnCancel);
        WaitFor([] { return App().Visible(TControl::btnDoFlash); }, 60s);
        return App().Close() == 0 ? 0 : 1;
    } catch (...) {
        std::fprintf(stderr, "the window did not start or answer:\n%s", check.Log().c_str());
        return 1;
    }
}

const char* const Usage = R"(Usage: zel-window-test --app ZEL-SETUP.EXE [OPTION]...
Drives zel-setup.exe (copied into a folder of its own: its settings file and the box log go there).
  --port COMn            a simulator for Test, Read time and the first synchronisation
  --flash-port COMn      a simulator for the flashing run
  --hex FILE             the image to flash
  --screenshots FOLDER   only take the pictures screenshot-win-en.bmp, -ru.bmp and -calibration.bmp there
  --only NAME[,NAME]     only the checks whose names begin with one of these
)";

}  // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
    // the program's places in physical pixels, whatever the dpi: aware of each monitor's dpi where the
    // system knows of it (Windows 10 1703), else of the system's
    using TSetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto setContext = reinterpret_cast<TSetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr)
        SetProcessDPIAware();
    else if (!setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    // the command line as the system has it, Cyrillic paths included
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zel-window-test: %s needs a value\n%s", Utf8(arg).c_str(), Usage);
            return 2;
        }
        const std::wstring value = argv[++i];
        if (arg == L"--app")
            Cfg().App = value;
        else if (arg == L"--port")
            Cfg().Port = Utf8(value);
        else if (arg == L"--flash-port")
            Cfg().FlashPort = Utf8(value);
        else if (arg == L"--hex")
            Cfg().HexFile = Utf8(value);
        else if (arg == L"--screenshots")
            Cfg().Screenshots = value;
        else if (arg == L"--only")
            only = Utf8(value);
        else {
            std::fprintf(stderr, "zel-window-test: unknown argument %s\n%s", Utf8(arg).c_str(), Usage);
            return 2;
        }
    }
    LocalFree(argv);
    if (Cfg().App.empty()) {
        std::fprintf(stderr, "%s", Usage);
        return 2;
    }
    if (!Cfg().Screenshots.empty())
        return TakeScreenshots();
    const int result = RunChecks(only);
    App().Kill();
    return result;
}
