#include "TrialState.h"

#include <limits>

#include "FigureGeometry.h"

void TTrialState::ResetAdjustment() { Adjustment = 0; }

void TTrialState::StartTrial(int32_t W, int32_t H) {
    const FigureGeometry::TStoredValues v = FigureGeometry::Compute(W, H);
    CenterX = v.CenterX;
    TopY = v.TopY;
    HalfLength = v.HalfLength;
    UpperY = v.UpperY;
    LowerY = v.LowerY;
    BottomY = v.BottomY;
}

std::optional<int32_t> TTrialState::NextAdjustment(char Key) const {
    if (!Adjusting) return std::nullopt;
    // At the ends of the 32-bit range a further step would wrap the bar round to the other
    // extreme; the bar simply stops there (two billion presses away from any real trial).
    switch (Key) {
        case 'N':
        case 'n':
            if (Adjustment == std::numeric_limits<int32_t>::min()) return std::nullopt;
            return Adjustment - 1;
        case 'M':
        case 'm':
            if (Adjustment == std::numeric_limits<int32_t>::max()) return std::nullopt;
            return Adjustment + 1;
        default:
            return std::nullopt;
    }
}

void TTrialState::EndTrial() { Adjusting = false; }

std::string TTrialState::ResultText(bool English) const {
    if (English) {
        return "Upper length = " + std::to_string(UpperLength()) + " pixels     Lower length = " +
               std::to_string(LowerLength()) + " pixels";
    }
    static const std::string kUpper = "\x8f\xe3\x82\xcc\x92\xb7\x82\xb3 = ";        // 上の長さ =
    static const std::string kPixels = " \x83\x73\x83\x4e\x83\x5a\x83\x8b";         //  ピクセル
    static const std::string kLower = "     \x89\xba\x82\xcc\x92\xb7\x82\xb3 = ";   // 下の長さ =
    return kUpper + std::to_string(UpperLength()) + kPixels + kLower + std::to_string(LowerLength()) + kPixels;
}
