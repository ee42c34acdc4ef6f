#include "platform/Streams.h"

#include <windows.h>

namespace {

std::wstring Widen(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// the system's text for an error code, in the user's language, as UTF-8 without the trailing line end
std::string ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (len > 0 && text != nullptr) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
        result.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), result.data(), n, nullptr, nullptr);
    }
    if (text != nullptr)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    if (result.empty())
        result = "System error " + std::to_string(code);
    return result;
}

[[noreturn]] void RaiseError(DWORD code)
{
    EInOutError e(ErrorText(code));
    e.ErrorCode = static_cast<int>(code);
    throw e;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) : FFileName(fileName)
{
    // read access, no sharing requested
    HANDLE h = CreateFileW(Widen(fileName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        RaiseError(GetLastError());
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
