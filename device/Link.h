#pragma once
// The one way to the device: a request goes out, and what comes back is either a checked, timed
// reply or a typed fault (no reply, a bad frame, the port failed with its kind and OS code). The
// link holds the receive buffer FBuf, which nothing else reads, and says nothing to the user: the
// operations pass its faults on and the front ends put them into words.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "protocol/Frames.h"

enum class TLinkFaultKind {
    None,         // a good reply
    NoReply,      // nothing, or too little, came back within the read time-out
    BadFrame,     // a reply came, but not the frame asked for (the rest the device sent is dropped)
    BadChecksum,  // the frame asked for, with a checksum that does not match (nothing is dropped)
    PortFailed,   // the port itself failed (the adapter went away): nothing more goes over it
};

struct TLinkFault {
    TLinkFaultKind Kind = TLinkFaultKind::None;
    std::string Port;                        // the port's name
    std::optional<EComPortError> PortError;  // PortFailed: what the port reported, its kind and OS code
    // NoReply: the adapters present beside Port, where the device may be instead (the operation
    // that shows the fault fills them in: the link knows only its port)
    std::vector<std::string> OtherPorts;

    explicit operator bool() const { return Kind != TLinkFaultKind::None; }
    TPortErrorKind PortKind() const { return PortError ? PortError->Kind : TPortErrorKind::Other; }
    int OsError() const { return PortError ? PortError->ErrorCode : 0; }
};

// What the line tells of one good exchange.
struct TExchangeTiming {
    TDateTime Written = 0;       // PC time the request's write returned (Send: when its last byte could have left)
    double RoundTrip = 0;        // s from the end of the write to the end of the read of the reply
    TDateTime ExchangeTime = 0;  // PC time at the middle of that read
    // the device answered ReplyLatency s after the request's last byte reached it (the round trip
    // less the reply's own wire time: the non-wire delay, both ways together) and acted within that
    // time, at the PC time ProcessTime taken in its middle
    double ReplyLatency = 0;
    TDateTime ProcessTime = 0;
};

// A timed reply or a typed fault.
struct TReply {
    TLinkFault Fault;            // Kind None: the reply below is good
    std::vector<uint8_t> Data;   // the reply's data bytes (between its code and its checksum)
    TExchangeTiming Timing;      // when good

    bool Ok() const { return !Fault; }
};

class TDeviceLink {
public:
    TDeviceLink(TComPort& port, TClock& clock) : FPort(port), FClock(clock) {}
    TDeviceLink(const TDeviceLink&) = delete;
    TDeviceLink& operator=(const TDeviceLink&) = delete;

    // Send: the request goes out whole and the exchange is timed from when its last byte can have
    // left the line (a PC that came back late from its write: from the write's start plus its wire
    // time). Write: the bytes go to the driver and the exchange is timed from then, for a caller that
    // times the request itself and must not wait for the line.
    enum class TSendMode { Send, Write };
    // One request and its reply frame of `count` data bytes with reply code `code`, checked.
    TReply Request(TFrame frame, uint8_t code, int32_t count, TSendMode mode = TSendMode::Send);

    // The bootloader's exchanges, which are not framed: bytes out, bytes in as they came (fewer when
    // the read time-out ended the read). After a port failure they do nothing: Send gives false,
    // Read nothing, and Fault() tells what happened.
    bool Send(const uint8_t* data, uint32_t count);
    std::vector<uint8_t> Read(uint32_t count);
    void DiscardInput();                  // what arrived and was not read yet is thrown away at once
    void DropPending();                   // one read of whatever the device is still sending
    // Reads and drops what arrives until the line has been quiet for one read time-out: an answer that
    // came after its read gave up must not pass for the answer to the next request. Returns the bytes dropped.
    uint32_t DrainLateAnswer();

    // the port's failure, once it failed (sticky: the link does no more I/O after it); none before
    const TLinkFault& Fault() const { return FFault; }
    bool PortFailed() const { return FFault.Kind == TLinkFaultKind::PortFailed; }
    TComPort& Port() { return FPort; }
    TClock& Clock() { return FClock; }

private:
    // Runs io; a port failure becomes the link's sticky fault and gives false.
    template <class TIo>
    bool Guard(TIo&& io);
    TLinkFault Failure(TLinkFaultKind kind) const;

    TComPort& FPort;
    TClock& FClock;
    TLinkFault FFault;
    TDateTime FRequestLeft = 0;  // Send's write began + its wire time; 0: not timed (a plain write)
    uint8_t FBuf[256] = {};      // the receive buffer
};
