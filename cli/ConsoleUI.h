#pragma once
// The device operations' user interface on a console: status texts become lines on standard
// output, messages lines on standard error ("error: ...", "info: ...", "hint: ..."), questions are
// answered by the command line's flags, else at the terminal, else refused; flashing progress is a
// bar on a terminal and a "page N/M (P%)" line per tenth otherwise; Ctrl-C becomes the running
// operation's cancel request. Quiet: errors (and their hints) only.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <atomic>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include "device/UserInterface.h"

// The columns a UTF-8 text takes on a terminal: one a character (Cyrillic, "±" and Latin alike).
int TextColumns(const std::string& text);
// text cut after its first columns characters (whole characters only)
std::string CutToColumns(const std::string& text, int columns);
// The width a redrawn line may take: one column less than the terminal's, so that the cursor never
// moves on to the next line (a Windows console wraps at once); 0 (unknown) leaves lines whole.
int LineColumns(int terminalColumns);

// Where a console user interface's lines and progress go: the streams themselves (one device), or a
// board shared by the devices of a run (cli/MultiDevice.h) that prefixes and arranges them.
class TConsoleWriter {
public:
    virtual ~TConsoleWriter() = default;
    // a finished line to standard output or standard error, kept clear of a progress line
    virtual void Line(std::FILE* stream, const std::string& line) = 0;
    // the progress line, redrawn in place on a terminal; Clear takes it away
    virtual void Progress(const std::string& text) = 0;
    virtual void ClearProgress() = 0;
    // the columns a progress line may take; 0: no limit known
    virtual int ProgressColumns() const { return 0; }
};

// The plain streams: a progress line on standard error is drawn over with "\r" and erased before a
// line; cut to the terminal's width, so that it never wraps (a wrapped line is not drawn over).
class TStreamWriter : public TConsoleWriter {
public:
    explicit TStreamWriter(std::FILE* err) : FErr(err) {}
    // the terminal's width in columns (StderrColumns on a terminal; tests give their own)
    void SetColumns(std::function<int()> columns) { FColumns = std::move(columns); }
    void Line(std::FILE* stream, const std::string& line) override;
    void Progress(const std::string& text) override;
    void ClearProgress() override;
    int ProgressColumns() const override { return FColumns ? LineColumns(FColumns()) : 0; }

private:
    std::FILE* FErr;
    std::function<int()> FColumns;
    int FShown = 0;  // columns of the progress line on the screen; 0: none
    std::string FShownText;
};

// Answers given on the command line, with the option that gave each (shown in the log).
struct TQuestionAnswers {
    std::optional<bool> FirstSync;  // --yes: set the time
    std::string FirstSyncFlag;
    std::optional<TRepeatSyncAnswer> RepeatSync;  // --update-correction / --keep-correction
    std::string RepeatSyncFlag;
    std::optional<bool> Calibration;  // --yes: write the new correction value and set the time
    std::string CalibrationFlag;
};

class TConsoleUI : public TUserInterface {
public:
    // printStatus false: status texts are only recorded (--json puts the last one in its object);
    // writer: where lines and progress go (null: the streams out and err themselves)
    TConsoleUI(std::string lang, bool printStatus, bool stdinTerminal, bool stderrTerminal,
               std::FILE* out = stdout, std::FILE* err = stderr, TConsoleWriter* writer = nullptr);

    void SetAnswers(const TQuestionAnswers& answers) { FAnswers = answers; }
    // -q: only "error:" and "hint:" lines reach the screen (a question asked at the terminal too);
    // everything is still recorded for --json
    void SetQuiet(bool quiet) { FQuiet = quiet; }
    // receives every status text ("status: ...") and message line, for the log file
    void SetNoteSink(std::function<void(const std::string&)> sink) { FNoteSink = std::move(sink); }
    // From now on Ctrl-C requests the stop of the operation that holds the token returned (a thread of
    // the console's own looks at the flag the signal handler sets, every 20 ms); an operation that has
    // ended asks nothing more. Ctrl-C answers the interrupt question Yes.
    std::stop_token WatchInterrupt();
    // hears every calibration progress report before it is printed (calibrate --plot draws them)
    void SetCalibrationObserver(std::function<void(const TCalibrationProgress&)> observer)
    {
        FCalibrationObserver = std::move(observer);
    }
    // the terminal's width for the progress line on the plain streams (StderrColumns on a terminal)
    void SetColumns(std::function<int()> columns) { FStreams.SetColumns(std::move(columns)); }
    // standard output shares the terminal (standard output itself when out is; tests say so)
    void SetOutTerminal(bool terminal);

