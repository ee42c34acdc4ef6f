#include "cli/ConsoleUI.h"

#include <algorithm>
#include <cctype>

#include "texts/Texts.h"
#include "cli/Console.h"

namespace {

constexpr int BarCells = 30;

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

// an answer typed at the terminal, in either language; 0 when it is none of them
int ParseAnswer(const std::string& typed, unsigned buttons)
{
    std::string a = typed;
    a.erase(0, a.find_first_not_of(" \t"));
    a.erase(a.find_last_not_of(" \t") + 1);
    a = Lower(a);
    const bool okCancel = buttons == MB_OKCANCEL;
    if (a == "y" || a == "yes" || a == "д" || a == "да" || a == "Д" || a == "ДА" || a == "Да")
        return okCancel ? IDOK : IDYES;
    if (a == "n" || a == "no" || a == "н" || a == "нет" || a == "Н" || a == "НЕТ" || a == "Нет")
        return okCancel ? IDCANCEL : IDNO;
    if (!okCancel && (a == "c" || a == "cancel" || a == "о" || a == "отмена" || a == "О" || a == "Отмена"))
        return IDCANCEL;
    return 0;
}

std::string AnswerName(int answer)
{
    switch (answer) {
    case IDOK:
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return "cancel";
    }
}

}  // namespace

TConsoleUI::TConsoleUI(std::string lang, bool printStatus, bool stdinTerminal, bool stderrTerminal, std::FILE* out,
                       std::FILE* err)
    : FLang(std::move(lang)), FPrintStatus(printStatus), FStdinTerminal(stdinTerminal),
      FStderrTerminal(stderrTerminal), FOut(out), FErr(err)
{
}

void TConsoleUI::SetCancelTarget(bool* cancel)
{
    FCancel = cancel;
}

void TConsoleUI::EmitLine(std::FILE* f, const std::string& line)
{
    EraseBar();
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
    if (FBarActive)
        DrawBar();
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
    if (FPrintStatus && !FQuiet)
        EmitLine(FOut, text);
}

void TConsoleUI::Message(const std::string& prefix, const std::string& text, bool show)
{
    const std::string line = prefix + ": " + ConsoleText(text);
    FMessages.push_back(line);
    Note(line);
    if (show)
        EmitLine(FErr, line);
}

void TConsoleUI::PrintMessage(const std::string& prefix, const std::string& text)
{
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
    (void)caption;  // a console has no title bar; the prefix says what kind of box it is
    const unsigned buttons = flags & 0x0F;
    int answer = IDOK;
    if (buttons == MB_OK)
        PrintMessage((flags & 0xF0) == MB_ICONERROR ? "error" : "info", text);
    else
        answer = Ask(text, buttons);
    FBoxes.push_back({ConsoleText(text), flags, answer});
    return answer;
}

void TConsoleUI::ShowErrorHint(const std::string& text, const std::string& hint)
{
    MessageBox(text, Localize(lsError), MB_OK | MB_ICONERROR);
    if (!hint.empty())
        PrintMessage("hint", hint);
}

bool TConsoleUI::Asked(unsigned buttons) const
{
    return std::any_of(FBoxes.begin(), FBoxes.end(), [&](const TConsoleBox& b) { return (b.Flags & 0x0F) == buttons; });
}

int TConsoleUI::Ask(const std::string& text, unsigned buttons)
{
    if (buttons == MB_YESNO) {
        // the flashing run asks this only once Ctrl-C has set its cancel request: Ctrl-C asks nothing
        return FCancelSet ? IDYES : IDNO;
    }
    std::optional<int> given;
    std::string flag;
    if (buttons == MB_OKCANCEL) {
        given = FAnswers.OkCancel;
        flag = FAnswers.OkCancelFlag;
    } else if (buttons == MB_YESNOCANCEL) {
        given = FAnswers.YesNoCancel;
        flag = FAnswers.YesNoCancelFlag;
    }
    const bool interrupted = InterruptRequested();
    // quiet: a question is shown only when someone has to answer it at the terminal
    const bool show = !FQuiet || (!interrupted && !given && FStdinTerminal);
    Message("question", text, show);
    if (interrupted) {
        // Ctrl-C came before the question: nothing more goes to the device
        Message("answer", "cancel (Ctrl-C)", !FQuiet);
        return IDCANCEL;
    }
    if (given) {
        Message("answer", AnswerName(*given) + " (" + flag + ")", !FQuiet);
        return *given;
    }
    if (FStdinTerminal)
        return AskAtTerminal(buttons);
    // guessing could set a clock or change its correction: refuse, and say which flag answers it
    FRefused = true;
    const std::string hint = buttons == MB_OKCANCEL ? "--yes" : "--update-correction or --keep-correction";
    PrintMessage("error", Format(Localize(lsCliNoAnswer), {hint}));
    return IDCANCEL;
}

