#pragma once
// What the device operations need from a window: the status line, message boxes with the Windows
// MB_* flags and ID* results, and the current language. The operations run on a worker thread of
// the front end's and pump no window events: a window posts what they show to its own thread. Questions and
// progress come as typed calls with their figures: a window shows its box for each (the defaults
// here), a console or a production line answers them from its own flags, never from a box's
// buttons or text. The window implements it with Qt or Win32, zelctl with the console, tests with a script.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/Link.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "texts/LocStr.h"

// message-box flags (buttons + icon) and results, with the values of the Windows API
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// ---- what the operations ask, with the figures a front end needs to answer on its own

// The first synchronisation (the device keeps no earlier one): set its clock to the PC clock?
struct TFirstSyncQuestion {
    double Deviation = 0;   // s, device minus PC
    TPcClockState PcClock;  // a time taken from a PC clock that no time server keeps carries its error
};

// A repeated synchronisation: set the clock, and update the correction value from the drift as well?
struct TRepeatSyncQuestion {
    TDateTime LastSync = 0;     // the device's previous synchronisation
    double Interval = 0;        // days since it
    bool ShortInterval = false; // less than 6 hours: the drift is imprecise
    double Drift = 0;           // s/day the device gained since then
    int16_t Correction = 0;     // the device's correction value now
    int16_t NewCorrection = 0;  // the value an update writes (the same when the drift is below half a unit)
    TPcClockState PcClock;
};
enum class TRepeatSyncAnswer {
    UpdateCorrection,  // write the new correction value, then set the time
    KeepCorrection,    // set the time only
    Cancel,            // nothing more
};

// The rate calibration's result: write the new correction value and set the time?
struct TCalibrationQuestion {
    double RatePpm = 0;         // + : the device runs fast at its current correction
    double UncertaintyPpm = 0;  // one standard deviation
    int16_t Correction = 0;     // the device's correction value now
    int16_t NewCorrection = 0;  // the value that cancels the rate (rounded and limited as a synchronisation does)
    double Seconds = 0;         // how long the rate was measured
    TPcClockState PcClock;      // the rate is measured against the PC clock's own
};

// ---- progress

struct TFlashProgress {
    int PagesDone = 0;   // acknowledged pages
    int PagesTotal = 0;  // 0: the run is over, the indicator goes
    int64_t BytesDone = 0;   // page bytes acknowledged
    int64_t BytesTotal = 0;  // page bytes the image needs
};

struct TCalibrationProgress {
    double Elapsed = 0;  // s measured so far
    double Total = 0;    // s the measurement takes; 0: it is over (the window's bar goes at the run's end)
    bool HasEstimate = false;
    double RatePpm = 0;
    double UncertaintyPpm = 0;
    bool Restarted = false;  // the PC clock was stepped: the measurement starts over
    int16_t Correction = 0;  // the device's correction value, at which the rate is measured
};

enum class TMessageKind { Error, Info };
// the device operations, as a fault on the line is named for the one under way
enum class TDeviceOperation { Test, Time, Sync, Calibrate, Flash };
// the operations that run long enough to be cancelled
enum class TLongOperation { Flashing, Calibration };

