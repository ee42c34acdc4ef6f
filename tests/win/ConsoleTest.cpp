// zel-console-test: zelctl on a Windows console. It takes a console of its own (Wine gives a program
// started from a script none) and checks what zelctl sees as a terminal, that a flashing run draws
// its progress bar there, and that zelctl gives the console back its code pages when it ends, also
// when Ctrl-C ends it. The devices are simulators that scripts/wine-tests.sh links as COM ports.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WinCheck.h"
#include "WinSupport.h"
#include "cli/Console.h"
#include "cli/Zelctl.h"
#include "platform/WinText.h"

namespace {

using namespace std::chrono_literals;

struct TConfig {
    std::wstring Zelctl;     // zelctl.exe
    std::wstring Port;       // a simulator with its defaults
    std::wstring FlashPort;  // a simulator for whole flashing runs
    std::wstring PacedPort;  // a simulator on a slow line, for a run that Ctrl-C ends
    std::wstring HexFile;    // the image to flash
};

TConfig& Cfg()
{
    static TConfig config;
    return config;
}

bool& HasConsole()
{
    static bool console = false;
    return console;
}

// the test program's own Ctrl-C: the children on its console are the ones it is meant for
BOOL WINAPI IgnoreCtrlC(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

void NeedConsole(TCheck& check)
{
    if (!HasConsole())
        check.Skip("no console could be made here: " + Utf8(SystemTextW(GetLastError())));
}

void NeedZelctl(TCheck& check)
{
    if (Cfg().Zelctl.empty())
        check.Skip("no zelctl.exe given with --zelctl");
}

void NeedPortW(TCheck& check, const std::wstring& port, const char* option)
{
    NeedPort(check, Utf8(port), option);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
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

// a handle the children inherit: their standard streams
HANDLE Inheritable(const wchar_t* name, DWORD access, DWORD disposition = OPEN_EXISTING)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A program started on this program's console, ended if it is still running when this goes.
class TChild {
public:
    ~TChild()
    {
        if (FProcess.hProcess == nullptr)
            return;
        TerminateProcess(FProcess.hProcess, 99);
        WaitForSingleObject(FProcess.hProcess, 5000);
        Release();
    }

    // standard streams: the given handles (input, output, error), or the console's own when none
    bool Start(const std::wstring& program, const std::wstring& arguments, std::vector<HANDLE> streams = {})
    {
        const HANDLE input = Inheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE);
        const HANDLE output = Inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
        if (streams.size() != 3)
            streams = {input, output, output};
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = streams[0];
        si.hStdOutput = streams[1];
        si.hStdError = streams[2];
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            nullptr, &si, &FProcess) != 0;
        CloseHandle(input);
        CloseHandle(output);
        return started;
    }

    bool Running() const { return WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT; }

    // the exit code, or -1 if the program is still running after milliseconds (it is ended then)
    int Wait(DWORD milliseconds)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(FProcess.hProcess, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(FProcess.hProcess, &code);
        else
            TerminateProcess(FProcess.hProcess, 99);
        WaitForSingleObject(FProcess.hProcess, 5000);
        Release();
        return code == STILL_ACTIVE ? -1 : static_cast<int>(code);
    }

private:
    void Release()
    {
        CloseHandle(FProcess.hThread);
        CloseHandle(FProcess.hProcess);
        FProcess = {};
    }

    PROCESS_INFORMATION FProcess{};
};

std::wstring Quote(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

// the console's code pages: input, then output
std::pair<UINT, UINT> CodePages()
{
    return {GetConsoleCP(), GetConsoleOutputCP()};
}

std::string CodePagesText()
{
    return "input " + std::to_string(GetConsoleCP()) + ", output " + std::to_string(GetConsoleOutputCP());
}

// the code pages of a Russian cmd.exe, which is not what zelctl switches to
constexpr UINT ShellCodePage = 866;

void SetShellCodePages(TCheck& check)
{
    SetConsoleCP(ShellCodePage);
    SetConsoleOutputCP(ShellCodePage);
    check.Require(CodePages() == std::make_pair(ShellCodePage, ShellCodePage),
                  "the console does not take code page 866: " + CodePagesText());
}

// The text of a console screen buffer down to its cursor's line, a line each.
std::wstring ScreenText(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return L"";
    std::wstring text;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring line(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, y}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    return text;
}

bool HasBar(const std::string& text)
{
    return text.find("[#") != std::string::npos || text.find("[-") != std::string::npos;
}

bool HasPageLine(const std::string& text)
{
    return text.find("page ") != std::string::npos;
}

// Runs probe with the C runtime's descriptor fd on handle (which it closes), then puts the old one back.
bool WithDescriptor(int fd, HANDLE handle, const std::function<bool()>& probe)
{
    const int saved = _dup(fd);
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), fd == 0 ? _O_RDONLY : _O_WRONLY);
    _dup2(opened, fd);
    _close(opened);
    const bool result = probe();
    if (saved >= 0) {
        _dup2(saved, fd);
        _close(saved);
    } else {
        _close(fd);
    }
    return result;
}

