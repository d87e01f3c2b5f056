/*
 * Checks TTrialState in six ways: its all-zero start; the key rule NextAdjustment; which fields
 * StartTrial, EndTrial and ResetAdjustment change; the int32 ends of Adjustment; and ResultText in
 * both its code page 932 form and its English form. The lengths shown are 2*HalfLength for the
 * upper bar and 2*(HalfLength+Adjustment) for the lower.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <limits>
#include <string>

#include "TrialState.h"

namespace {

TEST(TrialState, StartsAtZeroAndNotAdjusting) {
    const TTrialState s;
    EXPECT_EQ(s.CenterX, 0);
    EXPECT_EQ(s.TopY, 0);
    EXPECT_EQ(s.UpperY, 0);
    EXPECT_EQ(s.LowerY, 0);
    EXPECT_EQ(s.BottomY, 0);
    EXPECT_EQ(s.HalfLength, 0);
    EXPECT_EQ(s.Adjustment, 0);
    EXPECT_FALSE(s.Adjusting);
}

// Every byte value is tried in both modes: only N, n, M and m while adjusting may yield a value
// (one below or one above the current Adjustment), and everything else yields nullopt.
TEST(TrialState, KeyRuleOverEveryByte) {
    for (bool adjusting : {false, true}) {
        TTrialState s;
        s.Adjusting = adjusting;
        s.Adjustment = 7;
        for (int b = 0; b < 256; ++b) {
            // Bytes above 127 reach the rule as negative chars where char is signed, and they too
            // must give nullopt.
            const std::optional<int32_t> next = s.NextAdjustment(static_cast<char>(b));
            SCOPED_TRACE(testing::Message() << "byte " << b << " adjusting " << adjusting);
            if (adjusting && (b == 'N' || b == 'n')) {
                EXPECT_EQ(next, 6);
            } else if (adjusting && (b == 'M' || b == 'm')) {
                EXPECT_EQ(next, 8);
            } else {
                EXPECT_FALSE(next.has_value());
            }
            EXPECT_EQ(s.Adjustment, 7);  // the rule itself stores nothing
        }
    }
}

TEST(TrialState, StartTrialKeepsAdjustmentAndDoesNotStartAdjusting) {
    TTrialState s;
    s.Adjustment = -3;
    // 1024x705 is the first FigureGeometry example, so the geometry must match its values, and the
    // earlier Adjustment of -3 must survive.
    s.StartTrial(1024, 705);
    EXPECT_EQ(s.CenterX, 512);
    EXPECT_EQ(s.TopY, 141);
    EXPECT_EQ(s.HalfLength, 128);
    EXPECT_EQ(s.UpperY, 282);
    EXPECT_EQ(s.LowerY, 494);
    EXPECT_EQ(s.BottomY, 634);
    EXPECT_EQ(s.Adjustment, -3);
    EXPECT_FALSE(s.Adjusting);
    s.Adjusting = true;
    // EndTrial clears only Adjusting; ResetAdjustment then zeroes Adjustment but leaves the trial
    // geometry in place.
    s.EndTrial();
    EXPECT_FALSE(s.Adjusting);
    s.ResetAdjustment();
    EXPECT_EQ(s.Adjustment, 0);
    EXPECT_EQ(s.HalfLength, 128);
}

// At each int32 end, the step that would overflow gives nullopt instead of wrapping, while the
// step back inward still works.
TEST(TrialState, AdjustmentStopsAtTheEndsOfItsRange) {
    TTrialState s;
    s.Adjusting = true;
    s.Adjustment = std::numeric_limits<int32_t>::min();
    EXPECT_FALSE(s.NextAdjustment('n').has_value());
    EXPECT_EQ(s.NextAdjustment('m'), std::numeric_limits<int32_t>::min() + 1);
    s.Adjustment = std::numeric_limits<int32_t>::max();
    EXPECT_FALSE(s.NextAdjustment('M').has_value());
    EXPECT_EQ(s.NextAdjustment('N'), std::numeric_limits<int32_t>::max() - 1);
}

// 上の長さ = / ピクセル / 下の長さ = in code page 932.
const std::string kUpper = "\x8f\xe3\x82\xcc\x92\xb7\x82\xb3\x20\x3d\x20";
const std::string kPixels = "\x20\x83\x73\x83\x4e\x83\x5a\x83\x8b";
const std::string kLower = "\x20\x20\x20\x20\x20\x89\xba\x82\xcc\x92\xb7\x82\xb3\x20\x3d\x20";

// The code page 932 result is the upper piece, the upper number, the pixel suffix, the lower
// piece, the lower number, and the pixel suffix again.
std::string Expected(const std::string& upper, const std::string& lower) {
    return kUpper + upper + kPixels + kLower + lower + kPixels;
}

// The escapes above, checked against the system's own code page 932 converter.
TEST(TrialState, ResultTextPiecesAreTheJapaneseTexts) {
    auto toCp932 = [](std::string utf8) {
        iconv_t cd = iconv_open("CP932", "UTF-8");
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
        // Code page 932 uses at most two bytes per character and UTF-8 at least one, so twice the
        // input length is enough; the unused tail is cut off afterwards using outLeft.
        std::string out(utf8.size() * 2, '\0');
        char* in = utf8.data();
        char* o = out.data();
        size_t inLeft = utf8.size(), outLeft = out.size();
        EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
        iconv_close(cd);
        out.resize(out.size() - outLeft);
        return out;
    };
    EXPECT_EQ(kUpper, toCp932("上の長さ = "));
    EXPECT_EQ(kPixels, toCp932(" ピクセル"));
    EXPECT_EQ(kLower, toCp932("     下の長さ = "));
}

// Five n and two M from 0 leave Adjustment at -3, so upper = 2*128 = 256 and lower = 2*(128-3) =
// 250.
TEST(TrialState, ResultTextAfterFiveShorterAndTwoLonger) {
    TTrialState s;
    s.StartTrial(1024, 705);
    s.Adjusting = true;
    // NextAdjustment stores nothing, so each result is written back by hand; dereferencing is
    // valid because every key here is a step while adjusting and far from the int32 ends.
    for (char key : std::string("nnnnnMM")) s.Adjustment = *s.NextAdjustment(key);
    EXPECT_EQ(s.Adjustment, -3);
    EXPECT_EQ(s.ResultText(), Expected("256", "250"));
    EXPECT_EQ(s.ResultText(true), "Upper length = 256 pixels     Lower length = 250 pixels");
}

// Both lengths must be computed past int32: for example, 2*(128+2147483647) = 4294967550, and
// 2*(128-2147483648) = -4294967040.
TEST(TrialState, ResultTextLengths) {
    const struct { int32_t HalfLength, Adjustment; const char* upper; const char* lower; } cases[] = {
        {2, -4, "4", "-4"},
        {0, 0, "0", "0"},
        {128, std::numeric_limits<int32_t>::max(), "256", "4294967550"},
        {128, std::numeric_limits<int32_t>::min(), "256", "-4294967040"},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), "4294967294", "8589934588"},
    };
    for (const auto& c : cases) {
        TTrialState s;
        s.HalfLength = c.HalfLength;
        s.Adjustment = c.Adjustment;
        EXPECT_EQ(s.ResultText(), Expected(c.upper, c.lower)) << c.HalfLength << " " << c.Adjustment;
        // ResultText(true) gives the English text, with the same numbers and the same five spaces
        // between the two halves.
        EXPECT_EQ(s.ResultText(true),
                  std::string("Upper length = ") + c.upper + " pixels     Lower length = " + c.lower + " pixels");
    }
}

}  // namespace
