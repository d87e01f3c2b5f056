// Sizes on the screen in degrees of visual angle, from the screen's pixels per millimetre and
// the subject's viewing distance: what makes a setting comparable between screens and labs.
#pragma once

#include <optional>

namespace VisualAngle {

// The angle a length of Pixels subtends, centred on the line of sight, at DistanceMm from the
// eye: 2·atan(size / 2·distance), in degrees. None unless both measures are known and positive.
std::optional<double> Degrees(double Pixels, std::optional<double> PixelsPerMm, std::optional<double> DistanceMm);

// Pixels per millimetre of a card of known width shown WidthPx pixels wide.
double PixelsPerMm(double WidthPx, double WidthMm);

// An ID-1 card (ISO/IEC 7810: bank and identity cards), the object online studies calibrate with.
constexpr double kCardWidthMm = 85.60;
constexpr double kCardHeightMm = 53.98;

}  // namespace VisualAngle
