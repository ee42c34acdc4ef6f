#pragma once
// zelctl's exit codes, for scripts and production lines; every report names one (records/Report.h)

constexpr int ExitOk = 0;           // the operation succeeded
constexpr int ExitDevice = 1;       // the device refused or did not answer (the status text says why)
constexpr int ExitUsage = 2;        // bad command line, or a question nobody can answer
constexpr int ExitPort = 3;         // the port could not be opened
constexpr int ExitInput = 4;        // bad input file (missing, unreadable, not Intel HEX)
constexpr int ExitInterrupted = 130;  // Ctrl-C

