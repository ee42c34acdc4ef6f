#include "device/ClockDevice.h"

#include <cmath>
#include <cstring>

#include "device/Texts.h"

TClockDevice::TClockDevice(TUserInterface& ui, TClock& clock) : FUI(ui), FClock(clock) {}

std::unique_ptr<TComPort> TClockDevice::OpenPort(const std::string& portName)
{
    auto port = std::make_unique<TComPort>();
    try {
        port->SetTimeout(100);
        port->SetPortName(portName);
        port->SetBaudRate(38400);
        port->SetParity(0);
        port->SetTwoStopBits(false);
        port->Open();
    } catch (const Exception& e) {
        port.reset();
        FUI.ShowErrorFmt(lsCannotOpenPort, {e.Message()});
        return nullptr;
    }
    return port;
}

void TClockDevice::SetCommand(TFrame frame)
{
    std::memcpy(FBuf, frame.data(), frame.size());
}

bool TClockDevice::ReadReply(TComPort& Port, uint8_t Code, int32_t Count)
{
    (void)Port; (void)Code; (void)Count;
    return false;
}

bool TClockDevice::TestConnection(TComPort& Port)
{
    (void)Port;
    return false;
}

double TClockDevice::ReadTime(TComPort& Port)
{
    (void)Port;
    return std::nan("");
}

void TClockDevice::SyncClock(TComPort& Port)
{
    (void)Port;
}
