#pragma once
// TComPort: a thin synchronous wrapper around one serial device, opened for exclusive use.
// Every failure to open, configure, read or write is an EComPortError carrying the system's own text.
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"

class EComPortError : public EInOutError {
public:
    using EInOutError::EInOutError;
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
    bool IsOpen() const { return FHandle != -1; }

    void Open();   // closes an open handle first
    void Close();  // nothing on a closed port
    // Returns when count bytes have arrived or Timeout ms after it began (fewer, 0 when silent).
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);  // writes everything

private:
    void CheckOpen() const;  // "Порт не открыт" on a closed port
    // the OS backend: ComPortPosix.cpp (termios) or ComPortWin.cpp (Win32)
    void DoOpen();
    void DoClose();
    uint32_t DoRead(void* buffer, uint32_t count);
    uint32_t DoWrite(const void* buffer, uint32_t count);

    uint32_t FBaudRate = 9600;
    int32_t FDataBits = 8;
    intptr_t FHandle = -1;
    uint8_t FParity = 0;
    std::string FPortName;
    int32_t FTimeout = 0;
    bool FTwoStopBits = false;
};

// The StopBits code of the line settings: 0 one, 1 one and a half (5 data bits), 2 two.
uint8_t StopBitsCode(bool twoStopBits, int32_t dataBits);
