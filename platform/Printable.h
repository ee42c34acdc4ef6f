#pragma once
// Text from outside (a record, a process name, a device's identifier) made safe to show: a terminal or
// a status line never gets a control character that moves the cursor, recolours or retitles the screen
// or starts a row of its own.
#include <string>
#include <string_view>

// C0 controls and DEL as \n \r \t or \xHH, the C1 controls (U+0080..U+009F) as \u0080..\u009F and each
// byte that is no UTF-8 as \xHH; everything else, backslashes included, as it is.
std::string PrintableText(std::string_view text);
