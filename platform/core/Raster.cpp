#include "Raster.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace Raster {

namespace {

using Wide = __int128;

// Lines whose ends all lie within this distance of the origin are drawn as they are; farther
// ends are first brought in, which the products below could not otherwise hold.
constexpr int64_t kReach = int64_t{1} << 20;
// Beyond this a pen covers every pixel of any surface within reach anyway.
constexpr int64_t kWidestPen = int64_t{1} << 24;
// Rows per damage box.
constexpr int kBand = 64;

int64_t Clamp(int64_t V, int64_t Lo, int64_t Hi) { return std::min(std::max(V, Lo), Hi); }

void Run(const TSurface& S, int Y, int Left, int Right, uint32_t Pixel, TDamage& Damage) {
    uint32_t* row = S.Bits + static_cast<ptrdiff_t>(Y) * S.Stride;
    std::fill(row + Left, row + Right, Pixel);
    Damage.AddRun(Y, Left, Right);
}

// Brings a segment's far-off ends in to the box [-Margin, Width + Margin] x [-Margin, Height + Margin].
// Horizontal and vertical segments keep exactly the pixels they cover; a slanting one is clipped
// and its new ends rounded. False when nothing of it comes near the surface.
bool BringIn(int64_t& X1, int64_t& Y1, int64_t& X2, int64_t& Y2, const TSurface& S, int64_t Margin) {
    if (std::max({std::llabs(X1), std::llabs(Y1), std::llabs(X2), std::llabs(Y2)}) <= kReach) return true;
    const int64_t left = -Margin, right = S.Width + Margin, top = -Margin, bottom = S.Height + Margin;
    if (Y1 == Y2) {
        if (Y1 < top || Y1 > bottom || std::max(X1, X2) < left || std::min(X1, X2) > right) return false;
        X1 = Clamp(X1, left, right);
        X2 = Clamp(X2, left, right);
        return true;
    }
    if (X1 == X2) {
        if (X1 < left || X1 > right || std::max(Y1, Y2) < top || std::min(Y1, Y2) > bottom) return false;
        Y1 = Clamp(Y1, top, bottom);
        Y2 = Clamp(Y2, top, bottom);
        return true;
    }
    // Liang-Barsky.
    const double x1 = static_cast<double>(X1), y1 = static_cast<double>(Y1);
    const double dx = static_cast<double>(X2 - X1), dy = static_cast<double>(Y2 - Y1);
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - static_cast<double>(left), static_cast<double>(right) - x1, y1 - static_cast<double>(top),
                         static_cast<double>(bottom) - y1};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    X1 = std::llround(x1 + t0 * dx);
    Y1 = std::llround(y1 + t0 * dy);
    X2 = std::llround(x1 + t1 * dx);
    Y2 = std::llround(y1 + t1 * dy);
    return true;
}

void ThinLine(const TSurface& S, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, uint32_t Pixel, TDamage& Damage) {
    if (!BringIn(X1, Y1, X2, Y2, S, 4)) return;
    const bool steep = std::llabs(Y2 - Y1) > std::llabs(X2 - X1);
    // Always along the main axis in increasing order: the same pixels from either end.
    if (steep ? Y1 > Y2 : X1 > X2) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    const int64_t major = steep ? Y2 - Y1 : X2 - X1;
    const int64_t minor = std::llabs(steep ? X2 - X1 : Y2 - Y1);
    const int64_t step = (steep ? X2 > X1 : Y2 > Y1) ? 1 : -1;
    int64_t x = X1, y = Y1;
    int64_t error = 2 * minor - major;
    for (int64_t i = 0; i <= major; ++i) {
        if (x >= 0 && x < S.Width && y >= 0 && y < S.Height)
            Run(S, static_cast<int>(y), static_cast<int>(x), static_cast<int>(x) + 1, Pixel, Damage);
        if (error > 0) {
            (steep ? x : y) += step;
            error -= 2 * major;
        }
        error += 2 * minor;
        (steep ? y : x) += 1;
    }
}

