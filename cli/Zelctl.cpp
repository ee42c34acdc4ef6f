#include "cli/Zelctl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/ConsoleUI.h"
#include "cli/LogFile.h"
#include "cli/Operations.h"
#include "cli/Options.h"
#include "cli/Records.h"
#include "cli/WireTrace.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Json.h"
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
        std::fputs(HelpText().c_str(), stdout);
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
    TQuestionAnswers answers;
    if (o.Yes) {
        answers.FirstSync = true;
        answers.FirstSyncFlag = "--yes";
    }
    if (o.UpdateCorrection || o.KeepCorrection) {
        answers.RepeatSync = o.UpdateCorrection ? TRepeatSyncAnswer::UpdateCorrection : TRepeatSyncAnswer::KeepCorrection;
        answers.RepeatSyncFlag = o.UpdateCorrection ? "--update-correction" : "--keep-correction";
    }
    ui.SetAnswers(answers);

    const bool device = NeedsPort(o.Command);
    TJsonObject results;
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

    if (code == ExitOk && device) {
        code = ResolvePort(o, ui);
        if (code == ExitOk)
            trace.Header("port: " + o.Port + PortOrigin(o.PortFrom));
    }

    if (code == ExitOk) {
        code = ExitDevice;
        try {
            if (o.Command == TCommand::Ports) {
                code = RunPorts(o, ui, results);
            } else if (o.Command == TCommand::Check) {
                code = RunCheck(o, ui, results);
            } else if (o.Command == TCommand::Records) {
                code = RunRecords(o, ui);
            } else {
                // from here on Ctrl-C lets the operation end cleanly instead of killing the process
                InstallInterruptHandler();
                code = RunDeviceOperation(o, ui, results, &trace);
            }
        } catch (const std::exception& e) {
            ui.PrintMessage("error", e.what());
            code = ExitDevice;
        }
    }
    if (o.Quiet && code == ExitDevice && !ui.Status().empty() && !ui.ErrorShown()) {
        // a device that did not answer is told only on the status line, which -q leaves out
        ui.PrintMessage("error", ui.Status());
    }
    trace.Note("exit code " + std::to_string(code));

    // records --json prints the stored lines themselves
    if (o.Json && o.Command != TCommand::Records) {
        TJsonObject json;
        json.Add("operation", CommandName(o.Command));
        if (device) {
            if (o.HasPort)
                json.Add("port", o.Port);
            else
                json.AddNull("port");
        }
        json.Add("ok", code == ExitOk).Add("exit_code", code);
        if (device)
            json.Add("status", ui.Status());
        json.Append(results);
        if (device)
            json.Add("interrupted", code == ExitInterrupted);
        json.Add("messages", ui.Messages());
        std::fputs((json.Text() + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return code;
}
