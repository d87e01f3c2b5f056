// A plot written straight as SVG text for a page: a frame, two axes with round ticks, marks in
// the data's own coordinates, a legend. Plain C++, so that a report of a thousand participants
// costs what its text costs, and the faces are ones every browser knows.
#pragma once

#include <string>
#include <utility>
#include <vector>

using TPoint = std::pair<double, double>;

class TSvgChart {
public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 340;
    // Faces that browsers, Qt and rsvg all know, ending in the generic family any of them has.
    static constexpr const char* kFontFamily = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";

    TSvgChart(std::string Title, std::string Description);

    // A numeric x axis from Low to High as given (ticks at round numbers, whole numbers when
    // Whole); or categories at 0, 1, 2, ... from −0.5 to n − 0.5.
    void XAxis(const std::string& Title, double Low, double High, bool Whole);
    void XCategories(const std::string& Title, const std::vector<std::string>& Labels);
    // A y axis around Low..High with room on both sides (at least MinimumMargin), widened to
    // round numbers.
    void YAxis(const std::string& Title, double Low, double High, double MinimumMargin);

    double XLow() const { return X0; }
    double XHigh() const { return X1; }
    double YLow() const { return Y0; }
    double YHigh() const { return Y1; }
    bool InY(double Y) const { return Y >= Y0 && Y <= Y1; }

    // Marks, drawn in the order given. Each circle is one value; Class names what they are.
    void Circles(const std::vector<TPoint>& Points, const char* Colour, const char* Class, double Radius = 3.5);
    // Values beyond the y axis, as triangles on its edge pointing the way they lie.
    void Beyond(const std::vector<TPoint>& Points, const char* Colour, const char* Class);
    void Polyline(const std::vector<TPoint>& Points, const char* Colour, double Width, const char* Dash = nullptr);
    // Vertical ranges (x, low, high) as one path, and boxes (x0, y0, x1, y1).
    void Ranges(const std::vector<std::pair<double, TPoint>>& Ranges, const char* Colour, double Width);
    void Box(double XLeft, double YLow, double XRight, double YHigh, const char* Fill, double Opacity);
    void PixelBox(double X, double Y, double Width, double Height, const char* Fill, double Opacity);
    void Band(double YLow, double YHigh, const char* Fill, double Opacity);  // across the whole plot

    void LegendLine(const std::string& Name, const char* Colour, double Width, const char* Dash = nullptr);
    void LegendMarker(const std::string& Name, const char* Colour);
    void LegendBox(const std::string& Name, const char* Colour, double Opacity);
    // A line of small text at the plot's top left, as the plot's own note (what was summarised).
    void Note(const std::string& Text);

    std::string Svg() const;

    // Pixel positions of data coordinates.
    double PixelX(double X) const;
    double PixelY(double Y) const;

private:
    struct TLegendEntry {
        std::string Name;
        std::string Swatch;  // SVG at the origin, about 18 px wide
    };

    std::string Title, Description, XTitle, YTitle;
    double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1, XStep = 1, YStep = 1;
    bool XWhole = false;
    std::vector<std::pair<double, std::string>> XLabels;  // categories
    std::string Marks;
    std::vector<TLegendEntry> Legend;
    std::vector<std::string> Notes;
};

// Text made safe inside XML and HTML.
std::string Escaped(const std::string& Text);

// Step between round ticks over Span for about Count ticks: 1, 2 or 5 times a power of ten.
double RoundStep(double Span, int Count);
