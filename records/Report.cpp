// The typed reports of the device operations: their outcomes and the one description of their fields.
#include "records/Report.h"

#include <cmath>
#include <cstdio>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "records/RecordFile.h"
#include "records/Sha256.h"

namespace {

// The value is evaluated before the test, so an argument must be safe to compute even when its
// step was not reached; If then only decides whether the result is kept or becomes null.
template <class T>
std::optional<T> If(bool reached, T value)
{
    return reached ? std::optional<T>(value) : std::nullopt;
}

std::optional<std::string> LocalTime(std::optional<TDateTime> value, bool withMs)
{
    return value ? std::optional<std::string>(IsoDateTime(*value, withMs)) : std::nullopt;
}

TOutcome Outcome(const char* word, bool ok, int exit)
{
    return {word, ok, exit};
}

// In each case ok and ExitOk go together, which lets ExitCode return the outcome's own code only
// when Ok is false. The switch has no default label, so a compiler that checks enum switches can
// point out an enumerator added without a word here.
TOutcome OutcomeOf(TSyncOutcome o)
{
    switch (o) {
    case TSyncOutcome::NoConnection: return Outcome("no-connection", false, ExitDevice);
    case TSyncOutcome::NoTime: return Outcome("no-time", false, ExitDevice);
    case TSyncOutcome::NoCorrection: return Outcome("no-correction", false, ExitDevice);
    // a question the user declined: nothing failed
    case TSyncOutcome::FirstDeclined: return Outcome("declined", true, ExitOk);
    case TSyncOutcome::NotNeeded: return Outcome("not-needed", true, ExitOk);
    case TSyncOutcome::RepeatCancelled: return Outcome("cancelled", true, ExitOk);
    case TSyncOutcome::CorrectionWriteFailed: return Outcome("correction-not-written", false, ExitDevice);
    case TSyncOutcome::YearOutOfRange: return Outcome("year-out-of-range", false, ExitDevice);
    case TSyncOutcome::SetTimeFailed: return Outcome("time-not-set", false, ExitDevice);
    case TSyncOutcome::Done: return Outcome("done", true, ExitOk);
    }
    // A value that matches no case counts as a device failure, so an unlisted outcome cannot pass
    // as success.
    return Outcome("unknown", false, ExitDevice);
}

// Trouble with the firmware file gives ExitInput, a port that did not open gives ExitPort, and the
// other failures give ExitDevice. Cancelled is a failure here, unlike the cancelled outcomes of a
// synchronisation or a calibration, which are ok.
TOutcome OutcomeOf(TFlashOutcome o)
{
    switch (o) {
    case TFlashOutcome::FileNotFound: return Outcome("file-not-found", false, ExitInput);
    case TFlashOutcome::BadFile: return Outcome("bad-file", false, ExitInput);
    case TFlashOutcome::PortNotOpened: return Outcome("port-not-opened", false, ExitPort);
    case TFlashOutcome::NoBootloader: return Outcome("no-bootloader", false, ExitDevice);
    case TFlashOutcome::TooLarge: return Outcome("too-large", false, ExitDevice);
    case TFlashOutcome::BadHardwareId: return Outcome("bad-hardware-id", false, ExitDevice);
    case TFlashOutcome::PageFailed: return Outcome("page-failed", false, ExitDevice);
    case TFlashOutcome::NoFinalReply: return Outcome("no-final-reply", false, ExitDevice);
    case TFlashOutcome::Cancelled: return Outcome("cancelled", false, ExitDevice);
    case TFlashOutcome::PortFailed: return Outcome("port-failed", false, ExitDevice);
    case TFlashOutcome::NoFirmwareAfter: return Outcome("no-firmware-after", false, ExitDevice);
    case TFlashOutcome::Done: return Outcome("done", true, ExitOk);
    }
    return Outcome("unknown", false, ExitDevice);
}

TOutcome OutcomeOf(TCalibrationOutcome o, bool measureOnly)
{
    switch (o) {
    case TCalibrationOutcome::NoConnection: return Outcome("no-connection", false, ExitDevice);
    case TCalibrationOutcome::NoCorrection: return Outcome("no-correction", false, ExitDevice);
    case TCalibrationOutcome::NoRate: return Outcome("no-rate", false, ExitDevice);
    // the measurement ended on request with nothing written (Ctrl-C in zelctl marks it interrupted)
    case TCalibrationOutcome::Cancelled: return Outcome("cancelled", true, ExitOk);
    // measureOnly changes the word alone: both readings are ok with ExitOk.
    case TCalibrationOutcome::Declined: return Outcome(measureOnly ? "measured" : "declined", true, ExitOk);
    case TCalibrationOutcome::WriteFailed: return Outcome("correction-not-written", false, ExitDevice);
    case TCalibrationOutcome::YearOutOfRange: return Outcome("year-out-of-range", false, ExitDevice);
    case TCalibrationOutcome::SetTimeFailed: return Outcome("time-not-set", false, ExitDevice);
    case TCalibrationOutcome::Done: return Outcome("done", true, ExitOk);
    }
    return Outcome("unknown", false, ExitDevice);
}

// The PC clock's state, which a synchronisation and a calibration both give once the run came to
// its decision: null where the system does not tell.
void PcClockFields(TFieldVisitor& v, bool reached, const TPcClockState& pc, bool withError)
{
    // With withError false the error's key is left out altogether, not given as null, so the key
    // list of a calibration lacks pc_clock_max_error while that of a synchronisation has it. A
    // negative MaxError stands for no estimate and becomes null.
    v.Flag("pc_clock_synchronised", TFieldUse::Both, If(reached && pc.Known, pc.Synchronised));
    // a system that gives no estimate of its error (Windows' time service) gives none here either
    if (withError)
        v.Number("pc_clock_max_error", TFieldUse::Json, If(reached && pc.Known && pc.MaxError >= 0, pc.MaxError), 3);
}

// what an empty report is filled with by name
template <class T>
std::unique_ptr<TOperationReport> Named(const char* operation)
{
    // Only the name is filled in. The outcome keeps its default, "failed" with ExitDevice, until
    // the caller sets another, for example through PortNotOpened.
    auto report = std::make_unique<T>();
    report->Operation = operation;
    return report;
}

// collects the keys of a description
class TKeyList : public TFieldVisitor {
public:
    explicit TKeyList(TFieldUse use) : FUse(use) {}
    // The values are ignored, so an empty report yields the complete list. This holds only while
    // each Describe calls the visitor for its fields unconditionally and passes an empty value for
    // a missing figure; a field skipped when empty would vanish from the key list.
    void Number(const char* key, TFieldUse use, std::optional<double>, int) override { Take(key, use); }
    void Integer(const char* key, TFieldUse use, std::optional<int64_t>) override { Take(key, use); }
    void Flag(const char* key, TFieldUse use, std::optional<bool>) override { Take(key, use); }
    void Text(const char* key, TFieldUse use, std::optional<std::string>) override { Take(key, use); }
    std::vector<std::string> Keys;

private:
    void Take(const char* key, TFieldUse use)
    {
        // A field marked Both passes for any use asked for, while asking for Both passes only the
        // fields marked Both. A time report asked for Both therefore gives "deviation" alone, and
        // asked for Json gives all six of its keys.
        if (use == TFieldUse::Both || use == FUse)
            Keys.push_back(key);
    }
    TFieldUse FUse;
};

// writes the fields of a description that go where use says
class TJsonFields : public TFieldVisitor {
public:
    explicit TJsonFields(TFieldUse use) : FUse(use) {}
    // A wanted field without a value is still stored, as null, so a reader finds the same keys
    // however early the run ended.
    void Number(const char* key, TFieldUse use, std::optional<double> value, int decimals) override
    {
        if (Wanted(use))
            Json[key] = value ? JsonNumber(*value, decimals) : TJson();
    }
    void Integer(const char* key, TFieldUse use, std::optional<int64_t> value) override
    {
        if (Wanted(use))
            Json[key] = value ? TJson(*value) : TJson();
    }
    void Flag(const char* key, TFieldUse use, std::optional<bool> value) override
    {
        if (Wanted(use))
            Json[key] = value ? TJson(*value) : TJson();
    }
    void Text(const char* key, TFieldUse use, std::optional<std::string> value) override
    {
        if (Wanted(use))
            Json[key] = value ? TJson(*value) : TJson();
    }
    // Starting as an object makes a report with no wanted field give an empty object instead of
    // null, as a test report does when asked for Record.
    TJson Json = TJson::object();

private:
    // The same rule as TKeyList::Take. The two must stay alike, or ReportKeys would list other
    // keys than ReportFields writes.
    bool Wanted(TFieldUse use) const { return use == TFieldUse::Both || use == FUse; }
    TFieldUse FUse;
};

}  // namespace

