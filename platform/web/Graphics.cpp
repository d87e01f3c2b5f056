/*
 * Draws the form's client area into an in-memory pixel buffer and hands only the changed part to
 * the page. TFormSurface keeps the buffer sized to the client area through Fit, which Pixels and
 * Show run first, and collects damaged boxes. TCanvas draws into that buffer through the surface
 * and adds each drawn box to the damage. Show then sends the bounds of all damage since the last
 * Show to pv_show.
 */
#include <algorithm>

#include "WebPlatform.h"

namespace Platform {

// Button face and window text map to fixed pixels; any other colour keeps its low 24 bits under an
// opaque top byte, so 0x00123456 becomes 0xFF123456.
uint32_t PixelOf(TColor Color) {
    if (Color == clBtnFace) return kButtonFace;
    if (Color == clWindowText) return 0xFF000000;
    return 0xFF000000u | (static_cast<uint32_t>(Color) & 0xFFFFFFu);
}

int CellHeight(const TFont& Font) {
    return pv_cell_height(Font.Name().data(), static_cast<int>(Font.Name().size()), Font.Height());
}

int Ascent(const TFont& Font) {
    return pv_ascent(Font.Name().data(), static_cast<int>(Font.Name().size()), Font.Height());
}

}  // namespace Platform

using namespace Platform;

// ---- The form's pixels --------------------------------------------------------------------------

void TFormSurface::Fit() {
    const int w = std::max(0, pv_client_width()), h = std::max(0, pv_client_height());
    // The early return needs an unchanged size and a buffer of exactly width times height pixels;
    // otherwise the old pixels no longer apply, so everything is refilled and marked damaged.
    if (w == FWidth && h == FHeight && FPixels.size() == static_cast<size_t>(w) * h) return;
    FWidth = w;
    FHeight = h;
    FPixels.assign(static_cast<size_t>(w) * h, kButtonFace);
    pv_fit(w, h);
    FDamage.Clear();
    FDamage.AddBox({0, 0, w, h});
}

Raster::TSurface TFormSurface::Pixels() {
    Fit();
    return {FPixels.data(), FWidth, FHeight, FWidth};
}

void TFormSurface::Erase(const Raster::TBox& Box) {
    const Raster::TSurface s = Pixels();
    Raster::Fill(s, Box, kButtonFace, FDamage);
}

void TFormSurface::Show() {
    Fit();
    const Raster::TBox b = FDamage.Bounds();
    FDamage.Clear();
    // Damage may reach outside the buffer: on 800 by 600, bounds of {-5, 10, 900, 50} clip to {0,
    // 10, 800, 50}, sent as 800 by 40 at 0, 10.
    const Raster::TBox clipped{std::max(b.Left, 0), std::max(b.Top, 0), std::min(b.Right, FWidth),
                               std::min(b.Bottom, FHeight)};
    if (clipped.Empty()) return;
    pv_show(FPixels.data(), FWidth, FHeight, clipped.Left, clipped.Top, clipped.Right - clipped.Left,
            clipped.Bottom - clipped.Top);
}

// ---- The canvas ---------------------------------------------------------------------------------

TCanvas::TCanvas(TFormSurface& Surface) : FSurface(Surface) {}
TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int X, int Y) {
    FPenX = X;
    FPenY = Y;
}

// Lines and rectangles come from the rasteriser the desktop draws with: the same pixels for the
// same client size.
void TCanvas::LineTo(int X, int Y) {
    // The pen moves to the end point before drawing, so consecutive LineTo calls chain into a
    // polyline.
    const int x1 = FPenX, y1 = FPenY;
    FPenX = X;
    FPenY = Y;
    Raster::Line(FSurface.Pixels(), x1, y1, X, Y, Pen.Width(), PixelOf(Pen.Color()), FSurface.Damage());
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    Raster::Rectangle(FSurface.Pixels(), X1, Y1, X2, Y2, Pen.Width(), PixelOf(Pen.Color()), PixelOf(Brush.Color()),
                      FSurface.Damage());
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    const Raster::TSurface s = FSurface.Pixels();
    const int width = pv_text_out(Font.Name().data(), static_cast<int>(Font.Name().size()), Font.Height(),
                                  PixelOf(Font.Color()), PixelOf(Brush.Color()), Text.data(),
                                  static_cast<int>(Text.size()), s.Bits, s.Width, s.Height, X, Y);
    // The damage spans the width the page reports having drawn and one font cell in height.
    FSurface.Damage().AddBox({X, Y, X + width, Y + CellHeight(Font)});
}

int TCanvas::TextWidth(const std::string& Text) {
    return pv_text_width(Font.Name().data(), static_cast<int>(Font.Name().size()), Font.Height(), Text.data(),
                         static_cast<int>(Text.size()));
}
