// zelctl's console on Windows: UTF-8 code pages (and the console's own ones back at exit), whether a
// stream is the console, answer lines, Ctrl-C as a flag.
#include "cli/Console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

std::atomic<bool> gInterrupted{false};

// the console's code pages as zelctl found them; 0: none to give back
std::atomic<UINT> gOutputCodePage{0};
std::atomic<UINT> gInputCodePage{0};

// the console outlives zelctl: the shell that started it goes on in its own code pages
void RestoreCodePages()
{
    // what is still buffered is UTF-8: it goes out before the code page changes back
    std::fflush(stdout);
    std::fflush(stderr);
    const UINT output = gOutputCodePage.exchange(0);
    const UINT input = gInputCodePage.exchange(0);
    if (output != 0)
        SetConsoleOutputCP(output);
    if (input != 0)
        SetConsoleCP(input);
}

// A console event that ends the process (Ctrl-C before the interrupt handler takes it, the console
// window closed, logoff, shutdown): the code pages go back first, then the next handler ends it.
BOOL WINAPI OnConsoleEnd(DWORD)
{
    RestoreCodePages();
    return FALSE;
}

// runs on a thread of its own that the system starts for the console event
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        gInterrupted = true;
        return TRUE;
    }
    return FALSE;
}

// the console itself, not any character device: NUL and serial ports are character devices too
bool IsConsole(std::FILE* stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void InitConsole()
{
    const UINT output = GetConsoleOutputCP();
    if (output == 0)
        return;  // no console: no code page to set
    // The console's streams pass their UTF-8 bytes to the console as they are, whole: in binary mode
    // (a C runtime may read text-mode bytes through its own locale first, as Wine's does; the console
    // starts a new line at LF by itself), and with a buffer (an unbuffered stream may go out a byte at
    // a time, splitting the characters), which every line and every drawing of the progress bar flushes.
    for (std::FILE* stream : {stdout, stderr})
        if (IsConsole(stream)) {
            _setmode(_fileno(stream), _O_BINARY);
            std::setvbuf(stream, nullptr, _IOFBF, 4096);
        }
    static const bool restoring = [] {
        // at exit, and at the console events that end the process without an exit
        std::atexit(RestoreCodePages);
        SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
        return true;
    }();
    (void)restoring;
    gInputCodePage = GetConsoleCP();
    gOutputCodePage = output;
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

bool StdinIsTerminal()
{
    return IsConsole(stdin);
}

bool StderrIsTerminal()
{
    return IsConsole(stderr);
}

bool StdoutIsTerminal()
{
    return IsConsole(stdout);
}

int StderrColumns()
{
    // the visible window of the console's buffer, not the buffer's full width
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!IsConsole(stderr) || !GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

TReadResult ReadStdinLine(std::string& line)
{
    line.clear();
    if (gInterrupted)
        return TReadResult::Interrupted;
    if (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return TReadResult::Line;
    }
    std::cin.clear();
    // a console read ends at Ctrl-C before the handler thread has run: give it a moment
    for (int i = 0; i < 20 && !gInterrupted; ++i)
        Sleep(10);
    return gInterrupted ? TReadResult::Interrupted : TReadResult::End;
}

void InstallInterruptHandler()
{
    // called after OnConsoleEnd, so asked first: Ctrl-C no longer ends the process
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool InterruptRequested()
{
    return gInterrupted;
}
