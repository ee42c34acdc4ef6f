#pragma once
// The simulated device's serial line: a pseudo-terminal served on a thread of its own, bytes paced at
// the baud rate both ways, a log of every byte that crossed it and a trace of the log as text.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimRequest.h"
#include "sim/SimTypes.h"

// "43 01 56 53"
std::string SimHex(const TSimBytes& bytes);

class TSimLine {
public:
    // The device behind the line; called on the serving thread with the line's mutex held.
    class TDevice {
    public:
        virtual ~TDevice() = default;
        // Takes in the bytes that have come and acts on what is due by now.
        virtual void Advance(TSimInstant now) = 0;
        // The next moment the device has something to do; onTime: it reads its clock then, so the line
        // must wake for it as closely as it can.
        virtual std::optional<TSimInstant> NextDue(bool& onTime) const = 0;
    };

    struct TInByte {
        uint8_t Byte;
        TSimInstant Arrival;  // when its last bit has crossed the line
        TSimDuration Waited;  // how long the serving thread had waited for the processor before it read the byte
    };

    // mutex guards the line's state and the device's; the serving thread holds it while it works.
    TSimLine(std::mutex& mutex, TDevice& device);
    ~TSimLine();  // Close
    TSimLine(const TSimLine&) = delete;
    TSimLine& operator=(const TSimLine&) = delete;

    // Opens the pseudo-terminal with an empty line both ways and serves it; ESimError on failure.
    void Open();
    void Close();  // ends the thread and closes the terminal
    bool IsOpen() const { return FRunning; }
    const std::string& PortName() const { return FSlavePath; }

    // ---- the rest under the mutex ----
    void SetBaudRate(uint32_t baud) { FBaudRate = baud; }
    void SetRealTime(bool on) { FRealTime = on; }  // before Open
    bool RealTimeGranted() const { return FRealTimeGranted; }
    TSimDuration ByteTime() const;  // 10 bit times; zero without pacing
    // The next byte from the PC whose last bit has crossed the line by upTo.
    std::optional<TInByte> Take(TSimInstant upTo);
    std::optional<TSimInstant> NextArrival() const;
    // Queues an answer whose first bit goes out at ready, after whatever is queued before it.
    void Send(TSimInstant ready, TSimBytes bytes);
    void Note(TSimInstant at, const std::string& text);
    double Seconds(TSimInstant t) const;  // since the line was opened, as the wire log counts
    TSimInstant Opened() const { return FStarted; }
    const std::vector<TWireChunk>& WireLog() const { return FWire; }
    void ClearWireLog() { FWire.clear(); }
    void SetTrace(std::function<void(const std::string&)> trace) { FTrace = std::move(trace); }

private:
    void LogChunk(bool fromHost, const TSimBytes& bytes, TSimInstant at);
    void ReadMaster(TSimDuration waited);
    TSimDuration RunDelay();  // the serving thread's time spent waiting for the processor so far
    bool OthersHoldSlave() const;
    void ReadNotify();
    void WriteDue(TSimInstant now);
    TSimInstant NextOutChunkDue() const;
    std::optional<TSimInstant> NextDeadline(bool& onTime) const;
    void Serve();

    std::mutex& FMutex;
    TDevice& FDevice;

    // ---- under FMutex ----
    uint32_t FBaudRate = 0;
    TSimInstant FStarted = TSimSteady::now();
    std::vector<TWireChunk> FWire;
    std::function<void(const std::string&)> FTrace;
    std::deque<TInByte> FIn;
    TSimInstant FInLineFree{};
    struct TOut {
        TSimInstant Ready;
        TSimBytes Bytes;
        size_t Sent = 0;
    };
    std::deque<TOut> FOut;
    bool FOutStarted = false;    // the head entry has begun going out
    TSimInstant FOutNextDue{};   // when the next byte of the head entry has crossed the line
    TSimInstant FOutLineFree{};

    // ---- the terminal and the thread ----
    int FMaster = -1;
    int FSlaveKeep = -1;  // our own opening of the slave: the master never sees a hang-up between clients
    int FWake = -1;       // eventfd that ends the serving thread
    int FNotify = -1;     // inotify on the slave: tells when the last client closes
    std::string FSlavePath;
    std::thread FThread;
    std::atomic<bool> FRunning{false};
    bool FRealTime = false;
    std::atomic<bool> FRealTimeGranted{false};
    // serving thread only
    int FSchedStat = -1;         // /proc/thread-self/schedstat: its run delay; -1 where there is none
    bool FWriteBlocked = false;  // the pseudo-terminal's buffer is full: wait for POLLOUT
    bool FListening = false;     // someone but us has the slave open; answers to nobody are lost
};
