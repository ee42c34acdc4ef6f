// The user's number and date settings as the formatting uses them, on Linux.
#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "platform/Format.h"

void InitFormatSettings()
{
    // Not thread-safe (setlocale): called once at start-up. LC_NUMERIC goes back to "C" at once, so
    // printf, strtod and the rest keep reading and writing numbers with a point.
    char sep = '.';
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const char* radix = nl_langinfo(RADIXCHAR);
        // a separator of more than one byte (a non-ASCII one) has no place in 8-bit texts: keep '.'
        if (radix != nullptr && std::strlen(radix) == 1)
            sep = radix[0];
    }
    std::setlocale(LC_NUMERIC, "C");
    SetDecimalSeparator(sep);
}
