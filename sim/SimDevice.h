#pragma once
// zel-sim: a simulated clock device on a pseudo-terminal. It answers as the clock firmware does
// ('V', 'T', 'C', 'W', 'S' frames) and, after the framed wake-up command, as its bootloader
// ("BLST", "BLPG", "BLXT"), with a drifting clock, a flash memory, pacing at a baud rate, fault
// injection per request and a log of every byte each way.
// Timing: with pacing on, the PC's bytes count as arrived one byte time (10 bits) apart from the moment
// the device read them, later ones queueing behind earlier ones. A whole request's reply latency
// (ReplyLatencyMs) begins at its last byte, or when the latency of the one before ends; the device acts
// on it (reads or sets its clock, stores a page) ActAt of the way through (spread by ActSpreadMs, never
// outside the latency), and its answer goes out at the baud rate from the latency's end plus a random
// AnswerJitterMs. Without pacing, bytes arrive when they are read.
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
#include "sim/SimTypes.h"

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
    // the last set-time request the device acted on, if any
    std::optional<TSimSetTime> LastSetTime() const;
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

    // what went over the wire, in order; a chunk from the PC is stamped when the device read it (its
    // bytes then cross the line at the baud rate), a chunk to the PC when its last byte has crossed
    std::vector<TWireChunk> WireLog() const;
    std::vector<uint8_t> BytesFromHost() const;  // everything the PC sent, concatenated
    // the requests the device recognised, in order, each as the exact bytes that formed it
    // (a whole command frame, or a bootloader request with its payload)
    std::vector<std::vector<uint8_t>> Requests() const;
    // the line is served at a real-time priority (asked for by TSimOptions::RealTime, and granted)
    bool RealTime() const;
    // how late the device acted on each request, in order (cleared with the wire log)
    std::vector<TSimLateness> Lateness() const;
    void ClearWireLog();

    // Receives, on the serving thread, one text line per wire chunk ("0.012345 > 43 01 56 53") and
    // per note ("0.012345 # dropped 00: cannot start a frame"). It must not call back into the simulator.
    void SetTrace(std::function<void(const std::string&)> trace);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
