// Times the program on a private X server, against floors measured in the same run:
//   keys     key press to pixels on the screen, against xlib_floor (and qt_floor,
//            qt_input_floor); then 50 presses a second
//   go       Return on GO until the whole figure shows, with the maximise it includes (beside
//            qt_floor, which paints the same figure with nothing but Qt)
//   startup  exec until the window shows its content, and peak memory, against qt_minimal
//   exit     Tab onto Exit and Return until the process has ended, against qt_minimal closed
//            with Alt+F4 (a window manager) or killed with SIGTERM (none)
// Each mode prints one small table. Usage:
//   bench_driver keys    --pvelmar P --floor F [--qt-floor Q] [--qt-input-floor I]  [common options]
//   bench_driver go      --pvelmar P [--qt-floor Q]            [common options]
//   bench_driver startup --pvelmar P --qt Q      [common options]
//   bench_driver exit    --pvelmar P [--qt Q]    [common options]
// common: --size WxH[,WxH...] (1920x1080)  --wm yes|no|both (yes)  --runs N  --presses N  --poll
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchServer.h"
#include "FigureGeometry.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

struct Options {
    std::string mode, pvelmar, floor, qt, qtFloor, qtInputFloor;
    std::vector<std::pair<int, int>> sizes{{1920, 1080}};
    std::vector<bool> wm{true};
    int runs = 5;
    int presses = 250;
    bool poll = false;
};

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kStreamPresses = 500;  // 50 a second for 10 seconds
constexpr auto kStreamPeriod = 20ms;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
    double median = 0, p95 = 0, max = 0;
};

Summary Summarise(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    return {median, v[std::max<size_t>(rank, 1) - 1], v.back()};
}

const char* Verdict(bool pass) { return pass ? "pass" : "MISS"; }

// Where the figure stands on the screen for a client area.
struct Figure {
    Rect client;
    FigureGeometry::TStoredValues v;
    int barWidth;
    int X(int x) const { return client.x + x; }
    int Y(int y) const { return client.y + y; }
};

Figure FigureFor(const Rect& client) {
    return {client, FigureGeometry::Compute(client.width, client.height), FigureGeometry::BarWidth(client.height)};
}

bool AllBlack(Server& s, const Figure& f, std::initializer_list<std::pair<int, int>> points) {
    for (const auto& [x, y] : points)
        if (s.Pixel(f.X(x), f.Y(y)) != kBlack) return false;
    return true;
}

bool LowerBarShows(Server& s, const Figure& f) {
    const auto& v = f.v;
    return AllBlack(s, f, {{v.CenterX - v.HalfLength, v.LowerY}, {v.CenterX, v.LowerY}, {v.CenterX + v.HalfLength, v.LowerY}});
}

// White ground, both bars and the lower ends of the converging lines: the lower bar is drawn
// last, the ground first.
bool WholeFigureShows(Server& s, const Figure& f) {
    const auto& v = f.v;
    const int bottom = FigureGeometry::BottomOffset(v.CenterX);
    return LowerBarShows(s, f) &&
           AllBlack(s, f, {{v.CenterX - v.HalfLength, v.UpperY}, {v.CenterX + v.HalfLength, v.UpperY},
                           {v.CenterX - bottom, v.BottomY}, {v.CenterX + bottom, v.BottomY}}) &&
           s.Pixel(f.X(f.client.width - 3), f.Y(f.client.height - 3)) == kWhite;
}

// Waits until the process's window shows something of its own: the root is black, and so is a
// newly mapped window until its program paints it. Returns the window and when that was seen.
std::pair<Window, Clock::time_point> WaitForContent(Server& s, pid_t pid) {
    const auto deadline = Clock::now() + 20s;
    for (auto seen = Clock::now();; seen = Clock::now()) {
        if (const Window w = s.FindWindowOf(pid, 0)) {
            const Rect r = s.ClientRect(w);
            const uint32_t p = s.Pixel(r.x + r.width / 2, r.y + r.height / 2);
            if (r.width > 0 && p != kBlack && p != Server::kNoPixel) return {w, seen};
        }
        if (!s.Running(pid)) throw std::runtime_error("the program ended before it showed its window");
        // Woken by drawing; the timeout only covers a window found before its properties were.
        if (!s.Wait(std::min(deadline, Clock::now() + 10ms)) && Clock::now() >= deadline)
            throw std::runtime_error("the program's window did not show within 20 s");
    }
}

