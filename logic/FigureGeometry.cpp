#include "FigureGeometry.h"

namespace FigureGeometry {

int32_t RoundHalfEven(int64_t num, int64_t den) {
    // Floor division first, so that negative numerators round the same way as positive ones.
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    const int64_t twice = 2 * r;  // r < den <= 20, no overflow
    if (twice > den || (twice == den && (q % 2 != 0))) q += 1;
    return static_cast<int32_t>(q);
}

// Numerators are formed in 64 bits: 9 × H overflows 32 bits for heights a screen never has,
// and the value must still come out exact there.
TStoredValues Compute(int32_t W, int32_t H) {
    const int64_t h = H;
    TStoredValues v{};
    v.CenterX = W / 2;
    v.TopY = RoundHalfEven(2 * h, 10);
    v.HalfLength = RoundHalfEven(v.CenterX, 4);  // CenterX × 2.5 / 10
    v.UpperY = RoundHalfEven(4 * h, 10);
    v.LowerY = RoundHalfEven(7 * h, 10);
    v.BottomY = RoundHalfEven(9 * h, 10);
    return v;
}

int32_t TopOffset(int32_t CenterX) { return RoundHalfEven(2 * int64_t{CenterX}, 20); }
int32_t BottomOffset(int32_t CenterX) { return RoundHalfEven(9 * int64_t{CenterX}, 10); }
int32_t LineWidth(int32_t H) { return H / 70; }
int32_t BarWidth(int32_t H) { return H / 30; }
int32_t TextHeight(int32_t H) { return H / 30; }

}  // namespace FigureGeometry
