#pragma once
// The GDI canvas of the plots and the Win32 control that shows one (the window class ZelPlot): what
// it draws is decided by the plot description (form/Plot.h). The control takes its font from
// WM_SETFONT like any other control.
#include <string>
#include <vector>

#include "form/Plot.h"

struct HDC__;
struct HFONT__;
struct HWND__;

class TGdiCanvas : public TCanvas {
public:
    // font: the text's font (a bold one is made from it when asked for)
    TGdiCanvas(HDC__* dc, HFONT__* font);
    ~TGdiCanvas() override;
    TGdiCanvas(const TGdiCanvas&) = delete;
    TGdiCanvas& operator=(const TGdiCanvas&) = delete;

    void FillRect(double x, double y, double width, double height, TPlotColor color) override;
    void Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width) override;
    void FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color) override;
    void Dot(double x, double y, double radius, TPlotColor color) override;
    void Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold) override;
    double TextWidth(const std::string& text) override;
    double LineHeight() override;

    // every text drawn, in order
    const std::vector<std::string>& Texts() const { return FTexts; }

private:
    HDC__* FDC;
    HFONT__* FFont;
    HFONT__* FBold = nullptr;
    void* FOldFont;
    std::vector<std::string> FTexts;
};

// registers the plot control's window class (once)
void RegisterPlotClass();
// the plot the control shows from now on; it repaints
void SetControlPlot(HWND__* control, const TPlot& plot);
