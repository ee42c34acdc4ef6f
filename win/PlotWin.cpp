// Plots on Win32: the canvas on a GDI device context, and the control that paints its plot description
// (double-buffered, so that a plot redrawn a few times a second does not flicker).
#include "win/PlotWin.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/WinText.h"
#include "win/WindowIds.h"

namespace {

// Paints a stored plot description into a window through a GDI canvas. The window procedure
// attaches a control record to each window at creation and frees it at destruction; SetControlPlot
// puts a plot into that record and invalidates the window. The next WM_PAINT has DrawPlot draw on
// a memory bitmap through TGdiCanvas, then copies the result to the screen in one step.
// RegisterPlotClass has to run before a window of the class can be created.
COLORREF Rgb(TPlotColor c)
{
    return RGB(c.R, c.G, c.B);
}

// Rounds to the nearest pixel, with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
int Px(double v)
{
    return static_cast<int>(std::lround(v));
}

std::vector<POINT> Points(const std::vector<TPlotPoint>& points)
{
    std::vector<POINT> out;
    out.reserve(points.size());
    for (const TPlotPoint& p : points)
        out.push_back({Px(p.X), Px(p.Y)});
    return out;
}

// what a plot control keeps: its plot and its font
struct TPlotControl {
    TPlot Plot;
    // Borrowed from whoever sent WM_SETFONT and not deleted here; while it is null, Paint uses the
    // stock GUI font.
    HFONT Font = nullptr;
};

// Gives null before WM_NCCREATE has stored the record and after WM_NCDESTROY has cleared it, so
// callers test the result. The window must be of the plot class, since the user data is cast
// unchecked.
TPlotControl* ControlOf(HWND window)
{
    return reinterpret_cast<TPlotControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The test hook: when the variable names a file, each paint writes the texts it drew there, one a
// line in UTF-8, so that a test can read the labels a plot shows on the screen.
void WriteTextHook(const std::vector<std::string>& texts)
{
    wchar_t file[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(PlotTextHookVariable, file, MAX_PATH);
    // Zero means unset or empty; a value of MAX_PATH or more is the size needed for a path that
    // did not fit.
    if (n == 0 || n >= MAX_PATH)
        return;
    // written beside and renamed, so that a reader never sees half a paint
    const std::wstring temporary = std::wstring(file) + L".tmp";
    FILE* f = _wfopen(temporary.c_str(), L"wb");
    if (f == nullptr)
        return;
    for (const std::string& t : texts)
        std::fprintf(f, "%s\n", t.c_str());
    std::fclose(f);
    MoveFileExW(temporary.c_str(), file, MOVEFILE_REPLACE_EXISTING);
}

void Paint(HWND window, TPlotControl& control)
{
    PAINTSTRUCT ps{};
    // BeginPaint also validates the update region, so it and EndPaint run even for an empty client
    // area; otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right, h = client.bottom;
    if (w > 0 && h > 0) {
        HDC memory = CreateCompatibleDC(dc);
        // Made compatible with the window's dc, because a fresh memory dc holds a monochrome
        // bitmap and would yield one without colours.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        std::vector<std::string> texts;
        {
            // The inner block ends the canvas while the memory dc still exists, as its destructor
            // selects the old font back into it. The texts are copied out before that.
            TGdiCanvas canvas(memory, control.Font != nullptr ? control.Font
                                                              : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
            DrawPlot(control.Plot, canvas, w, h);
            texts = canvas.Texts();
        }
        BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted properly while selected, so the old one goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        WriteTextHook(texts);
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK PlotWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        // DefWindowProcW still handles the message after the break; its result lets the creation
        // go on.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TPlotControl));
        break;
    case WM_NCDESTROY:
        delete ControlOf(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        if (TPlotControl* control = ControlOf(window)) {
            control->Font = reinterpret_cast<HFONT>(wParam);
            // The low word of lParam tells whether the sender wants an immediate redraw.
            if (LOWORD(lParam) != 0)
                InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_GETFONT:
        if (TPlotControl* control = ControlOf(window))
            return reinterpret_cast<LRESULT>(control->Font);
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_PAINT:
        if (TPlotControl* control = ControlOf(window)) {
            Paint(window, *control);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TGdiCanvas::TGdiCanvas(HDC dc, HFONT font) : FDC(dc), FFont(font)
{
    FOldFont = SelectObject(FDC, FFont);
    SetBkMode(FDC, TRANSPARENT);
}

TGdiCanvas::~TGdiCanvas()
{
    // Deselects the canvas's fonts before the bold one, which the canvas owns, is deleted.
    SelectObject(FDC, static_cast<HGDIOBJ>(FOldFont));
    if (FBold != nullptr)
        DeleteObject(FBold);
}

void TGdiCanvas::FillRect(double x, double y, double width, double height, TPlotColor color)
{
    HBRUSH brush = CreateSolidBrush(Rgb(color));
    // Rounds the edges rather than the width, so adjoining rectangles meet without gap or overlap:
    // x 0.4 with width 1.2 covers 0 to 2, and a neighbour starting at 1.6 begins at 2.
    const RECT r{Px(x), Px(y), Px(x + width), Px(y + height)};
    ::FillRect(FDC, &r, brush);
    DeleteObject(brush);
}

void TGdiCanvas::Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width)
{
    if (points.size() < 2)
        return;
    HPEN pen = CreatePen(PS_SOLID, std::max(1, Px(width)), Rgb(color));
    const HGDIOBJ old = SelectObject(FDC, pen);
    const std::vector<POINT> p = Points(points);
    ::Polyline(FDC, p.data(), static_cast<int>(p.size()));
    SelectObject(FDC, old);
    DeleteObject(pen);
}

void TGdiCanvas::FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color)
{
    if (points.size() < 3)
        return;
    HBRUSH brush = CreateSolidBrush(Rgb(color));
    const HGDIOBJ oldBrush = SelectObject(FDC, brush);
    // The null pen keeps GDI from outlining the polygon in the pen selected before.
    const HGDIOBJ oldPen = SelectObject(FDC, GetStockObject(NULL_PEN));
    const std::vector<POINT> p = Points(points);
    ::Polygon(FDC, p.data(), static_cast<int>(p.size()));
    SelectObject(FDC, oldPen);
    SelectObject(FDC, oldBrush);
    DeleteObject(brush);
}

void TGdiCanvas::Dot(double x, double y, double radius, TPlotColor color)
{
    HBRUSH brush = CreateSolidBrush(Rgb(color));
    const HGDIOBJ oldBrush = SelectObject(FDC, brush);
    const HGDIOBJ oldPen = SelectObject(FDC, GetStockObject(NULL_PEN));
    // a null pen leaves the ellipse's right and bottom edge undrawn: one pixel more
    Ellipse(FDC, Px(x - radius), Px(y - radius), Px(x + radius) + 1, Px(y + radius) + 1);
    SelectObject(FDC, oldPen);
    SelectObject(FDC, oldBrush);
    DeleteObject(brush);
}

void TGdiCanvas::Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold)
{
    FTexts.push_back(text);
    // The bold font is made at the first bold text and kept for later ones; if that fails, the
    // text is drawn in the regular font.
    if (bold && FBold == nullptr) {
        LOGFONTW font{};
        GetObjectW(FFont, sizeof font, &font);
        font.lfWeight = FW_BOLD;
        FBold = CreateFontIndirectW(&font);
    }
    SelectObject(FDC, bold && FBold != nullptr ? FBold : FFont);
    const UINT align = anchor == TTextAnchor::Centre ? TA_CENTER : anchor == TTextAnchor::Right ? TA_RIGHT : TA_LEFT;
    // With TA_BASELINE, y is the line the letters stand on, not the top of the text.
    SetTextAlign(FDC, TA_BASELINE | align);
    SetTextColor(FDC, Rgb(color));
    const std::wstring wide = WinUtf8ToWide(text);
    TextOutW(FDC, Px(x), Px(y), wide.c_str(), static_cast<int>(wide.size()));
    // The regular font is selected again because TextWidth and LineHeight measure with whatever
    // font the dc holds.
    SelectObject(FDC, FFont);
}

double TGdiCanvas::TextWidth(const std::string& text)
{
    const std::wstring wide = WinUtf8ToWide(text);
    SIZE size{};
    GetTextExtentPoint32W(FDC, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
}

double TGdiCanvas::LineHeight()
{
    TEXTMETRICW metrics{};
    GetTextMetricsW(FDC, &metrics);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

void RegisterPlotClass()
{
    // The static's initializer runs at the first call only, so repeated calls do not register the
    // class again.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlotWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = PlotWindowClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

void SetControlPlot(HWND control, const TPlot& plot)
{
    if (TPlotControl* c = ControlOf(control)) {
        c->Plot = plot;
        // Only marks the window for painting, so several plots set before the next WM_PAINT cost
        // one paint, showing the last.
        InvalidateRect(control, nullptr, FALSE);
    }
}
