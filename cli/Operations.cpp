#include "cli/Operations.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "texts/Texts.h"
#include "cli/Console.h"
#include "cli/Zelctl.h"
#include "device/ClockDevice.h"
#include "firmware/Flasher.h"
#include "platform/DateTime.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"

namespace {

std::string TwoDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Runs op; a port failing under it (an adapter pulled out) is printed as an error and gives false.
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

int RunTest(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json)
{
    bool ok = false;
    const bool ran = Guarded(ui, [&] { ok = dev.TestConnection(port); });
    if (ok) {
        const TVersionInfo& v = dev.FVersion;
        json.Add("version", std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build));
        // no range test on the date bytes, as on the status line: a month 13 shows as 13
        json.Add("firmware_date", std::to_string(v.Year) + "-" + TwoDigits(int(v.Month)) + "-" + TwoDigits(int(v.Day)));
        json.Add("round_trip", dev.FRoundTrip, 3);
    } else {
        json.AddNull("version").AddNull("firmware_date").AddNull("round_trip");
    }
    return ran && ok ? ExitOk : ExitDevice;
}

int RunTime(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json)
{
    double deviation = std::nan("");
    const bool ran = Guarded(ui, [&] { deviation = dev.ReadTime(port); });
    const bool ok = ran && !std::isnan(deviation);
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
    return ok ? ExitOk : ExitDevice;
}

int RunSync(TConsoleUI& ui, TClockDevice& dev, TComPort& port, TJsonObject& json)
{
    const bool ran = Guarded(ui, [&] { dev.SyncClock(port); });
    const TSyncReport& r = dev.FSyncReport;
    const bool notNeeded = r.Outcome == TSyncOutcome::NotNeeded;
    const bool repeatAsked = ui.Asked(MB_YESNOCANCEL);
    // the correction value was read when the run came to its decision
    const bool decided = r.Outcome >= TSyncOutcome::FirstDeclined;
    std::string answer;
    bool declined = false;
    for (const auto& box : ui.Boxes()) {
        const unsigned buttons = box.Flags & 0x0F;
        if (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL) {
            answer = box.Answer == IDOK || box.Answer == IDYES ? "yes" : box.Answer == IDNO ? "no" : "cancel";
            declined = buttons == MB_OKCANCEL ? box.Answer != IDOK : box.Answer == IDCANCEL;
        }
    }

    if (dev.FDeviceTime != 0)
        json.Add("deviation", r.Deviation, 3);
    else
        json.AddNull("deviation");
    if (decided) {
        json.Add("repeated", r.Repeated).Add("needed", !notNeeded);
    } else {
        json.AddNull("repeated").AddNull("needed");
    }
    if (repeatAsked)
        json.Add("drift", r.Drift, 4);
    else
        json.AddNull("drift");
    if (decided)
        json.Add("old_correction", r.OldCorrection).Add("new_correction", r.NewCorrection);
    else
        json.AddNull("old_correction").AddNull("new_correction");
    json.Add("correction_written", r.CorrectionWritten).Add("time_set", r.TimeSet);
    if (answer.empty())
        json.AddNull("answer");
    else
        json.Add("answer", answer);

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
        return declined ? ExitOk : ExitDevice;
    default:
        return ExitDevice;
    }
}

int RunFlash(const TOptions& o, TConsoleUI& ui, TClockDevice& dev, TJsonObject& json)
{
    ui.SetCancelTarget(&dev.FCancel, ui.Localize(lsDone));
    const auto start = std::chrono::steady_clock::now();
    TFlashReport report;
    // the run closes its port however it ends
    const bool ran = Guarded(ui, [&] { DoFlash(dev, o.Port, o.File, &report); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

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

int RunPorts(const TOptions& o, TConsoleUI& ui, TJsonObject& json)
{
    std::unique_ptr<TPortMap> map = CreateSystemPortMap();
    // a map that cannot be opened gives no entries, as in the window
    map->OpenKey();
    // an empty saved port: the list of what is there, and no "(not connected)" entry
    const TPortList list = BuildPortList(*map, std::string(), ui.Localize(lsNotConnected));
    map->CloseKey();
    std::vector<TJsonObject> ports;
    for (size_t i = 0; i < list.Entries.size(); ++i) {
        const std::string& entry = list.Entries[i];
        if (!o.Json) {
            std::fputs((entry + "\n").c_str(), stdout);
            continue;
        }
        const std::string& port = list.Ports[i];
        TJsonObject item;
        item.Add("port", port).Add("description", entry.substr(port.size() + 2));
        ports.push_back(item);
    }
    std::fflush(stdout);
    json.Add("ports", ports);
    return ExitOk;
}

// the ports the system lists now (for the hint about a port that is not there)
std::vector<std::string> SystemPorts()
{
    std::unique_ptr<TPortMap> map = CreateSystemPortMap();
    map->OpenKey();
    const TPortList list = BuildPortList(*map, std::string(), std::string());
    map->CloseKey();
    return list.Ports;
}

int RunDeviceOperation(const TOptions& o, TConsoleUI& ui, TJsonObject& json)
{
    TClockDevice dev(ui);
    dev.FPresentPorts = SystemPorts;
    int code = ExitDevice;
    if (o.Command == "flash") {
        code = RunFlash(o, ui, dev, json);  // the run opens and closes its own port
    } else {
        std::unique_ptr<TComPort> port = dev.OpenPort(o.Port);
        if (!port)
            return ExitPort;  // OpenPort has printed the system's reason
        if (o.Command == "test")
            code = RunTest(ui, dev, *port, json);
        else if (o.Command == "time")
            code = RunTime(ui, dev, *port, json);
        else
            code = RunSync(ui, dev, *port, json);
    }
    if (InterruptRequested()) {
        // the flashing run has said so already when Ctrl-C ended it
        if (!ui.CancelRequested())
            ui.PrintMessage("info", ui.Localize(lsCliInterrupted));
        code = ExitInterrupted;
    }
    return code;
}
