#pragma once
// The display scaling of the Win32 face: the dpi of the monitor a window is on, the design's 96-dpi
// pixels at that dpi, the system's message font and a window's outer size for it. The calls that
// know of each monitor's dpi (Windows 10 1607) are looked up at run time, so the program still runs
// where they are missing; there the system's dpi stands for every monitor.

struct HWND__;
struct HFONT__;
struct HMONITOR__;

inline constexpr int DesignDpi = 96;  // the form design's pixels are pixels at 96 dpi

// the dpi of the monitor the window is on (GetDpiForWindow), else the system's dpi
int WindowDpi(HWND__* window);
// the dpi of a monitor (GetDpiForMonitor), else the system's dpi
int MonitorDpi(HMONITOR__* monitor);
// the system's dpi: the screen's LOGPIXELSY
int SystemDpi();
// pixels of the design at dpi, rounded to the nearest
int ScaledPixels(int designPixels, int dpi);
// the system's font of message boxes and dialogs at dpi; the caller deletes it
HFONT__* CreateMessageFont(int dpi);

struct TOuterSize {
    int Width;
    int Height;
};
// the size of a window with this style whose client area is clientWidth x clientHeight, with its
// frame and title bar as the system draws them at dpi
TOuterSize OuterSize(int clientWidth, int clientHeight, unsigned long style, unsigned long exStyle, int dpi);
