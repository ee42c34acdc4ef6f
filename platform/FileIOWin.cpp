// Files on Windows: reading, the all-or-nothing replacement and existence checks, with wide names.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/WinText.h"

namespace {

// Reads whole files and replaces them through a temporary file, using Win32 calls with paths
// converted from UTF-8 to wide text. A replacement creates missing folders, clears leftovers,
// writes and flushes the temporary file, closes it and then moves it over the target, and that
// order matters. Two scope objects undo a failed attempt: one closes the handle, the other deletes
// the temporary file. Failures that matter to the caller become EInOutError through the two
// RaiseIo overloads, while clearing leftovers ignores its own.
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
    // True when there was nothing to close. The handle is forgotten even if closing fails, so the
    // destructor after an explicit Close does nothing.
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

// Removes the temporary files of target that saves of ended processes left behind: names exactly of
// ours, plain files only, no live process with that id; a save in progress keeps its file open
// without sharing, so the deletion fails there anyway. Failures are no concern of the save.
void RemoveLeftovers(const std::filesystem::path& target)
{
    const std::string leaf = WinWideToUtf8(target.filename().wstring());
    // The wildcard only narrows the search; TempFileOwner decides on each name found.
    const std::wstring pattern = target.wstring() + L".zel-tmp-*";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const auto owner = TempFileOwner(leaf, WinWideToUtf8(found.cFileName));
        // This process's own name is skipped because CREATE_ALWAYS overwrites such a file later.
        // The continue statements jump to the loop condition, so the search still advances.
        if (!owner || *owner == GetCurrentProcessId() ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*owner))) {
            // An ended process can still be opened while someone holds a handle to it. A zero wait
            // tells the two apart: it times out only while the process runs.
            const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
            CloseHandle(process);
            if (running)
                continue;
        } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
            continue;  // the process exists, but this user may not look at it
        }
        // cFileName carries no folder, so the target's folder is put back in front.
        DeleteFileW((target.parent_path() / found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

bool FileExists(const std::string& path)
{
    const DWORD attrs = GetFileAttributesW(WinUtf8ToWide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadWholeFile(const std::string& fileName, std::string& data)
{
    // Full sharing lets other processes write, rename or delete the file while it is being read.
    THandle h(CreateFileW(WinUtf8ToWide(fileName).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return false;
        RaiseIo("Cannot open file", fileName, err);
    }
    // Cleared only once the file is open: when the result is false, data keeps its old content.
    data.clear();
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.Get(), buf, sizeof buf, &n, nullptr))
            RaiseIo("Cannot read file", fileName, GetLastError());
        // A successful read of zero bytes marks the end of the file.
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

    RemoveLeftovers(target);
    TTempRemover temp{WinUtf8ToWide(TempFileName(WinWideToUtf8(target.wstring()), GetCurrentProcessId()))};
    const std::string tempName = WinWideToUtf8(temp.Name);
    // Declared after temp, so on an exception the handle closes first; share mode 0 would make the
    // deletion fail while it is open.
    THandle h(CreateFileW(temp.Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!h.Valid()) {
        const DWORD err = GetLastError();
        temp.Keep = true;  // not ours: nothing to remove
        RaiseIo("Cannot create file", tempName, err);
    }
    for (size_t done = 0; done < data.size();) {
        // At most 1 MiB per call, which keeps the size within a DWORD: 2,500,000 bytes go out as
        // 1,048,576, 1,048,576 and 402,848. Empty data skips the loop and leaves an empty file.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(h.Get(), data.data() + done, chunk, &n, nullptr))
            RaiseIo("Cannot write file", tempName, GetLastError());
        done += n;
    }
    // Flushed before the move, so the target's name does not come to refer to content still
    // waiting in the cache.
    if (!FlushFileBuffers(h.Get()))
        RaiseIo("Cannot write file", tempName, GetLastError());
    // The move needs the file closed, since the handle shares nothing.
    if (!h.Close())
        RaiseIo("Cannot write file", tempName, GetLastError());
    if (!MoveFileExW(temp.Name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        RaiseIo("Cannot replace file", fileName, GetLastError());
    temp.Keep = true;
}