std::string IsoDateTime(double value, bool withMs)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    // With a four-digit year the longer form takes 23 characters and the terminator, so it fits.
    // No zone is appended. Without withMs the milliseconds are dropped, not rounded: 12:30:15.900
    // becomes 12:30:15.
    char buf[48];
    if (withMs)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute, second, msec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

void TOperationReport::PortNotOpened()
{
    // Like the three methods below, this replaces the outcome and leaves the figures already
    // gathered in the report.
    Outcome = {"port-not-opened", false, ExitPort};
}

void TOperationReport::PortFailed()
{
    // The exit code is ExitDevice, not ExitPort, which is kept for a port that never opened.
    Outcome = {"port-failed", false, ExitDevice};
}

void TOperationReport::Failed()
{
    // These are the defaults of TOutcome, set again for a report that may already hold another
    // outcome.
    Outcome = {"failed", false, ExitDevice};
}

void TOperationReport::NotAnswered()
{
    Outcome = {"not-answered", false, ExitUsage};
}

void TTestReport::Describe(TFieldVisitor& v) const
{
    // the firmware as --json has always shown it; the record keeps it as its firmware object
    v.Text("version", TFieldUse::Json, Firmware ? std::optional(VersionText(*Firmware)) : std::nullopt);
    v.Text("firmware_date", TFieldUse::Json, Firmware ? std::optional(VersionDate(*Firmware)) : std::nullopt);
    v.Number("round_trip", TFieldUse::Json, RoundTrip, 3);
}

