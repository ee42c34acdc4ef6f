#pragma once
// Where the window opens: the place the settings saved, when the window's title bar is then wholly
// on a present monitor's work area, else centred on the primary monitor, as on a first start. A
// place saved at another dpi is scaled to the window's dpi first.
#include <optional>
#include <vector>

#include "form/MainView.h"

struct TSavedPlace {
    std::optional<int> Left;  // none: the settings hold no number there
    std::optional<int> Top;
    int Dpi = 0;  // the dpi the place was saved at; 0: unknown, taken as the window's own
};

struct TWindowFrame {
    TPoint Size;          // the window's outer size at dpi
    int TitleBarHeight = 0;
    int Dpi = 96;         // the dpi of the window's pixels now
};

// The primary monitor's work area (the first monitor's when none says it is primary; screen when there is none).
TRect PrimaryWorkArea(const std::vector<TMonitor>& monitors, TPoint screen);
// The window centred on the primary monitor's work area.
TPoint CentredOnPrimary(const std::vector<TMonitor>& monitors, TPoint screen, TPoint windowSize);
// The place the window opens at. A coordinate the settings lack is the centred one.
TPoint PlaceWindow(const TSavedPlace& saved, const TWindowFrame& frame, const std::vector<TMonitor>& monitors,
                   TPoint screen);
