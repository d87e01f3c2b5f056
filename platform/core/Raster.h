// Lines and rectangles drawn into 32-bit pixels by integer rules alone: the one drawing of the
// figure's strokes, shared by the desktop and the browser so that both set the very same pixels
// for the same client size. Plain C++, no window system.
#pragma once

#include <cstdint>
#include <vector>

namespace Raster {

// Right and bottom edges excluded.
struct TBox {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Left >= Right || Top >= Bottom; }
};

// The pixels drawn on: Stride is in pixels. Each platform hands its own pixel values (its
// colour order) to the drawing calls.
struct TSurface {
    uint32_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
};

// What the drawing calls changed, as boxes of at most a few dozen rows each, so that showing a
// long slanting line does not copy the whole rectangle it spans.
class TDamage {
public:
    void Clear() { FBoxes.clear(); }
    const std::vector<TBox>& Boxes() const { return FBoxes; }
    TBox Bounds() const;
    // One run of pixels, [Left, Right) on row Y; rows come in order within one call.
    void AddRun(int Y, int Left, int Right);
    void AddBox(const TBox& Box);

private:
    std::vector<TBox> FBoxes;
    bool FOpen = false;  // the last box still takes runs
};

// A straight line from (X1, Y1) to (X2, Y2), both ends included, in Pixel:
// - Width 0 and 1: a one-pixel line, the same pixels whichever end it starts from.
// - Wider: every pixel whose centre lies within Width / 2 of the segment, which gives round caps.
//   An odd width is centred on the pixels the ends name, an even one on their top-left corners,
//   so that a horizontal or vertical line is exactly Width pixels across.
// The same call again in another colour covers exactly the same pixels. End points anywhere in
// the 32-bit range are handled without overflow; horizontal and vertical lines stay exact there.
void Line(const TSurface& Surface, int X1, int Y1, int X2, int Y2, int Width, uint32_t Pixel, TDamage& Damage);

// [X1, X2) x [Y1, Y2) in either order, filled with Fill, then outlined along its own edge pixels
// by a line of Width in Pen.
void Rectangle(const TSurface& Surface, int X1, int Y1, int X2, int Y2, int Width, uint32_t Pen, uint32_t Fill,
               TDamage& Damage);

// Fills Box (clipped to the surface) with Pixel.
void Fill(const TSurface& Surface, const TBox& Box, uint32_t Pixel, TDamage& Damage);

}  // namespace Raster
