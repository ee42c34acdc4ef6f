// The Win32 face's file dialog: the system's Open dialog for the firmware file.
#include "win/FileDialogWin.h"

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/WinText.h"

// Shows the dialog at most twice: first with the current file filled in, then, if the dialog
// failed rather than was cancelled, with an empty name. fileName changes only on success; false
// also covers a second failure.
bool ChooseOpenFile(HWND__* owner, const TFileDialogSpec& spec, std::string& fileName)
{
    // "name\0pattern\0...\0": the names as the logic gives them
    std::wstring filter;
    for (const TFileFilter& f : spec.Filters) {
        filter += WinUtf8ToWide(f.Name);
        filter += L'\0';
        filter += WinUtf8ToWide(f.Pattern);
        filter += L'\0';
    }
    // The extra null ends the list: name A with pattern *.a gives A\0*.a\0\0.
    filter += L'\0';
    std::wstring folder(MAX_PATH, L'\0');
    const std::wstring relative = WinUtf8ToWide(spec.InitialFolder.empty() ? "." : spec.InitialFolder);
    DWORD n = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(folder.size()), folder.data(), nullptr);
    // When the buffer is too short, the call returns the size needed, terminating null included;
    // otherwise the length without it.
    if (n >= folder.size()) {
        folder.resize(n);
        n = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(folder.size()), folder.data(), nullptr);
    }
    // A failed call (0) leaves the folder empty, and the dialog then gets no start folder.
    folder.resize(n < folder.size() ? n : 0);
    const std::wstring title = WinUtf8ToWide(spec.Title);

    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring start = WinUtf8ToWide(spec.FileName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clearing removes what the first attempt left and also terminates the name copied in
        // next, which must be shorter than the buffer.
        std::fill(file.begin(), file.end(), L'\0');
        // the dialog starts at the current file; one it cannot start at gives way to none
        if (attempt == 0 && start.size() < file.size())
            std::copy(start.begin(), start.end(), file.begin());
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        ofn.lpstrTitle = title.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLESIZING | OFN_HIDEREADONLY |
                    OFN_NOCHANGEDIR;
        if (GetOpenFileNameW(&ofn)) {
            fileName = WinWideToUtf8(file.data());
            return true;
        }
        if (CommDlgExtendedError() == 0)
            return false;  // the user cancelled
    }
    return false;
}
