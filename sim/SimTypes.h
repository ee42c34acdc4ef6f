#pragma once
// The simulator's public value types: its options, the faults it can inject, what it logs of the
// wire, and its error. Shared by the device and its parts without pulling in the device itself.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

// The simulator could not set up its pseudo-terminal, thread or virtual-port link; carries the system's text.
class ESimError : public Exception {
public:
    using Exception::Exception;
};

std::string SimSystemText(int err);  // the system's text for an errno value
// raises ESimError "what: <the system's text for err>"
[[noreturn]] void FailSim(const std::string& what, int err);

// What a fault does to the device's answer to one request. Only the answer changes: the device still
// acts on the request (a page is stored, a correction written) as if its answer had been lost on the line.
// For the unframed bootloader answers, BadChecksum changes the last byte, WrongLength adds (or with a
// negative Param removes) bytes, WrongCode changes the last letter of the reply word.
enum class TFaultKind {
    NoReply,          // answers nothing
    CutShort,         // sends only the first Param bytes of the answer
    BadChecksum,      // frame with its checksum byte changed
    WrongLength,      // frame whose length byte is changed by Param (default +1), checksum recomputed
    WrongCode,        // frame with another reply code, checksum recomputed
    TrailingGarbage,  // the answer followed by Param extra bytes
    Delay,            // the answer sent Param ms late
    ShortInfo,        // "BLST": "blst" and only Param of the 16 information bytes
};

struct TFault {
    TFaultKind Kind = TFaultKind::NoReply;
    int Param = 0;
    int Times = 1;   // applies to the next Times matching requests
    int Page = -1;   // "BLPG" only: the page number it applies to (-1: any page)
    int Trailing = 0;  // garbage bytes sent after the (changed) answer, whatever the kind
};

struct TWireChunk {
    bool FromHost = false;        // true: PC to device; false: device to PC
    std::vector<uint8_t> Bytes;
    double Seconds = 0;           // steady time since the simulator started
    std::chrono::steady_clock::time_point At;  // the same moment, to set beside the device's other moments
};

struct TSimOptions {
    // version reply: tag, version a.b.c, date (year - 2000, month, day)
    std::string Tag = "ZEL";
    uint8_t VersionMajor = 1, VersionMinor = 2;
    uint16_t VersionBuild = 300;
    uint8_t FwYear = 18, FwMonth = 5, FwDay = 7;
    // clock model, relative to the PC clock
    double OffsetSeconds = 0;      // device minus PC at start
    double RateErrorPpm = 0;       // device clock rate error with correction value 0
    int16_t Correction = 0;        // the stored correction value (one unit = 2^-24 of the rate)
    std::optional<TDateTime> LastSync;  // the last-synchronisation record; none: month byte 0
    // bootloader
    uint8_t PageSizeHalf = 64;     // information byte 0: page size / 2
    uint8_t PageCount = 120;       // information byte 1
    std::string HardwareId = "VelmoraTimeBox";  // 14 bytes, raw (may hold zero bytes)
    int PageWriteMs = 0;           // time the device takes to write a page before it acknowledges
    // line
    uint32_t BaudRate = 0;         // 0: no pacing; else bytes each way take their wire time (10 bits)
    int StaleMs = 500;             // a partial request that gets no further byte for this long is discarded
    // timing of the device itself
    double ReplyLatencyMs = 0;     // its answer to a whole request starts this long after the request's last
                                   // byte arrived (or after the latency of the one before ended, if later)
    double ActAt = 1;              // where within that latency it acts (reads or sets its clock, stores a
                                   // page): 0 at once, 0.5 halfway, 1 at its end; clamped to 0..1
    double ActSpreadMs = 0;        // the acting moment falls uniformly within this width around ActAt's,
                                   // clamped to the latency: never before it begins, never after it ends
    double AnswerJitterMs = 0;     // each answer leaves up to this much after the latency's end, uniformly
                                   // (only the way back grows; the device has acted already)
    uint64_t Seed = 1;             // of the spread and the jitter: the same seed, the same moments
    // Serve the line at a real-time priority where the system allows it (root, or a real-time limit): a
    // device's microcontroller does not share the PC's processor, and this keeps the simulated one out of
    // the reach of programs that keep the PC busy. TSimDevice::RealTime says whether it was granted.
    bool RealTime = false;
    int FirmwareStartMs = 300;     // after the bootloader's exit answer has gone out the firmware takes this
                                   // long to start; whatever arrives meanwhile is lost
};

// The line a USB-serial adapter gives, as the rate tests and benchmarks model it: 38400 baud, the
// device reading its clock 0.3-0.6 ms into a 1 ms reply latency, its answers held back up to 0.5 ms more.
inline TSimOptions UsbAdapterLine()
{
    TSimOptions o;
    o.BaudRate = 38400;
    o.ReplyLatencyMs = 1;
    o.ActAt = 0.45;
    o.ActSpreadMs = 0.3;
    o.AnswerJitterMs = 0.5;
    return o;
}

// How late the device acted on a request, by its own measure: it shares the PC's processor, which a
// device's microcontroller does not. The time its serving thread waited for the processor before it read
// the request's last byte (the kernel's count of time spent runnable), plus how long after its moment it
// acted. Tests whose truth depends on when the device acted judge with it.
struct TSimLateness {
    double Seconds = 0;  // when it acted, steady time since the simulator started (as the wire log counts)
    double Late = 0;     // s
    char Code = 0;       // the request's code letter ('T' for a time request; bootloader requests 'B')
    double Waited = 0;   // s: the part of Late spent waiting for the processor before the request was read
};

// A set-time request as the device acted on it, to measure how exactly the PC set the clock.
struct TSimSetTime {
    std::chrono::steady_clock::time_point Arrived;  // its reply latency began: its last byte's arrival, or
                                                    // the end of the latency before it, if later
    std::chrono::steady_clock::time_point Due;      // when the device was to act: Arrived + ActAt x the
                                                    // latency, moved by the spread
    std::chrono::steady_clock::time_point Applied;  // when the device set its clock (never before Due)
    std::chrono::steady_clock::time_point AnswerDue;  // when its answer was to start: the latency's end (or
                                                      // Applied, if later) plus the jitter and a delay fault
    TDateTime PcTime = 0;  // the PC clock at that moment
    TDateTime Value = 0;   // what the clock was set to: the frame's time, in its 1/256 s steps
};
