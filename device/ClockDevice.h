#pragma once
// The state the device operations share (the timing of the last good exchange, the device's last
// synchronisation, the stop request) and the clock protocol operations, over the link (device/Link.h).
// The window owns one and forwards its button handlers to it; zelctl does the same.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "protocol/Frames.h"
#include "device/Link.h"
#include "device/UserInterface.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "protocol/Codec.h"

// where the last SyncClock ended
enum class TSyncOutcome {
    NoConnection,          // the connection test failed (or the run did not start)
    NoTime,                // the time read failed
    NoCorrection,          // the correction read failed
    FirstDeclined,         // the first-synchronisation question was not answered with OK
    NotNeeded,             // a repeated synchronisation within the error margin, or too soon
    RepeatCancelled,       // the repeated-synchronisation question was cancelled
    CorrectionWriteFailed, // the new correction value was not acknowledged; the time was not set
    YearOutOfRange,        // the PC's year does not fit the set-time frame; nothing was sent
    SetTimeFailed,         // the set-time exchange failed
    Done,                  // the time was set
};

enum class TSetTimeResult {
    Set,             // acknowledged
    YearOutOfRange,  // the PC's year does not fit the frame: nothing was sent
    NoAnswer,        // sent, not acknowledged (the reason is on the status line)
};

// the answer to a synchronisation's question: the first one's OK is Yes, its Cancel Cancel; the
// repeated one's Yes, No and Cancel as they stand
enum class TSyncAnswer { NotAsked, Yes, No, Cancel };

// what the last SyncClock found and did (for reports such as zelctl --json)
struct TSyncReport {
    TSyncOutcome Outcome = TSyncOutcome::NoConnection;
    double Deviation = 0;        // s, device minus PC, from the time read
    bool Repeated = false;       // the device reported an earlier synchronisation
    double Drift = 0;            // s/day since that synchronisation (repeated only)
    int OldCorrection = 0;       // the correction value read from the device
    int NewCorrection = 0;       // the value chosen (equal to OldCorrection when not changed)
    bool CorrectionWritten = false;
    bool TimeSet = false;        // the set-time exchange succeeded
    double SetUncertainty = 0;   // s: the device clock was set within this of the PC clock (when TimeSet)
    TSyncAnswer Answer = TSyncAnswer::NotAsked;  // how the question was answered
    // the PC clock's state when the question was asked: what is written from it carries its error
    TPcClockState PcClock;
};

// the last port that could not be opened, or that failed under an operation (the adapter went
// away), for front ends that decide by it (zelctl's exit code, the record)
struct TPortFailure {
    bool Failed = false;
    bool Opened = false;    // the port had been opened: it failed under the operation
    TPortErrorKind Kind = TPortErrorKind::Other;
    int OsError = 0;        // errno or GetLastError; 0 when none
};

class TClockDevice {
public:
    explicit TClockDevice(TUserInterface& ui, TClock& clock = SystemClock());

    TUserInterface& UI() { return FUI; }
    TClock& Clock() { return FClock; }

    // Creates and opens a port on portName at 38400 8N1 with a 100 ms read time-out. On failure
    // shows lsCannotOpenPort with the system's text and a hint, records FPortFailure and returns none.
    std::unique_ptr<TComPort> OpenPort(const std::string& portName);
    // The ports the system lists now, for the hint about a port that is not there (set by the front end).
    std::function<std::vector<std::string>()> FPresentPorts;
    // The adapters and virtual ports among them, named when a port stays silent (set by the front end).
    std::function<std::vector<std::string>()> FCandidatePorts;
    // Given to every port OpenPort opens: sees the bytes on the line (zelctl -v, --log).
    TComPort::TTrace FTrace;
    // Told of every port OpenPort has opened (zelctl -v says whether the driver granted low latency).
    std::function<void(const TComPort&)> FPortOpened;
    TPortFailure FPortFailure;