// a new temporary file's name
std::wstring TempFile()
{
    wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"zel", 0, name);
    return name;
}

// a file's bytes, and the file gone
std::string TakeFile(const std::wstring& name)
{
    std::string text;
    if (FILE* f = _wfopen(name.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    DeleteFileW(name.c_str());
    return text;
}

// a console screen buffer that the children inherit, wide enough for zelctl's longest line
HANDLE NewScreen()
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &sa, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen != INVALID_HANDLE_VALUE)
        SetConsoleScreenBufferSize(screen, COORD{400, 100});
    return screen;
}

ZEL_CHECK(Terminal, "Console.TerminalIsTheConsoleOnly")
{
    NeedConsole(check);
    // NUL and a serial port are character devices as the console is, and no terminal
    struct TCase {
        const char* Name;
        int Fd;
        std::function<HANDLE()> Open;
        bool Terminal;
    };
    const TCase cases[] = {
        {"standard error on the console", 2, [] { return Inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE); }, true},
        {"standard error into NUL", 2, [] { return Inheritable(L"NUL", GENERIC_WRITE); }, false},
        {"standard error into a pipe", 2,
         [] {
             HANDLE read = nullptr, write = nullptr;
             CreatePipe(&read, &write, nullptr, 0);
             CloseHandle(read);
             return write;
         },
         false},
        {"standard error into a file", 2,
         [] {
             return CreateFileW(TempFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
         },
         false},
        {"standard input from the console", 0, [] { return Inheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE); }, true},
        {"standard input from NUL", 0, [] { return Inheritable(L"NUL", GENERIC_READ); }, false},
        {"standard input from a pipe", 0,
         [] {
             HANDLE read = nullptr, write = nullptr;
             CreatePipe(&read, &write, nullptr, 0);
             CloseHandle(write);
             return read;
         },
         false},
    };
    for (const TCase& c : cases) {
        const HANDLE handle = c.Open();
        if (!check.Expect(handle != INVALID_HANDLE_VALUE && handle != nullptr,
                          std::string(c.Name) + ": cannot open it: " + Utf8(SystemTextW(GetLastError()))))
            continue;
        const bool terminal = WithDescriptor(c.Fd, handle, [&] { return c.Fd == 2 ? StderrIsTerminal() : StdinIsTerminal(); });
        check.Expect(terminal == c.Terminal, std::string(c.Name) + (terminal ? " counts as a terminal" : " is no terminal"));
    }
}

