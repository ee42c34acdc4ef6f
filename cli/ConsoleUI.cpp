// zelctl's console user interface: status and message lines, questions answered by flags or at the
// terminal, the progress bar or progress lines, Ctrl-C as the cancel request.
#include "cli/ConsoleUI.h"

#include <chrono>

#include <algorithm>
#include <cctype>

#include "cli/Console.h"
#include "platform/Format.h"
#include "texts/CliTexts.h"
#include "texts/DeviceTexts.h"
#include "texts/FlashTexts.h"

namespace {

constexpr int BarCells = 30;
constexpr int MinBarCells = 10;  // a narrower terminal keeps this much bar and cuts the figures

// the boxes join lines with CR LF as the window's boxes want; a console wants LF
std::string ConsoleText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

int TextColumns(const std::string& text)
{
    int columns = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)  // a continuation byte starts no character
            ++columns;
    return columns;
}

std::string CutToColumns(const std::string& text, int columns)
{
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns)
            return text.substr(0, i);
    return text;
}

int LineColumns(int terminalColumns)
{
    return terminalColumns > 1 ? terminalColumns - 1 : 0;
}

void TStreamWriter::Line(std::FILE* stream, const std::string& line)
{
    const std::string shown = FShownText;
    ClearProgress();
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    if (!shown.empty())
        Progress(shown);
}

void TStreamWriter::Progress(const std::string& text)
{
    std::string line = text;
    if (const int width = ProgressColumns(); width > 0 && TextColumns(line) > width)
        line = CutToColumns(line, width);
    // pad over a longer line drawn before, counted in columns, not bytes
    const int columns = TextColumns(line);
    std::string padded = line;
    if (columns < FShown)
        padded += std::string(static_cast<size_t>(FShown - columns), ' ');
    std::fputs(("\r" + padded).c_str(), FErr);
    std::fflush(FErr);
    FShown = std::max(FShown, columns);
    FShownText = text;
}

void TStreamWriter::ClearProgress()
{
    if (FShown == 0)
        return;
    std::fputs(("\r" + std::string(static_cast<size_t>(FShown), ' ') + "\r").c_str(), FErr);
    std::fflush(FErr);
    FShown = 0;
    FShownText.clear();
}

TConsoleUI::TConsoleUI(std::string lang, bool printStatus, bool stdinTerminal, bool stderrTerminal, std::FILE* out,
                       std::FILE* err, TConsoleWriter* writer)
    : FLang(std::move(lang)), FPrintStatus(printStatus), FStdinTerminal(stdinTerminal),
      FStderrTerminal(stderrTerminal), FOut(out), FErr(err), FStreams(err),
      FWriter(writer != nullptr ? writer : &FStreams), FOutTerminal(out == stdout && StdoutIsTerminal())
{
    if (stderrTerminal)
        FStreams.SetColumns(StderrColumns);
}

void TConsoleUI::SetOutTerminal(bool terminal)
{
    FOutTerminal = terminal;
}

