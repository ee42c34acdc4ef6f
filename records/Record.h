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
#include "records/Report.h"

// the USB adapter behind a port, as the system lists it
struct TAdapterId {
    std::string Vid, Pid;  // 4 lower-case hex digits
    std::string Serial;    // empty when it has none
};

// a moment in UTC to the millisecond: every four-digit year fits (a system_clock time of nanoseconds
// holds only about 1678 to 2262)
using TUtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

// what a record says before the operation runs
struct TRecordStart {
    std::string Id;  // a UUID made when the operation begins: the record's key wherever it is stored
    std::chrono::system_clock::time_point Time;
    std::string Program;  // "zelctl", "zel-setup"
    std::string Port;     // as the program was given it; "" when none was chosen
    std::optional<TAdapterId> Adapter;
};
// a new random UUID (version 4), "6f9619ff-8b86-4011-b42d-00c04fc964ff"
std::string NewRecordId();
// A new id, now, and the adapter behind port among the ports the system lists (ListPortInfo); never throws.
TRecordStart StartRecord(const std::string& program, const std::string& port);
// The USB adapter of the listed port that is port: the same name, or the same device behind links.
std::optional<TAdapterId> AdapterOf(const std::string& port, const std::vector<TPortInfo>& ports);

// how an operation ended, from its typed report (records/Report.h)
struct TRecordResult {
    std::string Operation;  // "test", "time", "sync", "flash", "calibrate"
    bool Ok = false;        // it did what was asked (a question the user declined counts as done)
    std::string Outcome;    // one word: "done", "no-connection", "cancelled" ...
    std::optional<TVersionInfo> Firmware;  // the version the device reported during the operation
    TJson Figures = TJson::object();  // the operation's own fields, after the common ones
};

// the record's part of a report: its outcome and the fields its description gives the record
TRecordResult RecordResultOf(const TOperationReport& report);

// The record of each operation from what it returned and, where it left its findings there, the
// device object it ran on (the reports of records/Report.h, as the record keeps them).
TRecordResult TestResult(bool connected, const TClockDevice& device);
TRecordResult TimeResult(double deviation);  // NaN: the read failed
TRecordResult SyncResult(const TSyncReport& report, const TClockDevice& device);
TRecordResult CalibrateResult(const TCalibrationReport& report, const TClockDevice& device);
TRecordResult FlashResult(const TFlashReport& report, const std::string& fileName);
// the port could not be opened ("port-not-opened"), failed under the operation ("port-failed"), or
// something else ended it before it could report ("failed"): the operation's fields null
TRecordResult PortNotOpenedResult(const std::string& operation);
TRecordResult PortFailedResult(const std::string& operation);
TRecordResult FailedResult(const std::string& operation);

// The finished record: id (when the start has one), time, program, version, operation, port, adapter, ok,
// exit_code (zelctl's, when given), outcome, firmware, then the figures; what a record store takes.
TJson RecordJson(const TRecordStart& start, const TRecordResult& result, std::optional<int> exitCode = {});
// the record as one JSON line (no newline)
std::string RecordLine(const TRecordStart& start, const TRecordResult& result, std::optional<int> exitCode = {});

// "2026-12-14T14:26:46.123Z"
std::string IsoUtcTime(std::chrono::system_clock::time_point time);
std::string IsoUtcTime(TUtcTime time);
// Reads a time in UTC: "2026-12-14", "2026-12-14T14:26", "2026-12-14T14:26:46" or with a fraction
// ("...46.123", to the millisecond), a 'Z' or nothing after it, ' ' for 'T' as well. False for
// anything else, a day that the month lacks among it. Years 0000 to 9999: every one fits.
bool ParseIsoUtcTime(const std::string& text, TUtcTime& time);
