// The display scaling of the Win32 face: monitor dpi, scaled pixels, the message font at a dpi.
#include "win/DpiWin.h"

#include <windows.h>

namespace {

// a function of user32 that older systems lack; null there
template <class TFunction>
TFunction User32(const char* name)
{
    // the cast through a plain function pointer keeps the compiler's function-cast warning quiet
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using TSystemParametersInfoForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

}  // namespace

int SystemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DesignDpi;
}

int WindowDpi(HWND__* window)
{
    static const auto getDpiForWindow = User32<TGetDpiForWindow>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi > 0)
            return static_cast<int>(dpi);
    }
    return SystemDpi();
}

int MonitorDpi(HMONITOR__* monitor)
{
    // shcore's call (Windows 8.1), looked up so that the program still starts where it is missing
    static const auto getDpiForMonitor = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore == nullptr ? nullptr
                                 : reinterpret_cast<TGetDpiForMonitor>(
                                       reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    UINT x = 0, y = 0;
    if (getDpiForMonitor != nullptr && monitor != nullptr && getDpiForMonitor(monitor, 0, &x, &y) == S_OK && y > 0)
        return static_cast<int>(y);  // 0: MDT_EFFECTIVE_DPI
    return SystemDpi();
}

int ScaledPixels(int designPixels, int dpi)
{
    return MulDiv(designPixels, dpi, DesignDpi);
}

HFONT__* CreateMessageFont(int dpi)
{
    static const auto forDpi = User32<TSystemParametersInfoForDpi>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
        // the system's metrics are at the system's dpi
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

TOuterSize OuterSize(int clientWidth, int clientHeight, unsigned long style, unsigned long exStyle, int dpi)
{
    static const auto forDpi = User32<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
    RECT r{0, 0, clientWidth, clientHeight};
    if (forDpi == nullptr || !forDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}