ZEL_CHECK(Text, "Console.RussianTextReachesTheConsoleWhole")
{
    NeedConsole(check);
    NeedZelctl(check);
    // an error with its hint in Russian, on the console and into a file: the console shows the same lines
    const std::wstring arguments = L"--lang ru --port COM99 test";
    const HANDLE none = Inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE);
    const HANDLE screen = NewScreen();
    check.Require(screen != INVALID_HANDLE_VALUE, "no console screen buffer: " + Utf8(SystemTextW(GetLastError())));
    const std::wstring name = TempFile();
    const HANDLE file = Inheritable(name.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    for (HANDLE err : {screen, file}) {
        TChild zelctl;
        check.Require(zelctl.Start(Cfg().Zelctl, arguments, {none, none, err}), "cannot start zelctl.exe");
        check.Expect(zelctl.Wait(60000) == ExitPort, "zelctl " + Utf8(arguments) + " did not end with exit code 3");
    }
    CloseHandle(file);
    CloseHandle(none);
    const std::string shown = Utf8(ScreenText(screen));
    CloseHandle(screen);
    std::string written = TakeFile(name);
    std::string expected;
    for (char c : written)
        if (c != '\r')
            expected += c;
    check.Require(expected.find("error: ") != std::string::npos, "no error line in the file:\n" + written);
    check.Expect(shown.find(expected) == 0, "the console shows\n" + shown + "\nwhere zelctl wrote\n" + expected);
}

ZEL_CHECK(Bar, "Console.FlashDrawsABarOnTheConsole")
{
    NeedConsole(check);
    NeedZelctl(check);
    NeedPortW(check, Cfg().FlashPort, "--flash-port");
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    const std::wstring arguments = L"--port " + Cfg().FlashPort + L" flash " + Quote(Cfg().HexFile);
    const HANDLE none = Inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE);

    // on the console: one bar, drawn anew in its place, and no page lines
    const HANDLE screen = NewScreen();
    check.Require(screen != INVALID_HANDLE_VALUE, "no console screen buffer: " + Utf8(SystemTextW(GetLastError())));
    {
        TChild zelctl;
        check.Require(zelctl.Start(Cfg().Zelctl, arguments, {none, none, screen}), "cannot start zelctl.exe");
        bool bar = false, pageLine = false;
        std::string last;
        WaitFor(
            [&] {
                const bool running = zelctl.Running();
                last = Utf8(ScreenText(screen));
                bar = bar || HasBar(last);
                pageLine = pageLine || HasPageLine(last);
                return !running;
            },
            60s);
        check.Expect(zelctl.Wait(1000) == ExitOk, "zelctl's run on the console failed:\n" + last);
        check.Expect(bar, "no progress bar was seen on the console:\n" + last);
        check.Expect(!pageLine, "page lines on the console:\n" + last);
    }
    CloseHandle(screen);

    // into a file: a line at every tenth, no bar
    const std::wstring name = TempFile();
    const HANDLE file = Inheritable(name.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    check.Require(file != INVALID_HANDLE_VALUE, "cannot create " + Utf8(name));
    {
        TChild zelctl;
        check.Require(zelctl.Start(Cfg().Zelctl, arguments, {none, none, file}), "cannot start zelctl.exe");
        check.Expect(zelctl.Wait(60000) == ExitOk, "zelctl's run into a file failed");
    }
    CloseHandle(file);
    CloseHandle(none);
    const std::string text = TakeFile(name);
    check.Expect(HasPageLine(text) && !HasBar(text), "standard error in a file:\n" + text);
}