Window LaunchAndFocus(Server& s, const std::string& path, pid_t& pid) {
    pid = s.Launch(path, {});
    const Window w = WaitForContent(s, pid).first;
    s.Activate(w);
    s.WaitQuiet(150, Clock::now() + 3s);  // focus frames and the window manager's exposes
    return w;
}

// ---------------------------------------------------------------------------------------------
// keys

// The outermost black pixels of the lower bar's middle row, on the root window.
struct Bar {
    int left = 0, right = 0;
};

std::optional<Bar> ReadBar(Server& s, const Figure& f, int reach) {
    const int cx = f.X(f.v.CenterX);
    const int x0 = std::max(f.client.x, cx - reach);
    const int x1 = std::min(f.client.x + f.client.width, cx + reach + 1);
    const std::vector<uint32_t> row = s.Row(x0, f.Y(f.v.LowerY), x1 - x0);
    const int c = cx - x0, n = static_cast<int>(row.size());
    if (c >= n || row[static_cast<size_t>(c)] != kBlack) return std::nullopt;
    int l = c, r = c;
    while (l > 0 && row[static_cast<size_t>(l - 1)] == kBlack) --l;
    while (r + 1 < n && row[static_cast<size_t>(r + 1)] == kBlack) ++r;
    if (l == 0 || r + 1 == n) return std::nullopt;  // the bar runs on past what was read
    return Bar{x0 + l, x0 + r};
}

class KeyBench {
public:
    KeyBench(Server& s, const Figure& f) : S(s), F(f), Reach(f.v.HalfLength + kStreamPresses + f.barWidth + 16) {
        const auto deadline = Clock::now() + 2s;
        while (!(Current = ReadBar(S, F, Reach)).has_value())
            if (!S.Wait(deadline)) throw std::runtime_error("the lower bar is not on the screen");
    }

    // One key; the time until the bar shows its new ends.
    double Press(bool longer) {
        const Bar want = longer ? Bar{Current->left - 1, Current->right + 1} : Bar{Current->left + 1, Current->right - 1};
        S.Drain();
        const auto sent = Clock::now();
        S.Key(longer ? XK_m : XK_n);
        for (const auto deadline = sent + 1s; S.Wait(deadline);) {
            const auto seen = Clock::now();
            if (const auto b = ReadBar(S, F, Reach); b && b->left == want.left && b->right == want.right) {
                Current = want;
                Adjustment += longer ? 1 : -1;
                return Ms(seen - sent);
            }
        }
        throw std::runtime_error("a key press did not show within a second");
    }

    // The next of the paced presses: a random pause, then n or m, the bar kept within 20 of
    // where it started.
    double Paced(std::mt19937& random) {
        std::uniform_int_distribution<int> pause(20, 80);
        std::bernoulli_distribution coin;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const bool longer = Adjustment <= -20 || (Adjustment < 20 && coin(random));
        return Press(longer);
    }

