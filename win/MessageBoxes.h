#pragma once
// The window's message boxes: MessageBoxW with the Windows MB_* flags, or the test hook that
// records each box and answers it instead (WindowIds.h describes it; inert when its variable is unset).
#include <string>

struct HWND__;

// a modal box owned by owner; returns the ID* code of the button pressed
int ShowMessageBox(HWND__* owner, const std::string& text, const std::string& caption, unsigned flags);
