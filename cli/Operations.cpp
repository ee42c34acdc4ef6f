// zelctl's operations: each runs one device operation of the core and gathers its report for print and JSON.
#include "cli/Operations.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "texts/Texts.h"
#include "ports/AutoPort.h"
#include "cli/Console.h"
#include "cli/Records.h"
#include "cli/WireTrace.h"
#include "cli/Zelctl.h"
#include "device/Calibrate.h"
#include "device/ClockDevice.h"
#include "firmware/BootLoaderTools.h"
#include "firmware/Flasher.h"
#include "platform/AppPaths.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "ports/PortInfo.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"

namespace {

std::string TwoDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Runs op; an exception that leaves it is printed as an error and gives false. (A port that fails
// under an operation ends it with its text and hint shown, and FPortFailure.Opened set.)
template <class TOp>
bool Guarded(TConsoleUI& ui, TOp&& op)
{
    try {
        op();
        return true;
    } catch (const std::exception& e) {
        ui.PrintMessage("error", e.what());
        return false;
    }
}

std::string VersionText(const TVersionInfo& v)
{
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build);
}

int RunTest(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJson& json, TRecordResult& record)
{
    bool ok = false;
    const bool ran = Guarded(ui, [&] { ok = dev.TestConnection(port); }) && !dev.FPortFailure.Opened;
    record = ran ? TestResult(ok, dev) : PortFailedResult("test");
    if (ok) {
        const TVersionInfo& v = dev.FVersion;
        json["version"] = VersionText(v);
        // no range test on the date bytes, as on the status line: a month 13 shows as 13
        json["firmware_date"] = std::to_string(v.Year) + "-" + TwoDigits(int(v.Month)) + "-" + TwoDigits(int(v.Day));
        json["round_trip"] = JsonNumber(dev.FRoundTrip, 3);
    } else {
        json["version"] = nullptr;
        json["firmware_date"] = nullptr;
        json["round_trip"] = nullptr;
    }
    return ran && ok ? ExitOk : ExitDevice;
}

int RunTime(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJson& json,
            TRecordResult& record)
{
    double deviation = std::nan("");
    // --samples: the best of several reads; without it the one read the window's button makes
    const bool ran = Guarded(ui, [&] { deviation = o.Samples > 0 ? dev.ReadTimeBest(port, o.Samples) : dev.ReadTime(port); }) && !dev.FPortFailure.Opened;
    const bool ok = ran && !std::isnan(deviation);
    record = ran ? TimeResult(deviation) : PortFailedResult("time");
    const int requested = o.Samples > 0 ? o.Samples : 1;
    const int used = o.Samples > 0 ? dev.FSamplesUsed : ok ? 1 : 0;
    if (ok && o.Samples > 0)
        ui.PrintOutput(Format(ui.Localize(lsCliRoundTrip), {dev.FRoundTrip, used, requested}));
    if (ok) {
        json["device_time"] = IsoDateTime(dev.FDeviceTime, true);
        json["deviation"] = JsonNumber(deviation, 3);
        if (dev.FLastSync != 0)
            json["last_sync"] = IsoDateTime(dev.FLastSync, false);
        else
            json["last_sync"] = nullptr;
        json["round_trip"] = JsonNumber(dev.FRoundTrip, 3);
    } else {
        json["device_time"] = nullptr;
        json["deviation"] = nullptr;
        json["last_sync"] = nullptr;
        json["round_trip"] = nullptr;
    }
    json["samples"] = ran ? used : 0;
    json["samples_requested"] = requested;
    return ok ? ExitOk : ExitDevice;
}

int RunSync(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJson& json, TRecordResult& record)
{
    TSyncReport r;
    const bool ran = Guarded(ui, [&] { r = dev.SyncClock(port); }) && !dev.FPortFailure.Opened;
    record = ran ? SyncResult(r, dev) : PortFailedResult("sync");
    // the correction value was read when the run came to its decision
    const bool decided = r.Outcome >= TSyncOutcome::FirstDeclined;

    if (dev.FDeviceTime != 0)
        json["deviation"] = JsonNumber(r.Deviation, 3);
    else
        json["deviation"] = nullptr;
    json["repeated"] = decided ? TJson(r.Repeated) : TJson();
    json["needed"] = decided ? TJson(r.Outcome != TSyncOutcome::NotNeeded) : TJson();
    if (r.Repeated && r.Answer != TSyncAnswer::NotAsked)
        json["drift"] = JsonNumber(r.Drift, 4);
    else
        json["drift"] = nullptr;
    json["old_correction"] = decided ? TJson(r.OldCorrection) : TJson();
    json["new_correction"] = decided ? TJson(r.NewCorrection) : TJson();
    json["correction_written"] = r.CorrectionWritten;
    json["time_set"] = r.TimeSet;
    if (r.TimeSet) {
        json["sync_uncertainty"] = JsonNumber(r.SetUncertainty, 6);
        ui.PrintOutput(Format(ui.Localize(lsCliSetWithin), {r.SetUncertainty * 1000}));
    } else {
        json["sync_uncertainty"] = nullptr;
    }
    switch (r.Answer) {
    case TSyncAnswer::NotAsked: json["answer"] = nullptr; break;
    case TSyncAnswer::Yes: json["answer"] = "yes"; break;
    case TSyncAnswer::No: json["answer"] = "no"; break;
    case TSyncAnswer::Cancel: json["answer"] = "cancel"; break;
    }
    // the PC clock's state, when the system told it: what is written from it carries its error
    if (decided && r.PcClock.Known) {
        json["pc_clock_synchronised"] = r.PcClock.Synchronised;
        // a system that gives no estimate of its error (Windows' time service) gives none here either
        if (r.PcClock.MaxError >= 0)
            json["pc_clock_max_error"] = JsonNumber(r.PcClock.MaxError, 6);
        else
            json["pc_clock_max_error"] = nullptr;
        // said again after the run only when something was written from it
        if (r.TimeSet || r.CorrectionWritten) {
            const std::string warning = PcClockWarning(
                r.PcClock, r.Repeated ? TPcClockUse::RepeatSync : TPcClockUse::FirstSync, ui.Lang());
            if (!warning.empty())
                ui.PrintMessage("warning", warning);
        }
    } else {
        json["pc_clock_synchronised"] = nullptr;
        json["pc_clock_max_error"] = nullptr;
    }

    if (!ran)
        return ExitDevice;
    if (ui.Refused())
        return ExitUsage;
    // set, not needed, or declined at the terminal: no failure of the device
    switch (r.Outcome) {
    case TSyncOutcome::Done:
    case TSyncOutcome::NotNeeded:
        return ExitOk;
    case TSyncOutcome::FirstDeclined:
    case TSyncOutcome::RepeatCancelled:
        return r.Answer == TSyncAnswer::Cancel ? ExitOk : ExitDevice;
    default:
        return ExitDevice;
    }
}

int RunCalibrate(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJson& json,
                 TRecordResult& record)
{
    // Ctrl-C ends the measurement, with nothing written
    dev.FStop = ui.WatchInterrupt();
    TCalibrationReport r;
    const bool ran = Guarded(ui, [&] { r = Calibrate(dev, port, o.Minutes * 60); }) && !dev.FPortFailure.Opened;
    record = CalibrateResult(r, dev);
    const TRateEstimate& rate = r.Rate;
    const bool rated = rate.Valid && !rate.Cancelled;
    if (rated) {
        const double perDay = 1e-6 * SecsPerDay;
        ui.PrintOutput(Format(ui.Localize(lsCliCalibrationRate),
                              {rate.RatePpm, rate.UncertaintyPpm, rate.RatePpm * perDay, rate.UncertaintyPpm * perDay,
                               rate.Samples, rate.Seconds}));
        ui.PrintOutput(Format(ui.Localize(lsCliCalibrationValues), {int(r.CorrectionBefore), int(r.NewCorrection)}));
    }
    if (r.TimeSet)
        ui.PrintOutput(Format(ui.Localize(lsCliSetWithin), {r.SetUncertainty * 1000}));

    if (rated) {
        json["rate_ppm"] = JsonNumber(rate.RatePpm, 4);
        json["rate_uncertainty_ppm"] = JsonNumber(rate.UncertaintyPpm, 4);
        json["new_correction"] = r.NewCorrection;
    } else {
        json["rate_ppm"] = nullptr;
        json["rate_uncertainty_ppm"] = nullptr;
        json["new_correction"] = nullptr;
    }
    if (r.Outcome >= TCalibrationOutcome::NoRate)
        json["correction_before"] = r.CorrectionBefore;
    else
        json["correction_before"] = nullptr;
    if (r.CorrectionWritten)
        json["correction_written"] = r.NewCorrection;
    else
        json["correction_written"] = nullptr;
    json["time_set"] = r.TimeSet;
    if (r.TimeSet)
        json["sync_uncertainty"] = JsonNumber(r.SetUncertainty, 6);
    else
        json["sync_uncertainty"] = nullptr;
    json["samples"] = rate.Samples;
    json["seconds"] = JsonNumber(rate.Seconds, 1);
    json["restarts"] = rate.Restarts;
    if (r.PcClock.Known) {
        json["pc_clock_synchronised"] = r.PcClock.Synchronised;
        // said again after the run only when something was written from it
        if (r.TimeSet || r.CorrectionWritten) {
            const std::string warning = PcClockWarning(r.PcClock, TPcClockUse::Calibration, ui.Lang());
            if (!warning.empty())
                ui.PrintMessage("warning", warning);
        }
    } else {
        json["pc_clock_synchronised"] = nullptr;
    }

    if (!ran)
        return ExitDevice;
    if (ui.Refused())
        return ExitUsage;
    switch (r.Outcome) {
    case TCalibrationOutcome::Done:
    case TCalibrationOutcome::Declined:
    case TCalibrationOutcome::Cancelled:  // Ctrl-C: the caller makes it 130
        return ExitOk;
    default:
        return ExitDevice;
    }
}

int RunFlash(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TJson& json, TRecordResult& record)
{
    dev.FStop = ui.WatchInterrupt();
    const auto start = std::chrono::steady_clock::now();
    TFlashReport report;
    TFlashOptions options;
    options.VerifyVersion = !o.NoVerify;
    // the run closes its port however it ends
    const bool ran = Guarded(ui, [&] { report = DoFlash(dev, o.Port, o.File, options); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record = ran ? FlashResult(report, o.File) : PortFailedResult("flash");

    json["file"] = o.File;
    json["pages"] = report.PagesSent;
    if (report.Pages > 0)
        json["pages_total"] = report.Pages;
    else
        json["pages_total"] = nullptr;
    if (report.PageSize > 0)
        json["page_size"] = report.PageSize;
    else
        json["page_size"] = nullptr;
    json["bytes"] = static_cast<int64_t>(report.PageSize) * report.PagesSent;
    json["seconds"] = JsonNumber(seconds, 3);
    if (report.VersionChecked)
        json["version_after"] = VersionText(report.VersionAfter);
    else
        json["version_after"] = nullptr;
    json["in_bootloader"] = report.InBootloader;

    if (!ran)
        return ExitDevice;
    switch (report.Outcome) {
    case TFlashOutcome::Done:
        return ExitOk;
    case TFlashOutcome::FileNotFound:
    case TFlashOutcome::BadFile:
        return ExitInput;
    case TFlashOutcome::PortNotOpened:
        return ExitPort;
    default:
        return ExitDevice;
    }
}

}  // namespace

std::string IsoDateTime(double value, bool withMs)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    char buf[48];
    if (withMs)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute, second, msec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

namespace {

// The system's port list as the window shows it with no port saved: what is there, and no
// "(not connected)" entry. A map that cannot be opened gives no entries, as in the window.
TPortList SystemPortList()
{
    std::unique_ptr<TPortMap> map = CreateSystemPortMap();
    map->OpenKey();
    TPortList list = BuildPortList(*map, std::string(), std::string());
    map->CloseKey();
    return list;
}

// the ports the system lists now (for the hint about a port that is not there)
std::vector<std::string> SystemPorts()
{
    return SystemPortList().Ports;
}

}  // namespace

int RunPorts(const TOptions& o, TConsoleUI& /*ui: the list speaks no language*/, TJson& json)
{
    if (!o.Json) {
        for (const std::string& entry : SystemPortList().Entries)
            std::fputs((entry + "\n").c_str(), stdout);
        std::fflush(stdout);
        return ExitOk;
    }
    // with who is behind each port: an adapter is known by its serial number wherever it is plugged
    std::vector<TJson> ports;
    for (const TPortInfo& info : ListPortInfo()) {
        TJson item;
        item["port"] = info.Port;
        item["description"] = info.Description;
        item["usb"] = info.Usb;
        if (info.Usb) {
            item["vid"] = info.Vid;
            item["pid"] = info.Pid;
            item["serial"] = info.Serial;
            item["manufacturer"] = info.Manufacturer;
            item["product"] = info.Product;
            item["location"] = info.Location;
        }
        ports.push_back(item);
    }
    json["ports"] = ports;
    return ExitOk;
}

int ResolvePorts(TOptions& o, TConsoleUI& ui, std::vector<std::string>& ports,
                 const std::function<std::vector<TPortInfo>()>& listAdapters)
{
    ports.clear();
    if (o.HasPort) {
        std::vector<TPortInfo> adapters;
        bool listed = false;
        for (const std::string& given : o.Ports) {
            if (given.rfind(UsbPrefix, 0) != 0) {
                ports.push_back(given);
                continue;
            }
            // an adapter known by its serial number, wherever it is plugged
            const std::string serial = given.substr(std::strlen(UsbPrefix));
            if (!listed) {
                adapters = listAdapters ? listAdapters() : ListPortInfo();
                listed = true;
            }
            const std::vector<std::string> found = PortsWithSerial(adapters, serial);
            if (found.empty()) {
                ui.PrintMessage("error", Format(ui.Localize(lsCliNoAdapterWithSerial), {serial}));
                return ExitPort;
            }
            if (found.size() > 1) {
                std::string list;
                for (const auto& port : found)
                    list += (list.empty() ? "" : ", ") + port;
                ui.PrintMessage("error", Format(ui.Localize(lsCliSeveralAdapters), {serial, list}));
                return ExitUsage;
            }
            ports.push_back(found.front());
        }
        // the same port twice would be opened twice at once: the second open is refused, so say it now
        for (size_t i = 0; i < ports.size(); ++i)
            for (size_t j = i + 1; j < ports.size(); ++j)
                if (ports[i] == ports[j]) {
                    ui.PrintMessage("error", Format(ui.Localize(lsCliPortTwice), {ports[i]}));
                    return ExitUsage;
                }
        if (ports.size() == 1)
            o.Port = ports.front();
        return ExitOk;
    }
    std::vector<std::string> candidates;
    const TPortList list = SystemPortList();
    for (size_t i = 0; i < list.Ports.size(); ++i) {
        const std::string& port = list.Ports[i];
        if (IsAutoPortCandidate(port, list.Descriptions[i]))
            candidates.push_back(port);
    }
    if (candidates.empty()) {
        ui.PrintMessage("error", ui.Localize(lsCliNoPortFound));
        return ExitPort;
    }
    if (o.All) {
        ports = candidates;
        return ExitOk;
    }
    if (candidates.size() > 1) {
        std::string names;
        for (const auto& port : candidates)
            names += (names.empty() ? "" : ", ") + port;
        ui.PrintMessage("error", Format(ui.Localize(lsCliSeveralPorts), {names}));
        return ExitUsage;
    }
    o.Port = candidates.front();
    o.Ports = {o.Port};
    o.HasPort = true;
    o.PortFrom = "auto";
    ui.PrintMessage("info", Format(ui.Localize(lsCliUsingPort), {o.Port}));
    ports = {o.Port};
    return ExitOk;
}

int RunCheck(const TOptions& o, TConsoleUI& ui, TJson& json)
{
    json["file"] = o.File;
    // the flashing run's own file checks, texts and page plan
    TFirmware image;
    if (LoadFlashImage(ui, o.File, image) != TFlashOutcome::Done) {
        json["first_address"] = nullptr;
        json["end_address"] = nullptr;
        json["bytes"] = nullptr;
        json["page_size"] = o.PageSize;
        json["pages_available"] = o.PageCount;
        json["pages"] = nullptr;
        json["fits"] = nullptr;
        return ExitInput;
    }
    const auto base = static_cast<int64_t>(image.BaseAddress());
    const TFlashPlan plan = PlanFlash(image.EndAddress(), o.PageSize, o.PageCount);
    const int64_t end = plan.EndAddress;
    // the pages the image needs, fitting or not
    const int64_t pages = end > 0 ? (end - 1) / o.PageSize + 1 : 0;
    char address[32];
    std::snprintf(address, sizeof address, "0x%04llX", static_cast<unsigned long long>(base));

    ui.PrintOutput(Format(ui.Localize(lsCliCheckFile), {o.File}));
    ui.PrintOutput(Format(ui.Localize(lsCliCheckFirstAddress), {std::string(address)}));
    ui.PrintOutput(Format(ui.Localize(lsCliCheckLength), {static_cast<long long>(end - base)}));
    ui.PrintOutput(Format(ui.Localize(lsCliCheckPages), {static_cast<long long>(pages), o.PageCount, o.PageSize}));
    ui.PrintOutput(ui.Localize(plan.Fits ? lsCliCheckFits : lsCliCheckDoesNotFit));
    if (!plan.Fits)
        ui.ShowErrorFmt(lsFirmwareTooLarge, {end / 1024.0, plan.Capacity / 1024.0});

    json["first_address"] = base;
    json["end_address"] = end;
    json["bytes"] = end - base;
    json["page_size"] = o.PageSize;
    json["pages_available"] = o.PageCount;
    json["pages"] = pages;
    json["fits"] = plan.Fits;
    return plan.Fits ? ExitOk : ExitInput;
}

namespace {

// the device operation itself; record gets what it reported
int RunOperation(const TOptions& o, TConsoleUI& ui, TJson& json, TWireTrace* trace, TRecordResult& record)
{
    TClockDevice dev(ui);
    dev.FPresentPorts = SystemPorts;
    dev.FCandidatePorts = [] { return SystemPortList().CandidatePorts(); };
    if (trace && trace->Active())
        dev.FTrace = [trace](bool fromDevice, const uint8_t* data, size_t count) { trace->Chunk(fromDevice, data, count); };
    if (o.Verbose || (trace && trace->Active())) {
        dev.FPortOpened = [&ui, &o, trace](const TComPort& port) {
            const std::string text =
                Format(ui.Localize(port.LowLatency() ? lsCliLowLatency : lsCliNoLowLatency), {port.PortName()});
            if (o.Verbose)
                ui.PrintTrace(text);
            if (trace)
                trace->Note(text);
        };
    }
    int code = ExitDevice;
    if (o.Command == TCommand::Flash) {
        code = RunFlash(o, ui, dev, json, record);  // the run opens and closes its own port
    } else {
        std::unique_ptr<TComPort> port = dev.OpenPort(o.Port);
        if (!port) {
            record = PortNotOpenedResult(CommandName(o.Command));
            return ExitPort;  // OpenPort has printed the system's reason
        }
        switch (o.Command) {
        case TCommand::Test: code = RunTest(ui, dev, *port, json, record); break;
        case TCommand::Time: code = RunTime(o, ui, dev, *port, json, record); break;
        case TCommand::Sync: code = RunSync(ui, dev, *port, json, record); break;
        case TCommand::Calibrate: code = RunCalibrate(o, ui, dev, *port, json, record); break;
        default: break;
        }
    }
    if (InterruptRequested()) {
        // the flashing run has said so already when Ctrl-C ended it
        if (!ui.CancelRequested())
            ui.PrintMessage("info", ui.Localize(lsCliInterrupted));
        code = ExitInterrupted;
    }
    return code;
}

}  // namespace

int RunDeviceOperation(const TOptions& o, TConsoleUI& ui, TJson& json, TWireTrace* trace)
{
    // the operation's record: begun before it runs (its time, the adapter), written however it ends
    const TRecordStart start = o.NoRecord ? TRecordStart{} : StartRecord("zelctl", o.Port);
    TRecordResult record = PortFailedResult(CommandName(o.Command));
    int code = ExitDevice;
    try {
        code = RunOperation(o, ui, json, trace, record);
    } catch (...) {
        WriteOperationRecord(o, ui, start, record, ExitDevice);  // zelctl ends such a run with that code
        throw;
    }
    WriteOperationRecord(o, ui, start, record, code);
    return code;
}