    // m at a fixed rate, whether or not the last press has shown yet, as a held key repeats;
    // each press's time runs until the bar has grown by that press. -1: never showed.
    std::vector<double> Stream() {
        // Down to a short bar first, so that it never reaches the converging lines.
        while (Adjustment > 8 - F.v.HalfLength) Press(false);
        std::vector<Clock::time_point> sent(kStreamPresses);
        std::vector<double> latency(kStreamPresses, -1);
        const int base = Current->right;
        int next = 0, shown = 0;
        S.Drain();
        const auto start = Clock::now();
        const auto end = start + kStreamPeriod * kStreamPresses + 2s;
        while (shown < kStreamPresses && Clock::now() < end) {
            const auto due = start + kStreamPeriod * next;
            if (next < kStreamPresses && Clock::now() >= due) {
                sent[static_cast<size_t>(next++)] = Clock::now();
                S.Key(XK_m);
                continue;
            }
            if (!S.Wait(next < kStreamPresses ? due : end)) continue;
            const auto seen = Clock::now();
            if (const auto b = ReadBar(S, F, Reach))
                for (; shown < next && b->right >= base + shown + 1; ++shown)
                    latency[static_cast<size_t>(shown)] = Ms(seen - sent[static_cast<size_t>(shown)]);
        }
        return latency;
    }

private:
    Server& S;
    Figure F;
    int Reach;
    std::optional<Bar> Current;
    int Adjustment = 0;
};

// One program under the key benchmark, on an X server of its own.
struct KeySubject {
    KeySubject(const char* Name, std::string Path, bool IsProgram) : name(Name), path(std::move(Path)), isProgram(IsProgram) {}
    const char* name;
    std::string path;
    bool isProgram;
    pid_t pid = 0;
    std::optional<KeyBench> bench;
    std::mt19937 random{1};  // the same seed for all: the same keys and pauses
    std::vector<double> paced, stream;
    long rssKb = 0;
};

void StartForKeys(Server& s, KeySubject& k) {
    const Window w = LaunchAndFocus(s, k.path, k.pid);
    const Rect before = s.ClientRect(w);
    if (k.isProgram) s.Key(XK_Return);  // GO has the focus
    for (const auto deadline = Clock::now() + 10s;;) {
        const Rect r = s.ClientRect(w);
        const bool sized = !k.isProgram || r.width != before.width || r.height != before.height;
        if (sized && (k.isProgram ? WholeFigureShows(s, FigureFor(r)) : LowerBarShows(s, FigureFor(r)))) break;
        if (!s.Wait(deadline)) throw std::runtime_error(k.path + ": the figure did not show within 10 s");
    }
    s.WaitQuiet(200, Clock::now() + 3s);
    k.bench.emplace(s, FigureFor(s.ClientRect(w)));
    // A freshly started program's first key takes several times longer (first use of the
    // code and data on that path); one m and one n, not counted, leave the bar where it was.
    k.bench->Press(true);
    k.bench->Press(false);
}

void PrintStream(const char* name, const std::vector<double>& v) {
    const auto missing = std::count(v.begin(), v.end(), -1.0);
    std::vector<double> shown;
    std::copy_if(v.begin(), v.end(), std::back_inserter(shown), [](double x) { return x >= 0; });
    const Summary sum = Summarise(shown);
    std::printf("  %-14s  first %6.2f  last %6.2f  median %6.2f  max %6.2f ms  (%zu presses, %ld never shown)\n",
                name, v.front(), v.back(), sum.median, sum.max, v.size(), static_cast<long>(missing));
}

// ---------------------------------------------------------------------------------------------

Options Parse(int argc, char** argv) {
    Options o;
    if (argc < 2) throw std::invalid_argument("usage: bench_driver keys|go|startup|exit [options]");
    o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--pvelmar") o.pvelmar = value();
        else if (a == "--floor") o.floor = value();
        else if (a == "--qt") o.qt = value();
        else if (a == "--qt-floor") o.qtFloor = value();
        else if (a == "--qt-input-floor") o.qtInputFloor = value();
        else if (a == "--runs") o.runs = std::stoi(value());
        else if (a == "--presses") o.presses = std::stoi(value());
        else if (a == "--poll") o.poll = true;
        else if (a == "--wm") {
            const std::string v = value();
            o.wm = v == "both" ? std::vector<bool>{false, true} : std::vector<bool>{v == "yes"};
        } else if (a == "--size") {
            o.sizes.clear();
            const std::string v = value();
            for (size_t at = 0; at < v.size();) {
                const size_t end = std::min(v.find(',', at), v.size());
                const std::string one = v.substr(at, end - at);
                o.sizes.emplace_back(std::stoi(one), std::stoi(one.substr(one.find('x') + 1)));
                at = end + 1;
            }
        } else throw std::invalid_argument("unknown option " + a);
    }
    return o;
}

