#include "comport/ComPort.h"

// The parts of TComPort that make no system call; the OS backend does the rest.

TComPort::TComPort() = default;

TComPort::~TComPort()
{
    Close();
}

void TComPort::SetPortName(const std::string& value)
{
    if (FPortName != value)
        FPortName = value;
}

void TComPort::SetBaudRate(uint32_t value)
{
    if (FBaudRate != value)
        FBaudRate = value;
}

void TComPort::SetDataBits(int32_t value)
{
    if (FDataBits != value)
        FDataBits = value;
}

void TComPort::SetParity(uint8_t value)
{
    if (FParity != value)
        FParity = value;
}

void TComPort::SetTwoStopBits(bool value)
{
    if (FTwoStopBits != value)
        FTwoStopBits = value;
}

void TComPort::SetTimeout(int32_t value)
{
    if (FTimeout != value)
        FTimeout = value;
}

void TComPort::Open()
{
    if (FHandle != -1)
        Close();
    DoOpen();
}

void TComPort::Close()
{
    if (FHandle != -1)
        DoClose();  // sets FHandle to -1
}

uint32_t TComPort::Read(void* buffer, uint32_t count)
{
    CheckOpen();
    return DoRead(buffer, count);
}

uint32_t TComPort::Write(const void* buffer, uint32_t count)
{
    CheckOpen();
    return DoWrite(buffer, count);
}

void TComPort::CheckOpen() const
{
    if (FHandle == -1)
        throw EComPortError("Порт не открыт");
}

uint8_t StopBitsCode(bool twoStopBits, int32_t dataBits)
{
    if (!twoStopBits)
        return 0;  // one stop bit
    const uint8_t byteSize = static_cast<uint8_t>(dataBits & 0xFF);
    return byteSize <= 5 ? 1 : 2;  // 1.5 stop bits with five data bits, else two
}
