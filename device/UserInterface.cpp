#include "device/UserInterface.h"

#include "texts/DeviceTexts.h"

void TUserInterface::ShowError(const TLocStr& text)
{
    MessageBox(Localize(text), Localize(lsError), MB_OK | MB_ICONERROR);
}

void TUserInterface::ShowErrorHint(const std::string& text, const std::string& hint)
{
    MessageBox(hint.empty() ? text : text + "\r\n\r\n" + hint, Localize(lsError), MB_OK | MB_ICONERROR);
}

void TUserInterface::ShowErrorFmt(const TLocStr& text, std::initializer_list<TFormatArg> args)
{
    // a format error in the text is not caught: it leaves to the caller
    const std::string message = Format(Localize(text), args);
    MessageBox(message, Localize(lsError), MB_OK | MB_ICONERROR);
}

void TUserInterface::ShowInfo(const TLocStr& text)
{
    MessageBox(Localize(text), Localize(lsAppTitle), MB_OK | MB_ICONINFORMATION);
}

bool TUserInterface::AskYesNo(const TLocStr& text)
{
    return MessageBox(Localize(text), Localize(lsAppTitle), MB_YESNO | MB_ICONQUESTION) == IDYES;
}
