// The record file on Windows: under %LOCALAPPDATA%, appended through a handle opened for FILE_APPEND_DATA only.
#include "records/RecordFile.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/WinText.h"

namespace {

std::wstring Environment(const wchar_t* name)
{
    std::wstring value(MAX_PATH, L'\0');
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n >= value.size()) {
        value.resize(n);
        n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    }
    value.resize(n < value.size() ? n : 0);
    return value;
}

}  // namespace

std::string DefaultRecordFile()
{
    std::wstring data = Environment(L"LOCALAPPDATA");
    // a profile without the variable still has the folder it names
    if (data.empty()) {
        const std::wstring profile = Environment(L"USERPROFILE");
        if (!profile.empty())
            data = profile + L"\\AppData\\Local";
    }
    std::string folder = WinWideToUtf8(data);
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder + "\\zel-setup\\records.jsonl";
}

namespace {

// Appends the line and its LF to the file (and its folder, made when missing) through a handle
// opened for FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file, at once,
// in one piece as far as the disk takes it.
bool AppendLineOnce(const std::string& fileName, const std::string& line, DWORD share, std::string& error)
{
    const std::filesystem::path path(WinUtf8ToWide(fileName));
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            // the library reports either a system error code or an errno value
            error = ec.category() == std::system_category() ? WinErrorText(static_cast<DWORD>(ec.value()))
                                                            : ec.message();
            return false;
        }
    }
    const HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = WinErrorText(GetLastError());
        return false;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) {
        error = WinErrorText(err);
        return false;
    }
    if (written != text.size()) {
        error = "only " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes written";
        return false;
    }
    return true;
}

}  // namespace

bool AppendRecordLine(const std::string& fileName, const std::string& line, std::string& error)
{
    return AppendLineOnce(fileName, line, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, error);
}

std::string AbsoluteFileName(const std::string& fileName)
{
    if (fileName.empty())
        return fileName;
    const std::wstring wide = WinUtf8ToWide(fileName);
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return fileName;
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n)
        return fileName;
    full.resize(m);
    return WinWideToUtf8(full);
}

std::string PortIdentity(const std::string& port)
{
    // "\\.\COM12" and "com12" open the same port
    std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name;
}

bool AppendSpoolLine(const std::string& fileName, const std::string& line, std::string& error)
{
    // without FILE_SHARE_DELETE: a sender cannot rename the spool away while this line goes in
    return AppendLineOnce(fileName, line, FILE_SHARE_READ | FILE_SHARE_WRITE, error);
}

std::vector<std::string> SpoolPieces(const std::string& fileName)
{
    std::vector<std::string> pieces;
    const std::filesystem::path path(WinUtf8ToWide(fileName));
    const std::wstring base = path.filename().wstring();
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(path.parent_path().empty() ? L"." : path.parent_path(), ec)) {
        const std::wstring name = entry.path().filename().wstring();
        if (name == base || name.rfind(base + L".sending-", 0) == 0)
            pieces.push_back(WinWideToUtf8(entry.path().wstring()));
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

bool ClaimFile(const std::string& from, const std::string& to)
{
    return MoveFileExW(WinUtf8ToWide(from).c_str(), WinUtf8ToWide(to).c_str(), 0) != 0;
}

void RemoveRecordFile(const std::string& fileName)
{
    DeleteFileW(WinUtf8ToWide(fileName).c_str());
}
