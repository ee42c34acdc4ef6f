#pragma once
// TComPort: a thin synchronous wrapper around one serial device, opened for exclusive use.
// Every failure to open, configure, read or write is an EComPortError carrying the system's own text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

// What a port failure means to the user, judged where the system reported it.
enum class TPortErrorKind {
    Other,
    NotOpen,       // Read or Write on a closed port
    NotFound,      // no such port
    AccessDenied,  // the user may not open it (Linux: not in the port's group)
    Busy,          // another program holds it (on Windows an access refusal means this)
    Gone,          // the device went away while it was open (adapter pulled out)
};

// Another program that has a port open, as far as the system lets us see it.
struct TPortHolder {
    int Pid = 0;           // 0: no holder known
    std::string Name;      // its program name (Linux: /proc/PID/comm); "" when it cannot be read
    std::string LockFile;  // the UUCP lock file that names it; "" when found by its open descriptor
};

// A lock file that names a live process but was written by neither that process's user nor root:
// anyone may write into the lock folder, so the port was opened as if it were not there (Linux).
struct TIgnoredLock {
    std::string LockFile;
    int Pid = 0;  // the process it names
};

// A failure of the serial port: the system's own text, its error number (errno or GetLastError,
// in ErrorCode; 0 when the system reported none) and what it means. TComPort names its port in
// the message ("/dev/ttyUSB0: Permission denied").
class EComPortError : public EInOutError {
public:
    explicit EComPortError(std::string message, int osError = 0, TPortErrorKind kind = TPortErrorKind::Other)
        : EInOutError(std::move(message)), Kind(kind)
    {
        ErrorCode = osError;
    }
    EComPortError(const TLocStr& text, TPortErrorKind kind) : EInOutError(text), Kind(kind) {}
    // a port that another program holds (kind Busy): the message names the holder, as Holder does
    EComPortError(const TPortHolder& holder, int osError);

    // Puts "port: " before the texts (once); an empty name adds nothing.
    void SetPortName(const std::string& portName);
    const std::string& PortName() const { return FPortName; }

    TPortErrorKind Kind = TPortErrorKind::Other;
    TPortHolder Holder;  // who holds a busy port, where the system showed it; Pid 0 otherwise

private:
    std::string FPortName;
    bool FNamed = false;
};

class TComPort {
public:
    TComPort();   // no system call
    ~TComPort();  // Close
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Setters store a new value only; a change on an open port takes effect at the next Open.
    const std::string& PortName() const { return FPortName; }
    void SetPortName(const std::string& value);
    uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(uint32_t value);
    int32_t DataBits() const { return FDataBits; }
    void SetDataBits(int32_t value);
    uint8_t Parity() const { return FParity; }  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    void SetParity(uint8_t value);
    bool TwoStopBits() const { return FTwoStopBits; }
    void SetTwoStopBits(bool value);
    int32_t Timeout() const { return FTimeout; }  // read time-out in ms; 0 waits for all bytes
    void SetTimeout(int32_t value);

    intptr_t Handle() const { return FHandle; }  // -1 exactly while closed
    // The driver keeps the device's answers for no extra time (Linux: low latency granted, which a
    // USB-serial adapter turns into a 1 ms latency timer); false for a port without the setting, and
    // on Windows, where the adapter's latency timer is a setting of its driver.
    bool LowLatency() const { return FLowLatency; }
    bool IsOpen() const { return FHandle != -1; }
    // the lock files the last Open passed over as written by someone else than their process's user
    const std::vector<TIgnoredLock>& IgnoredLocks() const { return FIgnoredLocks; }

    // Sees every byte that goes over the line: fromDevice false for what Write sent, true for what
    // a Read received (called once per Read or Write that moved bytes). For wire logs (zelctl -v).
    using TTrace = std::function<void(bool fromDevice, const uint8_t* data, size_t count)>;
    void SetTrace(TTrace trace) { FTrace = std::move(trace); }

    void Open();   // closes an open handle first
    void Close();  // nothing on a closed port
    // Returns when count bytes have arrived or Timeout ms after it began (fewer, 0 when silent).
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);  // writes everything
    // Writes everything and returns once its last byte can have left the line: after the driver
    // has sent it (tcdrain, FlushFileBuffers), and never earlier than its wire time at the port's
    // rate after the write began (for a driver that reports early, or a pseudo-terminal).
    uint32_t Send(const void* buffer, uint32_t count);
    // Throws away what has arrived and was not read yet (tcflush, PurgeComm); waits for nothing.
    void DiscardInput();
    // seconds that count characters take on the line: start bit, data bits, parity bit, stop bits
    double WireSeconds(uint32_t count) const;

private:
    void CheckOpen() const;  // "The port is not open" on a closed port
    // the OS backend: ComPortPosix.cpp (termios) or ComPortWin.cpp (Win32)
    void DoOpen();
    void DoClose();
    uint32_t DoRead(void* buffer, uint32_t count);
    uint32_t DoWrite(const void* buffer, uint32_t count);
    void DoDrain();
    void DoDiscardInput();

    uint32_t FBaudRate = 9600;
    int32_t FDataBits = 8;
    intptr_t FHandle = -1;
    uint8_t FParity = 0;
    std::string FPortName;
    int32_t FTimeout = 0;
    bool FTwoStopBits = false;
    bool FLowLatency = false;
    bool FLowLatencyChanged = false;  // Open set it: Close puts it back
    TTrace FTrace;
    std::vector<TIgnoredLock> FIgnoredLocks;
};

// The StopBits code of the line settings: 0 one, 1 one and a half (5 data bits), 2 two.
uint8_t StopBitsCode(bool twoStopBits, int32_t dataBits);

// the group owning the port's device node, for the advice on a refused access; "" if none (Windows: always)
std::string PortGroupName(const std::string& portName);
