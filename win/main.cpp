// zel-setup for Windows: sets up the ZEL real-time clock device over a serial port, in a Win32 window.
#include <exception>

#include "platform/AppPaths.h"
#include "platform/Format.h"
#include "platform/WinText.h"
#include "ports/PortMap.h"
#include "win/MainFormWin.h"
// after the project's headers, whose MB_* and ID* constants its macros would otherwise replace
#include <windows.h>

#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    try {
        InitFormatSettings();
        TfrmMainWin window(CreateSystemPortMap(), SettingsFilePath());
        // a file given on the command line (a HEX file dropped on the program) is the firmware file;
        // the wide command line, so that any path arrives whole
        int argc = 0;
        if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
            const std::wstring fileName = argc > 1 ? argv[1] : L"";
            LocalFree(argv);
            if (!fileName.empty())
                window.FileDropped(WinWideToUtf8(fileName));
        }
        window.Show(showCommand);
        return window.Run();
    } catch (const std::exception& e) {
        // nothing to show it in but a box of its own
        MessageBoxW(nullptr, WinUtf8ToWide(e.what()).c_str(), L"zel-setup", MB_OK | MB_ICONERROR);
        return 1;
    }
}
