#pragma once
// The state the device operations share (the packet buffer, the timing of the last good exchange,
// the device's last synchronisation, the cancel request) and the clock protocol operations on it.
// The window owns one and forwards its button handlers to it; zelctl does the same.
#include <cstdint>
#include <memory>
#include <string>

#include "comport/ComPort.h"
#include "device/Frames.h"
#include "device/UserInterface.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

// the decoded version reply
struct TVersionInfo {
    unsigned Major = 0, Minor = 0, Build = 0;  // firmware version Major.Minor.Build
    unsigned Year = 0, Month = 0, Day = 0;     // firmware date
};

// what the last SyncClock found and did (for reports such as zelctl --json)
struct TSyncReport {
    double Deviation = 0;        // s, device minus PC, from the time read
    bool Repeated = false;       // the device reported an earlier synchronisation
    double Drift = 0;            // s/day since that synchronisation (repeated only)
    int OldCorrection = 0;       // the correction value read from the device
    int NewCorrection = 0;       // the value chosen (equal to OldCorrection when not changed)
    bool CorrectionWritten = false;
    bool TimeSet = false;        // the set-time exchange succeeded
};

class TClockDevice {
public:
    explicit TClockDevice(TUserInterface& ui, TClock& clock = SystemClock());

    TUserInterface& UI() { return FUI; }
    TClock& Clock() { return FClock; }

    // Creates and opens a port on portName at 38400 8N1 with a 100 ms read time-out. On failure
    // shows lsCannotOpenPort with the system's text and returns none.
    std::unique_ptr<TComPort> OpenPort(const std::string& portName);

    // Copies the frame's bytes into FBuf from offset 0 and nothing else.
    void SetCommand(TFrame frame);
    // Reads one reply frame of Count data bytes with reply code Code into FBuf and checks it;
    // times the exchange into FRoundTrip/FExchangeTime on success, puts the reason on the status line on failure.
    bool ReadReply(TComPort& Port, uint8_t Code, int32_t Count);

    bool TestConnection(TComPort& Port);  // 'V'
    double ReadTime(TComPort& Port);      // 'T'; deviation in seconds or NaN
    void SyncClock(TComPort& Port);       // 'C', 'W', 'S'

    uint8_t FBuf[256] = {};
    double FRoundTrip = 0;         // seconds from the end of the write to the end of the read of the last good reply
    TDateTime FExchangeTime = 0;   // PC time at the middle of that read
    TDateTime FLastSync = 0;       // the device's last synchronisation from the last valid time read; 0 = none
    bool FCancel = false;          // a cancel of the flashing run was requested

    // decoded results of the last operations, for reports
    TVersionInfo FVersion;         // last good version reply
    TDateTime FDeviceTime = 0;     // device time of the last valid time read
    TSyncReport FSyncReport;       // last SyncClock run

private:
    TUserInterface& FUI;
    TClock& FClock;
};
