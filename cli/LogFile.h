#pragma once
// The --log file: created (or emptied) for writing; names are UTF-8 on every system.
// LogFilePosix.cpp / LogFileWin.cpp.
#include <cstdio>
#include <string>

// The open file, or null with the system's text for the failure in error.
std::FILE* OpenLogFile(const std::string& fileName, std::string& error);
