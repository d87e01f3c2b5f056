// What the program holds between the events of a trial, the key rule and the result text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TTrialState {
    int32_t CenterX = 0;
    int32_t TopY = 0;
    int32_t UpperY = 0;
    int32_t LowerY = 0;
    int32_t BottomY = 0;
    int32_t HalfLength = 0;
    int32_t Adjustment = 0;  // pixels added at each end of the lower bar; negative shortens it
    bool Adjusting = false;  // the adjust keys take effect

    void ResetAdjustment();
    // Stores the geometry for client size W × H; the adjustment carries over.
    void StartTrial(int32_t W, int32_t H);
    // The adjustment the typed byte asks for, or nothing. Stores nothing: the lower-bar
    // redraw needs the old value to paint out the old bar.
    std::optional<int32_t> NextAdjustment(char Key) const;
    void EndTrial();
    // The bars' lengths in pixels, exact for every adjustment the state can hold.
    int64_t UpperLength() const { return 2 * int64_t{HalfLength}; }
    int64_t LowerLength() const { return 2 * (int64_t{HalfLength} + Adjustment); }
    // Both lengths in pixels, as code page 932 bytes: in Japanese, or in English.
    std::string ResultText(bool English = false) const;
};
