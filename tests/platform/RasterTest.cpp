// The shared rasteriser on its own: the strokes it sets against a pixel-by-pixel reference, and the
// drawing contract the form relies on (one-pixel thin lines, round ends, far-off ends).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "Raster.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kInk = 0xFF000000;

struct Canvas {
    Canvas(int W, int H) : Pixels(static_cast<size_t>(W) * H, kWhite), Surface{Pixels.data(), W, H, W} {}
    uint32_t& At(int X, int Y) { return Pixels[static_cast<size_t>(Y) * Surface.Stride + X]; }
    bool Ink(int X, int Y) const {
        return X >= 0 && Y >= 0 && X < Surface.Width && Y < Surface.Height &&
               Pixels[static_cast<size_t>(Y) * Surface.Stride + X] == kInk;
    }
    int Count() const {
        int n = 0;
        for (uint32_t p : Pixels) n += p == kInk;
        return n;
    }
    void Line(int X1, int Y1, int X2, int Y2, int Width, uint32_t Pixel = kInk) {
        Raster::Line(Surface, X1, Y1, X2, Y2, Width, Pixel, Damage);
    }
    std::vector<uint32_t> Pixels;
    Raster::TSurface Surface;
    Raster::TDamage Damage;
};

// The wide pen's rule written out directly, pixel by pixel, in exact integers: the pixel's centre
// within Width / 2 of the segment (odd widths centred on the named pixels, even ones on corners).
bool ReferenceCovers(int64_t X, int64_t Y, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, int64_t Width) {
    const int64_t o = Width % 2 == 0 ? 1 : 0;
    const int64_t px = 2 * X + o, py = 2 * Y + o, ax = 2 * X1, ay = 2 * Y1, bx = 2 * X2, by = 2 * Y2;
    const int64_t dx = bx - ax, dy = by - ay, ux = px - ax, uy = py - ay;
    const int64_t len2 = dx * dx + dy * dy, along = ux * dx + uy * dy;
    const int64_t r2 = Width * Width;
    if (along <= 0) return ux * ux + uy * uy <= r2;
    if (along >= len2) return (px - bx) * (px - bx) + (py - by) * (py - by) <= r2;
    const int64_t across = ux * dy - uy * dx;
    return across * across <= r2 * len2;
}

TEST(Raster, WideLinesAreThePixelsWithinHalfTheWidthOfTheSegment) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> coord(-30, 150), width(2, 41);
    for (int round = 0; round < 400; ++round) {
        Canvas c(120, 90);
        const int x1 = coord(random), y1 = coord(random) * 3 / 4;
        const int x2 = round % 4 == 0 ? x1 : coord(random), y2 = round % 3 == 0 ? y1 : coord(random) * 3 / 4;
        const int w = width(random);
        c.Line(x1, y1, x2, y2, w);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ(c.Ink(x, y), ReferenceCovers(x, y, x1, y1, x2, y2, w))
                    << "pixel " << x << "," << y << " of " << x1 << "," << y1 << " - " << x2 << "," << y2 << " width " << w;
    }
}

TEST(Raster, HorizontalAndVerticalLinesAreExactlyTheirWidthAcrossWithRoundEnds) {
    for (int w : {2, 3, 4, 5, 10, 15, 20, 36}) {
        Canvas c(300, 200);
        c.Line(100, 100, 200, 100, w);
        c.Line(250, 30, 250, 170, w);
        int rows = 0, columns = 0;
        for (int y = 0; y < 200; ++y) rows += c.Ink(150, y);
        for (int x = 0; x < 300; ++x) columns += c.Ink(x, 100) && x > 220;
        EXPECT_EQ(rows, w) << "width " << w;
        EXPECT_EQ(columns, w) << "width " << w;
        // Odd widths centred on the row, even ones on the corners above it; the ends reach as
        // far beyond each end as the line does to each side.
        const int first = 100 - w / 2, last = 100 + (w - 1) / 2;
        EXPECT_TRUE(c.Ink(150, first) && c.Ink(150, last)) << w;
        EXPECT_TRUE(c.Ink(first, 100) && c.Ink(200 + (w - 1) / 2, 100)) << w;
        EXPECT_FALSE(c.Ink(first - 1, 100) || c.Ink(200 + (w - 1) / 2 + 1, 100)) << w;
        // Round: the corners a square end would fill stay empty (below 4 the two are the same).
        if (w >= 4) {
            EXPECT_FALSE(c.Ink(first, first)) << w;
            EXPECT_FALSE(c.Ink(200 + (w - 1) / 2, last)) << w;
        }
    }
}

