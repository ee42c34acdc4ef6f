// Windows: Qt takes its fonts from the system there, with nothing of its own to read ahead.
#include "FontWarmUp.h"

TFontWarmUp::TFontWarmUp() = default;

TFontWarmUp::~TFontWarmUp() = default;
