// TComPort on the Win32 serial driver: synchronous handle, line settings from a fresh DCB.
#include "comport/ComPort.h"

#include <string>

#include <windows.h>

namespace {

static_assert(sizeof(DCB) == 28, "the line settings block is 28 bytes");

// The system's text for an error code in the user's default language, line break and all;
// empty when the system has no text for the code.
std::string SystemErrorText(DWORD code)
{
    wchar_t buf[255] = {};
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, LANG_USER_DEFAULT,
                                     buf, 255, nullptr);
    if (len == 0)
        return std::string();
    const int wideLen = static_cast<int>(len < 255 ? len : 255);
    const int size = WideCharToMultiByte(CP_UTF8, 0, buf, wideLen, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf, wideLen, text.data(), size, nullptr, nullptr);
    return text;
}

[[noreturn]] void RaiseSystemError(DWORD code)
{
    throw EComPortError(SystemErrorText(code));
}

HANDLE AsHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

void TComPort::DoOpen()
{
    // built from zero, never read from the device: every flag off, so no flow control and DTR/RTS held off
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = FBaudRate;
    dcb.ByteSize = static_cast<BYTE>(FDataBits & 0xFF);
    dcb.Parity = FParity;
    dcb.StopBits = StopBitsCode(FTwoStopBits, FDataBits);

    // the device namespace also reaches COM10 and above; share mode 0 makes the open exclusive
    const std::string path = "\\\\.\\" + FPortName;
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        RaiseSystemError(GetLastError());
    FHandle = reinterpret_cast<intptr_t>(handle);

    if (!SetCommState(handle, &dcb)) {
        const DWORD code = GetLastError();  // before Close can overwrite it
        Close();
        RaiseSystemError(code);
    }

    // a read ends T ms after it began or after a gap of T ms; T = 0 turns every read time-out off
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = static_cast<DWORD>(FTimeout);
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(FTimeout);
    if (!SetCommTimeouts(handle, &timeouts)) {
        const DWORD code = GetLastError();
        Close();
        RaiseSystemError(code);
    }
}

void TComPort::DoClose()
{
    CloseHandle(AsHandle(FHandle));  // nothing to do about a failure here
    FHandle = -1;
}

uint32_t TComPort::DoRead(void* buffer, uint32_t count)
{
    DWORD got = 0;
    if (!ReadFile(AsHandle(FHandle), buffer, count, &got, nullptr))
        RaiseSystemError(GetLastError());
    return got;  // fewer than count when the time-out ended the read
}

uint32_t TComPort::DoWrite(const void* buffer, uint32_t count)
{
    DWORD done = 0;
    if (!WriteFile(AsHandle(FHandle), buffer, count, &done, nullptr))
        RaiseSystemError(GetLastError());
    return done;
}
