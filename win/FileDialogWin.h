#pragma once
// The Win32 face's file dialog: the system's Open dialog (GetOpenFileNameW) set up as the logic's
// TFileDialogSpec says: title, filters, start folder and file, in the window's language.
#include <string>

#include "form/MainView.h"

struct HWND__;

// true and the chosen file's path in fileName (UTF-8) when the user chose one; false when cancelled
bool ChooseOpenFile(HWND__* owner, const TFileDialogSpec& spec, std::string& fileName);
