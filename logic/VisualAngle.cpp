/*
 * Converts pixel lengths to degrees of visual angle by way of millimetres, and derives pixels per
 * millimetre from a card's shown width.
 */
#include "VisualAngle.h"

#include <cmath>
#include <numbers>

namespace VisualAngle {

std::optional<double> Degrees(double Pixels, std::optional<double> PixelsPerMm, std::optional<double> DistanceMm) {
    // The negated comparisons reject NaN as well as zero and negative measures.
    if (!PixelsPerMm || !DistanceMm || !(*PixelsPerMm > 0) || !(*DistanceMm > 0)) return std::nullopt;
    const double mm = Pixels / *PixelsPerMm;
    return 2 * std::atan(mm / (2 * *DistanceMm)) * 180 / std::numbers::pi;
}

double PixelsPerMm(double WidthPx, double WidthMm) { return WidthPx / WidthMm; }

}  // namespace VisualAngle
