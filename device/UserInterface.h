#pragma once
// What the device operations need from a window: the status line, message boxes with the Windows
// MB_* flags and ID* results, handling of pending events, and the current language.
// The window implements it with Qt, zelctl with the console, tests with a script.
#include <initializer_list>
#include <string>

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

class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    virtual void SetStatusText(const std::string& text) = 0;  // the caption of lblStatus
    // a modal box; returns the ID* code of the button pressed
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    virtual void ProcessMessages() = 0;            // handle pending window events
    virtual std::string Lang() const = 0;          // "en" or "ru" (anything but "ru" is English)
    // progress of a flashing run: pages done of total; total 0 hides the indicator
    virtual void SetProgress(int done, int total) { (void)done; (void)total; }

    std::string Localize(const TLocStr& text) const { return ::Localize(text, Lang()); }
    void SetStatus(const TLocStr& text) { SetStatusText(Localize(text)); }
    // error box: text, caption lsError, MB_OK + MB_ICONERROR
    void ShowError(const TLocStr& text);
    // An error box with a hint, what the user can do about it, as a paragraph of its own (none when
    // hint is empty); a console prints the hint on a line of its own. Both texts are localized.
    virtual void ShowErrorHint(const std::string& text, const std::string& hint);
    void ShowErrorFmt(const TLocStr& text, std::initializer_list<TFormatArg> args);
    // information box: caption lsAppTitle, MB_OK + MB_ICONINFORMATION
    void ShowInfo(const TLocStr& text);
    // question box: caption lsAppTitle, MB_YESNO + MB_ICONQUESTION; true exactly on IDYES
    bool AskYesNo(const TLocStr& text);
};

// Stands in for another user interface and forwards everything to it but the status line, whose
// last text it keeps: for exchanges whose status texts must not reach the window (repeated probes).
class TStatusCatcher : public TUserInterface {
public:
    explicit TStatusCatcher(TUserInterface& inner) : FInner(inner) {}
    void SetStatusText(const std::string& text) override { FStatus = text; }
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        return FInner.MessageBox(text, caption, flags);
    }
    void ProcessMessages() override { FInner.ProcessMessages(); }
    std::string Lang() const override { return FInner.Lang(); }
    const std::string& Status() const { return FStatus; }

private:
    TUserInterface& FInner;
    std::string FStatus;
};
