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
#include "form/PlotCalibration.h"
#include "cli/MultiDevice.h"
#include "cli/Plots.h"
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
#include "records/RecordFile.h"

namespace {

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

using TReport = std::unique_ptr<TOperationReport>;

// the report of a run the port failed under: the operation's fields null
TReport PortFailed(const std::string& operation)
{
    TReport report = EmptyReport(operation);
    report->PortFailed();
    return report;
}

TReport RunTest(TConsoleUI& ui, TClockDevice& dev, TComPort& port)
{
    bool ok = false;
    if (!Guarded(ui, [&] { ok = dev.TestConnection(port); }) || dev.FPortFailure.Opened)
        return PortFailed("test");
    return std::make_unique<TTestReport>(TestReportOf(ok, dev));
}

TReport RunTime(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TComPort& port)
{
    double deviation = std::nan("");
    // --samples: the best of several reads; without it the one read the window's button makes
    const bool ran = Guarded(ui, [&] { deviation = o.Samples > 0 ? dev.ReadTimeBest(port, o.Samples) : dev.ReadTime(port); }) && !dev.FPortFailure.Opened;
    auto report = std::make_unique<TTimeReport>(TimeReportOf(ran ? deviation : std::nan(""), &dev, o.Samples));
    if (!ran) {
        report->Samples = 0;
        report->PortFailed();
        return report;
    }
    if (report->RoundTrip && o.Samples > 0)
        ui.PrintOutput(Format(ui.Localize(lsCliRoundTrip), {*report->RoundTrip, report->Samples, report->SamplesRequested}));
    // the last synchronisation the read reported, as the help promises
    if (report->LastSync) {
        int year, month, day, hour, minute, second, msec;
        DecodeDateTime(*report->LastSync, year, month, day, hour, minute, second, msec);
        ui.PrintOutput(Format(ui.Localize(lsCliLastSync), {year, month, day, hour, minute, second}));
    } else if (report->Deviation) {
        ui.PrintOutput(ui.Localize(lsCliNeverSynchronised));
    }
    return report;
}

TReport RunSync(TConsoleUI& ui, TClockDevice& dev, TComPort& port)
{
    TSyncReport r;
    const bool ran = Guarded(ui, [&] { r = dev.SyncClock(port); }) && !dev.FPortFailure.Opened;
    auto report = std::make_unique<TSyncRunReport>(SyncReportOf(r, dev));
    if (!ran) {
        report->PortFailed();
        return report;
    }
    if (r.TimeSet)
        ui.PrintOutput(Format(ui.Localize(lsCliSetWithin), {r.SetUncertainty * 1000}));
    // the PC clock's state, said again after the run only when something was written from it
    if (report->CorrectionRead && r.PcClock.Known && (r.TimeSet || r.CorrectionWritten)) {
        const std::string warning =
            PcClockWarning(r.PcClock, r.Repeated ? TPcClockUse::RepeatSync : TPcClockUse::FirstSync, ui.Lang());
        if (!warning.empty())
            ui.PrintMessage("warning", warning);
    }
    if (ui.Refused())
        report->NotAnswered();
    return report;
}

TReport RunCalibrate(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TComPort& port)
{
    // Ctrl-C ends the measurement, with nothing written
    dev.FStop = ui.WatchInterrupt();
    TCalibrationReport r;
    // --plot: the run's picture, drawn from the same progress reports as the console's line
    TCalibrationPlot plot;
    if (!o.Plot.empty())
        ui.SetCalibrationObserver([&plot](const TCalibrationProgress& p) { plot.Add(p); });
    const bool ran = Guarded(ui, [&] { r = Calibrate(dev, port, o.Minutes * 60); }) && !dev.FPortFailure.Opened;
    ui.SetCalibrationObserver({});
    // --keep-correction asked for the measurement alone
    auto report = std::make_unique<TCalibrateRunReport>(CalibrateReportOf(r, dev, o.KeepCorrection));
    const TRateEstimate& rate = r.Rate;
    const bool rated = rate.Valid && !rate.Cancelled;
    // a picture of what was measured, also of a run cancelled or declined; none when nothing was
    if (!o.Plot.empty() && r.Outcome >= TCalibrationOutcome::NoRate) {
        if (rated)
            plot.Finish(rate.Seconds, rate.RatePpm, rate.UncertaintyPpm);
        report->OutputFailed = !WritePlotFile(ui, PlotFileFor(o.Plot, PortShortName(o.Port)), plot.Plot(ui.Lang()),
                                              CalibrationPlotWidth, CalibrationPlotHeight);
    }
    if (rated) {
        const double perDay = 1e-6 * SecsPerDay;
        ui.PrintOutput(Format(ui.Localize(lsCliCalibrationRate),
                              {rate.RatePpm, rate.UncertaintyPpm, rate.RatePpm * perDay, rate.UncertaintyPpm * perDay,
                               rate.Samples, rate.Seconds}));
        ui.PrintOutput(Format(ui.Localize(lsCliCalibrationValues), {int(r.CorrectionBefore), int(r.NewCorrection)}));
    }
    if (r.TimeSet)
        ui.PrintOutput(Format(ui.Localize(lsCliSetWithin), {r.SetUncertainty * 1000}));
    // said again after the run only when something was written from it
    if (r.PcClock.Known && (r.TimeSet || r.CorrectionWritten)) {
        const std::string warning = PcClockWarning(r.PcClock, TPcClockUse::Calibration, ui.Lang());
        if (!warning.empty())
            ui.PrintMessage("warning", warning);
    }
    if (!ran)
        report->PortFailed();
    else if (ui.Refused())
        report->NotAnswered();
    return report;
}

TReport RunFlash(const TOptions& o, TConsoleUI& ui, TClockDevice& dev)
{
    dev.FStop = ui.WatchInterrupt();
    const auto start = std::chrono::steady_clock::now();
    TFlashReport run;
    TFlashOptions options;
    options.VerifyVersion = !o.NoVerify;
    // the run closes its port however it ends
    const bool ran = Guarded(ui, [&] { run = DoFlash(dev, o.Port, o.File, options); });
    auto report = std::make_unique<TFlashRunReport>(FlashReportOf(run, o.File));
    report->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran)
        report->PortFailed();
    return report;
}

}  // namespace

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
            if (serial.empty()) {
                ui.PrintMessage("error", Format(ui.Localize(lsCliUsbNoSerial), {std::string("--port")}));
                return ExitUsage;
            }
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
        // the same device twice would be opened twice at once: the second open is refused, so say it
        // now, whatever two of its names were given (ttyUSB0 and /dev/ttyUSB0, a link, usb:SERIAL)
        std::vector<std::string> devices;
        for (const std::string& port : ports)
            devices.push_back(PortIdentity(port));
        for (size_t i = 0; i < ports.size(); ++i)
            for (size_t j = i + 1; j < ports.size(); ++j)
                if (devices[i] == devices[j]) {
                    if (ports[i] == ports[j])
                        ui.PrintMessage("error", Format(ui.Localize(lsCliPortTwice), {ports[i]}));
                    else
                        ui.PrintMessage("error", Format(ui.Localize(lsCliPortTwiceAs), {ports[i], ports[j]}));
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

// the device operation itself, and what it reported
TReport RunOperation(const TOptions& o, TConsoleUI& ui, TWireTrace* trace)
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
            for (const TIgnoredLock& lock : port.IgnoredLocks()) {
                const std::string ignored =
                    Format(ui.Localize(lsCliIgnoredLock), {port.PortName(), lock.LockFile, lock.Pid});
                if (o.Verbose)
                    ui.PrintTrace(ignored);
                if (trace)
                    trace->Note(ignored);
            }
        };
    }
    const std::string operation = CommandName(o.Command);
    TReport report;
    if (o.Command == TCommand::Flash) {
        report = RunFlash(o, ui, dev);  // the run opens and closes its own port
    } else {
        std::unique_ptr<TComPort> port = dev.OpenPort(o.Port);
        if (!port) {
            report = EmptyReport(operation);
            report->PortNotOpened();  // OpenPort has printed the system's reason
            return report;
        }
        switch (o.Command) {
        case TCommand::Test: report = RunTest(ui, dev, *port); break;
        case TCommand::Time: report = RunTime(o, ui, dev, *port); break;
        case TCommand::Sync: report = RunSync(ui, dev, *port); break;
        case TCommand::Calibrate: report = RunCalibrate(o, ui, dev, *port); break;
        default: report = PortFailed(operation); break;
        }
    }
    if (InterruptRequested()) {
        // the flashing run has said so already when Ctrl-C ended it
        if (!ui.CancelRequested())
            ui.PrintMessage("info", ui.Localize(lsCliInterrupted));
        report->Interrupted = true;
    }
    return report;
}

}  // namespace

std::unique_ptr<TOperationReport> RunDeviceOperation(const TOptions& o, TConsoleUI& ui, TWireTrace* trace)
{
    // the operation's record: begun before it runs (its time, the adapter), written however it ends
    const TRecordStart start = o.NoRecord ? TRecordStart{} : StartRecord("zelctl", o.Port);
    TReport report;
    try {
        report = RunOperation(o, ui, trace);
    } catch (const std::exception& e) {
        ui.PrintMessage("error", e.what());
        report = PortFailed(CommandName(o.Command));
    }
    WriteOperationRecord(o, ui, start, RecordResultOf(*report), report->ExitCode());
    return report;
}