// A wide pen's stroke, worked in doubled coordinates so that pixel centres and half widths are
// whole numbers: a pixel (x, y) is the point (2x + Offset, 2y + Offset), the segment runs from
// (2 X1, 2 Y1) to (2 X2, 2 Y2), and a pixel is covered when its point lies within Width of it.
class TCapsule {
public:
    TCapsule(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, int64_t Width)
        : FAx(2 * X1), FAy(2 * Y1), FBx(2 * X2), FBy(2 * Y2), FDx(FBx - FAx), FDy(FBy - FAy),
          FLength2(Wide{FDx} * FDx + Wide{FDy} * FDy), FRadius2(Wide{Width} * Width), FOffset(Width % 2 == 0 ? 1 : 0) {}

    bool Covers(int64_t X, int64_t Y) const {
        const Wide px = 2 * X + FOffset, py = 2 * Y + FOffset;
        const Wide ux = px - FAx, uy = py - FAy;
        const Wide along = ux * FDx + uy * FDy;
        if (along <= 0) return ux * ux + uy * uy <= FRadius2;
        if (along >= FLength2) {
            const Wide vx = px - FBx, vy = py - FBy;
            return vx * vx + vy * vy <= FRadius2;
        }
        const Wide across = ux * FDy - uy * FDx;
        return across * across <= FRadius2 * FLength2;
    }

    // A pixel of row Y near the segment's closest approach to that row: if any pixel of the
    // row is covered, one of this and its two neighbours is.
    int64_t Nearest(int64_t Y) const {
        const double yd = static_cast<double>(2 * Y + FOffset);
        double xd;
        const int64_t lo = std::min(FAy, FBy), hi = std::max(FAy, FBy);
        if (FDy == 0) {
            xd = static_cast<double>(std::min(FAx, FBx));
        } else if (yd <= static_cast<double>(lo) || yd >= static_cast<double>(hi)) {
            xd = std::fabs(yd - static_cast<double>(FAy)) < std::fabs(yd - static_cast<double>(FBy))
                     ? static_cast<double>(FAx)
                     : static_cast<double>(FBx);
        } else {
            xd = static_cast<double>(FAx) +
                 (yd - static_cast<double>(FAy)) * static_cast<double>(FDx) / static_cast<double>(FDy);
        }
        return static_cast<int64_t>(std::floor((xd - FOffset) / 2 + 0.5));
    }

    bool Horizontal() const { return FDy == 0; }
    int64_t MinX() const { return std::min(FAx, FBx) / 2; }
    int64_t MaxX() const { return std::max(FAx, FBx) / 2; }

private:
    int64_t FAx, FAy, FBx, FBy, FDx, FDy;
    Wide FLength2, FRadius2;
    int FOffset;
};

// The last covered pixel going from Start (covered) by Direction, not past Limit.
int64_t Edge(const TCapsule& C, int64_t Y, int64_t Start, int64_t Direction, int64_t Limit) {
    int64_t good = Start, step = 1;
    int64_t bad = Limit + Direction;  // past the limit counts as uncovered
    for (;;) {
        const int64_t next = good + Direction * step;
        if (Direction > 0 ? next > Limit : next < Limit) break;
        if (!C.Covers(next, Y)) {
            bad = next;
            break;
        }
        good = next;
        step *= 2;
    }
    while (std::llabs(bad - good) > 1) {
        const int64_t mid = good + (bad - good) / 2;
        (C.Covers(mid, Y) ? good : bad) = mid;
    }
    return good;
}

