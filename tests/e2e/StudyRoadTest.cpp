// A whole study on the real desktops, X11 (Xvfb and openbox) and Wayland (weston), driven from
// the keyboard as a subject may drive it: each trial's lower bar starts on the screen where the
// plan says, Show writes no length, the session ends after the last trial, and every row says
// which trial of the plan it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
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
#include "TrialRecorder.h"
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

// ---- The experimenter's questions -------------------------------------------------------------

// The question box (it has the application's title) is up, or gone.
bool QuestionUp(XSession& s) { return s.FindWindow("Pvelmar", 0) != 0; }
bool WaitQuestion(XSession& s) { return s.FindWindow("Pvelmar", Ms(5000)) != 0; }
bool WaitNoQuestion(XSession& s) { return Eventually([&] { return !QuestionUp(s); }, Ms(5000)); }

// The study started and its first figure up, from Return on the focused GO.
struct StudyStarted {
    pid_t pid = -1;
    unsigned long window = 0;
    std::optional<Rect> client;
};

StudyStarted StartStudy(XSession& s, const TempDir& dir, const std::string& data, std::vector<std::string> prefix = {}) {
    StudyStarted started;
    started.pid = StartProgram(s, {"--study", WriteStudy(dir), "--data", data, "--participant", "x", "--lang", "en"},
                               std::move(prefix));
    started.window = s.FindWindow("Form1", Ms(10000));
    if (!started.window) return started;
    s.Activate(started.window);
    s.Key("Return");
    started.client = WaitForFigure(s, started.window, s.Width(), Ms(10000));
    return started;
}

// Show from the figure, as RunTheStudy gives it: Tab past Exit to Show, Space.
void ShowFromTheFigure(XSession& s) {
    s.Key("Tab");
    s.Key("Tab");
    s.Key("space");
}

// The study started with the data file limited to its header and a little more, and its first
// trial shown: the row cannot be written, and the program asks the experimenter.
::testing::AssertionResult FirstRowCannotBeWritten(XSession& s, const TempDir& dir, const std::string& data,
                                                   StudyStarted& st) {
    const rlim_t header = TTrialRecorder::Header().size();
    st = StartStudy(s, dir, data, {"prlimit", "--fsize=" + std::to_string(header + 10) + ":unlimited"});
    if (!st.client) return ::testing::AssertionFailure() << "no figure; " << s.Stderr(st.pid);
    if (!LowerLongerBy(s, *st.client, ThePlan()[0].Adjustment))
        return ::testing::AssertionFailure() << "the lower bar did not follow the keys; " << s.Stderr(st.pid);
    ShowFromTheFigure(s);
    if (!WaitQuestion(s)) return ::testing::AssertionFailure() << "no question; " << s.Stderr(st.pid);
    return ::testing::AssertionSuccess();
}

