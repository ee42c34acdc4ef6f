#pragma once
// The device operations' user interface on a console: status texts become lines on standard
// output, message boxes lines on standard error ("error: ...", "info: ..."), questions are answered
// by the command line's flags, else at the terminal, else refused; flashing progress is a bar on a
// terminal and a "page N/M (P%)" line per tenth otherwise; Ctrl-C becomes the flashing run's cancel
// request. Quiet: errors (and their hints) only.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/UserInterface.h"

// Answers given on the command line, with the option that gave each (shown in the log).
struct TQuestionAnswers {
    std::optional<int> OkCancel;     // the first synchronisation's OK/Cancel question: IDOK
    std::string OkCancelFlag;
    std::optional<int> YesNoCancel;  // the repeated synchronisation's question: IDYES or IDNO
    std::string YesNoCancelFlag;
};

struct TConsoleBox {
    std::string Text;  // line ends as "\n"
    unsigned Flags = 0;
    int Answer = 0;
};

class TConsoleUI : public TUserInterface {
public:
    // printStatus false: status texts are only recorded (--json puts the last one in its object)
    TConsoleUI(std::string lang, bool printStatus, bool stdinTerminal, bool stderrTerminal,
               std::FILE* out = stdout, std::FILE* err = stderr);

    void SetAnswers(const TQuestionAnswers& answers) { FAnswers = answers; }
    // -q: only "error:" and "hint:" lines reach the screen (a question asked at the terminal too);
    // everything is still recorded for --json
    void SetQuiet(bool quiet) { FQuiet = quiet; }
    // receives every status text ("status: ...") and message line, for the log file
    void SetNoteSink(std::function<void(const std::string&)> sink) { FNoteSink = std::move(sink); }
    // Ctrl-C sets *cancel (the run's cancel request) at the next ProcessMessages and answers the
    // interrupt question Yes; a run that has ended asks nothing more.
    void SetCancelTarget(bool* cancel);

    void SetStatusText(const std::string& text) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ProcessMessages() override;
    std::string Lang() const override { return FLang; }
    void SetProgress(int done, int total) override;
    // the error as "error: ...", the hint on a line of its own as "hint: ..."
    void ShowErrorHint(const std::string& text, const std::string& hint) override;

    // prints "<prefix>: <text>" on standard error (unless quiet) and keeps it among the messages
    void PrintMessage(const std::string& prefix, const std::string& text);
    // a result line of zelctl's own on standard output, printed where status texts are (not with --json or -q)
    void PrintOutput(const std::string& line);
    // a line of the wire trace on standard error, kept clear of the progress bar
    void PrintTrace(const std::string& line);
    // page bytes written to the device so far in this run, for the bar's rate
    void AddPageBytes(size_t bytes) { FPageBytes += bytes; }

    const std::vector<std::string>& Statuses() const { return FStatuses; }
    std::string Status() const { return FStatuses.empty() ? std::string() : FStatuses.back(); }
    const std::vector<TConsoleBox>& Boxes() const { return FBoxes; }
    const std::vector<std::string>& Messages() const { return FMessages; }  // the lines sent to standard error
    bool Refused() const { return FRefused; }          // a question had no flag and no terminal to ask
    bool CancelRequested() const { return FCancelSet; }  // Ctrl-C turned into the run's cancel request
    bool Asked(unsigned buttons) const;                // a question with these buttons came up
    int PagesDone() const { return FPagesDone; }      // the last progress, kept after the indicator is hidden
    int PagesTotal() const { return FPagesTotal; }

private:
    int Ask(const std::string& text, unsigned buttons);
    void Message(const std::string& prefix, const std::string& text, bool show);
    void Note(const std::string& text);
    int AskAtTerminal(unsigned buttons);
    void EmitLine(std::FILE* f, const std::string& line);
    void DrawBar();
    void EraseBar();

    std::string FLang;
    bool FPrintStatus;
    bool FStdinTerminal;
    bool FStderrTerminal;
    bool FQuiet = false;
    std::function<void(const std::string&)> FNoteSink;
    std::FILE* FOut;
    std::FILE* FErr;
    TQuestionAnswers FAnswers;
    bool* FCancel = nullptr;
    bool FInterruptSeen = false;
    bool FCancelSet = false;
    bool FRefused = false;

    std::vector<std::string> FStatuses;
    std::vector<TConsoleBox> FBoxes;
    std::vector<std::string> FMessages;

    int FPagesDone = 0;
    int FPagesTotal = 0;
    bool FBarActive = false;   // a run's progress is being shown as a bar
    size_t FBarWidth = 0;      // characters of the bar now on the screen; 0: none drawn
    int FLineTenths = -1;      // the tenths done at the last "page N/M" line printed
    int FLinePagesTotal = -1;
    std::chrono::steady_clock::time_point FProgressStart;  // the run's first progress report
    size_t FPageBytes = 0;
};
