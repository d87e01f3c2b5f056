// A whole study on the real desktops, X11 (Xvfb and openbox) and Wayland (weston), driven from
// the keyboard as a subject may drive it: each trial's lower bar starts on the screen where the
// plan says, Show writes no length, the session ends after the last trial, and every row says
// which trial of the plan it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Program.h"
#include "Study.h"
#include "StudyPlan.h"
#include "TrialScreen.h"
#include "Weston.h"

namespace {

using namespace e2e;
using Rect = XSession::Rect;

const char kStudy[] =
    "# 8 starts in 2 blocks after 2 practice trials, no feedback\n"
    "trials = 16\npractice = 2\nstarts = -40, -30, -20, -10, 10, 20, 30, 40\n"
    "order = shuffled\nseed = 42\nfeedback = none\n";

std::vector<StudyPlan::TPlannedTrial> ThePlan() {
    return StudyPlan::Plan({{-40}, {-30}, {-20}, {-10}, {10}, {20}, {30}, {40}}, 16, 2, true, 42, 0);
}

// The lower bar longer than the upper one by Pixels at each end, as the screen shows it.
bool LowerLongerBy(XSession& s, const Rect& c, int Pixels) {
    std::optional<Bars> now;
    return Eventually([&] { return (now = ReadBars(s, c)) && now->lower.Length() - now->upper.Length() == 2 * Pixels; },
                      Ms(5000));
}

// The dark columns of the line where the lengths would stand.
int ResultLineWidth(XSession& s, const Rect& c) {
    const int top = 50, height = c.height / 30;
    const Image line = GrabClient(s, c, 150, top, c.width - 150, height);
    int first = -1, last = -1;
    for (int x = 0; x < line.width; ++x)
        for (int y = 0; y < line.height; ++y)
            if (IsDark(line.At(x, y))) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// Runs every planned trial from the first figure on; focus gives the program the keyboard.
void RunTheStudy(XSession& s, const Rect& c, pid_t pid, const std::string& data, const std::function<void()>& focus,
                 const std::string& screenName) {
    const std::vector<StudyPlan::TPlannedTrial> plan = ThePlan();
    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "trial " << i + 1);
        if (i > 0) {
            focus();
            s.Key("Tab");  // GO, first in the tab order, from the figure
            s.Key("space");
        }
        ASSERT_TRUE(LowerLongerBy(s, c, plan[i].Adjustment)) << s.Stderr(pid);
        s.Key("M");
        ASSERT_TRUE(LowerLongerBy(s, c, plan[i].Adjustment + 1));
        s.Key("Tab");  // Exit, then Show
        s.Key("Tab");
        s.Key("space");
        ASSERT_TRUE(Eventually([&] { return ReadRows(data).size() == i + 1; }, Ms(5000))) << s.Stderr(pid);
        // "3 / 16" where the lengths would be, a few characters where they take some forty.
        EXPECT_TRUE(Eventually([&] { return ResultLineWidth(s, c) > 0; }, Ms(5000)));
        EXPECT_LT(ResultLineWidth(s, c), 8 * c.height / 30);
    }
    // The end: the figure gone, no GO below Exit, and Exit has the keyboard.
    EXPECT_FALSE(ReadBars(s, c).has_value());
    for (const Span& run : RowRuns(s, c, 112, [](uint32_t p) { return !IsWhite(p); })) EXPECT_GT(run.first, 0) << run;
    focus();
    s.Key("Return");
    const std::optional<int> status = s.WaitExit(pid, Ms(10000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << s.Stderr(pid);

    const std::vector<std::map<std::string, std::string>> rows = ReadRows(data);
    ASSERT_EQ(rows.size(), plan.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i + 1);
        std::map<std::string, std::string> row = rows[i];
        EXPECT_EQ(row["study"], "example");
        EXPECT_EQ(row["screen_name"], screenName);
        EXPECT_EQ(row["study_digest"], StudyDigest(kStudy));
        EXPECT_EQ(row["study_seed"], "42");
        EXPECT_EQ(row["practice"], i < 2 ? "1" : "0");
        EXPECT_EQ(row["block"], std::to_string(plan[i].Block));
        EXPECT_EQ(row["start"], std::to_string(plan[i].Adjustment));
        EXPECT_EQ(row["series"], plan[i].Adjustment < 0 ? "ascending" : "descending");
        EXPECT_EQ(row["adjustment_start"], std::to_string(plan[i].Adjustment));
        EXPECT_EQ(row["adjustment_end"], std::to_string(plan[i].Adjustment + 1));
        EXPECT_EQ(std::stoi(row["lower_px"]) - std::stoi(row["upper_px"]), 2 * (plan[i].Adjustment + 1));
    }
}

std::string WriteStudy(const TempDir& dir) {
    const std::string path = dir.Path() + "/example.study";
    std::ofstream(path) << kStudy;
    return path;
}

TEST(StudyRoad, X11) {
    XSession s(1024, 768, true);
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--study", WriteStudy(dir), "--data", data, "--participant", "x"});
    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    s.Activate(window);
    s.Key("Return");
    const std::optional<Rect> found = WaitForFigure(s, window, 1024, Ms(10000));
    ASSERT_TRUE(found) << s.Stderr(pid);
    // Full screen: the whole screen is the figure's, no title bar above it.
    EXPECT_EQ(found->height, 768);
    // Over the figure the X server shows no pointer while the subject adjusts.
    s.Click(found->x + found->width / 2, found->y + found->height / 2);
    EXPECT_TRUE(Eventually([&] { return !PointerShown(s); }, Ms(5000)));
    RunTheStudy(s, *found, pid, data, [&] { s.Activate(window); }, "screen");  // Xvfb's one RandR output
}

TEST(StudyRoad, Wayland) {
    Weston w({1, false});
    XSession& s = w.X();
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid =
        StartProgram(s, {"--study", WriteStudy(dir), "--data", data, "--participant", "w"}, {}, w.ClientEnvironment());
    const std::optional<Rect> found = w.StartTrial(pid);
    ASSERT_TRUE(found) << s.Stderr(pid);
    EXPECT_EQ(found->width, w.Output().width);  // full screen on the output
    EXPECT_EQ(found->height, w.Output().height);
    RunTheStudy(s, *found, pid, data, [&] { w.Focus(); }, "screen0");
}

// A study file that cannot be used ends the program before any window opens, with the line
// and the reason, and nothing is written.
TEST(StudyRoad, AStudyThatCannotBeUsedIsRefusedBeforeAnyWindow) {
    XSession s(640, 480, false);
    TempDir dir;
    const std::string study = dir.Path() + "/bad.study";
    std::ofstream(study) << "trials = 10\nstarts = -20, 20, 40\n";
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--study", study, "--data", data, "--participant", "x"});
    const std::optional<int> status = s.WaitExit(pid, Ms(10000));
    ASSERT_TRUE(status && WIFEXITED(*status)) << Describe(status);
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(s.Stderr(pid), "PVelmar: " + study + ":1: trials (10) is not a multiple of the 3 starts\n");
    EXPECT_FALSE(std::ifstream(data).good());
}

}  // namespace