// An 80-column console, standard output and standard error on it: a Russian calibration's progress
// line (the longest) and a flash's bar each stay one line drawn over in its place, never wrapped
// into a new line per redraw, and no page lines above the bar.
ZEL_CHECK(Width, "Console.OneProgressLineOnAnEightyColumnConsole")
{
    NeedConsole(check);
    NeedZelctl(check);
    NeedPortW(check, Cfg().Port, "--port");
    NeedPortW(check, Cfg().FlashPort, "--flash-port");
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    struct TCase {
        const char* Name;
        std::wstring Arguments;
        const char* Progress;  // what the progress line holds
    };
    const TCase cases[] = {
        {"calibrate", L"--lang ru --port " + Cfg().Port + L" calibrate --minutes 0.05 --keep-correction", "Калибровка хода"},
        {"flash", L"--lang ru --port " + Cfg().FlashPort + L" flash " + Quote(Cfg().HexFile), "[#"},
    };
    const HANDLE none = Inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE);
    for (const TCase& c : cases) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                        &sa, CONSOLE_TEXTMODE_BUFFER, nullptr);
        check.Require(screen != INVALID_HANDLE_VALUE, "no console screen buffer: " + Utf8(SystemTextW(GetLastError())));
        const SMALL_RECT window{0, 0, 79, 24};
        SetConsoleWindowInfo(screen, TRUE, &window);
        check.Require(SetConsoleScreenBufferSize(screen, COORD{80, 300}) != 0, "the screen buffer does not take 80 columns");
        TChild zelctl;
        check.Require(zelctl.Start(Cfg().Zelctl, c.Arguments, {none, screen, screen}), "cannot start zelctl.exe");
        size_t most = 0;
        std::string last, busiest;
        WaitFor(
            [&] {
                const bool running = zelctl.Running();
                last = Utf8(ScreenText(screen));
                size_t lines = 0;
                for (size_t at = last.find(c.Progress); at != std::string::npos; at = last.find(c.Progress, at + 1))
                    ++lines;
                if (lines > most) {
                    most = lines;
                    busiest = last;
                }
                return !running;
            },
            60s);
        check.Expect(zelctl.Wait(1000) == ExitOk, std::string(c.Name) + ": zelctl's run on the console failed:\n" + last);
        check.Expect(most == 1, std::string(c.Name) + ": " + std::to_string(most) + " progress lines at once:\n" + busiest);
        check.Expect(last.find("Загрузка страницы") == std::string::npos, std::string(c.Name) + ": page lines:\n" + last);
        CloseHandle(screen);
    }
    CloseHandle(none);
}

ZEL_CHECK(GivesCodePagesBack, "Console.ZelctlGivesTheCodePagesBack")
{
    NeedConsole(check);
    NeedZelctl(check);
    NeedPortW(check, Cfg().Port, "--port");
    struct TCase {
        std::wstring Arguments;
        int Exit;
    };
    const TCase cases[] = {
        {L"--version", ExitOk},
        {L"--port COM99 test", ExitPort},
        {L"--port " + Cfg().Port + L" test", ExitOk},
        {L"--lang ru --port " + Cfg().Port + L" time", ExitOk},
    };
    for (const TCase& c : cases) {
        SetShellCodePages(check);
        TChild zelctl;
        check.Require(zelctl.Start(Cfg().Zelctl, c.Arguments), "cannot start zelctl.exe");
        const int code = zelctl.Wait(60000);
        check.Expect(code == c.Exit, "zelctl " + Utf8(c.Arguments) + " ended with " + std::to_string(code));
        check.Expect(CodePages() == std::make_pair(ShellCodePage, ShellCodePage),
                     "after zelctl " + Utf8(c.Arguments) + ": " + CodePagesText());
    }
}

