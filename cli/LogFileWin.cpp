// The --log file on Windows: created or emptied, its UTF-8 name widened for the system.
#include "cli/LogFile.h"

#include <windows.h>

#include <cstdlib>

#include "platform/WinText.h"

std::FILE* OpenLogFile(const std::string& fileName, std::string& error)
{
    // binary: the log's lines end in LF as on Linux, whoever reads it
    std::FILE* f = _wfopen(WinUtf8ToWide(fileName).c_str(), L"wb");
    if (!f)
        error = WinErrorText(_doserrno);
    return f;
}
