#include <gtest/gtest.h>

#include "VisualAngle.h"

namespace {

// Against values worked out by hand from the definition: a length equal to the distance is
// 2·atan(1/2) = 53.1301°; 1 cm at 57.29 cm is the textbook 1°; a 256-pixel bar at 4 pixels per
// millimetre (64 mm) seen from 600 mm is 6.1058°.
TEST(VisualAngle, DegreesAgainstIndependentValues) {
    const struct {
        double Pixels, PerMm, Distance, Degrees;
    } cases[] = {
        {500, 1, 500, 53.130102354},
        {10, 1, 572.9578, 1.0000},
        {256, 4, 600, 6.105765},
        {0, 4, 600, 0},
        {-256, 4, 600, -6.105765},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pixels);
        const std::optional<double> d = VisualAngle::Degrees(c.Pixels, c.PerMm, c.Distance);
        ASSERT_TRUE(d);
        EXPECT_NEAR(*d, c.Degrees, 1e-4);
    }
}

TEST(VisualAngle, NoneWithoutBothMeasures) {
    EXPECT_FALSE(VisualAngle::Degrees(256, std::nullopt, 600));
    EXPECT_FALSE(VisualAngle::Degrees(256, 4, std::nullopt));
    EXPECT_FALSE(VisualAngle::Degrees(256, 0, 600));
    EXPECT_FALSE(VisualAngle::Degrees(256, 4, -1));
    EXPECT_DOUBLE_EQ(VisualAngle::PixelsPerMm(342.4, VisualAngle::kCardWidthMm), 4.0);
}

}  // namespace
