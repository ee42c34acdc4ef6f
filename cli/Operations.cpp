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

int RunTest(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json, TRecordResult& record)
{
    bool ok = false;
    const bool ran = Guarded(ui, [&] { ok = dev.TestConnection(port); }) && !dev.FPortFailure.Opened;
    record = ran ? TestResult(ok, dev) : PortFailedResult("test");
    if (ok) {
        const TVersionInfo& v = dev.FVersion;
        json.Add("version", VersionText(v));
        // no range test on the date bytes, as on the status line: a month 13 shows as 13
        json.Add("firmware_date", std::to_string(v.Year) + "-" + TwoDigits(int(v.Month)) + "-" + TwoDigits(int(v.Day)));
        json.Add("round_trip", dev.FRoundTrip, 3);
    } else {
        json.AddNull("version").AddNull("firmware_date").AddNull("round_trip");
    }
    return ran && ok ? ExitOk : ExitDevice;
}

int RunTime(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json,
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
        json.Add("device_time", IsoDateTime(dev.FDeviceTime, true));
        json.Add("deviation", deviation, 3);
        if (dev.FLastSync != 0)
            json.Add("last_sync", IsoDateTime(dev.FLastSync, false));
        else
            json.AddNull("last_sync");
        json.Add("round_trip", dev.FRoundTrip, 3);
    } else {
        json.AddNull("device_time").AddNull("deviation").AddNull("last_sync").AddNull("round_trip");
    }
    json.Add("samples", ran ? used : 0).Add("samples_requested", requested);
    return ok ? ExitOk : ExitDevice;
}

