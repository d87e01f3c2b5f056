// Random operations on the trial: the key rule moves the adjustment by one at most, only for
// the four letters and only while adjusting, and the result text always reports the exact
// lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FigureGeometry.h"
#include "TrialState.h"

namespace {

void Check(bool Condition) {
    if (!Condition) std::abort();
}

// Reads up to four bytes big-endian, using only those left: two bytes 01 02 give 258, and none
// give 0.
int32_t Take32(const uint8_t*& Data, size_t& Size) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && Size > 0; ++i, ++Data, --Size) v = (v << 8) | *Data;
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TTrialState s;
    while (Size > 0) {
        const uint8_t op = *Data++;
        --Size;
        // Ops 6 and 7 both fall to the key step, so typed keys come twice as often as the other
        // operations.
        switch (op % 8) {
            case 0: {
                const int32_t W = Take32(Data, Size), H = Take32(Data, Size);
                s.StartTrial(W, H);
                const FigureGeometry::TStoredValues v = FigureGeometry::Compute(W, H);
                // Checked for any size, negative ones included; the ordering below only holds for
                // non-negative sizes.
                Check(s.CenterX == v.CenterX && s.LowerY == v.LowerY && s.HalfLength == v.HalfLength);
                if (W >= 0 && H >= 0) {
                    Check(s.TopY <= s.UpperY && s.UpperY <= s.LowerY && s.LowerY <= s.BottomY && s.BottomY <= H);
                    Check(s.HalfLength >= 0 && s.HalfLength <= s.CenterX);
                }
                break;
            }
            case 1: s.Adjusting = true; break;
            case 2: s.EndTrial(); break;
            case 3: s.ResetAdjustment(); break;
            case 4: s.Adjustment = Take32(Data, Size); break;
            case 5: s.HalfLength = Take32(Data, Size); break;
            default: {
                // With no byte left the key is 'n', and Size is lowered only when a byte was
                // taken.
                const char key = Size > 0 ? static_cast<char>(*Data++) : 'n';
                if (Size > 0) --Size;
                const int32_t before = s.Adjustment;
                const auto next = s.NextAdjustment(key);
                const bool letter = key == 'n' || key == 'N' || key == 'm' || key == 'M';
                if (next) {
                    Check(s.Adjusting && letter);
                    // Formed in 64 bits, so a wrapped result would show as a step near 2^32
                    // instead of ±1.
                    const int64_t step = int64_t{*next} - before;
                    Check(step == ((key == 'n' || key == 'N') ? -1 : 1));
                    s.Adjustment = *next;
                } else {
                    // No value is allowed only when not adjusting, for a key outside the four
                    // letters, or at an end of the 32-bit range.
                    Check(!s.Adjusting || !letter || before == INT32_MIN || before == INT32_MAX);
                }
            }
        }
        const std::string text = s.ResultText();
        // Expected lengths in 64 bits, as UpperLength and LowerLength form them: HalfLength 30 and
        // Adjustment -2 give "60" and "56".
        const std::string upper = std::to_string(2 * int64_t{s.HalfLength});
        const std::string lower = std::to_string(2 * (int64_t{s.HalfLength} + s.Adjustment));
        Check(text.find(" = " + upper + " ") != std::string::npos);
        // The lower length must sit just before the last nine bytes, the pixel suffix of the
        // default Japanese text.
        Check(text.size() > lower.size() + 9 && text.compare(text.size() - lower.size() - 9, lower.size(), lower) == 0);
    }
    return 0;
}
