// The page's rows come from the data file's column table: the file's columns, then the browser's
// own measures; a data file never gets those, whatever the record holds.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TrialRecorder.h"

namespace {

// Checks for and drops the trailing newline, then splits at every comma without unquoting. The
// values in these tests hold no commas. getline yields no final empty field after a trailing
// comma.
std::vector<std::string> Fields(std::string Line) {
    EXPECT_EQ(Line.back(), '\n');
    Line.pop_back();
    std::vector<std::string> out;
    std::stringstream in(Line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    return out;
}

// A baseline record with no browser measures and no panel IDs set, so its rows show what a record
// gives without them.
TTrialRecord Record() {
    TTrialRecord r;
    r.Trial = 3;
    r.ClientWidth = 1024;
    r.ClientHeight = 668;
    r.Platform = "web";
    r.DesktopScale = 2;
    r.Upper = 256;
    r.Lower = 250;
    return r;
}

// Header() ends in a newline, which is dropped so the nine page-only names can follow on the same
// line.
TEST(PageColumns, ThePageHeaderIsTheFileHeaderWithTheBrowsersMeasuresAfterIt) {
    std::string file = TTrialRecorder::Header();
    file.pop_back();
    EXPECT_EQ(TTrialRecorder::Header(TColumns::Page),
              file + ",device_pixel_ratio,viewport_css_width,viewport_css_height,prolific_pid,prolific_study_id,"
                     "prolific_session_id,mturk_worker_id,mturk_assignment_id,mturk_hit_id\n");
    EXPECT_EQ(TTrialRecorder::Header(TColumns::File), TTrialRecorder::Header());
}

// A record with the ratio, the viewport and a panel ID set must give the same file row as the
// baseline. The file row must also have as many fields as the file header.
TEST(PageColumns, TheBrowsersMeasuresNeverReachAFileRow) {
    TTrialRecord measured = Record();
    measured.DevicePixelRatio = 2;
    measured.ViewportCssWidth = 512;
    measured.ViewportCssHeight = 334;
    // PanelOf returns an optional index into PanelIds. It is dereferenced because the column is
    // known to be a panel ID.
    measured.PanelIds[*PanelOf("prolific_pid")] = "5f0c";
    const std::string plain = TTrialRecorder::Row(Record(), "P1", std::nullopt, "1.0");
    EXPECT_EQ(TTrialRecorder::Row(measured, "P1", std::nullopt, "1.0"), plain);
    EXPECT_EQ(Fields(plain).size(), Fields(TTrialRecorder::Header()).size());
}

TEST(PageColumns, APageRowFillsEveryColumnOfThePageHeader) {
    struct TCase {
        std::optional<double> Ratio;
        std::optional<int32_t> Width, Height;
        std::vector<std::string> Last3;
        std::string Pid, Worker;
    };
    // The ratio 4/3 is expected as "1.3333", four decimals. Absent measures and empty panel IDs
    // are expected as "NA".
    const TCase cases[] = {
        {1, 1024, 705, {"1", "1024", "705"}, "5f0c9a", ""},
        {1, 1024, 705, {"1", "1024", "705"}, "", "A1B2"},
        {2, 512, 334, {"2", "512", "334"}, "", ""},
        {1.25, 800, 600, {"1.25", "800", "600"}, "", ""},
        {4.0 / 3, 768, 576, {"1.3333", "768", "576"}, "", ""},
        {std::nullopt, std::nullopt, std::nullopt, {"NA", "NA", "NA"}, "", ""},
    };
    const std::vector<std::string> header = Fields(TTrialRecorder::Header(TColumns::Page));
    for (const TCase& c : cases) {
        TTrialRecord r = Record();
        r.DevicePixelRatio = c.Ratio;
        r.ViewportCssWidth = c.Width;
        r.ViewportCssHeight = c.Height;
        r.PanelIds[*PanelOf("prolific_pid")] = c.Pid;
        r.PanelIds[*PanelOf("mturk_worker_id")] = c.Worker;
        const std::vector<std::string> page = Fields(TTrialRecorder::Row(r, "P1", "s", "1.0", TColumns::Page));
        const std::vector<std::string> file = Fields(TTrialRecorder::Row(r, "P1", "s", "1.0"));
        ASSERT_EQ(page.size(), header.size());
        // The page row must begin with exactly the file row's fields.
        EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + file.size()), file);
        // From end - 9 to end - 6 lie the ratio, width and height. The last six fields are the
        // panel IDs in header order.
        EXPECT_EQ(std::vector<std::string>(page.end() - 9, page.end() - 6), c.Last3);
        EXPECT_EQ(std::vector<std::string>(page.end() - 6, page.end()),
                  (std::vector<std::string>{c.Pid.empty() ? "NA" : c.Pid, "NA", "NA", c.Worker.empty() ? "NA" : c.Worker,
                                            "NA", "NA"}));
    }
}

}  // namespace
