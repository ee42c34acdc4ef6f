// Where the program is and where its settings and records live, on Windows.
#include <windows.h>

#include "platform/AppPaths.h"
#include "platform/Exceptions.h"
#include "platform/WinText.h"

std::string ExecutablePath()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            const DWORD err = GetLastError();
            EInOutError e("Cannot find the program's own file. " + WinErrorText(err));
            e.ErrorCode = static_cast<int>(err);
            throw e;
        }
        if (n < buf.size()) {
            buf.resize(n);
            return WinWideToUtf8(buf);
        }
        buf.resize(buf.size() * 2);  // cut short: the path is longer than the buffer
    }
}

bool FolderWritable(const std::string& folder)
{
    // the access rights of a Windows folder are best learnt by trying: a file that vanishes on close
    std::wstring probe = WinUtf8ToWide(folder);
    if (!probe.empty() && probe.back() != L'\\' && probe.back() != L'/')
        probe += L'\\';
    probe += L"zel-setup-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool InstalledProgram(const std::string&)
{
    // an installer's Program Files folder is not writable for the user: FolderWritable sees to it
    return false;
}

std::string UserSettingsFilePath(const std::string& fileName)
{
    std::wstring appData(MAX_PATH, L'\0');
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appData.data(), static_cast<DWORD>(appData.size()));
    if (n >= appData.size()) {
        appData.resize(n);
        n = GetEnvironmentVariableW(L"APPDATA", appData.data(), static_cast<DWORD>(appData.size()));
    }
    appData.resize(n < appData.size() ? n : 0);
    std::string config = WinWideToUtf8(appData);
    if (!config.empty() && (config.back() == '\\' || config.back() == '/'))
        config.pop_back();
    return config + "\\zel-setup\\" + fileName;
}
