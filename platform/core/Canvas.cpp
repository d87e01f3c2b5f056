// The canvas, the font rule and the key rule.
#include <algorithm>
#include <cmath>

#include "Cp932.h"
#include "FormImpl.h"

using namespace Platform;

namespace Platform {

std::vector<std::string> FamiliesOf(const std::string& Cp932Name) {
    std::vector<std::string> families;
    if (!Cp932Name.empty()) families.push_back(Cp932::ToUtf8(Cp932Name));
    families.push_back("IPAPGothic");
    return families;
}

TFontSpec SpecOf(const TFont& Font, TWindowBackend& Window) {
    TFontSpec settled;
    settled.Families = FamiliesOf(Font.Name());
    settled.Color = Font.Color();
    const TFaceMetrics m = Window.FaceMetrics(settled.Families);
    const double ratio = std::max(0.5, m.Ascent + m.Descent);
    const int h = Font.Height();
    if (h > 0) {
        // The cell is h itself; the glyphs get the largest whole pixel size whose ascent and
        // descent, rounded, fit in it, so that no face's text overflows it.
        const int fits = static_cast<int>(std::ceil((h + 0.5) / ratio)) - 1;
        settled.PixelSize = std::max(1, std::lround(fits * ratio) <= h ? fits : fits - 1);
        settled.Cell = h;
        settled.Ascent = static_cast<int>(std::lround(h * m.Ascent / ratio));
    } else {
        settled.PixelSize = h < 0 ? -h : std::max(1, Window.DefaultPixelSize());
        settled.Cell = static_cast<int>(std::lround(settled.PixelSize * ratio));
        settled.Ascent = static_cast<int>(std::lround(settled.PixelSize * m.Ascent));
    }
    return settled;
}

std::vector<char> KeyBytes(const std::string& Utf8) {
    std::vector<char> bytes;
    for (size_t i = 0; i < Utf8.size();) {
        const auto lead = static_cast<unsigned char>(Utf8[i]);
        const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        const std::string ch = Utf8.substr(i, n);
        i += n;
        const std::string b = Cp932::FromUtf8(ch);
        // "?" stands for a character code page 932 does not have, unless it was typed.
        if (b.size() != 1 || (b[0] == '?' && ch != "?")) continue;
        bytes.push_back(b[0]);
    }
    return bytes;
}

}  // namespace Platform

TCanvas::TCanvas(TFormSurface& Surface) : FSurface(Surface) {}
TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int X, int Y) {
    FPenX = X;
    FPenY = Y;
}

// Lines and rectangles come from the one rasteriser, so that the figure's strokes are the same
// pixels on every platform; the pen's round ends are the rasteriser's.
void TCanvas::LineTo(int X, int Y) {
    const int x1 = FPenX, y1 = FPenY;
    FPenX = X;
    FPenY = Y;
    const Raster::TSurface s = FSurface.Draw();
    Raster::TDamage damage;
    Raster::Line(s, x1, y1, X, Y, Pen.Width(), FSurface.Pixel(Pen.Color()), damage);
    FSurface.Flush(damage);
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    const Raster::TSurface s = FSurface.Draw();
    Raster::TDamage damage;
    Raster::Rectangle(s, X1, Y1, X2, Y2, Pen.Width(), FSurface.Pixel(Pen.Color()), FSurface.Pixel(Brush.Color()),
                      damage);
    FSurface.Flush(damage);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    const Raster::TSurface s = FSurface.Draw();
    TWindowBackend& window = FSurface.Window();
    const TFontSpec settled = SpecOf(Font, window);
    const std::string utf8 = Cp932::ToUtf8(Text);
    const int width = window.TextWidth(settled, utf8);
    Raster::TDamage damage;
    Raster::Fill(s, {X, Y, X + width, Y + settled.Cell}, FSurface.Pixel(Brush.Color()), damage);
    window.DrawText(settled, s, X, Y + settled.Ascent, utf8);
    // Glyphs may reach past their cells.
    const int m = InkMargin(settled);
    damage.Clear();
    damage.AddBox({std::max(0, X - m), std::max(0, Y - m), std::min(s.Width, X + width + m),
                   std::min(s.Height, Y + settled.Cell + m)});
    FSurface.Flush(damage);
}

int TCanvas::TextWidth(const std::string& Text) {
    TWindowBackend& window = FSurface.Window();
    return window.TextWidth(SpecOf(Font, window), Cp932::ToUtf8(Text));
}