    void SetStatusText(const std::string& text) override;
    void SetStatusHint(const std::string& text, const std::string& hint) override;
    // a console shows no boxes of its own: every box of the operations comes through the typed
    // calls below, so a raw one is only printed, and declined
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    std::string Lang() const override { return FLang; }
    void ShowMessage(TMessageKind kind, const std::string& text, const std::string& hint) override;
    bool AskFirstSync(const TFirstSyncQuestion& question) override;
    TRepeatSyncAnswer AskRepeatSync(const TRepeatSyncQuestion& question) override;
    bool AskInterrupt(TLongOperation operation) override;
    bool AskCalibration(const TCalibrationQuestion& question) override;
    void FlashProgress(const TFlashProgress& progress) override;
    void CalibrationProgress(const TCalibrationProgress& progress) override;

    // prints "<prefix>: <text>" on standard error (unless quiet) and keeps it among the messages
    void PrintMessage(const std::string& prefix, const std::string& text);
    // a result line of zelctl's own on standard output, printed where status texts are (not with --json or -q)
    void PrintOutput(const std::string& line);
    // a line of the wire trace on standard error, kept clear of the progress bar
    void PrintTrace(const std::string& line);

    const std::vector<std::string>& Statuses() const { return FStatuses; }
    std::string Status() const { return FStatuses.empty() ? std::string() : FStatuses.back(); }
    const std::vector<std::string>& Messages() const { return FMessages; }  // the lines sent to standard error
    bool ErrorShown() const { return FErrorShown; }    // an "error:" line went out
    bool Refused() const { return FRefused; }          // a question had no flag and no terminal to ask
    bool CancelRequested() const { return FCancelSet; }  // Ctrl-C turned into the operation's cancel request
    int PagesDone() const { return FProgress.PagesDone; }  // the last progress, kept after the indicator is hidden
    int PagesTotal() const { return FPagesTotal; }

private:
    // the kinds of answer a question takes at the terminal
    enum class TChoices { YesNo, YesNoCancel };
    enum class TAnswer { Yes, No, Cancel };
    // shows the question, then answers it: from its flag, else at the terminal, else refused (Cancel)
    TAnswer Ask(const std::string& text, TChoices choices, std::optional<TAnswer> given, const std::string& flag,
                const char* flagHint);
    TAnswer AskAtTerminal(TChoices choices);
    void Message(const std::string& prefix, const std::string& text, bool show);
    void Note(const std::string& text);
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
    std::stop_source FStop;     // the running operation's, once WatchInterrupt was called
    std::jthread FWatch;        // looks for Ctrl-C while an operation runs
    std::atomic<bool> FCancelSet = false;
    bool FRefused = false;
    bool FErrorShown = false;

    std::vector<std::string> FStatuses;
    std::vector<std::string> FMessages;

    TStreamWriter FStreams;
    TConsoleWriter* FWriter;
    bool FOutTerminal;  // status lines land on the terminal the bar is drawn on

    TFlashProgress FProgress;
    int FPagesTotal = 0;       // the last run's page count, kept after the indicator is hidden
    bool FBarActive = false;   // a run's progress is being shown as a bar
    std::string FBarText;      // the bar's figures part: what DrawBar shows after the bar
    int FLineTenths = -1;      // the tenths done at the last "page N/M" line printed
    int FLinePagesTotal = -1;
    int FCalibrationTenths = -1;  // the tenths measured at the last calibration line printed (not a terminal)
    std::chrono::steady_clock::time_point FProgressStart;  // the run's first progress report
    std::function<void(const TCalibrationProgress&)> FCalibrationObserver;
};
