// A plot written as SVG text.
#include "form/PlotSvg.h"

#include <cstdio>

#include "platform/Format.h"

namespace {

// coordinates with a point whatever the user's locale: SVG reads only that
std::string Num(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    std::string s = buffer;
    for (char& c : s)
        if (c == ',')
            c = '.';
    // A small negative such as -0.04 rounds to "-0.0"; it is written like any other zero.
    if (s == "-0.0")
        s = "0.0";
    return s;
}

std::string Colour(TPlotColor c)
{
    // Two digits a channel, padded with zero: {31, 98, 180} gives "#1f62b4".
    return Printf("#%02x%02x%02x", c.R, c.G, c.B);
}

std::string Points(const std::vector<TPlotPoint>& points)
{
    std::string s;
    for (const TPlotPoint& p : points) {
        if (!s.empty())
            s += ' ';
        // The comma parts x from y, which works only because Num leaves no decimal comma: "1.0,2.5
        // 3.0,4.0" is two points.
        s += Num(p.X) + "," + Num(p.Y);
    }
    return s;
}

// the length of the UTF-8 sequence a lead byte begins, 0 for a byte that begins none
int SequenceLength(unsigned char c)
{
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    // Left over are continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only begin
    // overlong forms, and bytes above 0xF4, which would lie beyond U+10FFFF.
    return 0;
}

}  // namespace

// Walks the text one UTF-8 sequence at a time: checks it whole, then replaces, escapes, drops or
// copies it.
std::string XmlText(const std::string& text)
{
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        const int len = SequenceLength(c);
        // The length is checked first, so that a sequence cut off by the end of the text counts as
        // invalid and the checks below never read past it.
        bool valid = len > 0 && i + static_cast<size_t>(len) <= n;
        for (int k = 1; valid && k < len; ++k)
            valid = (s[i + static_cast<size_t>(k)] & 0xC0) == 0x80;
        if (valid && len == 3) {
            // no overlong forms, no surrogates
            const unsigned char c1 = s[i + 1];
            // After 0xE0 a second byte below 0xA0 would encode less than U+0800, which needs only
            // two bytes; after 0xED one from 0xA0 up would be a surrogate.
            valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (valid && len == 4) {
            const unsigned char c1 = s[i + 1];
            // Likewise 0xF0 with less than 0x90 stays below U+10000, and 0xF4 with 0x90 or more
            // goes beyond U+10FFFF.
            valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Only the one byte is skipped, so a good character right after it survives: 0xC3
            // followed by "A" gives U+FFFD and then "A".
            ++i;
            continue;
        }
        if (len == 1) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Of the characters below 0x20 only the tab is kept; line breaks are dropped with
                // the rest.
                if (c >= 0x20 || c == '\t')
                    out += static_cast<char>(c);
                break;
            }
        } else if (len == 3 && c == 0xEF && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) {
            out += "\xEF\xBF\xBD";  // U+FFFE and U+FFFF are no XML characters
        } else {
            out.append(text, i, static_cast<size_t>(len));
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

void TSvgCanvas::FillRect(double x, double y, double width, double height, TPlotColor color)
{
    // Elements are kept in the order of the calls, and SVG paints later ones over earlier ones, so
    // what is drawn first lies at the back.
    FElements.push_back("<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(width) + "\" height=\"" +
                        Num(height) + "\" fill=\"" + Colour(color) + "\"/>");
}

void TSvgCanvas::Polyline(const std::vector<TPlotPoint>& points, TPlotColor color, double width)
{
    // Fewer than two points make no line, and no element is added.
    if (points.size() < 2)
        return;
    FElements.push_back("<polyline points=\"" + Points(points) + "\" fill=\"none\" stroke=\"" + Colour(color) +
                        "\" stroke-width=\"" + Num(width) + "\" stroke-linejoin=\"round\"/>");
}

void TSvgCanvas::FillPolygon(const std::vector<TPlotPoint>& points, TPlotColor color)
{
    // Three points are the least that enclose an area; SVG closes the outline itself, so the first
    // point need not be repeated.
    if (points.size() < 3)
        return;
    FElements.push_back("<polygon points=\"" + Points(points) + "\" fill=\"" + Colour(color) + "\"/>");
}

void TSvgCanvas::Dot(double x, double y, double radius, TPlotColor color)
{
    FElements.push_back("<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(radius) + "\" fill=\"" +
                        Colour(color) + "\"/>");
}

void TSvgCanvas::Text(double x, double y, const std::string& text, TTextAnchor anchor, TPlotColor color, bool bold)
{
    // Indexed by the enum's value: the order must stay that of TTextAnchor, Left, Centre, Right.
    const char* anchors[] = {"start", "middle", "end"};
    FElements.push_back("<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" +
                        anchors[static_cast<int>(anchor)] + "\" fill=\"" + Colour(color) + "\"" +
                        (bold ? " font-weight=\"bold\"" : "") + ">" + XmlText(text) + "</text>");
}

double TSvgCanvas::TextWidth(const std::string& text)
{
    // characters, not bytes: a Cyrillic letter is two bytes and about as wide as a Latin one
    size_t chars = 0;
    // Each UTF-8 character has exactly one byte that is not a continuation byte (10xxxxxx), so
    // counting those counts characters.
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
    // Four characters at font size 12 come to 4 * 12 * 0.58 = 27.84 pixels, whatever the letters
    // and whether bold or not.
    return static_cast<double>(chars) * FFontSize * 0.58;
}

std::string TSvgCanvas::Document(double width, double height) const
{
    // The viewBox repeats the width and height, so one unit of the drawing is one pixel. The font
    // size set here is inherited by the text elements, which name none, and has to be the one
    // TextWidth and LineHeight reckon with.
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
                      Num(width) + "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
                      "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"" + Num(FFontSize) + "\">\n";
    // The elements are only read, so a document can be taken, more drawn, and another taken.
    for (const std::string& e : FElements)
        svg += e + "\n";
    svg += "</svg>\n";
    return svg;
}

std::string PlotSvg(const TPlot& plot, double width, double height)
{
    TSvgCanvas canvas;
    // The document must get the same size as the drawing, or the picture would be cut or leave a
    // blank edge.
    DrawPlot(plot, canvas, width, height);
    return canvas.Document(width, height);
}
