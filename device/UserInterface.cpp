// The window's boxes for the operations' messages and questions, and the texts of the questions.
#include "device/UserInterface.h"

#include <algorithm>
#include <cmath>

#include "device/Calibration.h"
#include "device/PortHints.h"
#include "texts/DeviceTexts.h"
#include "texts/FlashTexts.h"

namespace {

constexpr double PcClockErrorLimit = 0.1;  // s: a PC clock that may be further off is no reference

// the note as a paragraph of its own after the question, "" when there is none
std::string NoteParagraph(const TPcClockState& state, TPcClockUse use, const std::string& lang)
{
    // PcClockWarning decides whether there is anything to say; the blank line is added only with a
    // note, so a question without one does not end in empty lines.
    const std::string note = PcClockWarning(state, use, lang);
    return note.empty() ? std::string() : "\r\n\r\n" + note;
}

// the catalogue's text with its figures' three decimals (the specifiers given) made decimals
std::string WithDecimals(std::string format, std::initializer_list<const char*> specifiers, int decimals)
{
    // Each specifier must end in its decimals digit and one letter, as "%2:.3F" does: the
    // character before the last is replaced, so 1 decimal gives "%2:.1F". Only a single digit
    // fits, so decimals must stay within 0 to 9.
    for (const char* specifier : specifiers) {
        const std::string from = specifier;
        std::string to = from;
        to[to.size() - 2] = static_cast<char>('0' + decimals);
        // The search goes on behind the replaced text. With 3 decimals the new specifier equals
        // the old one, and searching from the same place again would never end.
        for (size_t at = format.find(from); at != std::string::npos; at = format.find(from, at + to.size()))
            format.replace(at, from.size(), to);
    }
    // A specifier that the catalogue's text does not contain is passed over silently, and its
    // figure keeps the decimals written there.
    return format;
}

}  // namespace

std::string PcClockWarning(const TPcClockState& state, TPcClockUse use, const std::string& lang)
{
    // An unknown state gives no note either, so an empty result does not prove that the PC clock
    // is good.
    if (!state.Known)
        return "";
    // Both tables are indexed by the value of TPcClockUse and must keep its order; a new use needs
    // an entry at the same place in each.
    static const TLocStr* const notSynced[] = {&lsPcClockNotSyncedFirst, &lsPcClockNotSyncedRepeat,
                                               &lsPcClockNotSyncedRate};
    static const TLocStr* const imprecise[] = {&lsPcClockImpreciseFirst, &lsPcClockImpreciseRepeat,
                                               &lsPcClockImpreciseRate};
    const auto i = static_cast<size_t>(use);
    // This comes before the error limit: MaxError is looked at only for a synchronised clock.
    if (!state.Synchronised)
        return Localize(*notSynced[i], lang);
    // An error of exactly 0.1 s still passes without a note; 0.25 s gets one, with the figure in
    // it.
    if (state.MaxError > PcClockErrorLimit)
        return Format(Localize(*imprecise[i], lang), {state.MaxError});
    return "";
}

std::string FirstSyncText(const TFirstSyncQuestion& q, const std::string& lang)
{
    return Format(Localize(lsFirstSync, lang), {q.Deviation}) + NoteParagraph(q.PcClock, TPcClockUse::FirstSync, lang);
}

std::string RepeatSyncText(const TRepeatSyncQuestion& q, const std::string& lang)
{
    std::string text;
    // The warning about the short interval stands on a line of its own before the question.
    if (q.ShortInterval)
        text = Localize(lsShortInterval, lang) + "\r\n";
    int year, month, day, hour, minute, second, msec;
    // DecodeDateTime fills all the parts, but the text shows the time only to the minute.
    DecodeDateTime(q.LastSync, year, month, day, hour, minute, second, msec);
    text += Format(Localize(lsRepeatSync, lang), {year, month, day, hour, minute, q.Drift,
                                                  q.Correction * CorrectionUnitSecPerDay, q.Correction * CorrectionUnitPpm});
    return text + NoteParagraph(q.PcClock, TPcClockUse::RepeatSync, lang);
}

