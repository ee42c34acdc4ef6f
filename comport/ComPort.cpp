// TComPort's settings, its exception and what both backends share: wire times, the timed send.
#include "comport/ComPort.h"

#include <chrono>

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Printable.h"
#include "texts/PortTexts.h"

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

namespace {

std::string HolderText(const TPortHolder& holder, const std::string& lang)
{
    return holder.Name.empty() ? Format(Localize(lsPortInUseByPid, lang), {holder.Pid})
                               : Format(Localize(lsPortInUseBy, lang), {PrintableText(holder.Name), holder.Pid});
}

}  // namespace

// Both languages are built now, while the holder is at hand. ErrorCode belongs to the base class,
// so it is set in the body, not in the initialiser list.
EComPortError::EComPortError(const TPortHolder& holder, int osError)
    : EInOutError(HolderText(holder, "en"), HolderText(holder, "ru")), Kind(TPortErrorKind::Busy), Holder(holder)
{
    ErrorCode = osError;
}

void EComPortError::SetPortName(const std::string& portName)
{
    // The first name wins, so an error passing through a second wrapper is not prefixed twice. An
    // empty name returns before FNamed is set, which leaves a later call free to supply one.
    if (FNamed || portName.empty())
        return;
    FNamed = true;
    FPortName = portName;
    SetMessages(portName + ": " + Message("en"), portName + ": " + Message("ru"));
}

namespace {

// Runs a backend step; its failure leaves with the port's name in the message.
template <class TStep>
auto Named(const std::string& portName, TStep&& step)
{
    // Caught by reference and rethrown with a bare throw, so the caller gets the same object with
    // its kind, holder and error number. Other exception types pass through untouched.
    try {
        return step();
    } catch (EComPortError& e) {
        e.SetPortName(portName);
        throw;
    }
}

}  // namespace

void TComPort::Open()
{
    // The old handle goes first, since the port is opened exclusively and would otherwise block
    // its own reopening. If DoOpen then fails, the earlier connection is not restored.
    if (FHandle != -1)
        Close();
    Named(FPortName, [this] { DoOpen(); });
}

void TComPort::Close()
{
    if (FHandle != -1)
        DoClose();  // sets FHandle to -1
}

uint32_t TComPort::Read(void* buffer, uint32_t count)
{
    const uint32_t got = Named(FPortName, [&] {
        CheckOpen();
        return DoRead(buffer, count);
    });
    // Traced only after the backend returns, with the count really received: a silent time-out
    // leaves no entry, and neither does a read that throws.
    if (FTrace && got > 0)
        FTrace(true, static_cast<const uint8_t*>(buffer), got);
    return got;
}

uint32_t TComPort::Write(const void* buffer, uint32_t count)
{
    const uint32_t done = Named(FPortName, [&] {
        CheckOpen();
        return DoWrite(buffer, count);
    });
    if (FTrace && done > 0)
        FTrace(false, static_cast<const uint8_t*>(buffer), done);
    return done;
}

uint32_t TComPort::Send(const void* buffer, uint32_t count)
{
    // Taken before the write, because bytes already leave the line while Write runs and that time
    // counts towards the total.
    const auto begin = std::chrono::steady_clock::now();
    const uint32_t done = Write(buffer, count);
    Named(FPortName, [this] {
        CheckOpen();
        DoDrain();
    });
    // Waits only for what is left of the wire time. 128 bytes at 9600 baud with 8 data bits, no
    // parity and one stop bit take 1280 / 9600 = 0.133 s; if write and drain took 0.020 s, about
    // 0.113 s remain.
    WaitSteadyUntil(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(WireSeconds(count))));
    return done;
}

void TComPort::DiscardInput()
{
    Named(FPortName, [this] {
        CheckOpen();
        DoDiscardInput();
    });
}

double TComPort::WireSeconds(uint32_t count) const
{
    // Without a rate there is no wire time; dividing by zero would give Send a deadline that
    // cannot be converted to clock ticks.
    if (FBaudRate == 0)
        return 0;
    const int dataBits = FDataBits & 0xFF;
    const double stopBits = StopBitsCode(FTwoStopBits, FDataBits) == 0 ? 1.0 : StopBitsCode(FTwoStopBits, FDataBits) == 1 ? 1.5 : 2.0;
    // The leading 1 is the start bit. Eight data bits, parity and two stop bits make 1 + 8 + 1 + 2
    // = 12 bits, so 100 characters at 9600 baud take 0.125 s.
    const double bitsPerCharacter = 1 + dataBits + (FParity != 0 ? 1 : 0) + stopBits;
    return count * bitsPerCharacter / FBaudRate;
}

void TComPort::CheckOpen() const
{
    if (FHandle == -1)
        throw EComPortError(lsPortNotOpen, TPortErrorKind::NotOpen);
}

uint8_t StopBitsCode(bool twoStopBits, int32_t dataBits)
{
    if (!twoStopBits)
        return 0;  // one stop bit
    // Only the low byte counts, as in WireSeconds, so both agree on the character size: 0x105 is
    // read as 5 and gives code 1.
    const uint8_t byteSize = static_cast<uint8_t>(dataBits & 0xFF);
    return byteSize <= 5 ? 1 : 2;  // 1.5 stop bits with five data bits, else two
}
