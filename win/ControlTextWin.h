#pragma once
// The text of a Win32 control and the width it takes on one line in the control's font.
#include <string>

struct HWND__;

std::wstring WindowText(HWND__* window);
// pixels, at the control's font as the control has it now
int TextWidth(HWND__* control, const std::wstring& text);
