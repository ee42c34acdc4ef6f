// The record of a device operation: its common fields, each operation's figures, and the time in UTC.
#include "records/Record.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "records/RecordFile.h"
#include "records/Sha256.h"

// Builds the record of one operation from two halves: StartRecord fixes the id, time, port and
// adapter, and a result function adds the outcome. Those functions turn what they are given into
// an operation report and pass it to RecordResultOf, so a success and an early failure yield the
// same kind of result. RecordJson joins the halves and RecordLine makes one line of them.
// IsoUtcTime writes times in UTC to the millisecond, and ParseIsoUtcTime reads that form back.
// AdapterOf gives nothing for an empty, unlisted or non-USB port.
std::optional<TAdapterId> AdapterOf(const std::string& port, const std::vector<TPortInfo>& ports)
{
    if (port.empty())
        return std::nullopt;
    const std::string identity = PortIdentity(port);
    for (const TPortInfo& p : ports) {
        // Either match is enough: the same name, or a different name with the same identity. The
        // first port that matches decides, even if it turns out not to be USB.
        if (p.Port != port && PortIdentity(p.Port) != identity)
            continue;
        if (!p.Usb)
            return std::nullopt;
        return TAdapterId{p.Vid, p.Pid, p.Serial};
    }
    return std::nullopt;
}

std::string NewRecordId()
{
    std::random_device random;
    uint8_t b[16];
    for (size_t i = 0; i < 16; i += 4) {
        const uint32_t v = random();
        for (size_t k = 0; k < 4; ++k)
            b[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
    // The two top bits become 10, so the first digit of the fourth group is 8, 9, a or b: 0xF1
    // becomes 0xB1.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (size_t i = 0; i < 16; ++i) {
        // Dashes before these bytes give the 8-4-4-4-12 digit groups, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += hex[b[i] >> 4];
        id += hex[b[i] & 15];
    }
    return id;
}

TRecordStart StartRecord(const std::string& program, const std::string& port)
{
    TRecordStart start;
    start.Id = NewRecordId();
    // Taken before the ports are listed, so a slow listing does not shift the recorded time.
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

TRecordResult RecordResultOf(const TOperationReport& report)
{
    TRecordResult r;
    r.Operation = report.Operation;
    r.Ok = report.Ok();
    r.Outcome = report.Outcome.Word;
    r.Firmware = report.Firmware;
    r.Figures = ReportFields(report, TFieldUse::Record);
    return r;
}

TRecordResult TestResult(bool connected, const TClockDevice& device)
{
    return RecordResultOf(TestReportOf(connected, device));
}

TRecordResult TimeResult(double deviation)
{
    return RecordResultOf(TimeReportOf(deviation, nullptr));
}

TRecordResult SyncResult(const TSyncReport& report, const TClockDevice& device)
{
    return RecordResultOf(SyncReportOf(report, device));
}

TRecordResult CalibrateResult(const TCalibrationReport& report, const TClockDevice& device)
{
    return RecordResultOf(CalibrateReportOf(report, device));
}

TRecordResult FlashResult(const TFlashReport& report, const std::string& fileName)
{
    return RecordResultOf(FlashReportOf(report, fileName));
}

namespace {

// an operation that ended before it could report: its fields null
TRecordResult Unreported(const std::string& operation, void (TOperationReport::*how)())
{
    std::unique_ptr<TOperationReport> report = EmptyReport(operation);
    // An operation without a report of its own still gets a result, with just its name and an
    // outcome word. Otherwise the member function passed in marks the report with the way it
    // ended, and the result takes the usual route.
    if (!report) {
        TRecordResult r;
        r.Operation = operation;
        r.Outcome = "failed";
        return r;
    }
    ((*report).*how)();
    return RecordResultOf(*report);
}

}  // namespace

TRecordResult PortNotOpenedResult(const std::string& operation)
{
    return Unreported(operation, &TOperationReport::PortNotOpened);
}

TRecordResult PortFailedResult(const std::string& operation)
{
    return Unreported(operation, &TOperationReport::PortFailed);
}

TRecordResult FailedResult(const std::string& operation)
{
    return Unreported(operation, &TOperationReport::Failed);
}

TJson RecordJson(const TRecordStart& start, const TRecordResult& result, std::optional<int> exitCode)
{
    TJson json = TJson::object();
    // An empty id or a missing exit code leaves its key out, while an unknown port, adapter or
    // firmware keeps its key with null.
    if (!start.Id.empty())
        json["id"] = start.Id;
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
    // Merged last: a figure named like one of the common fields above would replace it, so the
    // names must stay apart.
    json.update(result.Figures);
    return json;
}

std::string RecordLine(const TRecordStart& start, const TRecordResult& result, std::optional<int> exitCode)
{
    return JsonLine(RecordJson(start, result, exitCode));
}

std::string IsoUtcTime(std::chrono::system_clock::time_point time)
{
    return IsoUtcTime(std::chrono::floor<std::chrono::milliseconds>(time));
}

std::string IsoUtcTime(TUtcTime ms)
{
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day from going negative before 1970: -1 ms
    // falls on 1969-12-31 at 23:59:59.999.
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

// Accepts a date alone or with hours and minutes, then optional seconds, fraction and Z; the Z
// needs a time before it. The caller's time is written only on success.
bool ParseIsoUtcTime(const std::string& text, TUtcTime& time)
{
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // Digits tests the bounds of what it reads itself; the size test covers the two dashes, which
    // are read directly.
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
                // The weight of the next digit: 100, 10, 1, then 0. So ".5" is 500 ms, ".1239" is
                // 123 ms, and further digits add nothing however many follow.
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
    // Leftover text is refused, so an offset such as +02:00 fails, as does a second of 60.
    if (at != text.size() || h > 23 || mi > 59 || s > 59)
        return false;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // Month and day are judged only here. Without this test sys_days would carry 2024-02-30 over
    // to 1 March.
    if (!date.ok())
        return false;
    time = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
    return true;
}
