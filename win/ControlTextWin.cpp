// The text of a Win32 control and its width in the control's font.
#include "win/ControlTextWin.h"

#include <windows.h>

// The buffer has one place more than the reported length, for the terminating null; resizing to
// the count actually copied drops it again.
std::wstring WindowText(HWND__* window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

int TextWidth(HWND__* control, const std::wstring& text)
{
    HDC dc = GetDC(control);
    // Text is measured in the font selected into the DC, so the control's own goes in first.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r.right - r.left;
}
