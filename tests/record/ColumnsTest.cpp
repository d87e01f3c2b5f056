// The column table gives every header the program has written, and the recorder goes on in a file
// of any of them with rows in that file's own columns.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "Columns.h"
#include "LayoutHeaders.h"
#include "TrialRecorder.h"

namespace {

std::string Joined(const std::vector<std::string_view>& Names) {
    std::string line;
    for (const std::string_view n : Names) line += (line.empty() ? "" : ",") + std::string(n);
    return line;
}

size_t FieldCount(const std::string& Line) { return static_cast<size_t>(std::count(Line.begin(), Line.end(), ',')) + 1; }

TEST(Columns, EveryHeaderTheProgramWroteComesFromTheTable) {
    for (const TLayoutHeader& h : kLayoutHeaders) {
        SCOPED_TRACE(h.Name);
        EXPECT_EQ(Joined(LayoutColumns(h.Layout, h.Page)), h.Header);
    }
    EXPECT_EQ(Joined(LayoutColumns(kNewestLayout, false)) + "\n", TTrialRecorder::Header());
    EXPECT_EQ(Joined(LayoutColumns(kNewestLayout, true)) + "\n", TTrialRecorder::Header(TColumns::Page));
}

TEST(Columns, AFileOfAnEarlierLayoutGetsRowsInItsOwnColumns) {
    std::string pattern = testing::TempDir() + "columns_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/data.csv";
    TTrialRecord record;
    record.Trial = 1;
    record.Upper = 256;
    record.Lower = 250;
    for (const TLayoutHeader& h : kLayoutHeaders) {
        if (h.Page) continue;
        SCOPED_TRACE(h.Name);
        std::ofstream(path, std::ios::binary) << h.Header << "\n";
        TTrialRecorder::TOpened opened = TTrialRecorder::Open(path, "P01", std::nullopt, "1.0.0");
        ASSERT_NE(opened.Recorder, nullptr) << opened.Error;
        ASSERT_EQ(opened.Recorder->Append(record), "");
        opened.Recorder.reset();
        std::ifstream in(path, std::ios::binary);
        std::string header, row, more;
        std::getline(in, header);
        std::getline(in, row);
        EXPECT_EQ(header, h.Header);
        EXPECT_EQ(FieldCount(row), FieldCount(header));
        EXPECT_FALSE(std::getline(in, more));
    }
    std::filesystem::remove_all(pattern);
}

// Each panel ID is a page-only text column of its own, and its option and address key belong to
// no other: the page and the plugin look them up by these.
TEST(Columns, PanelIdsAreDistinctPageOnlyColumns) {
    std::set<std::string_view> options, keys;
    for (std::size_t i = 0; i < kPanelIdCount; ++i) {
        const TPanelId& p = kPanelIds[i];
        SCOPED_TRACE(std::string(p.Column));
        EXPECT_EQ(PanelOf(p.Column), i);
        EXPECT_TRUE(p.Option.starts_with("--"));
        EXPECT_TRUE(options.insert(p.Option).second);
        EXPECT_TRUE(keys.insert(p.AddressKey).second);
        const auto column = std::find_if(ColumnTable().begin(), ColumnTable().end(),
                                         [&](const TColumn& c) { return c.Name == p.Column; });
        ASSERT_NE(column, ColumnTable().end());
        EXPECT_TRUE(column->PageOnly);
        EXPECT_EQ(column->Type, TColumnType::String);
    }
    EXPECT_FALSE(PanelOf("participant").has_value());
}

}  // namespace
