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

void TConsoleUI::SetCancelTarget(bool* cancel, std::string finalStatus)
{
    FCancel = cancel;
    FFinalStatus = std::move(finalStatus);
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

void TConsoleUI::SetStatusText(const std::string& text)
{
    FStatuses.push_back(text);
    // the flashing run clears the line at its start: nothing to show for that
    if (FPrintStatus && !text.empty())
        EmitLine(FOut, text);
}

void TConsoleUI::PrintMessage(const std::string& prefix, const std::string& text)
{
    const std::string line = prefix + ": " + ConsoleText(text);
    FMessages.push_back(line);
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
    PrintMessage("question", text);
    std::optional<int> given;
    std::string flag;
    if (buttons == MB_OKCANCEL) {
        given = FAnswers.OkCancel;
        flag = FAnswers.OkCancelFlag;
    } else if (buttons == MB_YESNOCANCEL) {
        given = FAnswers.YesNoCancel;
        flag = FAnswers.YesNoCancelFlag;
    }
    if (InterruptRequested()) {
        // Ctrl-C came before the question: nothing more goes to the device
        PrintMessage("answer", "cancel (Ctrl-C)");
        return IDCANCEL;
    }
    if (given) {
        PrintMessage("answer", AnswerName(*given) + " (" + flag + ")");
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
            PrintMessage("answer", r == TReadResult::Interrupted ? "cancel (Ctrl-C)" : "cancel (end of input)");
            return IDCANCEL;
        }
        if (const int answer = ParseAnswer(line, buttons)) {
            FMessages.push_back("answer: " + AnswerName(answer));
            return answer;
        }
    }
}

void TConsoleUI::ProcessMessages()
{
    if (FInterruptSeen || !InterruptRequested())
        return;
    FInterruptSeen = true;
    // once the run has reported its end there is nothing left to interrupt
    if (FCancel && Status() != FFinalStatus) {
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
    FPagesDone = done;
    FPagesTotal = total;
    if (FStderrTerminal) {
        FBarActive = true;
        DrawBar();
    } else if (done != FLinePagesDone || total != FLinePagesTotal) {
        FLinePagesDone = done;
        FLinePagesTotal = total;
        EmitLine(FErr, "page " + std::to_string(done) + "/" + std::to_string(total));
    }
}

void TConsoleUI::DrawBar()
{
    const int total = std::max(FPagesTotal, 1);
    const int filled = static_cast<int>(static_cast<long long>(std::clamp(FPagesDone, 0, total)) * BarCells / total);
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(BarCells - filled), '-') + "] " + std::to_string(FPagesDone) +
                      "/" + std::to_string(FPagesTotal);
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