const char* WmName(bool wm) { return wm ? "openbox" : "none"; }

void RunKeys(const Options& o) {
    constexpr int kRounds = 5;
    std::printf("key to pixel: %d paced presses (n/m, pauses 20-80 ms) each, in %d rounds taking the programs in\n"
                "turn; then %d presses of m at 50/s\n",
                o.presses, kRounds, kStreamPresses);
    std::printf("%-14s %-9s %-7s %8s %8s %8s %9s\n", "program", "screen", "wm", "median", "p95", "max", "peak RSS");
    for (const auto& [width, height] : o.sizes)
        for (const bool wm : o.wm) {
            Server s(width, height, wm, o.poll);
            std::vector<KeySubject> subjects;
            subjects.emplace_back("PVelmar", o.pvelmar, true);
            subjects.emplace_back("xlib_floor", o.floor, false);
            if (!o.qtFloor.empty()) subjects.emplace_back("qt_floor", o.qtFloor, true);
            if (!o.qtInputFloor.empty()) subjects.emplace_back("qt_input_floor", o.qtInputFloor, true);
            // Rounds, the first program of each going round too: whatever else the machine does
            // over the minutes this takes falls on all of them alike.
            const size_t n = subjects.size();
            for (int round = 0; round < kRounds; ++round)
                for (size_t j = 0; j < n; ++j) {
                    KeySubject& k = subjects[(static_cast<size_t>(round) + j) % n];
                    StartForKeys(s, k);
                    const int presses = o.presses * (round + 1) / kRounds - o.presses * round / kRounds;
                    for (int i = 0; i < presses; ++i) k.paced.push_back(k.bench->Paced(k.random));
                    if (round == kRounds - 1) {
                        k.stream = k.bench->Stream();
                        k.rssKb = s.PeakRssKb(k.pid);
                    }
                    k.bench.reset();
                    s.Stop(k.pid);
                }
            const std::string screen = std::to_string(width) + "x" + std::to_string(height);
            std::vector<Summary> sums;
            for (const KeySubject& k : subjects) {
                sums.push_back(Summarise(k.paced));
                std::printf("%-14s %-9s %-7s %7.3fms %7.3fms %7.3fms %7.1fMB\n", k.name, screen.c_str(), WmName(wm),
                            sums.back().median, sums.back().p95, sums.back().max, k.rssKb / 1024.0);
            }
            const double medianRatio = sums[0].median / sums[1].median;
            const double p95Ratio = sums[0].p95 / sums[1].p95;
            std::printf("  ratio to the floor: median %.2fx (target <= 1.5x: %s), p95 %.2fx (target <= 2x: %s)\n",
                        medianRatio, Verdict(medianRatio <= 1.5), p95Ratio, Verdict(p95Ratio <= 2.0));
            for (size_t i = 2; i < n; ++i)
                std::printf("  %s to xlib_floor: median %.2fx, p95 %.2fx; PVelmar to %s: median %.2fx, p95 %.2fx\n",
                            subjects[i].name, sums[i].median / sums[1].median, sums[i].p95 / sums[1].p95,
                            subjects[i].name, sums[0].median / sums[i].median, sums[0].p95 / sums[i].p95);
            std::printf("  50 presses/s for 10 s:\n");
            for (const KeySubject& k : subjects) PrintStream(k.name, k.stream);
        }
}

// One trial started with Return on GO, times in ms from the press: the window has its
// maximised size, the client area has turned white, the whole figure shows. Then Show, and GO
// clicked again in the maximised window: the drawing alone, into buffers already in use.
struct GoTimes {
    double resized = 0, white = 0, figure = 0, again = -1;
};

