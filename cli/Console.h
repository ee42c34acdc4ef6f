#pragma once
// What zelctl needs from the system's console: whether a stream is a terminal, one answer line
// from standard input, and Ctrl-C turned into a flag. ConsolePosix.cpp / ConsoleWin.cpp.
#include <string>

// Sets up the console for UTF-8 output (the user texts are UTF-8); nothing to do on Linux.
void InitConsole();

bool StdinIsTerminal();
bool StderrIsTerminal();
bool StdoutIsTerminal();
// The width of the terminal standard error is, in columns, read anew at each call (the window may
// have been resized); 0 when it is no terminal or does not say.
int StderrColumns();

enum class TReadResult {
    Line,         // a line arrived (without its line end)
    End,          // standard input ended before a line
    Interrupted,  // Ctrl-C came while waiting
};
// Reads one line from standard input, giving up when Ctrl-C is pressed.
TReadResult ReadStdinLine(std::string& line);

// From now on Ctrl-C does not end the process: it sets a flag that the run checks at its safe points.
void InstallInterruptHandler();
bool InterruptRequested();
