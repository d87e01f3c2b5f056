// The figure in the screen's own pixels on the desktops labs have: native Wayland at an output
// scale of 1 and 2 (a real compositor, weston, with real input), X11 with the scale factors a
// desktop puts in the environment, a full-screen shell, and the errors a Wayland session can
// meet. Each test starts and stops every server it needs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FigureGeometry.h"
#include "Program.h"
#include "TrialScreen.h"
#include "Weston.h"

namespace {

using namespace e2e;
using Rect = XSession::Rect;

Span PenRows(int centre, int width) { return Span{centre - width / 2, centre - width / 2 + width - 1}; }

// The figure against the geometry of the client size measured on the screen.
void ExpectFigure(XSession& s, const Rect& c, const Bars& bars) {
    const FigureGeometry::TStoredValues g = FigureGeometry::Compute(c.width, c.height);
    const int bar = FigureGeometry::BarWidth(c.height);
    EXPECT_EQ(bars.upperRows, PenRows(g.UpperY, bar)) << bars;
    EXPECT_EQ(bars.lowerRows, PenRows(g.LowerY, bar)) << bars;
    EXPECT_NEAR(bars.upper.first, g.CenterX - g.HalfLength - bar / 2, 1) << bars;
    EXPECT_NEAR(bars.upper.last, g.CenterX + g.HalfLength + bar / 2, 1) << bars;
    (void)s;
}

Span Moved(const Span& s, int inwards) { return {s.first + inwards, s.last - inwards}; }

bool LowerBecomes(XSession& s, const Rect& c, const Span& want) {
    std::optional<Bars> now;
    if (Eventually([&] { return (now = ReadBars(s, c)) && now->lower == want; }, Ms(5000))) return true;
    ADD_FAILURE() << "lower bar " << (now ? testing::PrintToString(now->lower) : "gone") << ", wanted " << want;
    return false;
}

std::string OneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1 ? text : "";
}

class WaylandRoad : public testing::TestWithParam<int> {};

TEST_P(WaylandRoad, TheFigureTheKeysAndTheDataAreInTheOutputsPixels) {
    const int scale = GetParam();
    Weston w({scale, false});
    XSession& s = w.X();
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--data", data, "--participant", "wl"}, {}, w.ClientEnvironment());
    const std::optional<Rect> found = w.StartTrial(pid);
    ASSERT_TRUE(found) << "no figure\n" << (s.Running(pid) ? "" : "the program has ended\n") << s.Stderr(pid);
    const Rect c = *found;
    // Maximised on the output, whose pixels are scale times its units.
    EXPECT_GT(c.width, w.Output().width * 9 / 10);
    EXPECT_GT(c.height, w.Output().height * 8 / 10);
    const std::optional<Bars> first = ReadBars(s, c);
    ASSERT_TRUE(first);
    ExpectFigure(s, c, *first);
    EXPECT_EQ(first->lower, first->upper);

    // Three shorter, one longer: each end moves in by two of the screen's pixels.
    for (const char* key : {"n", "n", "n", "M"}) s.Key(key);
    ASSERT_TRUE(LowerBecomes(s, c, Moved(first->lower, 2)));

    // Another window takes the focus and goes again: the compositor covered part of the window
    // at most, and kept its pixels; nothing of the figure may be gone.
    const Image before = s.Grab(c);
    const pid_t other = s.Launch("weston-simple-shm", {}, w.ClientEnvironment());
    // Time let pass on purpose: the other window shows somewhere weston chooses, which this
    // cannot find; staying up for a while is what gives it the focus.
    EXPECT_FALSE(s.WaitExit(other, 700)) << "the other window did not stay up:\n" << s.Stderr(other);
    s.Stop(other);
    EXPECT_TRUE(Eventually([&] { return s.Grab(c).pixels == before.pixels; }, Ms(10000)))
        << "the figure changed after another window had the focus";

    // Show, clicked: outside weston first, so that the pointer enters its output where it lands.
    // Exit in the corner, and Show, as wide, right of the instruction (whose glyphs may be as
    // tall as the buttons).
    const int buttonRow = 12 * scale;
    std::vector<Span> buttons;
    for (const Span& run : RowRuns(s, c, buttonRow, [](uint32_t p) { return !IsWhite(p); }))
        if (buttons.empty() ? run.first == 0 : run.Length() == buttons.front().Length()) buttons.push_back(run);
    ASSERT_EQ(buttons.size(), 2u) << "Exit and Show across row " << buttonRow;
    // The controls follow the resolution of the output's pixels: Exit is 75 of its units wide.
    EXPECT_EQ(buttons[0].Length(), 75 * scale);
    // Weston reads the pointer relatively, and on a busy machine it can lose a click that came
    // with the motion: clicked again until the row is there. Show is disabled by its first
    // click, so a click too many writes nothing.
    bool recorded = false;
    for (int attempt = 0; attempt < 5 && !recorded; ++attempt) {
        s.Click(s.Width() - 5, s.Height() - 5);
        s.Click(c.x + (buttons[1].first + buttons[1].last) / 2, c.y + buttonRow);
        recorded = Eventually([&] { return ReadRows(data).size() == 1; }, Ms(5000));
    }
    ASSERT_TRUE(recorded) << s.Stderr(pid);

    std::map<std::string, std::string> row = ReadRows(data).front();
    const FigureGeometry::TStoredValues g = FigureGeometry::Compute(c.width, c.height);
    EXPECT_EQ(row["platform"], "wayland");
    EXPECT_EQ(row["desktop_scale"], std::to_string(scale));
    EXPECT_EQ(row["client_width_px"], std::to_string(c.width));
    EXPECT_EQ(row["client_height_px"], std::to_string(c.height));
    EXPECT_EQ(row["screen_width_px"], std::to_string(w.Output().width));
    EXPECT_EQ(row["screen_height_px"], std::to_string(w.Output().height));
    EXPECT_EQ(row["upper_px"], std::to_string(2 * g.HalfLength));
    EXPECT_EQ(row["lower_px"], std::to_string(2 * g.HalfLength - 4));
    EXPECT_EQ(row["adjustment_end"], "-2");
    // What the file says is what the screen showed: the bars' runs differ by the same 4 pixels.
    const std::optional<Bars> shown = ReadBars(s, c);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->upper.Length() - shown->lower.Length(), 4) << *shown;

    s.Stop(pid);
    EXPECT_EQ(s.Stderr(pid), "");
}