// Show is the rightmost thing in the figure's white top row; after it, GO stands below Exit at
// the left edge. Both are found on the screen, where the program has put them.
std::optional<std::pair<int, int>> FindShow(Server& s, const Rect& c) {
    const std::vector<uint32_t> row = s.Row(c.x, c.y + 5, c.width);
    for (int i = static_cast<int>(row.size()) - 1; i > 0; --i)
        if (row[static_cast<size_t>(i)] != kWhite) return std::pair{c.x + i - 8, c.y + 8};
    return std::nullopt;
}

std::optional<std::pair<int, int>> FindGo(Server& s, const Rect& c) {
    const std::vector<uint32_t> column = s.Column(c.x + 8, c.y, c.height / 5);
    int runs = 0;
    for (size_t y = 1; y < column.size(); ++y)
        if (column[y] != kWhite && column[y - 1] == kWhite && ++runs == 1)  // the run after Exit's
            return std::pair{c.x + 16, c.y + static_cast<int>(y) + 8};
    return std::nullopt;
}

// A black pixel of the result text, below the instruction line, which a new trial paints out.
std::optional<std::pair<int, int>> FindResultText(Server& s, const Rect& c) {
    const int cell = FigureGeometry::TextHeight(c.height);
    const Rect area{c.x + 100, c.y + cell + 4, c.width / 2, 40};
    const std::vector<uint32_t> pixels = s.Pixels(area);
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] == kBlack)
            return std::pair{area.x + static_cast<int>(i) % area.width, area.y + static_cast<int>(i) / area.width};
    return std::nullopt;
}

double MeasureAgain(Server& s, Window w) {
    const Rect c = s.ClientRect(w);
    const auto show = FindShow(s, c);
    if (!show) return -1;
    s.Click(show->first, show->second);
    s.WaitQuiet(200, Clock::now() + 3s);
    const auto go = FindGo(s, c);
    const auto text = FindResultText(s, c);
    if (!go || !text) return -1;
    s.Drain();
    const auto clicked = Clock::now();
    s.Click(go->first, go->second);
    for (const auto deadline = clicked + 10s; s.Wait(deadline);) {
        const auto seen = Clock::now();
        if (s.Pixel(text->first, text->second) == kWhite && WholeFigureShows(s, FigureFor(c))) return Ms(seen - clicked);
    }
    return -1;
}

// again: also time a second GO (the program has one; qt_floor has not).
GoTimes MeasureGo(Server& s, const std::string& path, bool again) {
    pid_t pid;
    const Window w = LaunchAndFocus(s, path, pid);
    const Rect before = s.ClientRect(w);
    XSelectInput(s.Connection(), w, StructureNotifyMask);
    s.Drain();
    std::optional<Clock::time_point> resized, white;
    const auto pressed = Clock::now();
    s.Key(XK_Return);
    const auto onEvent = [&](const XEvent& e) {
        if (e.type == ConfigureNotify && e.xconfigure.window == w && !resized &&
            (e.xconfigure.width != before.width || e.xconfigure.height != before.height))
            resized = Clock::now();
    };
    for (const auto deadline = pressed + 10s;;) {
        if (!s.Wait(deadline, onEvent)) throw std::runtime_error("the figure did not show within 10 s of GO");
        const auto seen = Clock::now();
        const Rect r = s.ClientRect(w);
        if (r.width == before.width && r.height == before.height) continue;
        if (!resized) resized = seen;
        const Figure f = FigureFor(r);
        if (!white && s.Pixel(f.X(r.width - 3), f.Y(r.height - 3)) == kWhite) white = seen;
        if (WholeFigureShows(s, f)) {
            if (!white) white = seen;
            GoTimes t{Ms(*resized - pressed), Ms(*white - pressed), Ms(seen - pressed)};
            s.WaitQuiet(200, Clock::now() + 3s);
            if (again) t.again = MeasureAgain(s, w);
            s.Stop(pid);
            return t;
        }
    }
}

