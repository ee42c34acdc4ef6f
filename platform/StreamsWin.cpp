// The read-only file stream on Windows, with a wide file name.
#include "platform/Streams.h"

#include <windows.h>

#include "platform/WinText.h"
#include "texts/FileTexts.h"

namespace {

[[noreturn]] void RaiseError(DWORD code)
{
    EInOutError e(WinErrorText(code));
    e.ErrorCode = static_cast<int>(code);
    throw e;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) : FFileName(fileName)
{
    // read access, no sharing requested
    HANDLE h = CreateFileW(WinUtf8ToWide(fileName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        RaiseError(GetLastError());
    // a device (NUL, a COM port) or a pipe opens but is no file to read
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        throw EInOutError(lsNotARegularFile);
    }
    FHandle = reinterpret_cast<intptr_t>(h);
}

TFileStream::~TFileStream()
{
    if (FHandle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), buffer, static_cast<DWORD>(count), &n, nullptr))
        return -1;
    return static_cast<int32_t>(n);
}

int64_t TFileStream::Position()
{
    LARGE_INTEGER zero{}, pos{};
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(FHandle), zero, &pos, FILE_CURRENT))
        RaiseError(GetLastError());
    return static_cast<int64_t>(pos.QuadPart);
}
