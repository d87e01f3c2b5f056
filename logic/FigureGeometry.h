// The figure's coordinates, pen widths and text height, derived from the client size.
// Integer in, integer out: every rounded value is an exact fraction rounded half to even.
#pragma once

#include <cstdint>

namespace FigureGeometry {

// Exact num / den rounded to the nearest integer, a tie going to the even neighbour.
// den must be positive; the result must fit in 32 bits (it does for every value below).
int32_t RoundHalfEven(int64_t num, int64_t den);

// The six values a trial keeps, in the order they are computed.
struct TStoredValues {
    int32_t CenterX;
    int32_t TopY;
    int32_t HalfLength;
    int32_t UpperY;
    int32_t LowerY;
    int32_t BottomY;
};

TStoredValues Compute(int32_t W, int32_t H);

// Values the drawing computes afresh at each use.
int32_t TopOffset(int32_t CenterX);     // upper ends of the converging lines, from the axis
int32_t BottomOffset(int32_t CenterX);  // lower ends of the converging lines, from the axis
int32_t LineWidth(int32_t H);           // pen width of the converging lines
int32_t BarWidth(int32_t H);            // pen width of both bars
int32_t TextHeight(int32_t H);          // font height of the texts drawn on the figure

}  // namespace FigureGeometry
