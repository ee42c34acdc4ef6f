#pragma once
// What a device operation reports, typed: how it ended (an outcome word, whether it did what was
// asked, the exit code zelctl gives it) and the figures of each step it reached, optional because a
// run may end before the step. Each report describes its fields once (Describe: key, decimals, and
// whether the record keeps it, zelctl's --json shows it, or both); the record's figures, the --json
// object's, the key lists of the help and the summary of a stored record all come from that.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/Calibrate.h"
#include "device/ClockDevice.h"
#include "firmware/Flasher.h"
#include "platform/JsonText.h"
#include "protocol/Codec.h"
#include "records/ExitCodes.h"

// where a field goes
enum class TFieldUse {
    Both,    // the record and --json
    Json,    // zelctl's --json only
    Record,  // the record only
};

// What a report's description calls for each of its fields; a value left empty is null.
class TFieldVisitor {
public:
    virtual ~TFieldVisitor() = default;
    // decimals: the digits kept after the point
    virtual void Number(const char* key, TFieldUse use, std::optional<double> value, int decimals) = 0;
    virtual void Integer(const char* key, TFieldUse use, std::optional<int64_t> value) = 0;
    virtual void Flag(const char* key, TFieldUse use, std::optional<bool> value) = 0;
    virtual void Text(const char* key, TFieldUse use, std::optional<std::string> value) = 0;
};

// how a run ended
struct TOutcome {
    std::string Word = "failed";  // "done", "no-connection", "port-not-opened" ...
    bool Ok = false;              // it did what was asked (a question the user declined counts as done)
    int Exit = ExitDevice;        // zelctl's exit code for it
};

// What every operation's report has: the operation, how it ended, the firmware the device reported.
struct TOperationReport {
    std::string Operation;  // "test", "time", "sync", "flash", "calibrate"
    TOutcome Outcome;
    bool Interrupted = false;  // Ctrl-C ended or followed it: not ok, exit 130 whatever its outcome
    bool OutputFailed = false; // a file of its own output (--plot) could not be written: exit 4, the outcome stands
    std::optional<TVersionInfo> Firmware;

    virtual ~TOperationReport() = default;
    virtual void Describe(TFieldVisitor& visitor) const = 0;

    bool Ok() const { return Outcome.Ok && !Interrupted; }
    int ExitCode() const
    {
        return Interrupted ? ExitInterrupted : !Outcome.Ok ? Outcome.Exit : OutputFailed ? ExitInput : ExitOk;
    }
    // The port could not be opened, failed under the operation, or something else ended it before it
    // could report; a question that nothing could answer (zelctl off a terminal without its flag).
    void PortNotOpened();
    void PortFailed();
    void Failed();
    void NotAnswered();
};

struct TTestReport : TOperationReport {
    std::optional<double> RoundTrip;  // s, the version exchange
    void Describe(TFieldVisitor& visitor) const override;
};

struct TTimeReport : TOperationReport {
    std::optional<TDateTime> DeviceTime;  // the device's local time when read
    std::optional<double> Deviation;      // s, device minus PC
    std::optional<TDateTime> LastSync;    // the device's last synchronisation (none: never, or not read)
    std::optional<double> RoundTrip;      // s, of the read kept
    int Samples = 0;                      // reads answered
    int SamplesRequested = 1;
    void Describe(TFieldVisitor& visitor) const override;
};

struct TSyncRunReport : TOperationReport {
    TSyncReport Run;
    // the steps reached
    bool TimeRead = false;
    bool CorrectionRead = false;  // and so the run came to its decision
    void Describe(TFieldVisitor& visitor) const override;
};

struct TCalibrateRunReport : TOperationReport {
    TCalibrationReport Run;
    bool CorrectionRead = false;
    void Describe(TFieldVisitor& visitor) const override;
};

struct TFlashRunReport : TOperationReport {
    TFlashReport Run;
    std::string File;                       // absolute
    std::optional<std::string> FileSha256;  // of the file's bytes after the run; none when unreadable
    std::optional<double> Seconds;          // the run's length, when the front end measured it
    void Describe(TFieldVisitor& visitor) const override;
};

// the firmware's version as records and --json write it ("1.2.300"), and its date as the device sent it
// ("2018-05-07": no range test, as on the status line)
std::string VersionText(const TVersionInfo& version);
std::string VersionDate(const TVersionInfo& version);

// The report of each operation from what its run returned and, where it left its findings there,
// the device object it ran on.
TTestReport TestReportOf(bool connected, const TClockDevice& device);
// deviation NaN: the read failed; samples: the reads asked for the best of (zelctl time --samples), 0 for
// one plain read
// device: where the read left the device's time, its last synchronisation and the round trip (null:
// the deviation alone)
TTimeReport TimeReportOf(double deviation, const TClockDevice* device, int samples = 0);
TSyncRunReport SyncReportOf(const TSyncReport& run, const TClockDevice& device);
// measureOnly: the user asked beforehand for the measurement alone (zelctl calibrate
// --keep-correction), so a result not written is "measured", not "declined"
TCalibrateRunReport CalibrateReportOf(const TCalibrationReport& run, const TClockDevice& device,
                                      bool measureOnly = false);
TFlashRunReport FlashReportOf(const TFlashReport& run, const std::string& fileName);

// An empty report of the operation ("test" ... "calibrate"), for its key list and for a run that ended
// before it could report; null for another name.
std::unique_ptr<TOperationReport> EmptyReport(const std::string& operation);

// "2024-03-01T12:30:15.500" (withMs) or "2024-03-01T12:30:15", the PC's local time as it stands
std::string IsoDateTime(double value, bool withMs);

// The keys of an operation's fields that go where use says, in order: Json those of --json, Record
// those of the record, Both those that both carry.
std::vector<std::string> ReportKeys(const std::string& operation, TFieldUse use);

// The report's fields as JSON members, those that go where use says (Json: --json's, Record: the record's).
TJson ReportFields(const TOperationReport& report, TFieldUse use);
