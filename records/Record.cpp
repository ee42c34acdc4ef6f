// The record of a device operation: its common fields, each operation's figures, and the time in UTC.
#include "records/Record.h"

#include <cmath>
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "records/RecordFile.h"
#include "records/Sha256.h"

namespace {

std::string VersionText(const TVersionInfo& v)
{
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build);
}

// the date as the device sent it: no range test, as on the status line
std::string VersionDate(const TVersionInfo& v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", v.Year, v.Month, v.Day);
    return buf;
}

TRecordResult Result(const std::string& operation, bool ok, const std::string& outcome)
{
    TRecordResult r;
    r.Operation = operation;
    r.Ok = ok;
    r.Outcome = outcome;
    return r;
}

// s, to the millisecond as zelctl's --json gives them; null when not measured
void AddSeconds(TJson& json, const std::string& key, bool known, double value, int decimals)
{
    json[key] = known ? JsonNumber(value, decimals) : TJson();
}

// The correction values and the PC clock's state, which a synchronisation and a calibration both
// record: null where the run did not come so far (or the system does not tell).
void AddCorrectionFigures(TJson& f, bool correctionRead, int16_t before, bool written, int16_t value,
                          const TPcClockState& pc)
{
    f["correction_before"] = correctionRead ? TJson(before) : TJson();
    f["correction_written"] = written ? TJson(value) : TJson();
    f["pc_clock_synchronised"] = correctionRead && pc.Known ? TJson(pc.Synchronised) : TJson();
}

}  // namespace

std::optional<TAdapterId> AdapterOf(const std::string& port, const std::vector<TPortInfo>& ports)
{
    if (port.empty())
        return std::nullopt;
    const std::string identity = PortIdentity(port);
    for (const TPortInfo& p : ports) {
        if (p.Port != port && PortIdentity(p.Port) != identity)
            continue;
        if (!p.Usb)
            return std::nullopt;
        return TAdapterId{p.Vid, p.Pid, p.Serial};
    }
    return std::nullopt;
}

TRecordStart StartRecord(const std::string& program, const std::string& port)
{
    TRecordStart start;
    start.Time = std::chrono::system_clock::now();
    start.Program = program;
    start.Port = port;
    try {
        start.Adapter = AdapterOf(port, ListPortInfo());
    } catch (const std::exception&) {
        // who is behind the port is worth knowing, not worth failing the operation for
    }
    return start;
}

TRecordResult TestResult(bool connected, const TClockDevice& device)
{
    TRecordResult r = Result("test", connected, connected ? "done" : "no-connection");
    if (connected)
        r.Firmware = device.FVersion;
    return r;
}

TRecordResult TimeResult(double deviation)
{
    const bool read = !std::isnan(deviation);
    TRecordResult r = Result("time", read, read ? "done" : "no-time");
    AddSeconds(r.Figures, "deviation", read, deviation, 3);
    return r;
}

std::string OutcomeWord(TSyncOutcome outcome)
{
    switch (outcome) {
    case TSyncOutcome::NoConnection: return "no-connection";
    case TSyncOutcome::NoTime: return "no-time";
    case TSyncOutcome::NoCorrection: return "no-correction";
    case TSyncOutcome::FirstDeclined: return "declined";
    case TSyncOutcome::NotNeeded: return "not-needed";
    case TSyncOutcome::RepeatCancelled: return "cancelled";
    case TSyncOutcome::CorrectionWriteFailed: return "correction-not-written";
    case TSyncOutcome::YearOutOfRange: return "year-out-of-range";
    case TSyncOutcome::SetTimeFailed: return "time-not-set";
    case TSyncOutcome::Done: return "done";
    }
    return "unknown";
}