void WideLine(const TSurface& S, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, int64_t Width, uint32_t Pixel,
              TDamage& Damage) {
    Width = std::min(Width, kWidestPen);
    if (!BringIn(X1, Y1, X2, Y2, S, Width + 4)) return;
    const TCapsule c(X1, Y1, X2, Y2, Width);
    const int64_t half = Width / 2 + 1;
    const int64_t top = std::max<int64_t>(0, std::min(Y1, Y2) - half);
    const int64_t bottom = std::min<int64_t>(S.Height - 1, std::max(Y1, Y2) + half);
    const int64_t last = S.Width - 1;
    for (int64_t y = top; y <= bottom; ++y) {
        // A covered pixel of this row on the surface, if there is one.
        int64_t start = 0;
        bool found = false;
        if (c.Horizontal()) {
            // Along a horizontal segment every row is at its nearest over the whole span.
            const int64_t probe = Clamp(S.Width / 2, c.MinX(), c.MaxX());
            for (int64_t x : {probe - 1, probe, probe + 1}) {
                const int64_t on = Clamp(x, 0, last);
                if (c.Covers(on, y)) {
                    start = on;
                    found = true;
                    break;
                }
            }
        } else {
            const int64_t near = Clamp(c.Nearest(y), -kReach * 8, kReach * 8);
            for (int64_t x : {near, near - 1, near + 1}) {
                const int64_t on = Clamp(x, 0, last);
                if (c.Covers(on, y)) {
                    start = on;
                    found = true;
                    break;
                }
            }
        }
        if (!found) continue;
        const int64_t left = Edge(c, y, start, -1, 0);
        const int64_t right = Edge(c, y, start, 1, last);
        Run(S, static_cast<int>(y), static_cast<int>(left), static_cast<int>(right) + 1, Pixel, Damage);
    }
}

}  // namespace

TBox TDamage::Bounds() const {
    TBox b;
    bool any = false;
    for (const TBox& box : FBoxes) {
        if (box.Empty()) continue;
        if (!any) {
            b = box;
            any = true;
            continue;
        }
        b.Left = std::min(b.Left, box.Left);
        b.Top = std::min(b.Top, box.Top);
        b.Right = std::max(b.Right, box.Right);
        b.Bottom = std::max(b.Bottom, box.Bottom);
    }
    return b;
}

void TDamage::AddRun(int Y, int Left, int Right) {
    if (Left >= Right) return;
    if (FOpen) {
        TBox& b = FBoxes.back();
        const int top = std::min(b.Top, Y), bottom = std::max(b.Bottom, Y + 1);
        if (bottom - top <= kBand) {
            b = {std::min(b.Left, Left), top, std::max(b.Right, Right), bottom};
            return;
        }
    }
    FBoxes.push_back({Left, Y, Right, Y + 1});
    FOpen = true;
}

void TDamage::AddBox(const TBox& Box) {
    if (Box.Empty()) return;
    FBoxes.push_back(Box);
    FOpen = false;
}

void Line(const TSurface& Surface, int X1, int Y1, int X2, int Y2, int Width, uint32_t Pixel, TDamage& Damage) {
    if (Surface.Width <= 0 || Surface.Height <= 0) return;
    if (Width <= 1) ThinLine(Surface, X1, Y1, X2, Y2, Pixel, Damage);
    else WideLine(Surface, X1, Y1, X2, Y2, Width, Pixel, Damage);
}

void Fill(const TSurface& Surface, const TBox& Box, uint32_t Pixel, TDamage& Damage) {
    const TBox b{std::max(Box.Left, 0), std::max(Box.Top, 0), std::min(Box.Right, Surface.Width),
                 std::min(Box.Bottom, Surface.Height)};
    if (b.Empty()) return;
    for (int y = b.Top; y < b.Bottom; ++y) {
        uint32_t* row = Surface.Bits + static_cast<ptrdiff_t>(y) * Surface.Stride;
        std::fill(row + b.Left, row + b.Right, Pixel);
    }
    Damage.AddBox(b);
}

void Rectangle(const TSurface& Surface, int X1, int Y1, int X2, int Y2, int Width, uint32_t Pen, uint32_t Fill_,
               TDamage& Damage) {
    const int left = std::min(X1, X2), right = std::max(X1, X2), top = std::min(Y1, Y2), bottom = std::max(Y1, Y2);
    if (left >= right || top >= bottom) return;
    Fill(Surface, {left, top, right, bottom}, Fill_, Damage);
    // The outline runs along the rectangle's own outermost pixels; a wide pen's round ends make
    // round corners.
    const int r = right - 1, b = bottom - 1;
    Line(Surface, left, top, r, top, Width, Pen, Damage);
    Line(Surface, r, top, r, b, Width, Pen, Damage);
    Line(Surface, r, b, left, b, Width, Pen, Damage);
    Line(Surface, left, b, left, top, Width, Pen, Damage);
}

}  // namespace Raster