int SupportedDecimals(double uncertainty)
{
    // Written as a negation so that NaN, for which every comparison is false, is caught along with
    // zero and negative values. None of these, nor infinity, may reach the logarithm and the
    // conversion to int below.
    if (!(uncertainty > 0) || !std::isfinite(uncertainty))
        return 3;
    // The floor of the logarithm is the place of the first significant digit, and one more digit
    // is kept. For 0.25 it is -1, which gives 2 decimals; for 3.0 it is 0, which gives 1.
    const int decimals = 1 - static_cast<int>(std::floor(std::log10(uncertainty)));
    // The limits take over at both ends: 0.004 would ask for 4 decimals and gets 3, 250 would ask
    // for -1 and gets 0.
    return std::clamp(decimals, 0, 3);
}

std::string CalibrationText(const TCalibrationQuestion& q, const std::string& lang)
{
    // Rounded before it is split into minutes and seconds: 179.6 s becomes 180 and shows as 3 min
    // 0 s, never as 2 min 60 s.
    const auto seconds = static_cast<long long>(std::llround(q.Seconds));
    // The specifiers count the arguments from 0, so %2 is the rate in ppm and %4 its uncertainty;
    // a changed argument order must be followed here and in the catalogue. Both get the decimals
    // the uncertainty supports. The rate is also given per day: 10 ppm is 0.864 s.
    return Format(WithDecimals(Localize(lsCalibrationResult, lang), {"%2:.3F", "%4:.3F"}, SupportedDecimals(q.UncertaintyPpm)),
                  {seconds / 60, seconds % 60, q.RatePpm, q.RatePpm * 1e-6 * SecsPerDay, q.UncertaintyPpm,
                   int(q.Correction), q.Correction * CorrectionUnitSecPerDay, int(q.NewCorrection),
                   q.NewCorrection * CorrectionUnitSecPerDay}) +
           NoteParagraph(q.PcClock, TPcClockUse::Calibration, lang);
}

std::string CalibrationProgressText(const TCalibrationProgress& p, const std::string& lang)
{
    // Elapsed time is cut, not rounded, so a second shows only once it has passed: 59.9 s is still
    // 0 min 59 s.
    const auto elapsed = static_cast<long long>(p.Elapsed);
    const auto total = static_cast<long long>(std::llround(p.Total));
    // The negated comparison also keeps a NaN uncertainty, and one exactly at the limit, on the
    // measuring text.
    if (!p.HasEstimate || !(p.UncertaintyPpm < EstimateShownBelowPpm))
        return Format(Localize(lsCalibratingMeasuring, lang), {elapsed / 60, elapsed % 60, total / 60, total % 60});
    return Format(WithDecimals(Localize(lsCalibratingEstimate, lang), {"%.3F"}, SupportedDecimals(p.UncertaintyPpm)),
                  {elapsed / 60, elapsed % 60, total / 60, total % 60, p.RatePpm, p.UncertaintyPpm});
}

void TUserInterface::ShowMessage(TMessageKind kind, const std::string& text, const std::string& hint)
{
    const std::string body = hint.empty() ? text : text + "\r\n\r\n" + hint;
    if (kind == TMessageKind::Error)
        MessageBox(body, Localize(lsError), MB_OK | MB_ICONERROR);
    else
        MessageBox(body, Localize(lsAppTitle), MB_OK | MB_ICONINFORMATION);
}

