/*
 * Builds a fixed-size SVG chart as text. An axis is set with XAxis or XCategories and with YAxis.
 * Each drawing call converts data to pixels using the ranges set at the time of the call and
 * appends its markup to Marks straight away, so the axes must be set before drawing. Svg()
 * assembles the background, title, grid, ticks, frame, axis titles, the gathered marks, the notes
 * and a centred legend, in that back-to-front order. Text placed in the SVG is escaped, and
 * coordinates are written to a tenth of a pixel.
 */
#include "SvgChart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The plot area inside the picture: room for the title above, the y labels at the left, and the
// x labels, the x title and the legend below.
constexpr double kLeft = 66, kRight = TSvgChart::kWidth - 24, kTop = 36, kBottom = 254;

// A pixel coordinate to a tenth of a pixel: finer would only weigh more.
void Put(std::string& Out, double Value) {
    // A NaN or infinite coordinate is written as 0 rather than as text an SVG viewer would reject.
    if (!std::isfinite(Value)) Value = 0;
    char buffer[32];
    // The value is rounded to tenths. Whole values get no decimals and others get one: 12 gives
    // "12" and 12.34 gives "12.3". The test looks at the unrounded value, so 12.96 gives "13.0".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::round(Value * 10) / 10,
                                         std::chars_format::fixed, Value == std::floor(Value) ? 0 : 1);
    if (ec == std::errc()) Out.append(buffer, end);
}

// Put into a fresh string, for building attribute values by concatenation.
std::string At(double Value) {
    std::string s;
    Put(s, Value);
    return s;
}

// A tick's label: as many decimals as the step needs, never "-0".
std::string TickLabel(double Value, double Step) {
    // A value within a billionth of a step of 0 prints as "0", so leftover error such as −1e-17
    // never shows as "-0" or "-0.0".
    if (std::fabs(Value) < Step * 1e-9) Value = 0;
    // The decimals follow the step: 0.05 gives ceil(1.301) = 2, and 0.1 gives 1. The −1e-9 stops
    // log10 noise on exact powers of ten from adding a digit.
    const int decimals = Step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(Step) - 1e-9));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, Value);
    return buffer;
}

// Returns the multiples of Step from the first one at or above Low through High. A tolerance of a
// billionth of a step keeps a bound that is itself a multiple, and there are at most 200 ticks.
// Each tick is k × Step, so errors do not build up. Example: Low 3, High 20 and Step 5 give 5, 10,
// 15 and 20.
std::vector<double> Ticks(double Low, double High, double Step) {
    std::vector<double> ticks;
    const double first = std::ceil(Low / Step - 1e-9);
    for (double k = first; k * Step <= High + Step * 1e-9 && ticks.size() < 200; k += 1) ticks.push_back(k * Step);
    return ticks;
}

// A rough width of Text at a pixel size, for laying out the legend: about 0.6 em a character in
// the faces asked for (UTF-8 continuation bytes are not characters).
double TextWidth(const std::string& Text, double Size) {
    double n = 0;
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so each character counts once: "µm"
    // is 3 bytes but 2 characters.
    for (const char c : Text) n += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return n * Size * 0.6;
}

}  // namespace