void TTimeReport::Describe(TFieldVisitor& v) const
{
    v.Text("device_time", TFieldUse::Json, LocalTime(DeviceTime, true));
    v.Number("deviation", TFieldUse::Both, Deviation, 3);
    v.Text("last_sync", TFieldUse::Json, LocalTime(LastSync, false));
    v.Number("round_trip", TFieldUse::Json, RoundTrip, 3);
    // The two counts are plain integers and so never null: a failed plain read shows 0 of 1.
    v.Integer("samples", TFieldUse::Json, Samples);
    v.Integer("samples_requested", TFieldUse::Json, SamplesRequested);
}

void TSyncRunReport::Describe(TFieldVisitor& v) const
{
    const TSyncReport& r = Run;
    // SyncReportOf sets CorrectionRead only when TimeRead is set too, so a run that counts as
    // decided also has its deviation.
    const bool decided = CorrectionRead;
    v.Number("deviation", TFieldUse::Both, If(TimeRead, r.Deviation), 3);
    v.Flag("repeated", TFieldUse::Json, If(decided, r.Repeated));
    // False only for NotNeeded. A run that was declined, or that failed while setting the time,
    // still reports that it was needed.
    v.Flag("needed", TFieldUse::Json, If(decided, r.Outcome != TSyncOutcome::NotNeeded));
    // s/day; measured only for a repeated synchronisation that came to its question
    v.Number("drift", TFieldUse::Both, If(r.Repeated && r.Answer != TSyncAnswer::NotAsked, r.Drift), 4);
    v.Integer("correction_before", TFieldUse::Both, If<int64_t>(decided, r.OldCorrection));
    // This is the value worked out, whether or not it reached the device; correction_written
    // repeats it only after a write. With 5 before, 8 worked out and the user declining, the
    // fields read 5, 8 and null.
    v.Integer("new_correction", TFieldUse::Json, If<int64_t>(decided, r.NewCorrection));
    v.Integer("correction_written", TFieldUse::Both, If<int64_t>(r.CorrectionWritten, r.NewCorrection));
    v.Flag("time_set", TFieldUse::Json, r.TimeSet);
    v.Number("sync_uncertainty", TFieldUse::Both, If(r.TimeSet, r.SetUncertainty), 6);
    // Stays empty for NotAsked, which makes the field null and so distinct from "no".
    std::optional<std::string> answer;
    switch (r.Answer) {
    case TSyncAnswer::NotAsked: break;
    case TSyncAnswer::Yes: answer = "yes"; break;
    case TSyncAnswer::No: answer = "no"; break;
    case TSyncAnswer::Cancel: answer = "cancel"; break;
    }
    v.Text("answer", TFieldUse::Json, answer);
    PcClockFields(v, decided, r.PcClock, true);
}