bool TUserInterface::AskFirstSync(const TFirstSyncQuestion& q)
{
    return MessageBox(FirstSyncText(q, Lang()), Localize(lsAppTitle), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

TRepeatSyncAnswer TUserInterface::AskRepeatSync(const TRepeatSyncQuestion& q)
{
    const int answer = MessageBox(RepeatSyncText(q, Lang()), Localize(lsAppTitle), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return TRepeatSyncAnswer::Cancel;
    // any other answer than Yes sets the time without touching the correction value
    return answer == IDYES ? TRepeatSyncAnswer::UpdateCorrection : TRepeatSyncAnswer::KeepCorrection;
}

bool TUserInterface::AskInterrupt(TLongOperation operation)
{
    // Every operation other than Flashing gets the calibration's question, so a new long operation
    // needs a case of its own here.
    return AskYesNo(operation == TLongOperation::Flashing ? lsAskInterrupt : lsAskInterruptCalibration);
}

bool TUserInterface::AskCalibration(const TCalibrationQuestion& q)
{
    return MessageBox(CalibrationText(q, Lang()), Localize(lsAppTitle), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TUserInterface::FlashProgress(const TFlashProgress& p)
{
    // The closing report's PagesTotal of 0 goes through as it is: SetProgress takes it as the
    // order to hide the indicator.
    SetProgress(p.PagesDone, p.PagesTotal);
}

// The bar counts whole seconds, with the elapsed time cut and the total rounded up, so it cannot
// be full before the total is reached: 179.9 of 180 s shows as 179.
void TUserInterface::CalibrationProgress(const TCalibrationProgress& p)
{
    if (p.Total <= 0)
        return;  // the measurement is over: its full bar stays while the result is asked about
    // the bar first: a window shown a measuring status already has its bar
    SetProgress(static_cast<int>(p.Elapsed), static_cast<int>(std::ceil(p.Total)));
    SetStatusText(CalibrationProgressText(p, Lang()));
}

// This and the other Show helpers for errors and information end in ShowMessage, so a front end
// that overrides that one method changes them all. AskYesNo goes to MessageBox directly.
void TUserInterface::ShowError(const TLocStr& text)
{
    ShowMessage(TMessageKind::Error, Localize(text), "");
}

void TUserInterface::ShowErrorHint(const std::string& text, const std::string& hint)
{
    ShowMessage(TMessageKind::Error, text, hint);
}

void TUserInterface::ShowErrorFmt(const TLocStr& text, std::initializer_list<TFormatArg> args)
{
    // a format error in the text is not caught: it leaves to the caller
    ShowMessage(TMessageKind::Error, Format(Localize(text), args), "");
}

void TUserInterface::ShowInfo(const TLocStr& text)
{
    ShowMessage(TMessageKind::Info, Localize(text), "");
}

bool TUserInterface::AskYesNo(const TLocStr& text)
{
    return MessageBox(Localize(text), Localize(lsAppTitle), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TUserInterface::ShowFault(TDeviceOperation operation, const TLinkFault& fault)
{
    // Read once, so that the text and its hint come in the same language even if the user switches
    // it meanwhile.
    const std::string lang = Lang();
    const std::string text = FaultText(operation, fault, lang);
    const std::string hint = FaultHint(fault, lang);
    // The status line is set before the box, which is modal and holds this call until it is
    // answered. The hint then stands in the box only; the other faults open no box and carry it on
    // the status line.
    if (fault.Kind == TLinkFaultKind::PortFailed) {
        SetStatusText(text);
        ShowErrorHint(text, hint);
        return;
    }
    SetStatusHint(text, hint);
}

std::string FaultText(TDeviceOperation operation, const TLinkFault& fault, const std::string& lang)
{
    switch (fault.Kind) {
    case TLinkFaultKind::None: return "";
    case TLinkFaultKind::NoReply: return Localize(lsNoReply, lang);
    case TLinkFaultKind::BadFrame: return Localize(lsBadAnswer, lang);
    case TLinkFaultKind::BadChecksum: return Localize(lsBadChecksum, lang);
    // Only a failed port leaves the switch; the other kinds have a fixed text that does not depend
    // on the operation.
    case TLinkFaultKind::PortFailed: break;
    }
    // what failed, then what the port said
    static const TLocStr* const failed[] = {&lsTestPortFailed, &lsTimePortFailed, &lsSyncPortFailed,
                                            &lsCalibrationPortFailed, &lsFlashFailed};
    // Without an error object from the port, its name alone stands as the reason.
    const std::string why = fault.PortError ? fault.PortError->Message(lang) : fault.Port;
    // The table above is indexed by the value of TDeviceOperation and must keep its order: Test,
    // Time, Sync, Calibrate, Flash.
    return Format(Localize(*failed[static_cast<size_t>(operation)], lang), {why});
}

std::string FaultHint(const TLinkFault& fault, const std::string& lang)
{
    // A failed port without an error object falls through to the next test and gets no hint.
    if (fault.Kind == TLinkFaultKind::PortFailed && fault.PortError)
        return PortErrorHint(*fault.PortError, {}, lang);
    if (fault.Kind != TLinkFaultKind::NoReply || fault.OtherPorts.empty())
        return "";
    // a silent device is often on another port than the chosen one: name the others
    std::string others;
    // The separator goes before each name but the first: COM3 and COM5 become "COM3, COM5".
    for (const std::string& port : fault.OtherPorts)
        others += (others.empty() ? "" : ", ") + port;
    return Format(Localize(lsHintNoReplyOtherPorts, lang), {fault.Port, others});
}
