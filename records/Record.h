#pragma once
// The record of one device operation: one JSON line saying when, by which program, on which port
// and adapter, what was done and how it ended, with the operation's own figures. A front end starts
// a record before the operation (the time, the adapter behind the port), completes it from the
// operation's typed report with the one function of that operation, and appends the line to the
// record file (records/RecordFile.h). Lines are never rewritten: they are what a production line
// audits afterwards.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "device/Calibrate.h"
#include "device/ClockDevice.h"
#include "firmware/Flasher.h"
#include "platform/JsonText.h"
#include "ports/PortInfo.h"
#include "protocol/Codec.h"

// the USB adapter behind a port, as the system lists it
struct TAdapterId {
    std::string Vid, Pid;  // 4 lower-case hex digits
    std::string Serial;    // empty when it has none
};

// what a record says before the operation runs
struct TRecordStart {
    std::chrono::system_clock::time_point Time;
    std::string Program;  // "zelctl", "zel-setup"
    std::string Port;     // as the program was given it; "" when none was chosen
    std::optional<TAdapterId> Adapter;
};
// Now, and the adapter behind port among the ports the system lists (ListPortInfo); never throws.
TRecordStart StartRecord(const std::string& program, const std::string& port);
// The USB adapter of the listed port that is port: the same name, or the same device behind links.
std::optional<TAdapterId> AdapterOf(const std::string& port, const std::vector<TPortInfo>& ports);

// how an operation ended, from its typed report
struct TRecordResult {
    std::string Operation;  // "test", "time", "sync", "flash", "calibrate"
    bool Ok = false;        // it did what it was asked (a question the user declined counts as done)
    std::string Outcome;    // one word: "done", "no-connection", "cancelled" ... (below)
    std::optional<TVersionInfo> Firmware;  // the version the device reported during the operation
    TJson Figures = TJson::object();  // the operation's own fields, after the common ones
};

// One function per operation; each takes what the operation returned and, where it left its
// findings there, the device object it ran on.
// test: "done" or "no-connection"; firmware when connected
TRecordResult TestResult(bool connected, const TClockDevice& device);
// time: "done" or "no-time"; deviation (s, device minus PC; NaN when the read failed)
TRecordResult TimeResult(double deviation);
// sync: its outcome; deviation, drift, correction_before, correction_written, pc_clock_synchronised, sync_uncertainty
TRecordResult SyncResult(const TSyncReport& report, const TClockDevice& device);
// calibrate: its outcome; rate_ppm, rate_uncertainty_ppm, correction_before, correction_written, samples,
// seconds, pc_clock_synchronised, sync_uncertainty
TRecordResult CalibrateResult(const TCalibrationReport& report, const TClockDevice& device);
// flash: its outcome; file (absolute), file_sha256 (of the file's bytes as they are now), pages, retries, version_after
TRecordResult FlashResult(const TFlashReport& report, const std::string& fileName);
// the port could not be opened ("port-not-opened"), failed under the operation ("port-failed"), or
// something else ended it before it could report ("failed")
TRecordResult PortNotOpenedResult(const std::string& operation);
TRecordResult PortFailedResult(const std::string& operation);
TRecordResult FailedResult(const std::string& operation);

std::string OutcomeWord(TSyncOutcome outcome);
std::string OutcomeWord(TFlashOutcome outcome);
std::string OutcomeWord(TCalibrationOutcome outcome);

// The record as one JSON line (no newline): time, program, version, operation, port, adapter, ok,
// exit_code (zelctl's, when given), outcome, firmware, then the figures.
std::string RecordLine(const TRecordStart& start, const TRecordResult& result, std::optional<int> exitCode = {});

// "2026-12-14T14:26:46.123Z"
std::string IsoUtcTime(std::chrono::system_clock::time_point time);
// Reads a time in UTC: "2026-12-14", "2026-12-14T14:26", "2026-12-14T14:26:46" or with a fraction
// ("...46.123", to the millisecond), a 'Z' or nothing after it, ' ' for 'T' as well. False for
// anything else, a day that the month lacks among it.
bool ParseIsoUtcTime(const std::string& text, std::chrono::system_clock::time_point& time);
