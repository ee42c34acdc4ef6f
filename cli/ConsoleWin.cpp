#include "cli/Console.h"

#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace {

std::atomic<bool> gInterrupted{false};

// runs on a thread of its own that the system starts for the console event
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        gInterrupted = true;
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void InitConsole()
{
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

bool StdinIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

bool StderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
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
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool InterruptRequested()
{
    return gInterrupted;
}