INSTANTIATE_TEST_SUITE_P(, WaylandRoad, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

// A desktop that hands its scale to programs through the environment does not make the figure
// smaller and stretched: it is drawn for the X client area as it is, one key one pixel.
TEST(X11Scaled, TheEnvironmentsScaleFactorsLeaveTheScreensPixels) {
    XSession s(1024, 768, true);
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--data", data, "--participant", "x"}, {},
                                   {"QT_SCALE_FACTOR=1.25", "QT_SCREEN_SCALE_FACTORS=2", "QT_ENABLE_HIGHDPI_SCALING=1"});
    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    s.Activate(window);
    s.Key("Return");
    const std::optional<Rect> found = WaitForFigure(s, window, 1024, Ms(10000));
    ASSERT_TRUE(found) << s.Stderr(pid);
    const Rect c = *found;
    EXPECT_EQ(c.width, 1024);
    const std::optional<Bars> first = ReadBars(s, c);
    ASSERT_TRUE(first);
    ExpectFigure(s, c, *first);
    s.Key("n");
    ASSERT_TRUE(LowerBecomes(s, c, Moved(first->lower, 1)));
    // Exit keeps its designed 75 pixels: the controls follow the fonts' resolution, not the
    // environment's factor.
    std::vector<Span> buttons;
    for (const Span& run : RowRuns(s, c, 12, [](uint32_t p) { return !IsWhite(p); }))
        if (run.Length() >= 40) buttons.push_back(run);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0], (Span{0, 74}));
    s.Click(c.x + (buttons[1].first + buttons[1].last) / 2, c.y + 12);
    ASSERT_TRUE(Eventually([&] { return ReadRows(data).size() == 1; }, Ms(5000))) << s.Stderr(pid);
    std::map<std::string, std::string> row = ReadRows(data).front();
    EXPECT_EQ(row["platform"], "x11");
    EXPECT_EQ(row["desktop_scale"], "2.5");  // Qt would multiply the two
    EXPECT_EQ(row["client_width_px"], std::to_string(c.width));
    EXPECT_EQ(row["client_height_px"], std::to_string(c.height));
    EXPECT_EQ(row["screen_width_px"], "1024");
    s.Stop(pid);
    EXPECT_EQ(s.Stderr(pid), "");
}