void RunGo(const Options& o) {
    std::printf("GO to figure: Return on the focused GO until the whole figure shows; median of %d runs, ms\n",
                o.runs);
    std::printf("%-10s %-9s %-7s %9s %9s %9s %9s %9s %9s\n", "program", "screen", "wm", "maximised", "white", "figure",
                "drawing", "max fig", "2nd GO");
    std::vector<std::pair<const char*, std::string>> programs{{"PVelmar", o.pvelmar}};
    if (!o.qtFloor.empty()) programs.emplace_back("qt_floor", o.qtFloor);
    for (const auto& [width, height] : o.sizes)
        for (const bool wm : o.wm) {
            Server s(width, height, wm, o.poll);
            for (const auto& [name, path] : programs) {
                const bool isProgram = path == o.pvelmar;
                std::vector<double> resized, white, figure, drawing, again;
                for (int i = 0; i < o.runs; ++i) {
                    const GoTimes t = MeasureGo(s, path, isProgram);
                    resized.push_back(t.resized);
                    white.push_back(t.white);
                    figure.push_back(t.figure);
                    drawing.push_back(t.figure - t.resized);
                    if (t.again >= 0) again.push_back(t.again);
                }
                const std::string screen = std::to_string(width) + "x" + std::to_string(height);
                const Summary d = Summarise(drawing), a = Summarise(again);
                std::printf("%-10s %-9s %-7s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f", name, screen.c_str(), WmName(wm),
                            Summarise(resized).median, Summarise(white).median, Summarise(figure).median, d.median,
                            Summarise(figure).max, again.empty() ? -1.0 : a.median);
                if (isProgram && width == 3840 && height == 2160)
                    std::printf("  drawing <= 16.7 ms: first %s, 2nd %s", Verdict(d.median <= 16.7),
                                Verdict(!again.empty() && a.median <= 16.7));
                std::printf("\n");
            }
        }
    std::printf("  maximised/white/figure: from Return; drawing: from the new size to the whole figure;\n"
                "  2nd GO: Show, then GO clicked in the maximised window, until the figure replaces the result\n");
}

struct StartResult {
    std::vector<double> startMs;
    std::vector<double> rssMb;
};

void MeasureStart(Server& s, const std::string& path, StartResult* into) {
    const Clock::time_point started = Clock::now();
    const pid_t pid = s.Launch(path, {});
    const auto shown = WaitForContent(s, pid).second;
    s.WaitQuiet(300, Clock::now() + 3s);
    if (into) {
        into->startMs.push_back(Ms(shown - started));
        into->rssMb.push_back(s.PeakRssKb(pid) / 1024.0);
    }
    s.Stop(pid);
}

void RunStartup(const Options& o) {
    std::printf("start-up: exec until the window shows its content; peak RSS (VmHWM) once idle; %d runs each\n",
                o.runs);
    std::printf("%-10s %-9s %-7s %9s %9s %9s %9s\n", "program", "screen", "wm", "median", "min", "max", "peak RSS");
    for (const auto& [width, height] : o.sizes)
        for (const bool wm : o.wm) {
            Server s(width, height, wm, o.poll);
            // A first start of each, not counted, brings libraries and fonts into the page cache.
            MeasureStart(s, o.pvelmar, nullptr);
            MeasureStart(s, o.qt, nullptr);
            StartResult program, minimal;
            for (int i = 0; i < o.runs; ++i) {
                // Alternating, so that neither always runs right after the other.
                if (i % 2) MeasureStart(s, o.qt, &minimal);
                MeasureStart(s, o.pvelmar, &program);
                if (!(i % 2)) MeasureStart(s, o.qt, &minimal);
            }
            const std::string screen = std::to_string(width) + "x" + std::to_string(height);
            for (const auto& [name, r] : {std::pair{"PVelmar", &program}, std::pair{"qt_minimal", &minimal}}) {
                const auto [lo, hi] = std::minmax_element(r->startMs.begin(), r->startMs.end());
                std::printf("%-10s %-9s %-7s %7.1fms %7.1fms %7.1fms %7.1fMB\n", name, screen.c_str(), WmName(wm),
                            Summarise(r->startMs).median, *lo, *hi, Summarise(r->rssMb).median);
            }
            const double startRatio = Summarise(program.startMs).median / Summarise(minimal.startMs).median;
            const double rssRatio = Summarise(program.rssMb).median / Summarise(minimal.rssMb).median;
            std::printf("  ratio to qt_minimal: start-up %.2fx (target <= 1.3x: %s), peak RSS %.2fx (target <= 1.2x: %s)\n",
                        startRatio, Verdict(startRatio <= 1.3), rssRatio, Verdict(rssRatio <= 1.2));
        }
}

