#pragma once
// The rate calibration: the device's rate against the PC clock measured on the line for minutes
// (device/RateMeter.h), the correction value that cancels it offered with the figures, then written,
// and the time set as a synchronisation sets it, so that the device's last-synchronisation record
// starts from a calibrated clock. Runs on an open port; a stop request (dev.FStop: the window's
// Cancel, asked about first, or zelctl's Ctrl-C) ends the measurement with nothing written.
#include <cstdint>

#include "comport/ComPort.h"
#include "device/ClockDevice.h"
#include "device/RateMeter.h"

enum class TCalibrationOutcome {
    NoConnection,  // the version request failed
    NoCorrection,  // the correction read failed
    NoRate,        // the device stopped answering: no rate could be fitted
    Cancelled,     // the user ended the measurement; nothing was written
    Declined,      // the result's question was answered No: nothing was written
    WriteFailed,   // the new correction value was not acknowledged; the time was not set
    YearOutOfRange,  // the PC's year does not fit the set-time frame
    SetTimeFailed,   // the set-time exchange failed (the correction value was written)
    Done,            // written (when it changed) and the time set
};

struct TCalibrationReport {
    TCalibrationOutcome Outcome = TCalibrationOutcome::NoConnection;
    TRateEstimate Rate;             // the measurement (Valid when a rate was fitted)
    int16_t CorrectionBefore = 0;   // read from the device
    int16_t NewCorrection = 0;      // the value that cancels the rate (rounded and limited as a synchronisation does)
    bool Asked = false;             // the result's question was shown
    bool CorrectionWritten = false; // a new value was written (not when it equalled the old one)
    bool TimeSet = false;
    double SetUncertainty = 0;      // s, when TimeSet: how close to the PC clock the device was set
    TPcClockState PcClock;          // the rate was measured against this clock
};

// Calibrates on an open port for `seconds` of measurement; progress goes to the user interface's
// CalibrationProgress, the question to AskCalibration.
TCalibrationReport Calibrate(TClockDevice& dev, TComPort& port, double seconds);
