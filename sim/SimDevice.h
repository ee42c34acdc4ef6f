#pragma once
// zel-sim: a simulated clock device on a pseudo-terminal. It answers as the clock firmware does
// ('V', 'T', 'C', 'W', 'S' frames) and, after the framed wake-up command, as its bootloader
// ("BLST", "BLPG", "BLXT"), with a drifting clock, a flash memory, pacing at a baud rate, fault
// injection per request and a log of every byte each way.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

// The simulator could not set up its pseudo-terminal, thread or virtual-port link; carries the system's text.
class ESimError : public Exception {
public:
    using Exception::Exception;
};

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
};

class TSimDevice {
public:
    explicit TSimDevice(const TSimOptions& options = {}, TClock& pcClock = SystemClock());
    ~TSimDevice();  // Stop
    TSimDevice(const TSimDevice&) = delete;
    TSimDevice& operator=(const TSimDevice&) = delete;

    void Start();                  // opens the pseudo-terminal and serves it on a thread
    void Stop();                   // ends the thread, closes the master, removes a registered link
    std::string PortName() const;  // the slave's path, e.g. /dev/pts/7
    // Registers the port as a virtual port (a symlink named name in VirtualPortFolder()); returns its path.
    std::string RegisterVirtualPort(const std::string& name);

    // All setters are thread-safe and act on the next request.
    void SetOptions(const TSimOptions& options);
    TSimOptions Options() const;
    // the clock model: device time = PC time + offset + (rate error + correction) x elapsed
    void SetClock(double offsetSeconds, double rateErrorPpm);
    TDateTime DeviceNow() const;
    void SetLastSync(std::optional<TDateTime> lastSync);
    int16_t Correction() const;
    // Replace the 13 data bytes of the next time replies (until cleared) to send invalid dates.
    void SetRawTimeReply(std::optional<std::array<uint8_t, 13>> raw);

    // request: "V", "T", "C", "W", "S", "BLST", "BLPG", "BLXT"
    void InjectFault(const std::string& request, const TFault& fault);
    void ClearFaults();

    // the simulated flash memory (PageSizeHalf*2*PageCount bytes, erased to 0xFF)
    std::vector<uint8_t> Flash() const;
    void SaveFlash(const std::string& path) const;
    bool InBootloader() const;

    // what went over the wire, in order
    std::vector<TWireChunk> WireLog() const;
    std::vector<uint8_t> BytesFromHost() const;  // everything the PC sent, concatenated
    // the requests the device recognised, in order, each as the exact bytes that formed it
    // (a whole command frame, or a bootloader request with its payload)
    std::vector<std::vector<uint8_t>> Requests() const;
    void ClearWireLog();

    // Receives, on the serving thread, one text line per wire chunk ("0.012345 > 43 01 56 53") and
    // per note ("0.012345 # dropped 00: cannot start a frame"). It must not call back into the simulator.
    void SetTrace(std::function<void(const std::string&)> trace);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
