// What the Windows checks share: the simulators the script started and small Win32 helpers.
#include "WinSupport.h"

#include <windows.h>

#include <cstdio>

#include "WinCheck.h"
#include "comport/ComPort.h"
#include "protocol/Frames.h"

namespace {

// The one writable instance: SetConfig replaces its contents in place, so a reference obtained
// from Config() earlier sees the new values.
TWinTestConfig& MutableConfig()
{
    static TWinTestConfig config;
    return config;
}

}  // namespace

const TWinTestConfig& Config()
{
    return MutableConfig();
}

void SetConfig(const TWinTestConfig& config)
{
    MutableConfig() = config;
}

void NeedPort(TCheck& check, const std::string& port, const char* option)
{
    // Skip throws, so the code after a NeedPort call runs only with a port name.
    if (port.empty())
        check.Skip(std::string("no simulator given with ") + option);
}

bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring SystemTextW(uint32_t code)
{
    // the system allocates the buffer here, so a text of any length comes back whole
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores the buffer's address in text, hence the cast.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are passed. For an
    // unknown code text stays null and the result is empty.
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0,
                                     nullptr);
    std::wstring result;
    if (text != nullptr) {
        result.assign(text, len);
        LocalFree(text);
    }
    return result;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted or written into the string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

bool FromUtf8(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    // The flag makes malformed UTF-8 fail here instead of being replaced; wide is already cleared,
    // so it stays empty on false.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    if (size <= 0)
        return false;
    wide.resize(static_cast<size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return true;
}

uint32_t OpenErrorOf(const std::string& path)
{
    // Share mode 0 asks for exclusive access, so a port that another handle holds gives an error
    // here; a successful open is closed again at once.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

int64_t Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double ElapsedMs(int64_t start)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    // For example, 25000 ticks at a frequency of 10000000 per second are 25000 * 1000 / 10000000 =
    // 2.5 ms.
    return static_cast<double>(Counter() - start) * 1000.0 / static_cast<double>(freq.QuadPart);
}

void OpenLikeTheWindow(TComPort& port, const std::string& name, int32_t timeout)
{
    port.SetTimeout(timeout);
    port.SetPortName(name);
    port.SetBaudRate(38400);
    port.SetParity(0);
    port.SetTwoStopBits(false);
    port.Open();
}

size_t DrainPort(TComPort& port)
{
    uint8_t buf[256];
    size_t total = 0;
    while (const uint32_t n = port.Read(buf, sizeof buf))
        total += n;
    return total;
}

bool IsVersionReply(const std::vector<uint8_t>& frame)
{
    // The size test comes first and guards the indexing. The length byte 11 counts 'v' and the ten
    // data bytes, at indexes 2 to 12, so the checksum sits at 13.
    return frame.size() == 14 && frame[0] == 'R' && frame[1] == 11 && frame[2] == 'v' &&
           frame[13] == FrameChecksum(frame.data() + 2, 11);
}

std::string ReadTextFile(const std::string& path)
{
    // opened by its wide name: a narrow one goes through the ANSI code page, where a Cyrillic folder is not found
    std::wstring wide;
    if (!FromUtf8(path, wide))
        return "";
    std::string text;
    if (FILE* f = _wfopen(wide.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}