void TCalibrateRunReport::Describe(TFieldVisitor& v) const
{
    const TCalibrationReport& r = Run;
    // + ppm: the device runs fast at its correction value before
    const bool rated = r.Rate.Valid && !r.Rate.Cancelled;
    // The rate needs a valid measurement that was not cancelled, and new_correction hangs on the
    // same test because it follows from the rate. correction_before depends on CorrectionRead
    // alone and survives a cancelled measurement.
    v.Number("rate_ppm", TFieldUse::Both, If(rated, r.Rate.RatePpm), 4);
    v.Number("rate_uncertainty_ppm", TFieldUse::Both, If(rated, r.Rate.UncertaintyPpm), 4);
    v.Integer("new_correction", TFieldUse::Json, If<int64_t>(rated, r.NewCorrection));
    v.Integer("correction_before", TFieldUse::Both, If<int64_t>(CorrectionRead, r.CorrectionBefore));
    v.Integer("correction_written", TFieldUse::Both, If<int64_t>(r.CorrectionWritten, r.NewCorrection));
    v.Flag("time_set", TFieldUse::Json, r.TimeSet);
    v.Number("sync_uncertainty", TFieldUse::Both, If(r.TimeSet, r.SetUncertainty), 6);
    // Given whatever became of the rate: a measurement cancelled after 40 samples shows samples 40
    // beside a null rate_ppm.
    v.Integer("samples", TFieldUse::Both, r.Rate.Samples);
    v.Number("seconds", TFieldUse::Both, r.Rate.Seconds, 1);
    v.Integer("restarts", TFieldUse::Json, r.Rate.Restarts);
    PcClockFields(v, CorrectionRead, r.PcClock, false);
}

void TFlashRunReport::Describe(TFieldVisitor& v) const
{
    const TFlashReport& r = Run;
    v.Text("file", TFieldUse::Both, File);
    v.Text("file_sha256", TFieldUse::Record, FileSha256);
    // A count of 0 is shown as 0, while pages_total and page_size turn 0 into null, since there it
    // means the figure was not learned.
    v.Integer("pages", TFieldUse::Both, r.PagesSent);
    v.Integer("pages_total", TFieldUse::Json, If<int64_t>(r.Pages > 0, r.Pages));
    v.Integer("page_size", TFieldUse::Json, If<int64_t>(r.PageSize > 0, r.PageSize));
    // Counts whole pages sent, not the length of the file: 300 pages of 128 give 38400. The cast
    // comes before the product, so the multiplication is done in 64 bits.
    v.Integer("bytes", TFieldUse::Json, static_cast<int64_t>(r.PageSize) * r.PagesSent);
    // FlashReportOf does not set Seconds, so this is null unless the caller fills it in
    // afterwards.
    v.Number("seconds", TFieldUse::Json, Seconds, 3);
    v.Integer("retries", TFieldUse::Record, r.Retries);
    // The text is built even when no version was checked, and If then discards it.
    v.Text("version_after", TFieldUse::Both, If(r.VersionChecked, VersionText(r.VersionAfter)));
    v.Flag("in_bootloader", TFieldUse::Json, r.InBootloader);
}

TTestReport TestReportOf(bool connected, const TClockDevice& device)
{
    TTestReport r;
    r.Operation = "test";
    r.Outcome = connected ? Outcome("done", true, ExitOk) : Outcome("no-connection", false, ExitDevice);
    // a failed test leaves an earlier version reply out
    if (connected) {
        r.Firmware = device.FVersion;
        r.RoundTrip = device.FRoundTrip;
    }
    return r;
}

TTimeReport TimeReportOf(double deviation, const TClockDevice* device, int samples)
{
    TTimeReport r;
    r.Operation = "time";
    // NaN is the sign of a failed read. It is turned into an empty Deviation here, so it does not
    // reach the fields as a number.
    const bool read = !std::isnan(deviation);
    r.Outcome = read ? Outcome("done", true, ExitOk) : Outcome("no-time", false, ExitDevice);
    // Zero or less means one plain read. With samples 5 and three answers the report says 5
    // requested and 3 answered; with samples 0 it says 1 requested and 1 or 0 answered.
    r.SamplesRequested = samples > 0 ? samples : 1;
    // a best-of-N read counts its answers; one plain read is one or none
    r.Samples = samples > 0 && device ? device->FSamplesUsed : read ? 1 : 0;
    if (read)
        r.Deviation = deviation;
    // After a failed read the device object may still hold the values of an earlier one, so they
    // are taken only when this read succeeded.
    if (read && device) {
        r.DeviceTime = device->FDeviceTime;
        // Zero means no synchronisation is known; copied as it is, it would be printed as a date.
        if (device->FLastSync != 0)
            r.LastSync = device->FLastSync;
        r.RoundTrip = device->FRoundTrip;
    }
    return r;
}

