/*
 * Checks FigureGeometry's Compute, the offset helpers and the width helpers in four ways: against
 * hand-worked examples, against an exact round-half-to-even reference over every height up to 5000
 * and every width up to 10000, at sizes where 32-bit products would wrap, and for negative
 * numerators.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "FigureGeometry.h"

using namespace FigureGeometry;

namespace {

// W and H are the inputs, and the remaining fields are what Compute and the helpers must return
// for them.
struct Example {
    int32_t W, H;
    int32_t CenterX, TopY, HalfLength, UpperY, LowerY, BottomY;
    int32_t Top, Bottom, Line, Bar, Text;
};

// -1 marks a value the example does not give.
const Example kExamples[] = {
    {1024, 705, 512, 141, 128, 282, 494, 634, 51, 461, 10, 23, 23},  // 493.5→494, 634.5→634
    {435, 266, 217, 53, 54, 106, 186, 239, 22, 195, 3, 8, 8},
    {20, 15, 10, 3, 2, 6, 10, 14, 1, 9, 0, 0, 0},                    // 10.5→10, 13.5→14
    {12, 69, 6, 14, 2, 28, 48, 62, 1, 5, 0, 2, 2},                   // HalfLength 1.5→2
    {28, 29, 14, 6, 4, 12, 20, 26, 1, 13, 0, 0, 0},                  // HalfLength 3.5→4
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {30, 70, 15, 14, 4, 28, 49, 63, 2, 14, 1, 2, 2},                 // offsets 1.5→2, 13.5→14
};

// Each example goes through Compute once; its CenterX feeds the offset helpers, and its H feeds
// the line, bar and text widths.
TEST(FigureGeometry, WorkedExamples) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(testing::Message() << e.W << "x" << e.H);
        const TStoredValues v = Compute(e.W, e.H);
        EXPECT_EQ(v.CenterX, e.CenterX);
        EXPECT_EQ(v.TopY, e.TopY);
        EXPECT_EQ(v.HalfLength, e.HalfLength);
        EXPECT_EQ(v.UpperY, e.UpperY);
        EXPECT_EQ(v.LowerY, e.LowerY);
        EXPECT_EQ(v.BottomY, e.BottomY);
        EXPECT_EQ(TopOffset(v.CenterX), e.Top);
        EXPECT_EQ(BottomOffset(v.CenterX), e.Bottom);
        EXPECT_EQ(LineWidth(e.H), e.Line);
        EXPECT_EQ(BarWidth(e.H), e.Bar);
        EXPECT_EQ(TextHeight(e.H), e.Text);
    }
}

TEST(FigureGeometry, HalfLengthTiesGoToEven) {
    // A width of 2*CenterX makes HalfLength CenterX/4: 6/4 = 1.5 goes to 2, 10/4 = 2.5 to 2, 14/4
    // = 3.5 to 4, 2/4 = 0.5 to 0, and 18/4 = 4.5 to 4.
    const struct { int32_t CenterX, HalfLength; } cases[] = {{6, 2}, {10, 2}, {14, 4}, {2, 0}, {18, 4}};
    for (const auto& c : cases) EXPECT_EQ(Compute(2 * c.CenterX, 100).HalfLength, c.HalfLength) << c.CenterX;
}

// The reference works on the decimal digits alone: n / d is q + r/d, and a tie is r == d/2.
int64_t Reference(int64_t n, int64_t d) {
    // Example with Reference(45, 10): q = 4 and r = 5, so 2r equals d, and even q stays 4;
    // Reference(35, 10) gives odd q = 3 and so returns 4.
    const int64_t q = n / d, r = n % d;  // n >= 0 here
    if (2 * r > d) return q + 1;
    if (2 * r < d) return q;
    return (q % 2 == 0) ? q : q + 1;
}

TEST(FigureGeometry, MatchesExactReferenceOverScreenSizes) {
    // W = 0 isolates the height, so the four rows are H times 2, 4, 7 and 9 tenths, rounded half
    // to even, and the pen widths are truncating divisions.
    for (int32_t H = 0; H <= 5000; ++H) {
        const TStoredValues v = Compute(0, H);
        ASSERT_EQ(v.TopY, Reference(2 * H, 10)) << H;
        ASSERT_EQ(v.UpperY, Reference(4 * H, 10)) << H;
        ASSERT_EQ(v.LowerY, Reference(7 * H, 10)) << H;
        ASSERT_EQ(v.BottomY, Reference(9 * H, 10)) << H;
        ASSERT_EQ(LineWidth(H), H / 70);
        ASSERT_EQ(BarWidth(H), H / 30);
    }
    // CenterX truncates W/2; HalfLength, TopOffset and BottomOffset are c/4, 2c/20 and 9c/10, each
    // rounded half to even.
    for (int32_t W = 0; W <= 10000; ++W) {
        const TStoredValues v = Compute(W, 0);
        const int64_t c = W / 2;
        ASSERT_EQ(v.CenterX, c) << W;
        ASSERT_EQ(v.HalfLength, Reference(c, 4)) << W;
        ASSERT_EQ(TopOffset(v.CenterX), Reference(2 * c, 20)) << W;
        ASSERT_EQ(BottomOffset(v.CenterX), Reference(9 * c, 10)) << W;
    }
}

// Far beyond any screen the 32-bit numerators would wrap; the values must stay exact.
TEST(FigureGeometry, HugeSizesStayExact) {
    const int32_t max = std::numeric_limits<int32_t>::max();
    const TStoredValues v = Compute(max, max);
    EXPECT_EQ(v.CenterX, max / 2);
    EXPECT_EQ(v.BottomY, Reference(9LL * max, 10));
    EXPECT_EQ(v.LowerY, Reference(7LL * max, 10));
    EXPECT_EQ(v.HalfLength, Reference(max / 2, 4));
    EXPECT_EQ(BottomOffset(v.CenterX), Reference(9LL * (max / 2), 10));
    // 238609295 is the first height whose 9H passes the int32 maximum, and 306783379 is the first
    // whose 7H does.
    for (int32_t H : {238609295, 238609300, 306783379, 477218589, 1000000005}) {
        EXPECT_EQ(Compute(0, H).BottomY, Reference(9LL * H, 10)) << H;
        EXPECT_EQ(Compute(0, H).LowerY, Reference(7LL * H, 10)) << H;
    }
}

TEST(FigureGeometry, NegativeNumeratorsRoundHalfToEven) {
    // Ties go to the even neighbour on the negative side as well, so rounding is neither toward
    // zero nor away from it.
    EXPECT_EQ(RoundHalfEven(-5, 10), 0);    // -0.5
    EXPECT_EQ(RoundHalfEven(-15, 10), -2);  // -1.5
    EXPECT_EQ(RoundHalfEven(-25, 10), -2);  // -2.5
    EXPECT_EQ(RoundHalfEven(-26, 10), -3);
    EXPECT_EQ(RoundHalfEven(-24, 10), -2);
}

}  // namespace