TEST(Raster, ThinPensDrawOnePixelLinesWithBothEnds) {
    for (int w : {0, 1}) {
        Canvas c(200, 200);
        c.Line(30, 50, 130, 150, w);  // a diagonal: one pixel per row
        EXPECT_EQ(c.Count(), 101);
        for (int i = 0; i <= 100; ++i) ASSERT_TRUE(c.Ink(30 + i, 50 + i)) << i;
        Canvas h(200, 200);
        h.Line(20, 100, 180, 100, w);
        EXPECT_EQ(h.Count(), 161);
        Canvas s(200, 200);
        s.Line(10, 10, 40, 190, w);  // steep: exactly one pixel on each row it spans
        for (int y = 0; y < 200; ++y) {
            int n = 0;
            for (int x = 0; x < 200; ++x) n += s.Ink(x, y);
            ASSERT_EQ(n, y >= 10 && y <= 190 ? 1 : 0) << "row " << y;
        }
    }
}

TEST(Raster, EitherEndFirstGivesTheSamePixels) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(-20, 220), width(0, 30);
    for (int round = 0; round < 300; ++round) {
        const int x1 = coord(random), y1 = coord(random), x2 = coord(random), y2 = coord(random), w = width(random);
        Canvas a(200, 200), b(200, 200);
        a.Line(x1, y1, x2, y2, w);
        b.Line(x2, y2, x1, y1, w);
        ASSERT_EQ(a.Pixels, b.Pixels) << x1 << "," << y1 << " - " << x2 << "," << y2 << " width " << w;
    }
}

TEST(Raster, FarOffEndsDrawTheVisiblePartWithoutOverflow) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    struct Case {
        int X1, Y1, X2, Y2, Width;
        int NearX1, NearX2;  // the same line with its ends just beyond the surface
    };
    for (const Case& k : {Case{kMin, 120, kMax, 120, 9, -20, 420}, Case{-2000000000, 60, 200, 60, 36, -60, 200},
                          Case{150, 80, kMax, 80, 0, 150, 500}, Case{kMax, 33, kMin, 33, 1, 500, -100}}) {
        Canvas far(400, 300), near(400, 300);
        far.Line(k.X1, k.Y1, k.X2, k.Y2, k.Width);
        near.Line(k.NearX1, k.Y1, k.NearX2, k.Y2, k.Width);
        EXPECT_GT(far.Count(), 0);
        EXPECT_EQ(far.Pixels, near.Pixels) << k.X1 << " - " << k.X2 << " width " << k.Width;
    }
    // Slanting lines from the far corners, and the widest pen: something sensible, no overflow.
    Canvas c(400, 300);
    c.Line(kMin, kMin, kMax, kMax, 5);
    EXPECT_TRUE(c.Ink(150, 150));
    c.Line(kMin, kMax, kMax, kMin, kMax);
    EXPECT_EQ(c.Count(), 400 * 300);
    c.Line(kMin, kMax, kMax, kMin, kMax, kWhite);
    EXPECT_EQ(c.Count(), 0);
}

// The damage the call reports covers every pixel it changed, in boxes a few dozen rows high.
TEST(Raster, DamageCoversEveryChangedPixel) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> coord(-50, 350), width(0, 25);
    for (int round = 0; round < 200; ++round) {
        Canvas c(300, 300);
        c.Line(coord(random), coord(random), coord(random), coord(random), width(random));
        std::vector<bool> covered(300 * 300, false);
        for (const Raster::TBox& b : c.Damage.Boxes()) {
            ASSERT_LE(b.Bottom - b.Top, 64);
            for (int y = b.Top; y < b.Bottom; ++y)
                for (int x = b.Left; x < b.Right; ++x) covered[static_cast<size_t>(y) * 300 + x] = true;
        }
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                ASSERT_TRUE(!c.Ink(x, y) || covered[static_cast<size_t>(y) * 300 + x]) << x << "," << y;
    }
}

TEST(Raster, RectangleFillsItsInsideAndOutlinesItsOwnEdgePixels) {
    Canvas c(200, 150);
    Raster::Rectangle(c.Surface, 150, 110, 50, 60, 1, kInk, 0xFF0000FF, c.Damage);
    EXPECT_TRUE(c.Ink(50, 60));
    EXPECT_TRUE(c.Ink(149, 109));
    EXPECT_FALSE(c.Ink(150, 110));
    EXPECT_EQ(c.At(100, 85), 0xFF0000FFu);
    EXPECT_EQ(c.At(150, 80), kWhite);
    EXPECT_EQ(c.Count(), 2 * 100 + 2 * 48);
    Raster::Rectangle(c.Surface, 0, 0, 200, 150, 30, kWhite, kWhite, c.Damage);
    EXPECT_EQ(c.Count(), 0);
}

}  // namespace
