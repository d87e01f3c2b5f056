// The program on a desktop of two screens that Qt really sees: weston with two outputs side by
// side, screen0 and screen1. The screens are listed, a named one takes the window and the
// figure, and a name that is not there is refused before anything opens. Each test starts and
// stops its own compositor.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <vector>
#include <optional>
#include <string>


#include "Program.h"
#include "TrialScreen.h"
#include "Weston.h"

namespace {

using namespace e2e;
using Rect = XSession::Rect;

Weston::Options TwoOutputs() { return {.scale = 1, .kiosk = false, .outputs = 2}; }

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(TwoScreens, TheListNamesBothWithTheirPixelsAndThePrimary) {
    Weston w(TwoOutputs());
    XSession& s = w.X();
    const pid_t pid = StartProgram(s, {"--list-screens"}, {}, w.ClientEnvironment());
    const std::optional<int> status = s.WaitExit(pid, Ms(10000));
    ASSERT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << s.Stderr(pid);
    // Weston makes up the millimetres from the X server's, so they are not checked here.
    const std::string out = s.Stdout(pid);
    EXPECT_EQ(out.find("screen0\t1280x800 px\t"), 0u) << out;
    const size_t second = out.find("\nscreen1\t1280x800 px\t");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.substr(0, second).find("\tprimary"), std::string::npos) << out;
    EXPECT_EQ(out.substr(second).find("primary"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(s.Stderr(pid), "");
}

TEST(TwoScreens, AnUnknownNameIsRefusedWithTheNamesBeforeTheDataFileIsMade) {
    Weston w(TwoOutputs());
    XSession& s = w.X();
    TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid =
        StartProgram(s, {"--screen", "HDMI-9", "--data", data, "--participant", "p"}, {}, w.ClientEnvironment());
    const std::optional<int> status = s.WaitExit(pid, Ms(10000));
    const std::string err = s.Stderr(pid);
    ASSERT_TRUE(ExitedWith(status, 2)) << Describe(status) << "\n" << err;
    EXPECT_NE(err.find("no screen named \"HDMI-9\""), std::string::npos) << err;
    EXPECT_NE(err.find("screen0, screen1"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(data));
}

// The compositor alone puts a new window where the pointer is: the pointer is on the other
// screen, so that only the name can bring the window where it is asked for.
class NamedScreen : public testing::TestWithParam<int> {};

TEST_P(NamedScreen, TakesTheWindowAndGOsFigure) {
    const int output = GetParam();
    Weston w(TwoOutputs());
    XSession& s = w.X();
    const Rect other = w.Output(1 - output);
    s.Click(other.x + other.width / 2, other.y + other.height / 2);
    const pid_t pid = StartProgram(s, {"--screen", "screen" + std::to_string(output)}, {}, w.ClientEnvironment());
    const std::optional<Rect> client = w.StartTrial(pid, output);
    ASSERT_TRUE(client) << "no figure on screen" << output << "\n" << (s.Running(pid) ? "" : "the program has ended\n") << s.Stderr(pid);
    // Maximised on that output (on weston: full screen there, as the compositor maximises only
    // where it put the window), and nothing of the figure on the other one.
    const Rect on = w.Output(output);
    EXPECT_TRUE(client->x >= on.x && client->x + client->width <= on.x + on.width) << client->x;
    EXPECT_GT(client->width, on.width * 9 / 10);
    EXPECT_FALSE(ReadBars(s, {other.x, other.y, other.width, other.height}));
    s.Stop(pid);
    EXPECT_EQ(s.Stderr(pid), "");
}

INSTANTIATE_TEST_SUITE_P(, NamedScreen, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return "Screen" + std::to_string(info.param); });

// ---- Full screen, through a small program of the class library alone (the program's own form
// goes full screen only in a study): its Go button takes the form through the states named on
// its command line, fills the client area after each (blue, then red) and prints
// "STATE WIDTHxHEIGHT SCREEN".

constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000;

// Every pixel is colour but in the top-left corner, where Go stands.
bool FilledBesideGo(const Image& img, uint32_t colour) {
    for (int y = 0; y < img.height; ++y)
        for (int x = y < 50 ? 100 : 0; x < img.width; ++x)
            if ((img.At(x, y) & 0xFFFFFF) != colour) return false;
    return true;
}

int CountOf(const Image& img, uint32_t colour) {
    return static_cast<int>(
        std::count_if(img.pixels.begin(), img.pixels.end(), [&](uint32_t p) { return (p & 0xFFFFFF) == colour; }));
}

// Presses Return on Go, once focus() has made sure the window is up and has the keyboard, and
// reads what the probe prints until it has printed lines lines or ended. Again only while it has
// printed nothing: on weston a key that comes before Qt has made the window active is lost.
std::vector<std::string> Go(XSession& s, pid_t pid, const std::function<void()>& focus, size_t lines) {
    std::vector<std::string> out;
    const auto read = [&] {
        out.clear();
        std::string text = s.Stdout(pid);
        for (size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) out.push_back(text.substr(0, at));
        return out.size() >= lines || !s.Running(pid);
    };
    focus();
    for (int attempt = 0; attempt < 7 && out.empty() && s.Running(pid); ++attempt) {
        s.Key("Return");
        Eventually([&] { return read() || !out.empty(); }, Ms(3000));
    }
    Eventually(read, Ms(20000));
    return out;
}

// Full screen on the named output of two, from the other one.
TEST(FullScreenOnWeston, CoversTheNamedOutputFromTheOther) {
    Weston w(TwoOutputs());
    XSession& s = w.X();
    const Rect first = w.Output(0), second = w.Output(1);
    s.Click(first.x + first.width / 2, first.y + first.height / 2);
    const pid_t pid = s.Launch(PVELMAR_PROBE, {"--screen", "screen1", "full"}, w.ClientEnvironment());
    const std::vector<std::string> lines = Go(
        s, pid,
        [&] {
            w.Focus();
            Eventually([&] { return w.WindowUp(); }, Ms(20000));
        },
        1);
    ASSERT_EQ(lines.size(), 1u) << s.Stderr(pid);
    EXPECT_EQ(lines[0], "full 1280x800 screen1");
    EXPECT_TRUE(Eventually([&] { return FilledBesideGo(s.Grab(second), kBlue); }, Ms(5000)));
    EXPECT_EQ(CountOf(s.Grab(first), kBlue), 0);
    s.Stop(pid);
}

// On X11, with a window manager and without one (the program then sizes the window itself); with
// one, a step down to maximised after.
class FullScreenOnX11 : public testing::TestWithParam<bool> {};

TEST_P(FullScreenOnX11, CoversTheWholeScreen) {
    const bool managed = GetParam();
    XSession s(1024, 768, managed);
    const pid_t pid = s.Launch(PVELMAR_PROBE, managed ? std::vector<std::string>{"full", "max"} : std::vector<std::string>{"full"});
    const unsigned long window = s.FindWindow("Probe", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    const std::vector<std::string> lines = Go(s, pid, [&] { s.Activate(window); }, managed ? 2 : 1);
    ASSERT_EQ(lines.size(), managed ? 2u : 1u) << s.Stderr(pid);
    EXPECT_EQ(lines[0].rfind("full 1024x768 ", 0), 0u) << lines[0];
    if (!managed) {
        // Every pixel of the screen, the corners included: no title bar, no frame.
        EXPECT_TRUE(Eventually([&] { return FilledBesideGo(s.Grab(), kBlue); }, Ms(5000)));
    } else {
        // The title bar is back: the client area is the screen's width and less than its height,
        // and all red.
        EXPECT_EQ(lines[1].rfind("max 1024x", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].rfind("max 1024x768 ", 0), 0u) << lines[1];
        EXPECT_TRUE(Eventually([&] { return FilledBesideGo(s.Grab(s.ClientRect(window)), kRed); }, Ms(5000)));
        EXPECT_EQ(s.ClientRect(window).width, 1024);
    }
    s.Stop(pid);
}

INSTANTIATE_TEST_SUITE_P(, FullScreenOnX11, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("Openbox") : std::string("NoWindowManager");
});

// The pointer hidden over the form on a real X server: gone over the client area, there over Go,
// as the X server itself shows it.
TEST(HiddenPointerOnX11, GoneOverTheClientAreaAndThereOverTheButton) {
    XSession s(800, 600, true);
    const pid_t pid = s.Launch(PVELMAR_PROBE, {"--hide-pointer"});
    const unsigned long window = s.FindWindow("Probe", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    ASSERT_EQ(Go(s, pid, [&] { s.Activate(window); }, 1), std::vector<std::string>{"pointer hidden"}) << s.Stderr(pid);
    const Rect c = s.ClientRect(window);
    s.Click(c.x + c.width / 2, c.y + c.height / 2);
    EXPECT_TRUE(Eventually([&] { return !PointerShown(s); }, Ms(5000))) << "the pointer shows over the client area";
    s.Click(c.x + 40, c.y + 20);  // Go, which hides the pointer again: over it, it still shows
    EXPECT_TRUE(Eventually([&] { return PointerShown(s); }, Ms(5000))) << "the pointer is hidden over the button";
    s.Stop(pid);
}

}  // namespace