int TConsoleUI::AskAtTerminal(unsigned buttons)
{
    const std::string prompt = Localize(buttons == MB_OKCANCEL ? lsCliAskOkCancel : lsCliAskYesNoCancel);
    for (;;) {
        EraseBar();
        std::fputs(prompt.c_str(), FErr);
        std::fflush(FErr);
        std::string line;
        const TReadResult r = ReadStdinLine(line);
        if (r != TReadResult::Line) {
            std::fputc('\n', FErr);
            Message("answer", r == TReadResult::Interrupted ? "cancel (Ctrl-C)" : "cancel (end of input)", true);
            return IDCANCEL;
        }
        if (const int answer = ParseAnswer(line, buttons)) {
            // typed at the terminal, so it is on the screen already
            Message("answer", AnswerName(answer), false);
            return answer;
        }
    }
}

void TConsoleUI::ProcessMessages()
{
    if (FInterruptSeen || !InterruptRequested())
        return;
    FInterruptSeen = true;
    // the run asks nothing once it has ended: the request only matters before that
    if (FCancel) {
        *FCancel = true;
        FCancelSet = true;
    }
}

void TConsoleUI::SetProgress(int done, int total)
{
    if (total <= 0) {
        EraseBar();
        FBarActive = false;
        return;
    }
    if (FPagesTotal == 0 || total != FPagesTotal || done < FPagesDone) {
        // a run's first report: its clock starts
        FProgressStart = std::chrono::steady_clock::now();
        FPageBytes = 0;
        FLineTenths = -1;
    }
    FPagesDone = done;
    FPagesTotal = total;
    if (FQuiet)
        return;
    if (FStderrTerminal) {
        FBarActive = true;
        DrawBar();
        return;
    }
    // not a terminal: a line at the start and at every further tenth, so a log stays short
    const int tenths = static_cast<int>(static_cast<long long>(std::clamp(done, 0, total)) * 10 / total);
    if (tenths > FLineTenths || total != FLinePagesTotal) {
        FLineTenths = tenths;
        FLinePagesTotal = total;
        EmitLine(FErr, "page " + std::to_string(done) + "/" + std::to_string(total) + " (" +
                           std::to_string(static_cast<long long>(std::clamp(done, 0, total)) * 100 / total) + "%)");
    }
}

void TConsoleUI::DrawBar()
{
    const int total = std::max(FPagesTotal, 1);
    const long long done = std::clamp(FPagesDone, 0, total);
    const int filled = static_cast<int>(done * BarCells / total);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FProgressStart).count();
    const auto whole = static_cast<long long>(seconds);
    char figures[96];
    // the rate needs a moment of run behind it to mean anything
    if (seconds >= 0.2) {
        const double rate = static_cast<double>(FPageBytes) / seconds;
        if (rate >= 1000)
            std::snprintf(figures, sizeof figures, " %3lld%% %lld:%02lld %.1f kB/s", done * 100 / total, whole / 60,
                          whole % 60, rate / 1000);
        else
            std::snprintf(figures, sizeof figures, " %3lld%% %lld:%02lld %.0f B/s", done * 100 / total, whole / 60,
                          whole % 60, rate);
    } else {
        std::snprintf(figures, sizeof figures, " %3lld%% %lld:%02lld", done * 100 / total, whole / 60, whole % 60);
    }
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(BarCells - filled), '-') + "] " + std::to_string(FPagesDone) +
                      "/" + std::to_string(FPagesTotal) + figures;
    // pad over a longer bar drawn before
    const size_t width = bar.size();
    if (width < FBarWidth)
        bar += std::string(FBarWidth - width, ' ');
    std::fputs(("\r" + bar).c_str(), FErr);
    std::fflush(FErr);
    FBarWidth = std::max(width, FBarWidth);
}

void TConsoleUI::EraseBar()
{
    if (FBarWidth == 0)
        return;
    std::fputs(("\r" + std::string(FBarWidth, ' ') + "\r").c_str(), FErr);
    std::fflush(FErr);
    FBarWidth = 0;
}
