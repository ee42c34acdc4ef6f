// The faults the simulator was told to inject, queued per request.
#include "sim/SimFaults.h"

#include <algorithm>
#include <iterator>

#include "sim/SimFirmware.h"

// Keeps pending faults in one queue per request name and spoils finished answers with them. Inject
// adds at the end; Apply has Take pick the oldest fault that fits, then rewrites the answer's
// bytes, so the answer must be built first. A fault stays queued until its Times count is spent or
// Clear drops it.
void TSimFaults::Inject(const std::string& request, const TFault& fault)
{
    static const char* const known[] = {"V", "T", "C", "W", "S", "BLST", "BLPG", "BLXT"};
    if (std::find(std::begin(known), std::end(known), request) == std::end(known))
        throw ESimError("no such request to fault: \"" + request + "\"");
    // Tested after the name, so a misspelt request throws even with a zero count.
    if (fault.Times <= 0)
        return;
    FFaults[request].push_back(fault);
}

void TSimFaults::Clear()
{
    FFaults.clear();
}

std::optional<TFault> TSimFaults::Take(const std::string& request, int page)
{
    auto it = FFaults.find(request);
    if (it == FFaults.end())
        return std::nullopt;
    auto& queue = it->second;
    for (auto f = queue.begin(); f != queue.end(); ++f) {
        // A negative fault page fits every page. A fault for another page is stepped over and
        // stays queued, so a later one can overtake it.
        if (request == "BLPG" && f->Page >= 0 && f->Page != page)
            continue;
        // Copied first, because erase destroys the queued entry once its count is spent.
        TFault fault = *f;
        if (--f->Times <= 0)
            queue.erase(f);
        return fault;
    }
    return std::nullopt;
}

int TSimFaults::Apply(TSimOutcome& outcome, std::string& note)
{
    const auto fault = Take(outcome.Request, outcome.Page);
    if (!fault)
        return 0;
    note = "fault on " + outcome.Request;
    TSimBytes& reply = outcome.Answer;
    int delayMs = 0;
    switch (fault->Kind) {
    case TFaultKind::NoReply:
        reply.clear();
        return 0;
    case TFaultKind::CutShort:
        reply.resize(std::clamp<size_t>(size_t(std::max(fault->Param, 0)), 0, reply.size()));
        break;
    case TFaultKind::BadChecksum:
        reply.back() = static_cast<uint8_t>(reply.back() + 1);
        break;
    case TFaultKind::WrongLength: {
        // Zero counts as 1. A framed answer only gets a false length byte; an unframed one really
        // grows or shrinks.
        const int by = fault->Param ? fault->Param : 1;
        if (outcome.Framed) {
            reply[1] = static_cast<uint8_t>(reply[1] + by);
        } else if (by > 0) {
            reply.insert(reply.end(), size_t(by), 0x00);
        } else {
            reply.resize(reply.size() - std::min(reply.size(), size_t(-by)));
        }
        break;
    }
    case TFaultKind::WrongCode:
        if (outcome.Framed) {
            reply[2] = fault->Param ? static_cast<uint8_t>(fault->Param) : static_cast<uint8_t>(reply[2] + 1);
            // Recomputed over code and data, so the checksum still matches and only the code is
            // wrong.
            reply.back() = SimFrameChecksum(reply.data() + 2, reply.size() - 3);
        } else {
            reply[3] = fault->Param ? static_cast<uint8_t>(fault->Param) : static_cast<uint8_t>(reply[3] + 1);
        }
        break;
    case TFaultKind::TrailingGarbage:
        for (int i = 0; i < std::max(fault->Param, 1); ++i)
            reply.push_back(static_cast<uint8_t>(0xA5 + i));
        break;
    case TFaultKind::Delay:
        delayMs = std::max(fault->Param, 0);
        break;
    case TFaultKind::ShortInfo:
        if (outcome.Request == "BLST")
            reply.resize(4 + std::clamp<size_t>(size_t(std::max(fault->Param, 0)), 0, 16));
        break;
    }
    // Comes on top of the fault's own change, except for NoReply, which has already returned.
    for (int i = 0; i < fault->Trailing; ++i)
        reply.push_back(static_cast<uint8_t>(0x5A + i));
    return delayMs;
}