// From the Return on Exit (or the close) until waitpid sees the process end, in ms.
// afterTrial: GO first, and Exit clicked where the figure puts it, at the client's top left.
double MeasureExit(Server& s, const std::string& path, bool isProgram, bool afterTrial) {
    pid_t pid;
    const Window w = LaunchAndFocus(s, path, pid);
    s.WaitQuiet(300, Clock::now() + 3s);
    if (afterTrial) {
        s.Key(XK_Return);
        s.WaitQuiet(300, Clock::now() + 5s);
    } else if (isProgram) {
        s.Key(XK_Tab);  // from GO onto Exit
    }
    s.WaitQuiet(100, Clock::now() + 2s);
    const Rect c = s.ClientRect(w);
    const auto pressed = Clock::now();
    if (afterTrial) s.Click(c.x + 8, c.y + 8);
    else if (isProgram) s.Key(XK_Return);
    else s.Key(XK_F4, {XK_Alt_L});
    if (!s.WaitExit(pid, 20000)) throw std::runtime_error("the program did not end within 20 s");
    return Ms(Clock::now() - pressed);
}

void RunExit(const Options& o) {
    std::printf("exit: Return on Exit (qt_minimal: Alt+F4) until the process has ended; %d runs each, ms\n", o.runs);
    std::printf("%-10s %-9s %-7s %-11s %9s %9s %9s\n", "program", "screen", "wm", "when", "median", "min", "max");
    std::vector<std::pair<const char*, std::string>> programs{{"PVelmar", o.pvelmar}};
    if (!o.qt.empty()) programs.emplace_back("qt_minimal", o.qt);
    for (const auto& [width, height] : o.sizes)
        for (const bool wm : o.wm) {
            Server s(width, height, wm, o.poll);
            for (const auto& [name, path] : programs) {
                // Without a window manager nothing answers Alt+F4: only the program is measured.
                if (path != o.pvelmar && !wm) continue;
                for (const bool afterTrial : {false, true}) {
                    if (afterTrial && path != o.pvelmar) continue;
                    std::vector<double> ms;
                    for (int i = 0; i < o.runs; ++i) ms.push_back(MeasureExit(s, path, path == o.pvelmar, afterTrial));
                    const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
                    const std::string screen = std::to_string(width) + "x" + std::to_string(height);
                    std::printf("%-10s %-9s %-7s %-11s %9.1f %9.1f %9.1f\n", name, screen.c_str(), WmName(wm),
                                afterTrial ? "after GO" : "at start", Summarise(ms).median, *lo, *hi);
                }
            }
        }
}

}  // namespace

int main(int argc, char** argv) try {
    const Options o = Parse(argc, argv);
    xsession::StopChildrenOnSignals();
    if (o.pvelmar.empty()) throw std::invalid_argument("--pvelmar is needed");
    if (o.mode == "keys") {
        if (o.floor.empty()) throw std::invalid_argument("keys needs --floor");
        RunKeys(o);
    } else if (o.mode == "go") {
        RunGo(o);
    } else if (o.mode == "startup") {
        if (o.qt.empty()) throw std::invalid_argument("startup needs --qt");
        RunStartup(o);
    } else if (o.mode == "exit") {
        RunExit(o);
    } else {
        throw std::invalid_argument("unknown mode " + o.mode + " (keys, go, startup or exit)");
    }
    std::printf("  screen changes seen through %s\n", o.poll ? "XGetImage every 0.25 ms" : "DAMAGE events on the root window, pixels read back with XGetImage");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_driver: %s\n", e.what());
    return 1;
}
