// Measuring the screen with a bank card: a full-screen view shows an ID-1 card at the current
// guess of the screen's pixels per millimetre, and the experimenter or subject holds a real card
// against it and makes the drawn one as wide with the keys. The accepted width gives the
// millimetres that every row of that screen records.
#pragma once

#include <optional>
#include <string>

// Where the view starts: the screen's remembered calibration, else what the system measured of
// it (WidthPx device pixels over WidthMm), else the 96 pixels per inch desktops assume, times the
// Scale the desktop gives programs on that screen (a scale-2 screen has about twice as many).
double StartingPixelsPerMm(std::optional<double> Remembered, int WidthPx, std::optional<int> WidthMm, double Scale);

// Shows the view full screen on the screen named ScreenName ("" or an unknown name: the primary)
// and waits for the answer: the accepted pixels per millimetre, or nothing when cancelled.
std::optional<double> CalibrateCard(const std::string& ScreenName, double StartPixelsPerMm);