std::string OutcomeWord(TFlashOutcome outcome)
{
    switch (outcome) {
    case TFlashOutcome::FileNotFound: return "file-not-found";
    case TFlashOutcome::BadFile: return "bad-file";
    case TFlashOutcome::PortNotOpened: return "port-not-opened";
    case TFlashOutcome::NoBootloader: return "no-bootloader";
    case TFlashOutcome::TooLarge: return "too-large";
    case TFlashOutcome::BadHardwareId: return "bad-hardware-id";
    case TFlashOutcome::PageFailed: return "page-failed";
    case TFlashOutcome::NoFinalReply: return "no-final-reply";
    case TFlashOutcome::Cancelled: return "cancelled";
    case TFlashOutcome::PortFailed: return "port-failed";
    case TFlashOutcome::NoFirmwareAfter: return "no-firmware-after";
    case TFlashOutcome::Done: return "done";
    }
    return "unknown";
}

TRecordResult SyncResult(const TSyncReport& report, const TClockDevice& device)
{
    const TSyncOutcome o = report.Outcome;
    // set, not needed, or a question the user declined: nothing failed
    const bool ok = o == TSyncOutcome::Done || o == TSyncOutcome::NotNeeded || o == TSyncOutcome::FirstDeclined ||
                    o == TSyncOutcome::RepeatCancelled;
    TRecordResult r = Result("sync", ok, OutcomeWord(o));
    // each step of the run that was reached has left its finding in the report
    const bool connected = o != TSyncOutcome::NoConnection;
    const bool timeRead = connected && o != TSyncOutcome::NoTime;
    const bool correctionRead = timeRead && o != TSyncOutcome::NoCorrection;
    if (connected)
        r.Firmware = device.FVersion;
    TJson& f = r.Figures;
    AddSeconds(f, "deviation", timeRead, report.Deviation, 3);
    // s/day; measured only for a repeated synchronisation that came to its question
    AddSeconds(f, "drift", report.Repeated && report.Answer != TSyncAnswer::NotAsked, report.Drift, 4);
    AddCorrectionFigures(f, correctionRead, report.OldCorrection, report.CorrectionWritten, report.NewCorrection,
                         report.PcClock);
    AddSeconds(f, "sync_uncertainty", report.TimeSet, report.SetUncertainty, 6);
    return r;
}

std::string OutcomeWord(TCalibrationOutcome outcome)
{
    switch (outcome) {
    case TCalibrationOutcome::NoConnection: return "no-connection";
    case TCalibrationOutcome::NoCorrection: return "no-correction";
    case TCalibrationOutcome::NoRate: return "no-rate";
    case TCalibrationOutcome::Cancelled: return "cancelled";
    case TCalibrationOutcome::Declined: return "declined";
    case TCalibrationOutcome::WriteFailed: return "correction-not-written";
    case TCalibrationOutcome::YearOutOfRange: return "year-out-of-range";
    case TCalibrationOutcome::SetTimeFailed: return "time-not-set";
    case TCalibrationOutcome::Done: return "done";
    }
    return "unknown";
}

TRecordResult CalibrateResult(const TCalibrationReport& report, const TClockDevice& device)
{
    const TCalibrationOutcome o = report.Outcome;
    // written and set, or a result the user declined or a measurement ended: nothing failed
    const bool ok = o == TCalibrationOutcome::Done || o == TCalibrationOutcome::Declined ||
                    o == TCalibrationOutcome::Cancelled;
    TRecordResult r = Result("calibrate", ok, OutcomeWord(o));
    const bool connected = o != TCalibrationOutcome::NoConnection;
    const bool correctionRead = connected && o != TCalibrationOutcome::NoCorrection;
    if (connected)
        r.Firmware = device.FVersion;
    TJson& f = r.Figures;
    // + ppm: the device runs fast at its correction value before
    const bool rated = report.Rate.Valid && !report.Rate.Cancelled;
    AddSeconds(f, "rate_ppm", rated, report.Rate.RatePpm, 4);
    AddSeconds(f, "rate_uncertainty_ppm", rated, report.Rate.UncertaintyPpm, 4);
    f["samples"] = report.Rate.Samples;
    f["seconds"] = JsonNumber(report.Rate.Seconds, 1);
    AddCorrectionFigures(f, correctionRead, report.CorrectionBefore, report.CorrectionWritten, report.NewCorrection,
                         report.PcClock);
    AddSeconds(f, "sync_uncertainty", report.TimeSet, report.SetUncertainty, 6);
    return r;
}

