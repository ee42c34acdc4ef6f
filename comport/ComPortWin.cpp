// TComPort on the Win32 serial driver: synchronous handle, line settings from a fresh DCB.
#include "comport/ComPort.h"

#include "texts/PortTexts.h"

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

// What an error code means to the user of a port. The serial driver refuses a port that another
// program holds with "access denied".
TPortErrorKind KindOf(DWORD code, bool open)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return TPortErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return open ? TPortErrorKind::Busy : TPortErrorKind::Other;
    case ERROR_GEN_FAILURE:  // a USB adapter pulled out under an open handle
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
        return open ? TPortErrorKind::Other : TPortErrorKind::Gone;
    default:
        return TPortErrorKind::Other;
    }
}

[[noreturn]] void RaiseSystemError(DWORD code, bool open = true)
{
    throw EComPortError(SystemErrorText(code), static_cast<int>(code), KindOf(code, open));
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

    // The driver raised DTR and RTS at the open, as its settings kept from the port's last use (or its
    // defaults) say. One request each takes them down now; SetCommState would do it only after the rate,
    // the line control and the handshake, each a USB control transfer on an adapter. A driver whose kept
    // handshake drives a line itself refuses the request: SetCommState below turns that off first.
    EscapeCommFunction(handle, CLRDTR);
    EscapeCommFunction(handle, CLRRTS);

    // the DCB's DTR and RTS "disable" also stay with the driver, so the port's next open keeps them down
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
        RaiseSystemError(GetLastError(), false);
    return got;  // fewer than count when the time-out ended the read
}

void TComPort::DoDrain()
{
    // on a serial device this returns once the driver has sent everything
    if (!FlushFileBuffers(AsHandle(FHandle)))
        RaiseSystemError(GetLastError(), false);
}

void TComPort::DoDiscardInput()
{
    if (!PurgeComm(AsHandle(FHandle), PURGE_RXCLEAR))
        RaiseSystemError(GetLastError(), false);
}

uint32_t TComPort::DoWrite(const void* buffer, uint32_t count)
{
    DWORD done = 0;
    if (!WriteFile(AsHandle(FHandle), buffer, count, &done, nullptr))
        RaiseSystemError(GetLastError(), false);
    return done;
}

std::string PortGroupName(const std::string&)
{
    return "";  // access to a COM port is not a matter of groups
}
