#include <gtest/gtest.h>

#include "Start.h"

// The rows write a series by name and the report reads it back: every name must come back as
// the series it was written for, and nothing else may pass for one.
TEST(Start, SeriesNamesReadBack) {
    for (const TSeries s : {TSeries::Ascending, TSeries::Descending, TSeries::Equal}) {
        ASSERT_EQ(SeriesFromName(SeriesName(s)), s) << SeriesName(s);
    }
    for (const char* other : {"NA", "", "Ascending", "ascending ", "up"}) {
        EXPECT_FALSE(SeriesFromName(other).has_value()) << '"' << other << '"';
    }
}

TEST(Start, SeriesFromTheSignAndTheWrittenStart) {
    const struct {
        TStart Start;
        TSeries Series;
        const char* Text;
    } cases[] = {
        {{-20, false}, TSeries::Ascending, "-20"},
        {{15, true}, TSeries::Descending, "15%"},
        {{0, true}, TSeries::Equal, "0%"},
        {{-1, true}, TSeries::Ascending, "-1%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeriesOf(c.Start), c.Series) << c.Text;
        EXPECT_EQ(StartText(c.Start), c.Text);
    }
    EXPECT_EQ(SeriesOf(int64_t{-3000000000}), TSeries::Ascending);
}