// The data file fills up mid-study (a file size limit on the program): the study stops at the
// trial with its lengths on the screen and one line on standard error, and waits. Retry, once
// the file may grow again, writes the row and the study goes on; filled up again, ending the
// session leaves the end screen and standard error saying how many rows were not written.
TEST(StudyRoad, ADataFileThatFillsUpStopsTheStudyUntilTheExperimenterActs) {
    XSession s(1024, 768, true);
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    StudyStarted st;
    ASSERT_TRUE(FirstRowCannotBeWritten(s, dir, data, st));
    const Rect c = *st.client;
    const std::vector<StudyPlan::TPlannedTrial> plan = ThePlan();

    const std::string said = s.Stderr(st.pid);
    EXPECT_NE(said.find("PVelmar: trial 1 (upper "), std::string::npos) << said;
    EXPECT_NE(said.find("could not be written, the study waits for the experimenter: Cannot write to " + data +
                        ": File too large\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The lengths stand where "練習 1 / 2" would: some forty characters, not a few.
    EXPECT_GT(ResultLineWidth(s, c), 12 * c.height / 30);
    EXPECT_TRUE(ReadRows(data).empty());

    // The disk has room again: Return retries, the row is written and the study goes on.
    rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(st.pid, RLIMIT_FSIZE, &room, nullptr), 0);
    s.Key("Return");
    ASSERT_TRUE(WaitNoQuestion(s));
    ASSERT_TRUE(Eventually([&] { return ReadRows(data).size() == 1; }, Ms(5000))) << s.Stderr(st.pid);
    EXPECT_TRUE(Eventually([&] { return ResultLineWidth(s, c) > 0 && ResultLineWidth(s, c) < 8 * c.height / 30; },
                           Ms(5000)));

    // The next trial (GO clicked where it came back, at (0, 100)), and the disk full again: this
    // time the session is ended.
    s.Click(c.x + 37, c.y + 112);
    ASSERT_TRUE(LowerLongerBy(s, c, plan[1].Adjustment)) << s.Stderr(st.pid);
    const std::uintmax_t size = std::filesystem::file_size(data);
    rlimit full{static_cast<rlim_t>(size), RLIM_INFINITY};
    ASSERT_EQ(prlimit(st.pid, RLIMIT_FSIZE, &full, nullptr), 0);
    ShowFromTheFigure(s);
    ASSERT_TRUE(WaitQuestion(s)) << s.Stderr(st.pid);
    // Retry, Another file…, End the session: Space on the third.
    s.Key("Tab");
    s.Key("Tab");
    s.Key("space");
    ASSERT_TRUE(WaitNoQuestion(s));
    const std::string ended = "PVelmar: the session was ended with 1 rows not written\n";
    EXPECT_TRUE(Eventually([&] { return s.Stderr(st.pid).find(ended) != std::string::npos; }, Ms(5000)))
        << s.Stderr(st.pid);
    // The end: the figure gone, and Exit ends at once.
    EXPECT_TRUE(Eventually([&] { return !ReadBars(s, c).has_value(); }, Ms(5000)));
    s.Activate(st.window);
    s.Key("Return");
    const std::optional<int> status = s.WaitExit(st.pid, Ms(10000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << s.Stderr(st.pid);
    EXPECT_EQ(ReadRows(data).size(), 1u);
}

// Characters typed one key each, as xdotool names the keys of a path.
void TypeText(XSession& s, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '/': s.Key("slash"); break;
            case '-': s.Key("minus"); break;
            case '.': s.Key("period"); break;
            case '_': s.Key("underscore"); break;
            default: s.Key(std::string(1, c));
        }
    }
}

// The file cannot grow, and the experimenter chooses another in the desktop's file chooser: the
// row that waited goes there first, and the study goes on in it.
TEST(StudyRoad, AnotherDataFileTakesTheRowsThatWaited) {
    XSession s(1024, 768, true);
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const std::string other = dir.Path() + "/other.csv";
    StudyStarted st;
    ASSERT_TRUE(FirstRowCannotBeWritten(s, dir, data, st));
    const Rect c = *st.client;
    const std::vector<StudyPlan::TPlannedTrial> plan = ThePlan();
    // The limit is the whole program's: lifted, so that only the choice of file changes.
    rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(st.pid, RLIMIT_FSIZE, &room, nullptr), 0);
    s.Key("Tab");  // Retry, then Another file…
    s.Key("space");
    const unsigned long chooser = s.FindWindow("Another data file", Ms(5000));
    ASSERT_NE(chooser, 0u) << "no file chooser; " << s.Stderr(st.pid);
    TypeText(s, other);
    s.Key("Return");
    ASSERT_TRUE(Eventually([&] { return ReadRows(other).size() == 1; }, Ms(5000))) << s.Stderr(st.pid);
    EXPECT_TRUE(WaitNoQuestion(s));
    s.Click(c.x + 37, c.y + 112);  // GO, back at (0, 100)
    ASSERT_TRUE(LowerLongerBy(s, c, plan[1].Adjustment)) << s.Stderr(st.pid);
    ShowFromTheFigure(s);
    ASSERT_TRUE(Eventually([&] { return ReadRows(other).size() == 2; }, Ms(5000))) << s.Stderr(st.pid);
    EXPECT_TRUE(ReadRows(data).empty());
    const std::vector<std::map<std::string, std::string>> rows = ReadRows(other);
    EXPECT_EQ(rows[0].at("trial"), "1");
    EXPECT_EQ(rows[1].at("trial"), "2");
    EXPECT_EQ(rows[0].at("participant"), "x");
    s.Stop(st.pid);
}