class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    virtual void SetStatusText(const std::string& text) = 0;  // the caption of lblStatus
    // a modal box; returns the ID* code of the button pressed
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    virtual std::string Lang() const = 0;          // "en" or "ru" (anything but "ru" is English)
    // the progress indicator: done of total; total 0 hides it
    virtual void SetProgress(int done, int total) { (void)done; (void)total; }
    // The status line with a hint of what to do about it: a window shows both on its status line
    // (the text, then the hint); a console keeps the text as the status and prints the hint apart.
    virtual void SetStatusHint(const std::string& text, const std::string& hint)
    {
        SetStatusText(hint.empty() ? text : text + ". " + hint);
    }

    // An error or information for the user, with a hint of what to do about it as a paragraph of its
    // own (none when empty). A window shows a box: an error titled lsError with MB_ICONERROR, an
    // information titled lsAppTitle with MB_ICONINFORMATION; a console prints the lines.
    virtual void ShowMessage(TMessageKind kind, const std::string& text, const std::string& hint);

    // The questions. Each default shows the window's box (caption lsAppTitle) with the question's
    // text and buttons and reads the answer from the button pressed.
    virtual bool AskFirstSync(const TFirstSyncQuestion& question);               // MB_OKCANCEL: IDOK sets
    virtual TRepeatSyncAnswer AskRepeatSync(const TRepeatSyncQuestion& question);  // MB_YESNOCANCEL
    // a running flash or calibration was asked to stop: MB_YESNO, IDYES stops it. The front end asks
    // this before it requests the stop; the operations themselves only see the stop request.
    virtual bool AskInterrupt(TLongOperation operation);
    virtual bool AskCalibration(const TCalibrationQuestion& question);  // MB_YESNO: IDYES writes

    // A fault on the line that ended an exchange of operation. The default puts it on the status line
    // (FaultText, with FaultHint); a failed port is also shown as an error with its hint, as it ends
    // the operation: the adapter went away or the port is unusable.
    virtual void ShowFault(TDeviceOperation operation, const TLinkFault& fault);

    // progress of the long operations; the defaults drive the progress indicator (and, for a
    // calibration, the status line)
    virtual void FlashProgress(const TFlashProgress& progress);
    virtual void CalibrationProgress(const TCalibrationProgress& progress);

    std::string Localize(const TLocStr& text) const { return ::Localize(text, Lang()); }
    void SetStatus(const TLocStr& text) { SetStatusText(Localize(text)); }
    // error box: text, caption lsError, MB_OK + MB_ICONERROR
    void ShowError(const TLocStr& text);
    void ShowErrorHint(const std::string& text, const std::string& hint);
    void ShowErrorFmt(const TLocStr& text, std::initializer_list<TFormatArg> args);
    // information box: caption lsAppTitle, MB_OK + MB_ICONINFORMATION
    void ShowInfo(const TLocStr& text);
    // question box: caption lsAppTitle, MB_YESNO + MB_ICONQUESTION; true exactly on IDYES
    bool AskYesNo(const TLocStr& text);
};

// The texts of the questions, as the window's boxes show them (lines joined by CR LF), in lang.
std::string FirstSyncText(const TFirstSyncQuestion& question, const std::string& lang);
std::string RepeatSyncText(const TRepeatSyncQuestion& question, const std::string& lang);
std::string CalibrationText(const TCalibrationQuestion& question, const std::string& lang);
// the status line during a calibration: elapsed time and the estimate so far, once its uncertainty
// is below EstimateShownBelowPpm ("measuring..." until then), with the decimals it supports
std::string CalibrationProgressText(const TCalibrationProgress& progress, const std::string& lang);
inline constexpr double EstimateShownBelowPpm = 50;
// The decimals a figure of this uncertainty supports: two significant digits of the uncertainty,
// 0 to 3 decimals (3 when the uncertainty is unknown).
int SupportedDecimals(double uncertainty);

// What a PC clock that is no reference worth copying does to what is written from it: a note for
// the question of a first synchronisation (the time), a repeated one (the time and the correction
// value) or a calibration (the rate); "" when the clock is kept by a time server within 0.1 s.
enum class TPcClockUse { FirstSync, RepeatSync, Calibration };
std::string PcClockWarning(const TPcClockState& state, TPcClockUse use, const std::string& lang);

// What a fault of the line says in lang, for the operation under way: the status line's text, and
// the hint of what to do about it ("" when there is none).
std::string FaultText(TDeviceOperation operation, const TLinkFault& fault, const std::string& lang);
std::string FaultHint(const TLinkFault& fault, const std::string& lang);
