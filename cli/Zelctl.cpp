// zelctl's run: the command line, the ports, one device or several at once, the JSON output, the exit code.
#include "cli/Zelctl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/Console.h"
#include "cli/ConsoleUI.h"
#include "cli/LogFile.h"
#include "cli/MultiDevice.h"
#include "cli/Operations.h"
#include "cli/Options.h"
#include "cli/Plots.h"
#include "cli/Records.h"
#include "cli/WireTrace.h"
#include "firmware/Flasher.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/JsonText.h"
#include "texts/Texts.h"

namespace {

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string PortOrigin(const std::string& from)
{
    if (from == "auto")
        return " (the one port found)";
    if (from == "ZELCTL_PORT")
        return " (from ZELCTL_PORT)";
    return "";
}

// the answers the command line gives to the operations' questions
TQuestionAnswers AnswersOf(const TOptions& o)
{
    TQuestionAnswers answers;
    if (o.Yes) {
        answers.FirstSync = true;
        answers.FirstSyncFlag = "--yes";
    }
    if (o.UpdateCorrection || o.KeepCorrection) {
        answers.RepeatSync = o.UpdateCorrection ? TRepeatSyncAnswer::UpdateCorrection : TRepeatSyncAnswer::KeepCorrection;
        answers.RepeatSyncFlag = o.UpdateCorrection ? "--update-correction" : "--keep-correction";
    }
    // calibrate's one question: write the new value and set the time
    if (o.Yes || o.KeepCorrection) {
        answers.Calibration = o.Yes;
        answers.CalibrationFlag = o.Yes ? "--yes" : "--keep-correction";
    }
    return answers;
}

// One device's operation and the JSON object that reports it; the exit code.
int RunOnDevice(const TOptions& o, TConsoleUI& ui, TWireTrace& trace, TJson& json)
{
    std::unique_ptr<TOperationReport> report;
    try {
        report = RunDeviceOperation(o, ui, &trace);
    } catch (const std::exception& e) {
        ui.PrintMessage("error", e.what());
    }
    if (!report) {
        report = EmptyReport(CommandName(o.Command));
        report->Failed();
    }
    const int code = report->ExitCode();
    // a device that did not answer is told only on the status line, which -q leaves out
    if (o.Quiet && code == ExitDevice && !ui.Status().empty() && !ui.ErrorShown())
        ui.PrintMessage("error", ui.Status());
    trace.Note("exit code " + std::to_string(code));
    json["operation"] = CommandName(o.Command);
    json["port"] = o.Port;
    json["ok"] = report->Ok();
    json["exit_code"] = code;
    json["status"] = ui.Status();
    json.update(ReportFields(*report, TFieldUse::Json));
    json["interrupted"] = report->Interrupted;
    json["messages"] = ui.Messages();
    return code;
}

// Several devices at once, one thread a device: every line goes through the board, the JSON objects
// come out one a line in the order the ports were given, and the exit code is the highest of theirs.
int RunDevices(const TOptions& o, const std::vector<std::string>& ports, std::FILE* log,
               std::chrono::steady_clock::time_point start)
{
    std::vector<std::string> names;
    for (const std::string& port : ports)
        names.push_back(PortShortName(port));
    TMultiBoard board(stderr, StderrIsTerminal(), names);
    const size_t n = ports.size();
    std::vector<int> codes(n, ExitDevice);
    std::vector<TJson> objects(n);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            TOptions mine = o;
            mine.Port = ports[i];
            mine.Ports = {ports[i]};
            TBoardWriter writer(board, i);
            // nobody answers at the terminal: the flags were checked before anything was sent
            TConsoleUI ui(o.Lang, !o.Json, false, StderrIsTerminal(), stdout, stderr, &writer);
            ui.SetQuiet(o.Quiet);
            ui.SetAnswers(AnswersOf(o));
            TWireTrace trace(ui, o.Verbose, log, start);
            trace.SetLogPrefix("[" + names[i] + "] ");
            if (log)
                ui.SetNoteSink([&trace](const std::string& text) { trace.Note(text); });
            codes[i] = RunOnDevice(mine, ui, trace, objects[i]);
        });
    }
    for (std::thread& t : threads)
        t.join();
    board.Finish();
    if (o.Json) {
        for (const TJson& json : objects)
            std::fputs((JsonLine(json) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return *std::max_element(codes.begin(), codes.end());
}

// What a run of several devices needs before anything is sent: answers to every question, and a
// firmware file that loads. ExitOk, or the exit code after the error was printed.
int CheckSeveral(const TOptions& o, TConsoleUI& ui, const std::vector<std::string>& ports)
{
    if (o.Command == TCommand::Sync && !(o.Yes && (o.UpdateCorrection || o.KeepCorrection))) {
        ui.PrintMessage("error", ui.Localize(lsCliSeveralNeedAnswers));
        return ExitUsage;
    }
    if (o.Command == TCommand::Calibrate && !(o.Yes || o.KeepCorrection)) {
        ui.PrintMessage("error", ui.Localize(lsCliSeveralNeedCalibrationAnswer));
        return ExitUsage;
    }
    // one picture a device: a single file cannot hold them
    if (o.Command == TCommand::Calibrate && !o.Plot.empty() && !PlotTakesSeveral(o.Plot)) {
        ui.PrintMessage("error", Format(ui.Localize(lsCliPlotSeveral), {static_cast<int>(ports.size())}));
        return ExitUsage;
    }
    if (o.Command == TCommand::Flash) {
        TFirmware image;
        if (LoadFlashImage(ui, o.File, image) != TFlashOutcome::Done)
            return ExitInput;
    }
    return ExitOk;
}

}  // namespace

int RunZelctl(int argc, char* argv[])
{
    // the wire trace counts its seconds from here
    const auto start = std::chrono::steady_clock::now();
    InitConsole();
    TOptions o;
    const char* envPort = std::getenv("ZELCTL_PORT");
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string error = ParseOptions(args, o, envPort ? envPort : "");
    if (o.Help) {
        std::fputs(HelpText(o.Lang).c_str(), stdout);
        return ExitOk;
    }
    if (o.Version) {
        std::fputs("zelctl " ZEL_VERSION "\n", stdout);
        return ExitOk;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "zelctl: %s\n%sRun \"zelctl --help\" for details.\n", error.c_str(), UsageText().c_str());
        return ExitUsage;
    }

    // the decimal separator of the status texts from the user's regional settings, as in the window
    InitFormatSettings();
    TConsoleUI ui(o.Lang, !o.Json, StdinIsTerminal(), StderrIsTerminal());
    ui.SetQuiet(o.Quiet);
    ui.SetAnswers(AnswersOf(o));

    const bool device = NeedsPort(o.Command);
    TJson results = TJson::object();
    int code = ExitOk;

    std::unique_ptr<std::FILE, TFileCloser> log;
    if (!o.LogFile.empty()) {
        std::string why;
        log.reset(OpenLogFile(o.LogFile, why));
        if (!log) {
            ui.PrintMessage("error", Format(ui.Localize(lsCliCannotOpenLog), {o.LogFile, why}));
            code = ExitUsage;
        }
    }
    TWireTrace trace(ui, o.Verbose, log.get(), start);
    if (log) {
        std::string line = "zelctl";
        for (const auto& a : args)
            line += " " + a;
        trace.Header("zelctl " ZEL_VERSION);
        trace.Header("started " + IsoDateTime(SystemNow(), true) + " (PC local time)");
        trace.Header("command line: " + line);
        ui.SetNoteSink([&trace](const std::string& text) { trace.Note(text); });
    }

    std::vector<std::string> ports;
    if (code == ExitOk && device) {
        code = ResolvePorts(o, ui, ports);
        if (code == ExitOk) {
            std::string list;
            for (const auto& port : ports)
                list += (list.empty() ? "" : ", ") + port;
            trace.Header((ports.size() == 1 ? "port: " : "ports: ") + list + PortOrigin(o.PortFrom));
        }
    }
    // several devices: each in a thread of its own, once nothing can stop them before they start
    if (code == ExitOk && device && (ports.size() > 1 || o.All)) {
        code = CheckSeveral(o, ui, ports);
        if (code == ExitOk) {
            // from here on Ctrl-C lets every operation end cleanly instead of killing the process
            InstallInterruptHandler();
            return RunDevices(o, ports, log.get(), start);
        }
    }

    // a calibration asks only at its end: with nobody to answer it, minutes of measuring would be lost
    if (code == ExitOk && o.Command == TCommand::Calibrate && !o.Yes && !o.KeepCorrection && !StdinIsTerminal()) {
        ui.PrintMessage("error", Format(ui.Localize(lsCliNoAnswer), {std::string("--yes or --keep-correction")}));
        code = ExitUsage;
    }
    if (code == ExitOk && device) {
        // from here on Ctrl-C lets the operation end cleanly instead of killing the process
        InstallInterruptHandler();
        TJson json;
        code = RunOnDevice(o, ui, trace, json);
        if (o.Json) {
            std::fputs((JsonLine(json) + "\n").c_str(), stdout);
            std::fflush(stdout);
        }
        return code;
    }
    if (code == ExitOk) {
        code = ExitDevice;
        try {
            if (o.Command == TCommand::Ports)
                code = RunPorts(o, ui, results);
            else if (o.Command == TCommand::Check)
                code = RunCheck(o, ui, results);
            else
                code = RunRecords(o, ui);
        } catch (const std::exception& e) {
            ui.PrintMessage("error", e.what());
            code = ExitDevice;
        }
    }
    trace.Note("exit code " + std::to_string(code));

    // records --json prints the stored lines themselves
    if (o.Json && o.Command != TCommand::Records) {
        TJson json;
        json["operation"] = CommandName(o.Command);
        if (device)
            json["port"] = nullptr;
        json["ok"] = code == ExitOk;
        json["exit_code"] = code;
        if (device)
            json["status"] = ui.Status();
        json.update(results);
        if (device)
            json["interrupted"] = code == ExitInterrupted;
        json["messages"] = ui.Messages();
        std::fputs((JsonLine(json) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return code;
}