    // The operations on a port make a link of their own for it; those on a link share it with
    // their caller. A fault on the line ends the operation and is shown through ShowFault.
    bool TestConnection(TComPort& Port);  // 'V'
    bool TestConnection(TDeviceLink& link);
    double ReadTime(TComPort& Port);      // 'T'; deviation in seconds or NaN
    double ReadTime(TDeviceLink& link);
    // The best of `samples` time reads: the one with the shortest round trip, as clock-discipline
    // tools do. Its results stand in FRoundTrip, FExchangeTime, FDeviceTime, FLastSync and on the
    // status line; FSamplesUsed counts the reads that succeeded. NaN when none did. A read that failed
    // is followed by a quiet line (DrainLateAnswer) before the next one.
    double ReadTimeBest(TComPort& Port, int samples);
    int FSamplesUsed = 0;
    TSyncReport SyncClock(TComPort& Port);  // 'C', 'W', 'S'
    // 'C': the device's correction value; none when the exchange failed (shown)
    std::optional<int16_t> ReadCorrection(TDeviceLink& link);
    // the steps a synchronisation and a calibration share: 'W' with the value, acknowledged or not;
    // 'S' sent at the moment that makes the time it carries exact
    bool WriteCorrection(TDeviceLink& link, int16_t value);
    TSetTimeResult SetTime(TDeviceLink& link);
    // s: after a SetTime that was acknowledged, how far the device can be from the PC clock: the
    // half of the delay it was aimed at, or more when the set exchange's own delay was longer or its
    // frame left late
    double FSetUncertainty = 0;

    // Shows a fault of the line through the user interface, as the operation under way names it
    // (the other adapters present named for a silent port); a port failure is noted in FPortFailure.
    void ShowFault(const TLinkFault& fault);
    // The operation a fault is shown for; the outermost one that runs sets it.
    class TOperationScope {
    public:
        TOperationScope(TClockDevice& dev, TDeviceOperation operation);
        ~TOperationScope();
        TOperationScope(const TOperationScope&) = delete;
        TOperationScope& operator=(const TOperationScope&) = delete;

    private:
        TClockDevice& FDev;
        bool FSet = false;
    };

    // The timing of the last good exchange of an operation, for reports (TExchangeTiming tells each).
    double FRoundTrip = 0;         // seconds from the end of the write to the end of the read of the last good reply
    TDateTime FExchangeTime = 0;   // PC time at the middle of that read
    // What the line tells of the last good exchange: the device answered FReplyLatency seconds after
    // the request's last byte had reached it (the round trip less the reply's own wire time: the
    // non-wire delay, both ways together), and acted within that time, at the PC time FProcessTime
    // taken in its middle; a time reply holds the device's clock as it read then.
    double FReplyLatency = 0;
    TDateTime FProcessTime = 0;
    // device minus PC at FProcessTime, seconds, with the device's truncated fraction taken at its
    // mean; the synchronisation's drift is computed from it (the status line keeps the midpoint rule)
    double FPreciseDeviation = 0;
    TDateTime FLastSync = 0;       // the device's last synchronisation from the last valid time read; 0 = none
    // the run's cancel request (the worker's stop_token): a flash or a calibration ends at its next
    // check, the front end having asked the user first
    std::stop_token FStop;
    bool StopRequested() const { return FStop.stop_requested(); }

    // decoded results of the last operations, for reports
    TVersionInfo FVersion;         // last good version reply
    TDateTime FDeviceTime = 0;     // device time of the last valid time read
    int64_t FDeviceStep = 0;       // the same, exactly: the 1/256 s step its clock was in (steps since the origin)

private:
    // a good exchange's timing, kept for reports
    void NoteTiming(const TExchangeTiming& timing);
    // one time read, shown nowhere: its reply, and whether its time decoded
    struct TTimeRead {
        TReply Reply;
        bool BadTime = false;  // a good frame whose date or time does not decode
        TDateTime DeviceTime = 0, LastSync = 0;
        int64_t DeviceStep = 0;
        double Deviation = 0, PreciseDeviation = 0;
        std::string Status;  // the status line it would show
        bool Ok() const { return Reply.Ok() && !BadTime; }
    };
    TTimeRead QuietReadTime(TDeviceLink& link);
    void ApplyTimeRead(const TTimeRead& read);

    TUserInterface& FUI;
    TClock& FClock;
    std::optional<TDeviceOperation> FOperation;  // what a fault is shown for
};