int RunSync(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json, TRecordResult& record)
{
    TSyncReport r;
    const bool ran = Guarded(ui, [&] { r = dev.SyncClock(port); }) && !dev.FPortFailure.Opened;
    record = ran ? SyncResult(r, dev) : PortFailedResult("sync");
    // the correction value was read when the run came to its decision
    const bool decided = r.Outcome >= TSyncOutcome::FirstDeclined;

    if (dev.FDeviceTime != 0)
        json.Add("deviation", r.Deviation, 3);
    else
        json.AddNull("deviation");
    if (decided)
        json.Add("repeated", r.Repeated).Add("needed", r.Outcome != TSyncOutcome::NotNeeded);
    else
        json.AddNull("repeated").AddNull("needed");
    if (r.Repeated && r.Answer != TSyncAnswer::NotAsked)
        json.Add("drift", r.Drift, 4);
    else
        json.AddNull("drift");
    if (decided)
        json.Add("old_correction", r.OldCorrection).Add("new_correction", r.NewCorrection);
    else
        json.AddNull("old_correction").AddNull("new_correction");
    json.Add("correction_written", r.CorrectionWritten).Add("time_set", r.TimeSet);
    if (r.TimeSet) {
        json.Add("sync_uncertainty", r.SetUncertainty, 6);
        ui.PrintOutput(Format(ui.Localize(lsCliSetWithin), {r.SetUncertainty * 1000}));
    } else {
        json.AddNull("sync_uncertainty");
    }
    switch (r.Answer) {
    case TSyncAnswer::NotAsked: json.AddNull("answer"); break;
    case TSyncAnswer::Yes: json.Add("answer", "yes"); break;
    case TSyncAnswer::No: json.Add("answer", "no"); break;
    case TSyncAnswer::Cancel: json.Add("answer", "cancel"); break;
    }
    // the PC clock's state, when the system told it: what is written from it carries its error
    if (decided && r.PcClock.Known) {
        json.Add("pc_clock_synchronised", r.PcClock.Synchronised);
        // a system that gives no estimate of its error (Windows' time service) gives none here either
        if (r.PcClock.MaxError >= 0)
            json.Add("pc_clock_max_error", r.PcClock.MaxError, 6);
        else
            json.AddNull("pc_clock_max_error");
        // said again after the run only when something was written from it
        if (r.TimeSet || r.CorrectionWritten) {
            const std::string warning = PcClockWarning(
                r.PcClock, r.Repeated ? TPcClockUse::RepeatSync : TPcClockUse::FirstSync, ui.Lang());
            if (!warning.empty())
                ui.PrintMessage("warning", warning);
        }
    } else {
        json.AddNull("pc_clock_synchronised").AddNull("pc_clock_max_error");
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

int RunCalibrate(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json,
                 TRecordResult& record)
{
    // Ctrl-C ends the measurement, with nothing written
    ui.SetCancelTarget(&dev.FCancel);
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
        json.Add("rate_ppm", rate.RatePpm, 4).Add("rate_uncertainty_ppm", rate.UncertaintyPpm, 4);
        json.Add("new_correction", r.NewCorrection);
    } else {
        json.AddNull("rate_ppm").AddNull("rate_uncertainty_ppm").AddNull("new_correction");
    }
    if (r.Outcome >= TCalibrationOutcome::NoRate)
        json.Add("correction_before", r.CorrectionBefore);
    else
        json.AddNull("correction_before");
    if (r.CorrectionWritten)
        json.Add("correction_written", r.NewCorrection);
    else
        json.AddNull("correction_written");
    json.Add("time_set", r.TimeSet);
    if (r.TimeSet)
        json.Add("sync_uncertainty", r.SetUncertainty, 6);
    else
        json.AddNull("sync_uncertainty");
    json.Add("samples", rate.Samples).Add("seconds", rate.Seconds, 1).Add("restarts", rate.Restarts);
    if (r.PcClock.Known) {
        json.Add("pc_clock_synchronised", r.PcClock.Synchronised);
        // said again after the run only when something was written from it
        if (r.TimeSet || r.CorrectionWritten) {
            const std::string warning = PcClockWarning(r.PcClock, TPcClockUse::Calibration, ui.Lang());
            if (!warning.empty())
                ui.PrintMessage("warning", warning);
        }
    } else {
        json.AddNull("pc_clock_synchronised");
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

int RunFlash(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TJsonObject& json, TRecordResult& record)
{
    ui.SetCancelTarget(&dev.FCancel);
    const auto start = std::chrono::steady_clock::now();
    TFlashReport report;
    TFlashOptions options;
    options.VerifyVersion = !o.NoVerify;
    // the run closes its port however it ends
    const bool ran = Guarded(ui, [&] { report = DoFlash(dev, o.Port, o.File, options); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record = ran ? FlashResult(report, o.File) : PortFailedResult("flash");

    json.Add("file", o.File);
    json.Add("pages", report.PagesSent);
    if (report.Pages > 0)
        json.Add("pages_total", report.Pages);
    else
        json.AddNull("pages_total");
    if (report.PageSize > 0)
        json.Add("page_size", report.PageSize);
    else
        json.AddNull("page_size");
    json.Add("bytes", static_cast<int64_t>(report.PageSize) * report.PagesSent);
    json.Add("seconds", seconds, 3);
    if (report.VersionChecked)
        json.Add("version_after", VersionText(report.VersionAfter));
    else
        json.AddNull("version_after");
    json.Add("in_bootloader", report.InBootloader);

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

int RunPorts(const TOptions& o, TConsoleUI& /*ui: the list speaks no language*/, TJsonObject& json)
{
    if (!o.Json) {
        for (const std::string& entry : SystemPortList().Entries)
            std::fputs((entry + "\n").c_str(), stdout);
        std::fflush(stdout);
        return ExitOk;
    }
    // with who is behind each port: an adapter is known by its serial number wherever it is plugged
    std::vector<TJsonObject> ports;
    for (const TPortInfo& info : ListPortInfo()) {
        TJsonObject item;
        item.Add("port", info.Port).Add("description", info.Description).Add("usb", info.Usb);
        if (info.Usb) {
            item.Add("vid", info.Vid).Add("pid", info.Pid).Add("serial", info.Serial);
            item.Add("manufacturer", info.Manufacturer).Add("product", info.Product).Add("location", info.Location);
        }
        ports.push_back(item);
    }
    json.Add("ports", ports);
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

int RunCheck(const TOptions& o, TConsoleUI& ui, TJsonObject& json)
{
    json.Add("file", o.File);
    // the flashing run's own file checks, texts and page plan
    TFirmware image;
    if (LoadFlashImage(ui, o.File, image) != TFlashOutcome::Done) {
        json.AddNull("first_address").AddNull("end_address").AddNull("bytes");
        json.Add("page_size", o.PageSize).Add("pages_available", o.PageCount);
        json.AddNull("pages").AddNull("fits");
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

    json.Add("first_address", base).Add("end_address", end).Add("bytes", end - base);
    json.Add("page_size", o.PageSize).Add("pages_available", o.PageCount);
    json.Add("pages", pages).Add("fits", plan.Fits);
    return plan.Fits ? ExitOk : ExitInput;
}

namespace {

// the device operation itself; record gets what it reported
int RunOperation(const TOptions& o, TConsoleUI& ui, TJsonObject& json, TWireTrace* trace, TRecordResult& record)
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

int RunDeviceOperation(const TOptions& o, TConsoleUI& ui, TJsonObject& json, TWireTrace* trace)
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