ZEL_CHECK(CtrlC, "Console.CodePagesComeBackAfterCtrlC")
{
    NeedConsole(check);
    NeedZelctl(check);
    NeedPortW(check, Cfg().PacedPort, "--paced-port");
    check.Require(!Cfg().HexFile.empty(), "no --hex given");
    const HANDLE none = Inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE);
    const HANDLE screen = NewScreen();
    check.Require(screen != INVALID_HANDLE_VALUE, "no console screen buffer: " + Utf8(SystemTextW(GetLastError())));

    // a flashing run on a slow line: Ctrl-C ends it cleanly once its bar shows
    SetShellCodePages(check);
    {
        TChild zelctl;
        check.Require(zelctl.Start(Cfg().Zelctl, L"--port " + Cfg().PacedPort + L" flash " + Quote(Cfg().HexFile),
                                   {none, none, screen}),
                      "cannot start zelctl.exe");
        const bool started = WaitFor([&] { return HasBar(Utf8(ScreenText(screen))) || !zelctl.Running(); }, 60s);
        check.Expect(started && zelctl.Running(), "the run did not get under way:\n" + Utf8(ScreenText(screen)));
        check.Expect(GetConsoleOutputCP() == CP_UTF8, "zelctl runs with " + CodePagesText());
        check.Require(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0,
                      "cannot send Ctrl-C: " + Utf8(SystemTextW(GetLastError())));
        const int code = zelctl.Wait(60000);
        check.Expect(code == ExitInterrupted, "zelctl ended with " + std::to_string(code) + " after Ctrl-C:\n" +
                                                  Utf8(ScreenText(screen)));
        check.Expect(CodePages() == std::make_pair(ShellCodePage, ShellCodePage),
                     "after Ctrl-C ended the run: " + CodePagesText());
    }
    CloseHandle(screen);
    CloseHandle(none);

    // Ctrl-C before anything takes it (zelctl takes it only for a device's operation): the system
    // ends the process, after the code pages went back
    SetShellCodePages(check);
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        TChild holder;
        check.Require(holder.Start(self, L"--hold-console"), "cannot start a console holder");
        check.Require(WaitFor([] { return GetConsoleOutputCP() == CP_UTF8; }, 30s),
                      "the holder did not set up its console: " + CodePagesText());
        check.Require(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0,
                      "cannot send Ctrl-C: " + Utf8(SystemTextW(GetLastError())));
        check.Expect(WaitFor([&] { return !holder.Running(); }, 10s), "Ctrl-C did not end the holder");
        check.Expect(CodePages() == std::make_pair(ShellCodePage, ShellCodePage),
                     "after Ctrl-C ended the holder: " + CodePagesText());
    }
}

const char* const Usage = R"(Usage: zel-console-test [OPTION]...
Runs zelctl's console checks on a console of its own; a check whose simulator is not given is skipped.
  --zelctl ZELCTL.EXE    the program to check
  --port COMn            a simulator with its defaults
  --flash-port COMn      a simulator for whole flashing runs
  --paced-port COMn      a simulator on a slow line (a run there lasts long enough for Ctrl-C)
  --hex FILE             the image to flash
  --only NAME[,NAME]     only the checks whose names begin with one of these
)";

}  // namespace

int main()
{
    // the report goes to a Unix pipe: no CR added to each line
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 2 && std::wstring(argv[1]) == L"--hold-console") {
        // a child of the Ctrl-C check: sets the console up as zelctl does, then waits for Ctrl-C
        InitConsole();
        Sleep(60000);
        return 0;
    }
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zel-console-test: %s needs a value\n%s", Utf8(arg).c_str(), Usage);
            return 2;
        }
        const std::wstring value = argv[++i];
        if (arg == L"--zelctl")
            Cfg().Zelctl = value;
        else if (arg == L"--port")
            Cfg().Port = value;
        else if (arg == L"--flash-port")
            Cfg().FlashPort = value;
        else if (arg == L"--paced-port")
            Cfg().PacedPort = value;
        else if (arg == L"--hex")
            Cfg().HexFile = value;
        else if (arg == L"--only")
            only = Utf8(value);
        else {
            std::fprintf(stderr, "zel-console-test: unknown argument %s\n%s", Utf8(arg).c_str(), Usage);
            return 2;
        }
    }
    LocalFree(argv);
    // a console of its own, whatever it was started with; the report still goes to standard output
    FreeConsole();
    HasConsole() = AllocConsole() != 0;
    if (HasConsole())
        SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
    if (RunningUnderWine())
        std::printf("running under Wine\n");
    return RunChecks(only);
}
