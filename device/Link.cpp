// The link to the device: one request, a checked and timed reply or a typed fault.
#include "device/Link.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "protocol/Codec.h"

template <class TIo>
bool TDeviceLink::Guard(TIo&& io)
{
    if (PortFailed())
        return false;
    try {
        io();
        return true;
    } catch (const EComPortError& e) {
        FFault = Failure(TLinkFaultKind::PortFailed);
        FFault.PortError = e;
        return false;
    }
}

TLinkFault TDeviceLink::Failure(TLinkFaultKind kind) const
{
    TLinkFault fault;
    fault.Kind = kind;
    fault.Port = FPort.PortName();
    return fault;
}

TReply TDeviceLink::Request(TFrame frame, uint8_t code, int32_t count, TSendMode mode)
{
    if (count < 0 || count > 252)
        throw std::out_of_range("Request: the reply frame does not fit the receive buffer");
    TReply reply;
    const auto sent = static_cast<uint32_t>(frame.size());
    // sub-millisecond times: the exchanges of interest last a few milliseconds
    TDateTime t1 = 0;
    const bool written = Guard([&] {
        if (mode == TSendMode::Write) {
            FPort.Write(frame.data(), sent);
            FRequestLeft = 0;
            t1 = FClock.NowPrecise();
            return;
        }
        const TDateTime began = FClock.NowPrecise();
        FPort.Send(frame.data(), sent);
        FRequestLeft = began + FPort.WireSeconds(sent) / SecsPerDay;
        t1 = FClock.NowPrecise();
        // Send returns when the request's last byte can have left; a lateness under 1 ms is the
        // ordinary cost of the calls, more is a PC that lost the processor after its write
        if ((t1 - FRequestLeft) * SecsPerDay > 1e-3)
            t1 = FRequestLeft;
    });
    FRequestLeft = 0;
    uint32_t n = 0;
    if (!written || !Guard([&] { n = FPort.Read(FBuf, static_cast<uint32_t>(count) + 4); })) {
        reply.Fault = FFault;
        return reply;
    }
    const TDateTime t2 = FClock.NowPrecise();
    switch (CheckReply(FBuf, n, code, count)) {
    case TReplyCheck::NoReply:
        reply.Fault = Failure(TLinkFaultKind::NoReply);
        return reply;
    case TReplyCheck::Malformed:
        reply.Fault = Failure(TLinkFaultKind::BadFrame);
        DropPending();  // whatever else the device is sending
        if (PortFailed())
            reply.Fault = FFault;
        return reply;
    case TReplyCheck::BadChecksum:
        reply.Fault = Failure(TLinkFaultKind::BadChecksum);  // nothing is drained
        return reply;
    case TReplyCheck::Good:
        break;
    }
    reply.Data.assign(FBuf + 3, FBuf + 3 + count);
    TExchangeTiming& t = reply.Timing;
    t.Written = t1;
    t.RoundTrip = (t2 - t1) * SecsPerDay;
    t.ExchangeTime = (t1 + t2) * 0.5;
    // the reply's bytes took their wire time to arrive; before that the device took its latency
    const double replyWire = std::min(FPort.WireSeconds(static_cast<uint32_t>(count) + 4), t.RoundTrip);
    t.ReplyLatency = t.RoundTrip - replyWire;
    // where within that latency the device acted cannot be seen from here: the middle is off by at
    // most half of it, whichever way it splits
    t.ProcessTime = t2 - (replyWire + t.ReplyLatency / 2) / SecsPerDay;
    return reply;
}

bool TDeviceLink::Send(const uint8_t* data, uint32_t count)
{
    return Guard([&] { FPort.Send(data, count); });
}

std::vector<uint8_t> TDeviceLink::Read(uint32_t count)
{
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    if (Guard([&] { n = FPort.Read(FBuf, std::min<uint32_t>(count, sizeof FBuf)); }))
        bytes.assign(FBuf, FBuf + n);
    return bytes;
}

void TDeviceLink::DiscardInput()
{
    Guard([&] { FPort.DiscardInput(); });
}

void TDeviceLink::DropPending()
{
    Guard([&] { FPort.Read(FBuf, sizeof FBuf); });
}

uint32_t TDeviceLink::DrainLateAnswer()
{
    uint32_t dropped = 0;
    Guard([&] {
        while (const uint32_t n = FPort.Read(FBuf, sizeof FBuf))
            dropped += n;
    });
    return dropped;
}
