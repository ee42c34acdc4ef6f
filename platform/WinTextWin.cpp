// UTF-8 and UTF-16 for the system's wide calls, and the system's error texts, on Windows.
#include <windows.h>

#include "platform/Utf8.h"
#include "platform/WinText.h"

// wchar_t is a UTF-16 unit on Windows
std::wstring WinUtf8ToWide(const std::string& s)
{
    const std::u16string units = Utf8ToUtf16(s);
    return std::wstring(units.begin(), units.end());
}

std::string WinWideToUtf8(const std::wstring& w)
{
    return Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

std::string WinErrorText(unsigned long code)
{
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n != 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
    if (buf != nullptr)
        LocalFree(buf);
    // the system ends its texts with a line break
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "System error " + std::to_string(code);
    return WinWideToUtf8(text);
}