// Mid-study one Tab puts the focus on Exit, and Return then only asks; Return on the question
// goes on, as Escape does after Alt+F4. Only choosing the end ends the session.
TEST(StudyRoad, ExitMidStudyAsksFirstAndTheKeyboardGoesOn) {
    XSession s(1024, 768, true);
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const StudyStarted st = StartStudy(s, dir, data);
    ASSERT_TRUE(st.client) << s.Stderr(st.pid);
    const Rect c = *st.client;
    const std::vector<StudyPlan::TPlannedTrial> plan = ThePlan();
    ASSERT_TRUE(LowerLongerBy(s, c, plan[0].Adjustment));

    s.Key("Tab");
    s.Key("Return");
    ASSERT_TRUE(WaitQuestion(s)) << s.Stderr(st.pid);
    s.Key("Return");
    ASSERT_TRUE(WaitNoQuestion(s));
    EXPECT_FALSE(s.WaitExit(st.pid, 0)) << "Return on the question ended the session";

    s.Activate(st.window);
    s.Key("alt+F4");
    ASSERT_TRUE(WaitQuestion(s)) << s.Stderr(st.pid);
    s.Key("Escape");
    ASSERT_TRUE(WaitNoQuestion(s));
    EXPECT_FALSE(s.WaitExit(st.pid, 0)) << "Escape on the question ended the session";

    // The trial goes on where it was, the whole figure on the screen again: Show records it.
    s.Activate(st.window);
    EXPECT_TRUE(LowerLongerBy(s, c, plan[0].Adjustment));
    s.Key("Tab");  // Exit has the focus again: Show is next
    s.Key("space");
    ASSERT_TRUE(Eventually([&] { return ReadRows(data).size() == 1; }, Ms(5000))) << s.Stderr(st.pid);

    // Exit clicked, and "End the session" (Tab from Continue, Space) ends it.
    s.Click(c.x + 37, c.y + 12);
    ASSERT_TRUE(WaitQuestion(s)) << s.Stderr(st.pid);
    s.Key("Tab");
    s.Key("space");
    const std::optional<int> status = s.WaitExit(st.pid, Ms(10000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << s.Stderr(st.pid);
    EXPECT_EQ(s.Stderr(st.pid), "");
}

// The button face's light grey, neither the figure's white nor its black: the question box, and
// the few buttons of the form.
int ButtonFacePixels(XSession& s, const Rect& r) {
    const Image img = s.Grab(r);
    int n = 0;
    for (const uint32_t p : img.pixels) {
        const int red = p >> 16 & 0xFF, green = p >> 8 & 0xFF, blue = p & 0xFF;
        n += red == green && green == blue && red >= 0xD0 && red <= 0xF8;
    }
    return n;
}

// On Wayland too the question stands over the full-screen figure, takes the keys, and Return
// keeps the session with the whole figure.
TEST(StudyRoad, ExitMidStudyAsksFirstOnWayland) {
    Weston w({1, false});
    XSession& s = w.X();
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--study", WriteStudy(dir), "--data", data, "--participant", "w", "--lang", "en"},
                                   {}, w.ClientEnvironment());
    const std::optional<Rect> found = w.StartTrial(pid);
    ASSERT_TRUE(found) << s.Stderr(pid);
    const Rect c = *found;
    ASSERT_TRUE(LowerLongerBy(s, c, ThePlan()[0].Adjustment));
    const int buttons = ButtonFacePixels(s, c);
    // A box of some 300 x 100 pixels comes over the figure.
    const auto boxUp = [&] { return ButtonFacePixels(s, c) > buttons + 15000; };
    w.Focus();
    s.Key("Tab");
    s.Key("Return");
    ASSERT_TRUE(Eventually(boxUp, Ms(5000))) << "no question over the figure; " << s.Stderr(pid);
    s.Key("Return");
    EXPECT_TRUE(Eventually([&] { return !boxUp(); }, Ms(5000)));
    EXPECT_TRUE(LowerLongerBy(s, c, ThePlan()[0].Adjustment));
    EXPECT_FALSE(s.WaitExit(pid, 0)) << "Return on the question ended the session";
    EXPECT_EQ(s.Stderr(pid), "");
    s.Stop(pid);
}

// GO clicked with the mouse, the pointer left where GO was: the X server shows no pointer over
// the figure, as after Return.
TEST(StudyRoad, AClickedGOHidesThePointer) {
    XSession s(1024, 768, true);
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--study", WriteStudy(dir), "--data", data, "--participant", "x"});
    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    s.Activate(window);
    // GO as designed, at (56, 152), 75 x 25: the design is not scaled at Xvfb's 96 dpi.
    const Rect before = s.ClientRect(window);
    s.Click(before.x + 56 + 37, before.y + 152 + 12);
    const std::optional<Rect> found = WaitForFigure(s, window, 1024, Ms(10000));
    ASSERT_TRUE(found) << s.Stderr(pid);
    EXPECT_TRUE(Eventually([&] { return !PointerShown(s); }, Ms(5000)));
}

}  // namespace