TRecordResult FlashResult(const TFlashReport& report, const std::string& fileName)
{
    TRecordResult r = Result("flash", report.Outcome == TFlashOutcome::Done, OutcomeWord(report.Outcome));
    if (report.VersionChecked)
        r.Firmware = report.VersionAfter;
    TJson& f = r.Figures;
    f["file"] = AbsoluteFileName(fileName);
    // the bytes of the file that was named, read once more: what identifies the firmware whatever its name
    std::string bytes;
    bool read = false;
    try {
        read = !fileName.empty() && ReadWholeFile(fileName, bytes);
    } catch (const Exception&) {
        read = false;
    }
    f["file_sha256"] = read ? TJson(Sha256Hex(bytes)) : TJson();
    f["pages"] = report.PagesSent;
    f["retries"] = report.Retries;
    f["version_after"] = report.VersionChecked ? TJson(VersionText(report.VersionAfter)) : TJson();
    return r;
}

TRecordResult PortNotOpenedResult(const std::string& operation)
{
    return Result(operation, false, "port-not-opened");
}

TRecordResult PortFailedResult(const std::string& operation)
{
    return Result(operation, false, "port-failed");
}

TRecordResult FailedResult(const std::string& operation)
{
    return Result(operation, false, "failed");
}

std::string RecordLine(const TRecordStart& start, const TRecordResult& result, std::optional<int> exitCode)
{
    TJson json = TJson::object();
    json["time"] = IsoUtcTime(start.Time);
    json["program"] = start.Program;
    json["version"] = ZEL_VERSION;
    json["operation"] = result.Operation;
    json["port"] = start.Port.empty() ? TJson() : TJson(start.Port);
    if (start.Adapter) {
        TJson adapter = TJson::object();
        adapter["vid"] = start.Adapter->Vid;
        adapter["pid"] = start.Adapter->Pid;
        adapter["serial"] = start.Adapter->Serial.empty() ? TJson() : TJson(start.Adapter->Serial);
        json["adapter"] = std::move(adapter);
    } else {
        json["adapter"] = nullptr;
    }
    json["ok"] = result.Ok;
    if (exitCode)
        json["exit_code"] = *exitCode;
    json["outcome"] = result.Outcome;
    if (result.Firmware) {
        TJson firmware = TJson::object();
        firmware["version"] = VersionText(*result.Firmware);
        firmware["date"] = VersionDate(*result.Firmware);
        json["firmware"] = std::move(firmware);
    } else {
        json["firmware"] = nullptr;
    }
    json.update(result.Figures);
    return JsonLine(json);
}

std::string IsoUtcTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(ms - day);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()), int(clock.subseconds().count()));
    return buf;
}

namespace {

// count decimal digits at text[at...] into value; false unless exactly that many
bool Digits(const std::string& text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool ParseIsoUtcTime(const std::string& text, std::chrono::system_clock::time_point& time)
{
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!Digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, mo) || text[7] != '-' ||
        !Digits(text, 8, 2, d))
        return false;
    size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        if (!Digits(text, at + 1, 2, h) || at + 3 >= text.size() || text[at + 3] != ':' || !Digits(text, at + 4, 2, mi))
            return false;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, s))
                return false;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                ++at;
                const size_t first = at;
                int scale = 100;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    ms += (text[at] - '0') * scale;  // beyond the millisecond: dropped
                    scale /= 10;
                    ++at;
                }
                if (at == first)
                    return false;
            }
        }
        if (at < text.size() && text[at] == 'Z')
            ++at;
    }
    if (at != text.size() || h > 23 || mi > 59 || s > 59)
        return false;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!date.ok())
        return false;
    time = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
    return true;
}
