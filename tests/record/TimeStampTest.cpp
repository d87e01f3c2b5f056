#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "TimeStamp.h"

namespace {

using namespace std::chrono;

// POSIX TZ rules, so that the cases need no time-zone database on the machine.
class LocalTime : public testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) Saved = tz;
    }
    void TearDown() override {
        if (Saved) {
            setenv("TZ", Saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> Saved;
};

TEST_F(LocalTime, IsoWithTheZonesOffsetToTheMillisecond) {
    const sys_time<microseconds> winter = sys_days{2026y / 12 / 14} + 19h + 5min + 6s + 123999us;
    const sys_time<microseconds> summer = sys_days{2026y / 7 / 1} + 12h;
    const struct {
        const char* Zone;
        sys_time<microseconds> Time;
        std::string Text;
    } cases[] = {
        {"JST-9", winter, "2026-12-15T04:05:06.123+09:00"},
        {"UTC0", winter, "2026-12-14T19:05:06.123+00:00"},
        {"NST3:30", winter, "2026-12-14T15:35:06.123-03:30"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, "2026-12-14T20:05:06.123+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, "2026-07-01T14:00:00.000+02:00"},
        // Before 1970 the milliseconds still count forward from the earlier second.
        {"UTC0", sys_days{1970y / 1 / 1} - 1us, "1969-12-31T23:59:59.999+00:00"},
        // An offset with seconds cannot be written in ISO 8601: the same instant in UTC.
        {"LMT-0:18:59", winter, "2026-12-14T19:05:06.123+00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Zone);
        setenv("TZ", c.Zone, 1);
        EXPECT_EQ(FormatLocalTime(time_point_cast<system_clock::duration>(c.Time)), c.Text);
    }
}

}  // namespace
