#pragma once
// How other programs (the window test driver) find the Win32 window of zel-setup and its controls:
// the window class, the control identifiers (GetDlgItem, WM_COMMAND) and the message-box test hook.
#include "form/MainView.h"

// the class of the main window, as the form design names it
inline constexpr wchar_t MainWindowClass[] = L"TfrmMain";

// each control of the form design has the identifier 100 + its TControl number (the window has none)
constexpr int ControlId(TControl control)
{
    return 100 + static_cast<int>(control);
}

// The message-box test hook: when this variable names a file, no box is shown; each box is appended
// to that file as one line "flags<TAB>caption<TAB>text<TAB>answer" (flags and answer in decimal,
// CR, LF, TAB and backslash in the texts written as \r \n \t \\) and answered with the number in
// "<file>.next" when that file exists (it is removed), else with the box's first button.
inline constexpr wchar_t MessageBoxHookVariable[] = L"ZEL_TEST_MESSAGEBOXES";

// the window class of a plot control (pbCalibration)
inline constexpr wchar_t PlotWindowClass[] = L"ZelPlot";
// The plot test hook: when this variable names a file, each paint of a plot control writes the texts
// it drew there (replacing what was there), one a line in UTF-8.
inline constexpr wchar_t PlotTextHookVariable[] = L"ZEL_TEST_PLOTTEXT";