std::stop_token TConsoleUI::WatchInterrupt()
{
    if (!FWatch.joinable()) {
        // a signal handler may only set a flag: the stop is requested from here
        FWatch = std::jthread([this](std::stop_token ended) {
            while (!ended.stop_requested()) {
                if (InterruptRequested()) {
                    FCancelSet = true;
                    FStop.request_stop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    return FStop.get_token();
}

void TConsoleUI::EmitLine(std::FILE* f, const std::string& line)
{
    FWriter->Line(f, line);
}

void TConsoleUI::Note(const std::string& text)
{
    if (FNoteSink)
        FNoteSink(text);
}

void TConsoleUI::SetStatusText(const std::string& text)
{
    FStatuses.push_back(text);
    // the flashing run clears the line at its start: nothing to show for that
    if (text.empty())
        return;
    Note("status: " + text);
    // on a terminal the bar counts the pages: a line a page above it would scroll the screen away
    if (FStderrTerminal && FOutTerminal && FBarActive && FProgress.PagesTotal > 0 &&
        text == Format(Localize(lsFlashingPage), {FProgress.PagesDone, FProgress.PagesTotal}))
        return;
    if (FPrintStatus && !FQuiet)
        EmitLine(FOut, text);
}

void TConsoleUI::SetStatusHint(const std::string& text, const std::string& hint)
{
    SetStatusText(text);
    if (!hint.empty())
        PrintMessage("hint", hint);
}

void TConsoleUI::Message(const std::string& prefix, const std::string& text, bool show)
{
    // a system's text may end with a line break (Windows' do): a line of its own ends here
    std::string body = ConsoleText(text);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    const std::string line = prefix + ": " + body;
    FMessages.push_back(line);
    Note(line);
    if (show)
        EmitLine(FErr, line);
}

void TConsoleUI::PrintMessage(const std::string& prefix, const std::string& text)
{
    if (prefix == "error")
        FErrorShown = true;
    Message(prefix, text, !FQuiet || prefix == "error" || prefix == "hint");
}

void TConsoleUI::PrintOutput(const std::string& line)
{
    Note(line);
    if (FPrintStatus && !FQuiet)
        EmitLine(FOut, line);
}

void TConsoleUI::PrintTrace(const std::string& line)
{
    EmitLine(FErr, line);
}

int TConsoleUI::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    (void)caption;
    (void)flags;
    PrintMessage("info", text);
    return IDCANCEL;
}

void TConsoleUI::ShowMessage(TMessageKind kind, const std::string& text, const std::string& hint)
{
    PrintMessage(kind == TMessageKind::Error ? "error" : "info", text);
    if (!hint.empty())
        PrintMessage("hint", hint);
}

bool TConsoleUI::AskFirstSync(const TFirstSyncQuestion& q)
{
    std::optional<TAnswer> given;
    if (FAnswers.FirstSync)
        given = *FAnswers.FirstSync ? TAnswer::Yes : TAnswer::No;
    return Ask(FirstSyncText(q, FLang), TChoices::YesNo, given, FAnswers.FirstSyncFlag, "--yes") == TAnswer::Yes;
}

TRepeatSyncAnswer TConsoleUI::AskRepeatSync(const TRepeatSyncQuestion& q)
{
    std::optional<TAnswer> given;
    if (FAnswers.RepeatSync)
        given = *FAnswers.RepeatSync == TRepeatSyncAnswer::UpdateCorrection ? TAnswer::Yes
                : *FAnswers.RepeatSync == TRepeatSyncAnswer::KeepCorrection ? TAnswer::No
                                                                             : TAnswer::Cancel;
    switch (Ask(RepeatSyncText(q, FLang), TChoices::YesNoCancel, given, FAnswers.RepeatSyncFlag,
                "--update-correction or --keep-correction")) {
    case TAnswer::Yes: return TRepeatSyncAnswer::UpdateCorrection;
    case TAnswer::No: return TRepeatSyncAnswer::KeepCorrection;
    default: return TRepeatSyncAnswer::Cancel;
    }
}

bool TConsoleUI::AskCalibration(const TCalibrationQuestion& q)
{
    std::optional<TAnswer> given;
    if (FAnswers.Calibration)
        given = *FAnswers.Calibration ? TAnswer::Yes : TAnswer::No;
    return Ask(CalibrationText(q, FLang), TChoices::YesNo, given, FAnswers.CalibrationFlag, "--yes") == TAnswer::Yes;
}

bool TConsoleUI::AskInterrupt(TLongOperation)
{
    // the operation asks this only once Ctrl-C has set its cancel request: Ctrl-C asks nothing
    return FCancelSet;
}

TConsoleUI::TAnswer TConsoleUI::Ask(const std::string& text, TChoices choices, std::optional<TAnswer> given,
                                    const std::string& flag, const char* flagHint)
{
    const bool interrupted = InterruptRequested();
    // quiet: a question is shown only when someone has to answer it at the terminal
    const bool show = !FQuiet || (!interrupted && !given && FStdinTerminal);
    Message("question", text, show);
    if (interrupted) {
        // Ctrl-C came before the question: nothing more goes to the device
        Message("answer", "cancel (Ctrl-C)", !FQuiet);
        return TAnswer::Cancel;
    }
    if (given) {
        const char* name = *given == TAnswer::Yes ? "yes" : *given == TAnswer::No ? "no" : "cancel";
        Message("answer", std::string(name) + " (" + flag + ")", !FQuiet);
        return *given;
    }
    if (FStdinTerminal)
        return AskAtTerminal(choices);
    // guessing could set a clock or change its correction: refuse, and say which flag answers it
    FRefused = true;
    PrintMessage("error", Format(Localize(lsCliNoAnswer), {std::string(flagHint)}));
    return TAnswer::Cancel;
}

TConsoleUI::TAnswer TConsoleUI::AskAtTerminal(TChoices choices)
{
    const bool withCancel = choices == TChoices::YesNoCancel;
    const std::string prompt = Localize(withCancel ? lsCliAskYesNoCancel : lsCliAskOkCancel);
    for (;;) {
        EraseBar();
        std::fputs(prompt.c_str(), FErr);
        std::fflush(FErr);
        std::string line;
        const TReadResult r = ReadStdinLine(line);
        if (r != TReadResult::Line) {
            std::fputc('\n', FErr);
            Message("answer", r == TReadResult::Interrupted ? "cancel (Ctrl-C)" : "cancel (end of input)", true);
            return TAnswer::Cancel;
        }
        // an answer typed in either language; it is on the screen already
        std::string a = line;
        a.erase(0, a.find_first_not_of(" \t"));
        a.erase(a.find_last_not_of(" \t") + 1);
        a = Lower(a);
        if (a == "y" || a == "yes" || a == "д" || a == "да" || a == "Д" || a == "ДА" || a == "Да") {
            Message("answer", "yes", false);
            return TAnswer::Yes;
        }
        // without a cancel choice, No declines the whole question
        if (a == "n" || a == "no" || a == "н" || a == "нет" || a == "Н" || a == "НЕТ" || a == "Нет") {
            Message("answer", withCancel ? "no" : "cancel", false);
            return withCancel ? TAnswer::No : TAnswer::Cancel;
        }
        if (withCancel && (a == "c" || a == "cancel" || a == "о" || a == "отмена" || a == "О" || a == "Отмена")) {
            Message("answer", "cancel", false);
            return TAnswer::Cancel;
        }
    }
}

void TConsoleUI::FlashProgress(const TFlashProgress& p)
{
    const int done = p.PagesDone;
    const int total = p.PagesTotal;
    if (total <= 0) {
        EraseBar();
        FBarActive = false;
        FProgress.PagesTotal = 0;
        return;
    }
    if (FProgress.PagesTotal == 0 || total != FProgress.PagesTotal || done < FProgress.PagesDone) {
        // a run's first report: its clock starts
        FProgressStart = std::chrono::steady_clock::now();
        FLineTenths = -1;
    }
    FProgress = p;
    FPagesTotal = total;
    if (FQuiet)
        return;
    const long long clamped = std::clamp(done, 0, total);
    if (FStderrTerminal) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FProgressStart).count();
        const auto whole = static_cast<long long>(seconds);
        std::string figures = std::to_string(done) + "/" + std::to_string(total) +
                              Printf(" %3lld%% %lld:%02lld", clamped * 100 / total, whole / 60, whole % 60);
        // the rate needs a moment of run behind it to mean anything
        if (seconds >= 0.2) {
            const double rate = static_cast<double>(p.BytesDone) / seconds;
            figures += rate >= 1000 ? Printf(" %.1f kB/s", rate / 1000) : Printf(" %.0f B/s", rate);
        }
        FBarText = figures;
        FBarActive = true;
        DrawBar();
        return;
    }
    // not a terminal: a line at the start and at every further tenth, so a log stays short
    const int tenths = static_cast<int>(clamped * 10 / total);
    if (tenths > FLineTenths || total != FLinePagesTotal) {
        FLineTenths = tenths;
        FLinePagesTotal = total;
        EmitLine(FErr, "page " + std::to_string(done) + "/" + std::to_string(total) + " (" +
                           std::to_string(clamped * 100 / total) + "%)");
    }
}

void TConsoleUI::CalibrationProgress(const TCalibrationProgress& p)
{
    if (FCalibrationObserver)
        FCalibrationObserver(p);
    if (p.Total <= 0) {
        EraseBar();
        FBarActive = false;
        FCalibrationTenths = -1;
        return;
    }
    if (p.Restarted)
        PrintMessage("info", Localize(lsCalibrationRestarted));
    if (FQuiet)
        return;
    const std::string text = CalibrationProgressText(p, FLang);
    if (FStderrTerminal) {
        FProgress = {static_cast<int>(p.Elapsed), static_cast<int>(p.Total), 0, 0};
        FBarText = text;
        FBarActive = true;
        DrawBar();
        return;
    }
    // not a terminal: a line at the start and at every further tenth, with the estimate so far, as a flash does
    if (p.Restarted)
        FCalibrationTenths = -1;
    const int tenths = static_cast<int>(std::clamp(p.Elapsed / p.Total, 0.0, 1.0) * 10);
    if (tenths > FCalibrationTenths) {
        FCalibrationTenths = tenths;
        EmitLine(FErr, text);
    }
}

void TConsoleUI::DrawBar()
{
    const int total = std::max(FProgress.PagesTotal, 1);
    const long long done = std::clamp(FProgress.PagesDone, 0, total);
    // a narrow terminal gets a shorter bar first; what still does not fit is cut by the writer
    int cells = BarCells;
    if (const int width = FWriter->ProgressColumns(); width > 0)
        cells = std::clamp(width - 3 - TextColumns(FBarText), MinBarCells, BarCells);
    const int filled = static_cast<int>(done * cells / total);
    FWriter->Progress("[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(cells - filled), '-') + "] " + FBarText);
}

void TConsoleUI::EraseBar()
{
    FWriter->ClearProgress();
}