// A shell that opens the window full screen: GO draws the figure over the whole output.
TEST(WaylandKiosk, TheFigureFillsTheOutput) {
    Weston w({1, true});
    XSession& s = w.X();
    const pid_t pid = StartProgram(s, {}, {}, w.ClientEnvironment());
    const std::optional<Rect> found = w.StartTrial(pid);
    ASSERT_TRUE(found) << s.Stderr(pid);
    EXPECT_EQ(found->width, w.Output().width);
    EXPECT_EQ(found->height, w.Output().height);
    const std::optional<Bars> bars = ReadBars(s, *found);
    ASSERT_TRUE(bars);
    ExpectFigure(s, *found, *bars);
    s.Stop(pid);
    EXPECT_EQ(s.Stderr(pid), "");
}

// The compositor dies under a running trial: one line in the program's words, status 1.
TEST(WaylandLoss, TheCompositorGoneEndsWithOneLine) {
    Weston w({1, false});
    XSession& s = w.X();
    const pid_t pid = StartProgram(s, {}, {}, w.ClientEnvironment());
    ASSERT_TRUE(w.StartTrial(pid)) << s.Stderr(pid);
    ASSERT_EQ(kill(w.Pid(), SIGKILL), 0);
    const std::optional<int> status = s.WaitExit(pid, Ms(5000));
    const std::string err = s.Stderr(pid);
    ASSERT_TRUE(status) << "still running after the compositor died:\n" << err;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Describe(status) << "\n" << err;
    EXPECT_NE(OneLine(err).find("lost the connection to the Wayland compositor \"pvelmar-e2e\""), std::string::npos)
        << err;
}

// Made to run as an X program in a Wayland session, the program says once what that means.
TEST(XInsideWayland, SaysSoOnceAndRuns) {
    XSession s(800, 600, false);
    const pid_t pid = StartProgram(s, {}, {},
                                   {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=pvelmar-e2e-none", "XDG_SESSION_TYPE=wayland"});
    EXPECT_NE(s.FindWindow("Form1", Ms(10000)), 0u) << s.Stderr(pid);
    s.Stop(pid);
    const std::string err = s.Stderr(pid);
    EXPECT_NE(OneLine(err).find("runs as an X11 program inside a Wayland session"), std::string::npos) << err;
}

// The bounds of the calibration's card on an output: the pixels of exactly its blue (its
// rounded corners' blended edge pixels aside, its straight edges give the whole width and height).
std::optional<Rect> CardOn(const Image& Output) {
    int left = Output.width, right = -1, top = Output.height, bottom = -1;
    for (int y = 0; y < Output.height; ++y)
        for (int x = 0; x < Output.width; ++x)
            if ((Output.At(x, y) & 0xffffff) == 0x2f5f9f) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// --calibrate on a scale-2 output: the card keeps its proportions in the output's own pixels, and
// each key moves it by one of those pixels, ten with Shift.
TEST(WaylandCalibration, TheCardAndItsKeysAreInTheOutputsPixels) {
    Weston w({2, false});
    XSession& s = w.X();
    TempDir home;
    std::vector<std::string> environment = w.ClientEnvironment();
    environment.push_back("HOME=" + home.Path());
    environment.push_back("XDG_CONFIG_HOME=" + home.Path());
    const pid_t pid = StartProgram(s, {"--calibrate"}, {}, environment);
    std::optional<Rect> card;
    ASSERT_TRUE(Eventually([&] { return (card = CardOn(s.Grab(w.Output()))).has_value(); }, Ms(10000)))
        << s.Stderr(pid);
    const int start = card->width;
    EXPECT_EQ(card->height, static_cast<int>(std::lround(start * 53.98 / 85.60)));
    // The view shows before Qt has made it active (a round trip after the compositor gave it
    // the keyboard), and a key before that is lost: Shift+M again until one arrives, as a
    // subject would press it again. A press can arrive late, after the next one was
    // sent: each is ten pixels, so the widths after it are told apart by what is left over.
    int focused = start;
    for (int attempt = 0; attempt < 30 && focused == start; ++attempt) {
        w.Focus();
        s.Key("shift+m");
        Eventually([&] { return (card = CardOn(s.Grab(w.Output()))) && (focused = card->width) != start; }, Ms(1000));
    }
    ASSERT_NE(focused, start) << s.Stderr(pid);
    EXPECT_EQ((focused - start) % 10, 0) << focused << " after Shift+M from " << start;
    // One pixel wider, then two narrower: one less than a number of tens, once all three are in.
    s.Key("m");
    s.Key("n");
    s.Key("n");
    EXPECT_TRUE(Eventually([&] { return (card = CardOn(s.Grab(w.Output()))) && (card->width - start) % 10 == 9; }, Ms(5000)))
        << (card ? card->width : 0) << " after Shift+M, M, N and N from " << start;
    s.Stop(pid);
}

}  // namespace
