#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/WinText.h"

namespace {

[[noreturn]] void RaiseIo(const std::string& what, const std::string& fileName, const std::string& text, int code)
{
    EInOutError e(what + " \"" + fileName + "\". " + text);
    e.ErrorCode = code;
    throw e;
}

[[noreturn]] void RaiseIo(const std::string& what, const std::string& fileName, DWORD err)
{
    RaiseIo(what, fileName, WinErrorText(err), static_cast<int>(err));
}

class THandle {
public:
    explicit THandle(HANDLE h) : FHandle(h) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return FHandle; }
    bool Close()
    {
        const bool ok = !Valid() || CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE FHandle;
};

// removes the temporary file unless the replacement went through
struct TTempRemover {
    std::wstring Name;
    bool Keep = false;
    ~TTempRemover()
    {
        if (!Keep)
            DeleteFileW(Name.c_str());
    }
};

}  // namespace

bool ReadWholeFile(const std::string& fileName, std::string& data)
{
    THandle h(CreateFileW(WinUtf8ToWide(fileName).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return false;
        RaiseIo("Cannot open file", fileName, err);
    }
    data.clear();
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.Get(), buf, sizeof buf, &n, nullptr))
            RaiseIo("Cannot read file", fileName, GetLastError());
        if (n == 0)
            break;
        data.append(buf, n);
    }
    return true;
}

void ReplaceFileAtomically(const std::string& fileName, const std::string& data)
{
    const std::filesystem::path target(WinUtf8ToWide(fileName));
    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty() && GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            // the library reports either a system error code or an errno value
            const std::string text = ec.category() == std::system_category()
                                         ? WinErrorText(static_cast<DWORD>(ec.value()))
                                         : ec.message();
            RaiseIo("Cannot create folder", WinWideToUtf8(parent.wstring()), text, ec.value());
        }
    }

    TTempRemover temp{target.wstring() + L".tmp-" + std::to_wstring(GetCurrentProcessId())};
    const std::string tempName = WinWideToUtf8(temp.Name);
    THandle h(CreateFileW(temp.Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!h.Valid()) {
        const DWORD err = GetLastError();
        temp.Keep = true;  // not ours: nothing to remove
        RaiseIo("Cannot create file", tempName, err);
    }
    for (size_t done = 0; done < data.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(h.Get(), data.data() + done, chunk, &n, nullptr))
            RaiseIo("Cannot write file", tempName, GetLastError());
        done += n;
    }
    if (!FlushFileBuffers(h.Get()))
        RaiseIo("Cannot write file", tempName, GetLastError());
    if (!h.Close())
        RaiseIo("Cannot write file", tempName, GetLastError());
    if (!MoveFileExW(temp.Name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        RaiseIo("Cannot replace file", fileName, GetLastError());
    temp.Keep = true;
}
