#include "cli/Zelctl.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/ConsoleUI.h"
#include "cli/Json.h"
#include "cli/Operations.h"
#include "cli/Options.h"
#include "platform/Format.h"

int RunZelctl(int argc, char* argv[])
{
    InitConsole();
    TOptions o;
    const std::string error = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), o);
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
    TQuestionAnswers answers;
    if (o.Yes) {
        answers.OkCancel = IDOK;
        answers.OkCancelFlag = "--yes";
    }
    if (o.UpdateCorrection || o.KeepCorrection) {
        answers.YesNoCancel = o.UpdateCorrection ? IDYES : IDNO;
        answers.YesNoCancelFlag = o.UpdateCorrection ? "--update-correction" : "--keep-correction";
    }
    ui.SetAnswers(answers);

    const bool ports = o.Command == "ports";
    TJsonObject results;
    int code = ExitDevice;
    try {
        if (ports) {
            code = RunPorts(o, ui, results);
        } else {
            // from here on Ctrl-C lets the operation end cleanly instead of killing the process
            InstallInterruptHandler();
            code = RunDeviceOperation(o, ui, results);
        }
    } catch (const std::exception& e) {
        ui.PrintMessage("error", e.what());
        code = ExitDevice;
    }

    if (o.Json) {
        TJsonObject json;
        json.Add("operation", o.Command);
        if (!ports)
            json.Add("port", o.Port);
        json.Add("ok", code == ExitOk).Add("exit_code", code);
        if (!ports)
            json.Add("status", ui.Status());
        json.Append(results);
        if (!ports)
            json.Add("interrupted", code == ExitInterrupted);
        json.Add("messages", ui.Messages());
        std::fputs((json.Text() + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return code;
}
