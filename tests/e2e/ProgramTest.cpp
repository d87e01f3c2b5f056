// The real program on a real X server, driven as a subject drives it: keys and clicks through
// XTEST, and what the subject sees read back from the screen and measured to the pixel.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "FigureGeometry.h"
#include "Program.h"
#include "TrialRecorder.h"
#include "TrialScreen.h"
#include "XSession.h"

namespace {

using namespace e2e;
using Rect = XSession::Rect;

std::string Text(const std::optional<Rect>& r) {
    if (!r) return "no window";
    return std::to_string(r->width) + "x" + std::to_string(r->height) + "+" + std::to_string(r->x) +
           "+" + std::to_string(r->y);
}

bool NotWhite(uint32_t pixel) { return !IsWhite(pixel); }

bool AllWhite(const Image& image) {
    for (uint32_t p : image.pixels)
        if (!IsWhite(p)) return false;
    return true;
}

// The columns from the first to the last that hold a dark pixel; an empty span if none does.
Span DarkColumns(const Image& image, int offsetX) {
    Span s{0, -1};
    for (int x = 0; x < image.width; ++x)
        for (int y = 0; y < image.height; ++y)
            if (IsDark(image.At(x, y))) {
                if (s.Length() == 0) s.first = offsetX + x;
                s.last = offsetX + x;
                break;
            }
    return s;
}

// Buttons across row y: runs of non-white wider than any glyph stroke of the texts.
std::vector<Span> Buttons(XSession& s, const Rect& c, int y) {
    std::vector<Span> wide;
    for (const Span& run : RowRuns(s, c, y, NotWhite))
        if (run.Length() >= 40) wide.push_back(run);
    return wide;
}

// The rows of column x that belong to the non-white run through row y.
Span ColumnRunThrough(XSession& s, const Rect& c, int x, int y) {
    for (const Span& run : ColumnRuns(s, c, x, NotWhite))
        if (run.Contains(y)) return run;
    return {};
}

// openbox's packaged theme puts the close box last in the title bar, its middle 13 pixels in
// from the right and 10 above the client area.
void ClickCloseBox(XSession& s, const Rect& c) { s.Click(c.x + c.width - 13, c.y - 10); }

constexpr Span kExit{0, 74};        // Exit at (0, 0), 75 wide
constexpr Span kButtonRows{0, 24};  // Exit and Show, 25 high
constexpr Span kGORows{100, 124};   // GO at (0, 100) after Show
constexpr int kButtonMiddle = 12;   // a row through Exit and Show
constexpr int kGOMiddle = 112;      // a row through GO after Show
constexpr int kTextLeft = 150;      // the instruction and the result line start here
constexpr int kResultTop = 50;

struct Screen {
    int width, height;
    bool windowManager;
    const char* name;
};

void PrintTo(const Screen& s, std::ostream* out) { *out << s.name; }

class ProgramRoad : public testing::TestWithParam<Screen> {};

TEST_P(ProgramRoad, TrialAfterTrialToExit) {
    const Screen screen = GetParam();
    XSession s(screen.width, screen.height, screen.windowManager);
    // The subject's trials go to a data file, to be checked against what the screen showed.
    std::string dir = std::filesystem::temp_directory_path() / "e2e-road-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string data = dir + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--data", data, "--participant", "e2e"});
    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);

    // The designed outer rectangle, frame included: 435x300 at (200, 107). The frame is known
    // only after the window manager has put it on, so the program settles its size a moment
    // after the window shows.
    std::optional<Rect> outer;
    EXPECT_TRUE(Eventually(
        [&] {
            return (outer = OuterRect(s, window)) && outer->width == 435 && outer->height == 300;
        },
        Ms(5000)))
        << "outer rectangle " << Text(outer);
    EXPECT_TRUE(outer && outer->x == 200 && outer->y == 107) << "outer rectangle " << Text(outer);

    // Return clicks GO, which has the focus.
    s.Activate(window);
    s.Key("Return");
    const std::optional<Rect> shown = WaitForFigure(s, window, screen.width, Ms(10000));
    ASSERT_TRUE(shown) << "no figure; client area " << Text(s.ClientRect(window)) << "\n"
                       << s.Stderr(pid);
    const Rect c = *shown;

    // The client area from the pixels: the white runs through its bottom-right corner reach to
    // its edges and no further (the frame or the screen's edge comes next).
    const Image acrossScreen = s.Grab({0, c.y + c.height - 2, screen.width, 1});
    const Image downScreen = s.Grab({c.x + c.width - 2, 0, 1, screen.height});
    Span wide, high;
    for (const Span& run : Runs(acrossScreen, IsWhite))
        if (run.Contains(c.x + c.width - 2)) wide = run;
    for (const Span& run : Runs(downScreen, IsWhite))
        if (run.Contains(c.y + c.height - 2)) high = run;
    // Everything below is measured against this size.
    ASSERT_EQ(wide, (Span{c.x, c.x + c.width - 1}));
    ASSERT_EQ(high, (Span{c.y, c.y + c.height - 1}));
    const int W = wide.Length(), H = high.Length();
    // Maximised: nothing left of the screen's width (the frame has no side borders then).
    EXPECT_EQ(W, screen.width);

    // The figure against the geometry of the measured size.
    const FigureGeometry::TStoredValues g = FigureGeometry::Compute(W, H);
    const int bar = FigureGeometry::BarWidth(H), line = FigureGeometry::LineWidth(H);
    auto penRows = [](int centre, int width) {
        return Span{centre - width / 2, centre - width / 2 + width - 1};
    };
    const std::optional<Bars> first = ReadBars(s, c);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->upperRows, penRows(g.UpperY, bar)) << *first;
    EXPECT_EQ(first->lowerRows, penRows(g.LowerY, bar)) << *first;
    // At the first trial the lower bar is as long as the upper one, pixel for pixel.
    EXPECT_EQ(first->lower, first->upper);
    // The round caps reach about half the pen's width beyond each end of the bar.
    const Span lower0 = first->lower;
    EXPECT_NEAR(lower0.first, g.CenterX - g.HalfLength - bar / 2, 1) << lower0;
    EXPECT_NEAR(lower0.last, g.CenterX + g.HalfLength + bar / 2, 1) << lower0;
    // The converging lines. Each end's round cap reaches half the pen's width past the end, and
    // the cap's outermost row of pixels is centred on the end (half a pixel to its left if the
    // pen's width is even). The columns are read from below the texts.
    for (int side : {-1, 1}) {
        const int topX = g.CenterX + side * FigureGeometry::TopOffset(g.CenterX);
        const int bottomX = g.CenterX + side * FigureGeometry::BottomOffset(g.CenterX);
        for (const auto& [x, tipRow, atTop] :
             {std::tuple{topX, penRows(g.TopY, line).first, true},
              std::tuple{bottomX, penRows(g.BottomY, line).last, false}}) {
            const std::vector<Span> down = ColumnRuns(s, c, x, IsBlack, g.TopY - line);
            ASSERT_FALSE(down.empty()) << "no line crosses column " << x;
            EXPECT_EQ(atTop ? down.front().first : down.back().last, tipRow) << "column " << x;
            Span tip;
            for (const Span& run : RowRuns(s, c, tipRow, IsBlack))
                if (run.Contains(x)) tip = run;
            EXPECT_NEAR(tip.first + tip.last, 2 * x - 1 + line % 2, 1)
                << "the cap's outermost row " << tipRow << " runs " << tip << ", the end is at "
                << x;
        }
    }

    // Exit at the top-left corner and Show right of the instruction text, which starts at 150.
    const std::vector<Span> buttons = Buttons(s, c, kButtonMiddle);
    ASSERT_EQ(buttons.size(), 2u) << "buttons across row " << kButtonMiddle;
    EXPECT_EQ(buttons[0], kExit);
    const Span show = buttons[1];
    EXPECT_EQ(show.Length(), 75) << show;
    EXPECT_EQ(ColumnRunThrough(s, c, show.first + show.Length() / 2, kButtonMiddle), kButtonRows);
    EXPECT_EQ(ColumnRunThrough(s, c, kExit.first + kExit.Length() / 2, kButtonMiddle), kButtonRows);
    const int textHeight = FigureGeometry::TextHeight(H);
    const Span instruction =
        DarkColumns(GrabClient(s, c, kExit.last + 1, 0, show.first - kExit.last - 1, textHeight),
                    kExit.last + 1);
    EXPECT_GE(instruction.first, kTextLeft) << instruction;
    EXPECT_LT(instruction.first, kTextLeft + textHeight) << instruction;  // within the first cell
    EXPECT_GT(instruction.Length(), 10 * textHeight) << instruction;      // a long line of text
    // Show follows the text at its width, which ends in six blanks.
    EXPECT_LT(show.first - instruction.last, 3 * textHeight) << show << " " << instruction;
    auto resultBand = [&] { return GrabClient(s, c, 0, kResultTop, W, textHeight); };
    EXPECT_TRUE(AllWhite(resultBand()));

    // Five times shorter, twice longer: each end moves in by 3. Waiting for the 5 first makes
    // sure the 3 is not a state passed on the way.
    auto lowerBecomes = [&](const Span& want) {
        std::optional<Bars> now;
        const bool reached =
            Eventually([&] { return (now = ReadBars(s, c)) && now->lower == want; }, Ms(5000));
        if (!reached && now) ADD_FAILURE() << "lower bar run " << now->lower << ", wanted " << want;
        if (!reached && !now) ADD_FAILURE() << "the bars are gone, wanted lower bar run " << want;
        return reached;
    };
    for (int i = 0; i < 5; ++i) s.Key("n");
    ASSERT_TRUE(lowerBecomes({lower0.first + 5, lower0.last - 5}));
    s.Key("M");
    s.Key("M");
    const Span lower3{lower0.first + 3, lower0.last - 3};
    ASSERT_TRUE(lowerBecomes(lower3));
    const std::optional<Bars> adjusted = ReadBars(s, c);
    ASSERT_TRUE(adjusted);
    EXPECT_EQ(adjusted->upper, first->upper);  // the keys leave the upper bar alone

    // Show: the result line below the instruction, GO back at the left edge.
    s.Click(c.x + show.first + show.Length() / 2, c.y + kButtonMiddle);
    auto goShown = [&] {
        const std::vector<Span> row = Buttons(s, c, kGOMiddle);
        return !row.empty() && row.front() == kExit &&
               ColumnRunThrough(s, c, kExit.Length() / 2, kGOMiddle) == kGORows;
    };
    EXPECT_TRUE(Eventually(goShown, Ms(5000))) << "GO is not at (0, 100) 75x25";
    const Span result = DarkColumns(resultBand(), 0);
    EXPECT_GE(result.first, kTextLeft) << result;
    EXPECT_LT(result.first, kTextLeft + textHeight) << result;
    EXPECT_GT(result.Length(), 10 * textHeight) << result;

    // The keys are dead now: the bar's rows stay as they are. More shorter than longer, so that
    // live keys could not cancel out. A dead key gives no sign of its own, so this lets half a
    // second pass on purpose, time enough for a live one to show.
    const Rect barBand{0, first->lowerRows.first, W, first->lowerRows.Length()};
    const Image before = GrabClient(s, c, barBand.x, barBand.y, barBand.width, barBand.height);
    for (const char* key : {"n", "N", "m", "n"}) s.Key(key);
    EXPECT_FALSE(Eventually(
        [&] {
            return GrabClient(s, c, barBand.x, barBand.y, barBand.width, barBand.height).pixels !=
                   before.pixels;
        },
        Ms(500)))
        << "a key changed the figure after Show";

    // GO again: a fresh figure on the same maximised window, the result line cleared, GO
    // hidden, and the lower bar where the last trial left it.
    s.Click(c.x + kExit.Length() / 2, c.y + kGOMiddle);
    std::optional<Bars> next;
    bool cleared = false;
    EXPECT_TRUE(Eventually(
        [&] {
            next = ReadBars(s, c);
            cleared =
                AllWhite(resultBand()) && AllWhite(GrabClient(s, c, kExit.first, kGORows.first,
                                                              kExit.Length(), kGORows.Length()));
            return next && next->lower == lower3 && cleared;
        },
        Ms(5000)))
        << "after GO: result line and GO cleared " << cleared << ", lower bar run "
        << (next ? next->lower : Span{}) << ", wanted " << lower3;
    EXPECT_EQ(Text(s.ClientRect(window)), Text(c));
    EXPECT_EQ(Buttons(s, c, kButtonMiddle), buttons);
    // The keys work again.
    s.Key("m");
    EXPECT_TRUE(lowerBecomes({lower3.first - 1, lower3.last + 1}));

    const std::optional<Bars> last = ReadBars(s, c);
    ASSERT_TRUE(last);
    s.Click(c.x + show.first + show.Length() / 2, c.y + kButtonMiddle);
    EXPECT_TRUE(Eventually(goShown, Ms(5000))) << "GO is not back after the second Show";

    s.Click(c.x + kExit.Length() / 2, c.y + kButtonMiddle);
    const std::optional<int> status = s.WaitExit(pid, Ms(5000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << "\n" << s.Stderr(pid);
    EXPECT_EQ(s.Stderr(pid), "");

    // One row per trial, with the lengths the screen showed: the upper bar's span is twice the
    // half length of the measured client size, and the lower bar differs from it by exactly as
    // much as their runs on the screen differ.
    const auto rows = ReadRows(data);
    ASSERT_EQ(rows.size(), 2u);
    const int64_t upper = 2 * int64_t{g.HalfLength};
    const struct { std::string Trial; int64_t Lower; const char* Start; const char* End; const char* Shorter;
                   const char* Longer; } want[] = {
        {"1", upper + adjusted->lower.Length() - first->upper.Length(), "0", "-3", "5", "2"},
        {"2", upper + last->lower.Length() - first->upper.Length(), "-3", "-2", "0", "1"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("trial " + want[i].Trial);
        auto at = [&](const char* column) {
            const auto it = rows[i].find(column);
            return it == rows[i].end() ? std::string("<missing>") : it->second;
        };
        EXPECT_EQ(at("participant"), "e2e");
        EXPECT_EQ(at("session"), "NA");
        EXPECT_EQ(at("trial"), want[i].Trial);
        EXPECT_EQ(at("client_width_px"), std::to_string(W));
        EXPECT_EQ(at("client_height_px"), std::to_string(H));
        EXPECT_EQ(at("screen_width_px"), std::to_string(screen.width));
        EXPECT_EQ(at("screen_height_px"), std::to_string(screen.height));
        // Xvfb's RandR output has no size: the 96 dpi guess its screen reports is no measurement.
        EXPECT_EQ(at("screen_width_mm"), "NA");
        EXPECT_EQ(at("screen_height_mm"), "NA");
        EXPECT_EQ(at("upper_px"), std::to_string(upper));
        EXPECT_EQ(at("lower_px"), std::to_string(want[i].Lower));
        EXPECT_EQ(at("adjustment_start"), want[i].Start);
        EXPECT_EQ(at("adjustment_end"), want[i].End);
        EXPECT_EQ(at("shorter_presses"), want[i].Shorter);
        EXPECT_EQ(at("longer_presses"), want[i].Longer);
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(, ProgramRoad,
                         testing::Values(Screen{1024, 768, true, "Openbox1024x768"},
                                         Screen{800, 600, false, "NoWindowManager800x600"}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return info.param.name;
                         });

// The program started and its first trial on the screen, as a subject starts one: Return on
// the focused GO. Fails the test (window 0 or no client area) if either does not come.
struct Started {
    pid_t pid = -1;
    unsigned long window = 0;
    std::optional<Rect> client;
};

Started StartTrial(XSession& s, int screenWidth, const std::vector<std::string>& args = {},
                   std::vector<std::string> prefix = {}) {
    Started started;
    started.pid = StartProgram(s, args, std::move(prefix));
    started.window = s.FindWindow("Form1", Ms(10000));
    if (started.window == 0) {
        ADD_FAILURE() << "no window\n" << s.Stderr(started.pid);
        return started;
    }
    s.Activate(started.window);
    s.Key("Return");
    started.client = WaitForFigure(s, started.window, screenWidth, Ms(10000));
    if (!started.client) ADD_FAILURE() << "no figure\n" << s.Stderr(started.pid);
    return started;
}

// The window manager's ways of closing a window during a trial end the program as Exit does.
struct CloseWay {
    const char* name;
    std::function<void(XSession&, const Rect&)> close;
};

void PrintTo(const CloseWay& w, std::ostream* out) { *out << w.name; }

class Closing : public testing::TestWithParam<CloseWay> {};

TEST_P(Closing, DuringATrialEndsWithStatus0) {
    XSession s(1024, 768, true);
    const Started started = StartTrial(s, 1024);
    ASSERT_TRUE(started.client);
    const pid_t pid = started.pid;
    s.Key("n");
    GetParam().close(s, *started.client);
    const std::optional<int> status = s.WaitExit(pid, Ms(5000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << "\n" << s.Stderr(pid);
    EXPECT_EQ(s.Stderr(pid), "");
}

INSTANTIATE_TEST_SUITE_P(
    , Closing,
    testing::Values(CloseWay{"AltF4", [](XSession& s, const Rect&) { s.Key("alt+F4"); }},
                    CloseWay{"CloseBox", ClickCloseBox}),
    [](const testing::TestParamInfo<CloseWay>& info) { return info.param.name; });

// A display that goes away in the middle of a trial: the program ends at once with one line
// saying so and a failure status, not with a core dump and not silently.
TEST(DisplayLoss, MidTrialEndsWithOneLineAndAFailureStatus) {
    XSession s(800, 600, false);
    const Started started = StartTrial(s, 800);
    ASSERT_TRUE(started.client);
    const pid_t pid = started.pid;
    const std::optional<Rect> c = started.client;
    const std::optional<Bars> start = ReadBars(s, *c);
    ASSERT_TRUE(start);
    s.Key("n");
    ASSERT_TRUE(Eventually(
        [&] {
            const std::optional<Bars> b = ReadBars(s, *c);
            return b && b->lower.first == start->lower.first + 1;
        },
        Ms(5000)))
        << "the trial does not take keys";

    s.KillServer();
    const std::optional<int> status = s.WaitExit(pid, Ms(5000));
    const std::string err = s.Stderr(pid);
    ASSERT_TRUE(status) << "still running 5 s after the display went away; standard error:\n"
                        << err;
    EXPECT_TRUE(WIFEXITED(*status)) << Describe(status) << "\n" << err;
    EXPECT_NE(WEXITSTATUS(*status), 0) << err;
    EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1)
        << "standard error should be one line:\n"
        << err;
}

// Show's row cannot be written when the data file may not grow: the program runs under a file
// size limit ten bytes past the header, so the write stops in the middle of the row. The error
// box comes up over the result, and closing it and then the window ends the program as usual.
TEST(ErrorBox, ShowsOverTheResultAndClosesWithTheProgram) {
    XSession s(1024, 768, true);
    std::string dir = std::filesystem::temp_directory_path() / "e2e-data-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::unique_ptr<std::string, void (*)(std::string*)> removeDir(
        &dir, [](std::string* d) { std::filesystem::remove_all(*d); });
    const std::string path = dir + "/data.csv";
    const uintmax_t header = TTrialRecorder::Header().size();
    const Started started = StartTrial(s, 1024, {"--data", path, "--participant", "p1"},
                                       {"prlimit", "--fsize=" + std::to_string(header + 10)});
    ASSERT_TRUE(started.client);
    const pid_t pid = started.pid;
    const std::optional<Rect> c = started.client;
    const std::vector<Span> buttons = Buttons(s, *c, kButtonMiddle);
    ASSERT_EQ(buttons.size(), 2u);
    s.Click(c->x + buttons[1].first + buttons[1].Length() / 2, c->y + kButtonMiddle);

    // The box has the application's title.
    ASSERT_NE(s.FindWindow("Pvelmar", Ms(5000)), 0u) << "no error box; " << s.Stderr(pid);
    // The result shows all the same, to be copied by hand; the file keeps no piece of the row.
    const int textHeight = FigureGeometry::TextHeight(c->height);
    EXPECT_GT(DarkColumns(GrabClient(s, *c, 0, kResultTop, c->width, textHeight), 0).Length(),
              10 * textHeight);
    EXPECT_EQ(std::filesystem::file_size(path), header);

    s.Key("alt+F4");  // to the box, which has the focus
    EXPECT_TRUE(Eventually([&] { return s.FindWindow("Pvelmar", 0) == 0; }, Ms(5000)))
        << "Alt+F4 left the error box up";
    EXPECT_FALSE(s.WaitExit(pid, 0)) << "closing the box ended the program";
    ClickCloseBox(s, *c);
    const std::optional<int> status = s.WaitExit(pid, Ms(5000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << "\n" << s.Stderr(pid);
    EXPECT_EQ(s.Stderr(pid), "");
}

}  // namespace

namespace {

// A user's home of the test's own: settings and documents go there, not into the real ones.
struct Home {
    TempDir dir;
    std::vector<std::string> Environment() const {
        return {"HOME=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.Path() + "/config"};
    }
    std::string DataFile() const { return dir.Path() + "/Documents/PVelmar/trials.csv"; }
    std::string Settings() const { return dir.Path() + "/config/pvelmar/start.conf"; }
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Type(XSession& s, const std::string& text) {
    for (char c : text) s.Key(std::string(1, c));
}

// Started from the desktop's menu: the start dialog asks for the participant (refusing none),
// OK opens the trial window, the trial in the language chosen goes into the default data file,
// and the next start remembers the file and the language but not the participant.
TEST(StartDialogRoad, FromTheDialogToARecordedTrialInEnglish) {
    XSession s(1024, 768, true);
    const Home home;
    const pid_t pid = StartProgram(s, {"--ask", "--lang", "en"}, {}, home.Environment());
    const unsigned long dialog = s.FindWindow("PVelmar", Ms(10000));
    ASSERT_NE(dialog, 0u) << s.Stderr(pid);
    s.Activate(dialog);
    s.Key("Return");  // OK with no participant: refused, the dialog stays
    // A refusal opens nothing: this lets time pass on purpose, for a wrongly opened window to show.
    EXPECT_EQ(s.FindWindow("Form1", Ms(700)), 0u) << "the trial window opened without a participant";
    EXPECT_FALSE(std::filesystem::exists(home.DataFile())) << "something was written before OK was accepted";
    Type(s, "P07");
    s.Key("Return");
    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    s.Activate(window);
    s.Key("Return");
    const std::optional<Rect> c = WaitForFigure(s, window, 1024, Ms(10000));
    ASSERT_TRUE(c) << s.Stderr(pid);
    const std::optional<Bars> first = ReadBars(s, *c);
    ASSERT_TRUE(first);
    s.Key("n");
    ASSERT_TRUE(Eventually([&] { return ReadBars(s, *c) && ReadBars(s, *c)->lower.first == first->lower.first + 1; },
                           Ms(5000)));
    const std::vector<Span> buttons = Buttons(s, *c, kButtonMiddle);
    ASSERT_EQ(buttons.size(), 2u);
    s.Click(c->x + buttons[1].first + buttons[1].Length() / 2, c->y + kButtonMiddle);
    ASSERT_TRUE(Eventually([&] { return ReadRows(home.DataFile()).size() == 1; }, Ms(5000))) << s.Stderr(pid);
    std::map<std::string, std::string> row = ReadRows(home.DataFile()).front();
    EXPECT_EQ(row["participant"], "P07");
    EXPECT_EQ(row["session"], "NA");
    EXPECT_EQ(row["language"], "en");
    EXPECT_EQ(row["adjustment_end"], "-1");
    s.Key("alt+F4");
    EXPECT_TRUE(ExitedWith0(s.WaitExit(pid, Ms(5000)))) << s.Stderr(pid);
    EXPECT_EQ(s.Stderr(pid), "");
    const std::string settings = ReadText(home.Settings());
    EXPECT_EQ(settings, "data_file=" + home.DataFile() + "\nlanguage=en\n");
    EXPECT_EQ(settings.find("P07"), std::string::npos);
}

// Cancel ends the program with status 0 and writes nothing at all.
TEST(StartDialogRoad, CancelEndsWithNothingWritten) {
    XSession s(800, 600, true);
    const Home home;
    const pid_t pid = StartProgram(s, {"--ask"}, {}, home.Environment());
    const unsigned long dialog = s.FindWindow("PVelmar", Ms(10000));
    ASSERT_NE(dialog, 0u) << s.Stderr(pid);
    s.Activate(dialog);
    Type(s, "P01");
    s.Key("Escape");
    const std::optional<int> status = s.WaitExit(pid, Ms(5000));
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << "\n" << s.Stderr(pid);
    EXPECT_EQ(s.Stderr(pid), "");
    EXPECT_FALSE(std::filesystem::exists(home.DataFile()));
    EXPECT_FALSE(std::filesystem::exists(home.Settings()));
}

// The longest run of the card's blue along the screen's middle row: the drawn card's width.
int CardWidth(const Image& Screen) {
    int longest = 0, run = 0;
    for (int x = 0; x < Screen.width; ++x) {
        run = (Screen.At(x, Screen.height / 2) & 0xffffff) == 0x2f5f9f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// --calibrate: the card at 96 dpi on Xvfb (whose millimetres are made up, so not used), three
// presses of M make it three screen pixels wider, Return keeps it for the screen, and the trial's
// row says so with the distance given on the command line.
TEST(CalibrationRoad, TheMatchedCardGoesIntoTheSettingsAndTheRows) {
    XSession s(1024, 768, true);
    const Home home;
    const std::string data = home.dir.Path() + "/trials.csv";
    const pid_t pid = StartProgram(s, {"--calibrate", "--data", data, "--participant", "C1",
                                       "--viewing-distance", "570"}, {}, home.Environment());
    const unsigned long view = s.FindWindow("PVelmar", Ms(10000));
    ASSERT_NE(view, 0u) << s.Stderr(pid);
    s.Activate(view);
    const int start = 324;  // 85.60 mm at 96 / 25.4 pixels per millimetre
    ASSERT_TRUE(Eventually([&] { return CardWidth(s.Grab()) == start; }, Ms(10000))) << CardWidth(s.Grab());
    for (int i = 0; i < 3; ++i) s.Key("m");
    ASSERT_TRUE(Eventually([&] { return CardWidth(s.Grab()) == start + 3; }, Ms(5000))) << CardWidth(s.Grab());
    s.Key("Return");

    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    s.Activate(window);
    s.Key("Return");
    const std::optional<Rect> c = WaitForFigure(s, window, 1024, Ms(10000));
    ASSERT_TRUE(c) << s.Stderr(pid);
    const std::vector<Span> buttons = Buttons(s, *c, kButtonMiddle);
    ASSERT_EQ(buttons.size(), 2u);
    s.Click(c->x + buttons[1].first + buttons[1].Length() / 2, c->y + kButtonMiddle);
    ASSERT_TRUE(Eventually([&] { return ReadRows(data).size() == 1; }, Ms(5000))) << s.Stderr(pid);
    std::map<std::string, std::string> row = ReadRows(data).front();
    EXPECT_EQ(row["px_per_mm"], "3.8201");  // 327 / 85.60
    EXPECT_EQ(row["px_per_mm_source"], "card");
    EXPECT_EQ(row["viewing_distance_mm"], "570");
    EXPECT_EQ(row["viewing_distance_source"], "given");
    EXPECT_NE(row["upper_deg"], "NA");
    s.Key("alt+F4");
    EXPECT_TRUE(ExitedWith0(s.WaitExit(pid, Ms(5000)))) << s.Stderr(pid);
    const std::string screen = row["screen_name"] == "NA" ? "" : row["screen_name"];
    EXPECT_NE(ReadText(home.Settings()).find("card_px_per_mm." + screen + "=3.820093\n"), std::string::npos)
        << ReadText(home.Settings());
}

// From the start dialog: Calibrate screen… (Alt+C) shows the card over the dialog, the keys reach
// it, Return keeps it and the dialog says so; the session's row then has it with the distance
// typed in the dialog, which is remembered with the calibration.
TEST(CalibrationRoad, FromTheStartDialogsButton) {
    XSession s(1024, 768, true);
    const Home home;
    const pid_t pid = StartProgram(s, {"--ask", "--lang", "en"}, {}, home.Environment());
    const unsigned long dialog = s.FindWindow("PVelmar", Ms(10000));
    ASSERT_NE(dialog, 0u) << s.Stderr(pid);
    s.Activate(dialog);
    s.Key("alt+c");
    ASSERT_TRUE(Eventually([&] { return CardWidth(s.Grab()) == 324; }, Ms(10000))) << CardWidth(s.Grab());
    for (int i = 0; i < 2; ++i) s.Key("n");
    ASSERT_TRUE(Eventually([&] { return CardWidth(s.Grab()) == 322; }, Ms(5000))) << CardWidth(s.Grab());
    s.Key("Return");
    ASSERT_TRUE(Eventually([&] { return CardWidth(s.Grab()) == 0; }, Ms(5000))) << "the card stayed";
    s.Activate(dialog);
    Type(s, "P07");
    for (int i = 0; i < 7; ++i) s.Key("Tab");  // session, file, Choose…, study, Choose…, language, distance
    Type(s, "650");
    s.Key("Return");
    const unsigned long window = s.FindWindow("Form1", Ms(10000));
    ASSERT_NE(window, 0u) << s.Stderr(pid);
    s.Activate(window);
    s.Key("Return");
    const std::optional<Rect> c = WaitForFigure(s, window, 1024, Ms(10000));
    ASSERT_TRUE(c) << s.Stderr(pid);
    const std::vector<Span> buttons = Buttons(s, *c, kButtonMiddle);
    ASSERT_EQ(buttons.size(), 2u);
    s.Click(c->x + buttons[1].first + buttons[1].Length() / 2, c->y + kButtonMiddle);
    ASSERT_TRUE(Eventually([&] { return ReadRows(home.DataFile()).size() == 1; }, Ms(5000))) << s.Stderr(pid);
    std::map<std::string, std::string> row = ReadRows(home.DataFile()).front();
    EXPECT_EQ(row["px_per_mm"], "3.7617");  // 322 / 85.60
    EXPECT_EQ(row["px_per_mm_source"], "card");
    EXPECT_EQ(row["viewing_distance_mm"], "650");
    s.Key("alt+F4");
    EXPECT_TRUE(ExitedWith0(s.WaitExit(pid, Ms(5000)))) << s.Stderr(pid);
    const std::string settings = ReadText(home.Settings());
    EXPECT_NE(settings.find("viewing_distance_mm=650\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("=3.761682\n"), std::string::npos) << settings;
}

// What stands at a file's path is never waited on: a FIFO named as the study is refused at once
// with the reason, and one at start.conf's path is passed over with the reason while the program
// starts as without settings. Exit then ends the process; the wait for its end is bounded
// generously, never timed (bench_driver exit measures it).
TEST(BadInput, AFifoAsTheStudyOrTheSettingsIsNeverWaitedOn) {
    XSession s(800, 600, true);
    const Home home;
    const std::string fifo = home.dir.Path() + "/pipe.study";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = StartProgram(s, {"--study", fifo}, {}, home.Environment());
    std::optional<int> status = s.WaitExit(pid, Ms(20000));
    ASSERT_TRUE(status) << "still running: waiting on the FIFO";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << Describe(status);
    EXPECT_NE(s.Stderr(pid).find(fifo + ": is a named pipe (FIFO), not a regular file\n"), std::string::npos)
        << s.Stderr(pid);

    std::filesystem::create_directories(home.dir.Path() + "/config/pvelmar");
    ASSERT_EQ(mkfifo(home.Settings().c_str(), 0600), 0);
    pid = StartProgram(s, {}, {}, home.Environment());
    const unsigned long window = s.FindWindow("Form1", Ms(20000));
    ASSERT_NE(window, 0u) << (s.Running(pid) ? "no window" : "ended") << "\n" << s.Stderr(pid);
    EXPECT_NE(s.Stderr(pid).find(home.Settings() + ": is a named pipe (FIFO), not a regular file; no setting taken from it"),
              std::string::npos)
        << s.Stderr(pid);
    s.Activate(window);
    s.Key("Tab");  // from GO onto Exit
    s.Key("Return");
    status = s.WaitExit(pid, Ms(20000));
    ASSERT_TRUE(status) << "still running after Exit";
    EXPECT_TRUE(ExitedWith0(status)) << Describe(status) << "\n" << s.Stderr(pid);
}

// A screen's name as typed goes back on standard error with its control characters escaped: an
// escape sequence in it would act on the experimenter's terminal, a line break split the line.
TEST(BadInput, AScreenNameIsEchoedWithItsControlCharactersEscaped) {
    XSession s(800, 600, false);
    const Home home;
    const pid_t pid = StartProgram(s, {"--screen", "\x1b[2J\x1b[31mHDMI\n9\x07"}, {}, home.Environment());
    const std::optional<int> status = s.WaitExit(pid, Ms(20000));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << Describe(status);
    const std::string err = s.Stderr(pid);
    EXPECT_NE(err.find("no screen named \"\\x1b[2J\\x1b[31mHDMI\\n9\\x07\"; the screens are: "), std::string::npos) << err;
    EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
