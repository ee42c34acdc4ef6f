// The user's number and date settings as the formatting uses them, on Windows.
#include <windows.h>

#include "platform/Format.h"

void InitFormatSettings()
{
    char sep = '.';
    wchar_t buf[8] = {};
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    // a separator of more than one character, or a non-ASCII one, has no place in 8-bit texts: keep '.'
    if (n == 2 && buf[0] > 0 && buf[0] < 0x80)
        sep = static_cast<char>(buf[0]);
    SetDecimalSeparator(sep);
}