// Replaces &, <, > and double quotes, which is enough for text content and double-quoted
// attributes; apostrophes are left as they are.
std::string Escaped(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Returns a step of 1, 2 or 5 × 10^k that gives about Count intervals over Span: the raw step is
// scaled into [1, 10) and rounded up to 1, 2, 5 or 10. Example: Span 0.9 and Count 6 give raw
// 0.15, magnitude 0.1 and f = 1.5, so the step is 0.2. A non-positive or non-finite span gives 1.
double RoundStep(double Span, int Count) {
    if (!(Span > 0) || !std::isfinite(Span)) return 1;
    const double raw = Span / Count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * magnitude;
}

TSvgChart::TSvgChart(std::string Title, std::string Description)
    : Title(std::move(Title)), Description(std::move(Description)) {}

void TSvgChart::XAxis(const std::string& Title, double Low, double High, bool Whole) {
    XTitle = Title;
    if (!(High > Low)) {
        Low -= 0.5;
        High += 0.5;
    }
    X0 = Low;
    X1 = High;
    XWhole = Whole;
    // As many ticks as their labels leave room for: "200000" needs more than "12".
    const std::size_t chars = std::max(TickLabel(Low, 1).size(), TickLabel(High, 1).size());
    // Each tick label is given 7.5 px per character plus 18 px of gap within the plot width,
    // clamped to 2 to 10 ticks; a 6-character label takes 6 × 7.5 + 18 = 63 px.
    const int count = std::clamp(static_cast<int>((kRight - kLeft) / (static_cast<double>(chars) * 7.5 + 18)), 2, 10);
    XStep = RoundStep(High - Low, count);
    // A whole-number axis never gets a fractional step: any step below 1 becomes 1, and larger
    // steps are rounded to an integer.
    if (Whole) XStep = std::max(1.0, std::round(XStep));
    // Clearing the categories makes Svg draw numeric ticks; whichever x-axis call comes last
    // decides.
    XLabels.clear();
}

// Categories sit at 0, 1, …, n − 1, with half a slot of room at each end; with no labels the range
// is −0.5 to 0.5, so the scale still has width. XStep is not touched, because Svg draws the labels
// instead of ticks.
void TSvgChart::XCategories(const std::string& Title, const std::vector<std::string>& Labels) {
    XTitle = Title;
    X0 = -0.5;
    X1 = static_cast<double>(std::max<std::size_t>(Labels.size(), 1)) - 0.5;
    XLabels.clear();
    for (std::size_t i = 0; i < Labels.size(); ++i) XLabels.emplace_back(static_cast<double>(i), Labels[i]);
}

// Non-finite bounds collapse to 0. The margin is the larger of 8 % of the span and MinimumMargin,
// and the padded range is snapped outward to a step chosen for about 6 intervals. Example: 10 to
// 20 with no minimum margin gives 9.2 to 20.8, step RoundStep(11.6, 6) = 2, and an axis from 8 to
// 22.
void TSvgChart::YAxis(const std::string& Title, double Low, double High, double MinimumMargin) {
    YTitle = Title;
    if (!std::isfinite(Low) || !std::isfinite(High)) Low = High = 0;
    const double margin = std::max(MinimumMargin, (High - Low) * 0.08);
    Low -= margin;
    High += margin;
    YStep = RoundStep(High - Low, 6);
    Y0 = std::floor(Low / YStep) * YStep;
    Y1 = std::ceil(High / YStep) * YStep;
}

// Linear maps from data to pixels. y is flipped because SVG y grows downward, so Y0 lands on
// kBottom and Y1 on kTop.
double TSvgChart::PixelX(double X) const { return kLeft + (X - X0) / (X1 - X0) * (kRight - kLeft); }
double TSvgChart::PixelY(double Y) const { return kBottom - (Y - Y0) / (Y1 - Y0) * (kBottom - kTop); }

// One group per call carries the class, colour and opacity, so each circle needs only its centre;
// the radius text is formatted once.
void TSvgChart::Circles(const std::vector<TPoint>& Points, const char* Colour, const char* Class, double Radius) {
    if (Points.empty()) return;
    Marks += "<g class=\"" + std::string(Class) + "\" fill=\"" + Colour + "\" fill-opacity=\"0.75\">";
    const std::string r = At(Radius);
    for (const auto& [x, y] : Points) {
        Marks += "<circle cx=\"";
        Put(Marks, PixelX(x));
        Marks += "\" cy=\"";
        Put(Marks, PixelY(y));
        Marks += "\" r=\"" + r + "\"/>";
    }
    Marks += "</g>\n";
}

// Marks values outside the y range with a small triangle at the plot edge. A point above Y1 gets
// an upward triangle at kTop; every other point gets a downward one at kBottom. x is still mapped
// from the data.
void TSvgChart::Beyond(const std::vector<TPoint>& Points, const char* Colour, const char* Class) {
    if (Points.empty()) return;
    Marks += "<g class=\"" + std::string(Class) + "\" fill=\"" + Colour + "\"><title>beyond the axis</title>";
    for (const auto& [x, y] : Points) {
        const double px = PixelX(x);
        const bool above = y > Y1;
        const double edge = above ? kTop : kBottom;
        // The tip sits 1 px outside the edge and the base 7 px inside it; the triangle is 9 px
        // wide.
        const double tip = above ? edge - 1 : edge + 1, base = above ? edge + 7 : edge - 7;
        Marks += "<path d=\"M" + At(px) + " " + At(tip) + "L" + At(px - 4.5) + " " + At(base) + "H" + At(px + 4.5) +
                 "Z\"/>";
    }
    Marks += "</g>\n";
}

// Fewer than two points draw nothing. Dash is an optional stroke-dasharray value, and null leaves
// the line solid.
void TSvgChart::Polyline(const std::vector<TPoint>& Points, const char* Colour, double Width, const char* Dash) {
    if (Points.size() < 2) return;
    Marks += "<polyline fill=\"none\" stroke=\"" + std::string(Colour) + "\" stroke-width=\"" + At(Width) + "\"";
    if (Dash) Marks += " stroke-dasharray=\"" + std::string(Dash) + "\"";
    Marks += " points=\"";
    for (std::size_t i = 0; i < Points.size(); ++i) {
        if (i) Marks += ' ';
        Put(Marks, PixelX(Points[i].first));
        Marks += ',';
        Put(Marks, PixelY(Points[i].second));
    }
    Marks += "\"/>\n";
}

// Each range becomes a vertical segment at its x, from the first y to the second, and all the
// segments go into one path.
void TSvgChart::Ranges(const std::vector<std::pair<double, TPoint>>& Ranges, const char* Colour, double Width) {
    if (Ranges.empty()) return;
    Marks += "<path fill=\"none\" stroke=\"" + std::string(Colour) + "\" stroke-width=\"" + At(Width) + "\" d=\"";
    for (const auto& [x, range] : Ranges) {
        Marks += 'M';
        Put(Marks, PixelX(x));
        Marks += ' ';
        Put(Marks, PixelY(range.first));
        Marks += 'V';
        // A range of one value still shows, as a dot a pixel high.
        const double high = PixelY(range.second);
        Put(Marks, std::abs(high - PixelY(range.first)) < 1 ? PixelY(range.first) - 1 : high);
    }
    Marks += "\"/>\n";
}

// The top-left corner comes from XLeft and YHigh because y is flipped. The height is at least 1
// px, so a box of zero height still shows; the width is taken as it comes.
void TSvgChart::Box(double XLeft, double YLow, double XRight, double YHigh, const char* Fill, double Opacity) {
    const double x = PixelX(XLeft), y = PixelY(YHigh);
    Marks += "<rect x=\"" + At(x) + "\" y=\"" + At(y) + "\" width=\"" + At(PixelX(XRight) - x) + "\" height=\"" +
             At(std::max(1.0, PixelY(YLow) - y)) + "\" fill=\"" + Fill + "\" fill-opacity=\"" + At(Opacity) + "\"/>\n";
}

// The same rectangle given directly in pixels, for marks that do not follow the data scale.
void TSvgChart::PixelBox(double X, double Y, double Width, double Height, const char* Fill, double Opacity) {
    Marks += "<rect x=\"" + At(X) + "\" y=\"" + At(Y) + "\" width=\"" + At(Width) + "\" height=\"" + At(Height) +
             "\" fill=\"" + Fill + "\" fill-opacity=\"" + At(Opacity) + "\"/>\n";
}

// Spans the whole x range and is clipped to the y range, so the band stays inside the frame.
void TSvgChart::Band(double YLow, double YHigh, const char* Fill, double Opacity) {
    Box(X0, std::max(YLow, Y0), X1, std::min(YHigh, Y1), Fill, Opacity);
}

// Each legend entry is a name plus a swatch drawn in an 18 px wide local frame centred on y = 0;
// Svg places the entries side by side.
void TSvgChart::LegendLine(const std::string& Name, const char* Colour, double Width, const char* Dash) {
    Legend.push_back({Name, "<line x1=\"0\" y1=\"0\" x2=\"18\" y2=\"0\" stroke=\"" + std::string(Colour) +
                                "\" stroke-width=\"" + At(Width) + "\"" +
                                (Dash ? " stroke-dasharray=\"" + std::string(Dash) + "\"" : std::string()) + "/>"});
}

void TSvgChart::LegendMarker(const std::string& Name, const char* Colour) {
    // Drawn as a rounded square, so that every circle in a plot stays one value.
    Legend.push_back({Name, "<rect x=\"5.5\" y=\"-3.5\" width=\"7\" height=\"7\" rx=\"3.5\" fill=\"" +
                                std::string(Colour) + "\"/>"});
}

// Swatch for a filled area, drawn at the opacity that area uses.
void TSvgChart::LegendBox(const std::string& Name, const char* Colour, double Opacity) {
    Legend.push_back({Name, "<rect x=\"2\" y=\"-5\" width=\"14\" height=\"10\" fill=\"" + std::string(Colour) +
                                "\" fill-opacity=\"" + At(Opacity) + "\"/>"});
}

// Notes are stacked at the top left of the plot in the order they were added.
void TSvgChart::Note(const std::string& Text) { Notes.push_back(Text); }

// Later markup paints over earlier markup, so the background, grid and frame come first, the marks
// cover them, and the notes and legend come last so that nothing hides them.
std::string TSvgChart::Svg() const {
    std::string svg;
    // Reserves the marks plus room for the fixed parts, to cut down on reallocations.
    svg.reserve(Marks.size() + 4096);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
           "\" role=\"img\" font-family=\"" + kFontFamily + "\" font-size=\"12\" fill=\"#222\">\n";
    svg += "<title>" + Escaped(Title) + "</title>\n<desc>" + Escaped(Description) + "</desc>\n";
    svg += "<rect width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" fill=\"#fff\"/>\n";
    svg += "<text x=\"" + At(kWidth / 2.0) + "\" y=\"22\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">" +
           Escaped(Title) + "</text>\n";

    // Grid and tick labels.
    std::string grid = "<path fill=\"none\" stroke=\"#e3e3e3\" stroke-width=\"1\" d=\"";
    std::string labels = "<g class=\"ticks\">";
    // All grid lines go into one path and all tick labels into one group.
    for (const double y : Ticks(Y0, Y1, YStep)) {
        const double py = PixelY(y);
        grid += 'M';
        grid += At(kLeft) + " " + At(py) + "H" + At(kRight);
        labels += "<text x=\"" + At(kLeft - 6) + "\" y=\"" + At(py + 4) + "\" text-anchor=\"end\">" +
                  TickLabel(y, YStep) + "</text>";
    }
    // A categorical axis draws no vertical grid lines, only a label at each category's position.
    if (XLabels.empty()) {
        for (const double x : Ticks(X0, X1, XStep)) {
            const double px = PixelX(x);
            grid += 'M';
            grid += At(px) + " " + At(kTop) + "V" + At(kBottom);
            labels += "<text x=\"" + At(px) + "\" y=\"" + At(kBottom + 17) + "\" text-anchor=\"middle\">" +
                      TickLabel(x, XWhole ? std::max(1.0, XStep) : XStep) + "</text>";
        }
    } else {
        for (const auto& [x, label] : XLabels) {
            labels += "<text x=\"" + At(PixelX(x)) + "\" y=\"" + At(kBottom + 17) + "\" text-anchor=\"middle\">" +
                      Escaped(label) + "</text>";
        }
    }
    svg += grid + "\"/>\n" + labels + "</g>\n";
    svg += "<rect x=\"" + At(kLeft) + "\" y=\"" + At(kTop) + "\" width=\"" + At(kRight - kLeft) + "\" height=\"" +
           At(kBottom - kTop) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    svg += "<text x=\"" + At((kLeft + kRight) / 2) + "\" y=\"" + At(kBottom + 36) +
           "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\">" + Escaped(XTitle) + "</text>\n";
    svg += "<text transform=\"translate(16 " + At((kTop + kBottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\">" + Escaped(YTitle) +
           "</text>\n";

    svg += Marks;

    // Each note sits 14 px below the one before it.
    for (std::size_t i = 0; i < Notes.size(); ++i) {
        svg += "<text class=\"note\" x=\"" + At(kLeft + 6) + "\" y=\"" + At(kTop + 14 + 14 * static_cast<double>(i)) +
               "\" font-size=\"11\" fill=\"#555\">" + Escaped(Notes[i]) + "</text>\n";
    }

    if (!Legend.empty()) {
        double width = 0;
        // Each entry takes 24 px for the swatch, the estimated text width at 12 px, and a 16 px
        // gap. The total centres the legend, which starts at least 4 px from the left edge when it
        // is wider than the picture.
        for (const TLegendEntry& e : Legend) width += 24 + TextWidth(e.Name, 12) + 16;
        double x = std::max(4.0, (kWidth - width) / 2);
        const double y = kHeight - 14;
        svg += "<g class=\"legend\">";
        for (const TLegendEntry& e : Legend) {
            svg += "<g transform=\"translate(" + At(x) + " " + At(y) + ")\">" + e.Swatch + "<text x=\"24\" y=\"4\">" +
                   Escaped(e.Name) + "</text></g>";
            // The same advance as in the width sum keeps the centring exact.
            x += 24 + TextWidth(e.Name, 12) + 16;
        }
        svg += "</g>\n";
    }
    return svg + "</svg>";
}
