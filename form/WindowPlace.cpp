// Where the window opens: the saved place while its title bar is on a monitor, else centred.
#include "form/WindowPlace.h"

#include <cmath>

#include "form/MainWindow.h"

namespace {

bool WholeInside(const TRect& inner, const TRect& outer)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
}

// pixels counted at one dpi, counted at another: rounded to the nearest, as the system scales
int ScaledToDpi(int pixels, int to, int from)
{
    return static_cast<int>(std::lround(static_cast<double>(pixels) * to / from));
}

}  // namespace

TRect PrimaryWorkArea(const std::vector<TMonitor>& monitors, TPoint screen)
{
    for (const TMonitor& m : monitors)
        if (m.Primary)
            return m.WorkArea;
    if (!monitors.empty())
        return monitors.front().WorkArea;
    return {0, 0, screen.X, screen.Y};
}

TPoint CentredOnPrimary(const std::vector<TMonitor>& monitors, TPoint screen, TPoint windowSize)
{
    const TRect work = PrimaryWorkArea(monitors, screen);
    return {work.Left + CentredPosition(work.Right - work.Left, windowSize.X),
            work.Top + CentredPosition(work.Bottom - work.Top, windowSize.Y)};
}

TPoint PlaceWindow(const TSavedPlace& saved, const TWindowFrame& frame, const std::vector<TMonitor>& monitors,
                   TPoint screen)
{
    const TPoint centred = CentredOnPrimary(monitors, screen, frame.Size);
    if (!saved.Left && !saved.Top)
        return centred;
    TPoint place{saved.Left.value_or(centred.X), saved.Top.value_or(centred.Y)};
    if (saved.Dpi > 0 && saved.Dpi != frame.Dpi) {
        if (saved.Left)
            place.X = ScaledToDpi(place.X, frame.Dpi, saved.Dpi);
        if (saved.Top)
            place.Y = ScaledToDpi(place.Y, frame.Dpi, saved.Dpi);
    }
    // the title bar whole on one monitor: the window can be seen, dragged and closed
    const TRect titleBar{place.X, place.Y, place.X + frame.Size.X, place.Y + std::max(frame.TitleBarHeight, 1)};
    if (monitors.empty())
        return WholeInside(titleBar, {0, 0, screen.X, screen.Y}) ? place : centred;
    for (const TMonitor& m : monitors)
        if (WholeInside(titleBar, m.WorkArea))
            return place;
    return centred;
}