TSyncRunReport SyncReportOf(const TSyncReport& run, const TClockDevice& device)
{
    TSyncRunReport r;
    r.Operation = "sync";
    r.Run = run;
    r.Outcome = OutcomeOf(run.Outcome);
    // each step of the run that was reached has left its finding in the report
    const TSyncOutcome o = run.Outcome;
    // The outcome names the step that stopped the run, and each flag builds on the one before:
    // connection, time, correction. NoCorrection gives TimeRead true and CorrectionRead false, so
    // the deviation is shown and the correction fields are null. A new outcome that ends a run
    // before its decision must be excluded here as well, or its fields would count as reached.
    const bool connected = o != TSyncOutcome::NoConnection;
    r.TimeRead = connected && o != TSyncOutcome::NoTime;
    r.CorrectionRead = r.TimeRead && o != TSyncOutcome::NoCorrection;
    if (connected)
        r.Firmware = device.FVersion;
    return r;
}

TCalibrateRunReport CalibrateReportOf(const TCalibrationReport& run, const TClockDevice& device, bool measureOnly)
{
    TCalibrateRunReport r;
    r.Operation = "calibrate";
    r.Run = run;
    r.Outcome = OutcomeOf(run.Outcome, measureOnly);
    const TCalibrationOutcome o = run.Outcome;
    const bool connected = o != TCalibrationOutcome::NoConnection;
    // A calibration has no separate outcome for a failed time read, so the correction follows
    // directly on the connection. A cancelled measurement still counts as having read it.
    r.CorrectionRead = connected && o != TCalibrationOutcome::NoCorrection;
    if (connected)
        r.Firmware = device.FVersion;
    return r;
}

TFlashRunReport FlashReportOf(const TFlashReport& run, const std::string& fileName)
{
    TFlashRunReport r;
    r.Operation = "flash";
    r.Run = run;
    r.Outcome = OutcomeOf(run.Outcome);
    // The firmware is the one reported after the flash, known only if the version was checked.
    if (run.VersionChecked)
        r.Firmware = run.VersionAfter;
    r.File = AbsoluteFileName(fileName);
    // the bytes of the file that was named, read once more: what identifies the firmware whatever its name
    std::string bytes;
    bool read = false;
    // A file that has gone or cannot be read must not cost the report of a flash that already ran,
    // so the exception ends here and only the hash is left empty.
    try {
        read = !fileName.empty() && ReadWholeFile(fileName, bytes);
    } catch (const Exception&) {
        read = false;
    }
    // The success of the read decides, not the size: an empty file that was read still gets a
    // hash.
    if (read)
        r.FileSha256 = Sha256Hex(bytes);
    return r;
}

std::unique_ptr<TOperationReport> EmptyReport(const std::string& operation)
{
    // The names are compared exactly, case included. A new operation needs its branch here, or
    // ReportKeys returns an empty list for it.
    if (operation == "test")
        return Named<TTestReport>("test");
    if (operation == "time")
        return Named<TTimeReport>("time");
    if (operation == "sync")
        return Named<TSyncRunReport>("sync");
    if (operation == "flash")
        return Named<TFlashRunReport>("flash");
    if (operation == "calibrate")
        return Named<TCalibrateRunReport>("calibrate");
    return nullptr;
}

std::vector<std::string> ReportKeys(const std::string& operation, TFieldUse use)
{
    const std::unique_ptr<TOperationReport> report = EmptyReport(operation);
    // An unknown name gives the same empty list as a known operation with no field for this use,
    // such as "test" with Record; EmptyReport tells the two apart.
    if (!report)
        return {};
    TKeyList keys(use);
    // The keys come from the same Describe that ReportFields runs, in the order of its calls, so
    // moving a call there reorders the list.
    report->Describe(keys);
    return keys.Keys;
}

TJson ReportFields(const TOperationReport& report, TFieldUse use)
{
    TJsonFields fields(use);
    report.Describe(fields);
    return fields.Json;
}

std::string VersionText(const TVersionInfo& v)
{
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build);
}

// the date as the device sent it: no range test, as on the status line
std::string VersionDate(const TVersionInfo& v)
{
    char buf[32];
    // The widths are minimums that pad and do not check: year 0, month 0, day 0 gives
    // "0000-00-00", and a month of 13 is printed as 13.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", v.Year, v.Month, v.Day);
    return buf;
}
