/*
 * Reads the program's figure from screen grabs. Pixel tests sort colours, Runs turns a one-pixel
 * strip into spans of matching pixels, and RowRuns and ColumnRuns take such strips from a client
 * area in client coordinates. ReadBars combines the two to locate both bars. Eventually polls a
 * condition until a deadline, and WaitForFigure uses it to wait until the window has settled and
 * shows the bars. PointerShown reads the X server's cursor image through XFixes.
 */
#include "TrialScreen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <thread>

namespace e2e {

std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << '[' << s.first << ", " << s.last << ']';
}

std::ostream& operator<<(std::ostream& out, const Bars& b) {
    return out << "upper rows " << b.upperRows << " run " << b.upper << ", lower rows "
               << b.lowerRows << " run " << b.lower;
}

bool IsBlack(uint32_t pixel) { return pixel == 0; }
bool IsWhite(uint32_t pixel) { return pixel == 0xFFFFFF; }

// The weights 11, 16 and 5 sum to 32, so this tests whether the weighted mean of the channels is
// below 96. For example, 0x5F5F5F is dark and 0x606060 is not.
bool IsDark(uint32_t pixel) {
    const uint32_t r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
    return r * 11 + g * 16 + b * 5 < 96 * 32;
}

// A strip one pixel high is read along x; any other strip is read down its first column. For
// example, matches at 2, 3 and 5 give [2, 3] and [5, 5].
std::vector<Span> Runs(const Image& strip, PixelTest test) {
    const bool row = strip.height == 1;
    const int n = row ? strip.width : strip.height;
    std::vector<Span> runs;
    for (int i = 0; i < n; ++i) {
        if (!test(row ? strip.At(i, 0) : strip.At(0, i))) continue;
        if (runs.empty() || runs.back().last != i - 1) runs.push_back({i, i});
        runs.back().last = i;
    }
    return runs;
}

Image GrabClient(XSession& session, const XSession::Rect& client, int x, int y, int width,
                 int height) {
    return session.Grab({client.x + x, client.y + y, width, height});
}

std::vector<Span> RowRuns(XSession& session, const XSession::Rect& client, int y, PixelTest test) {
    return Runs(GrabClient(session, client, 0, y, client.width, 1), test);
}

std::vector<Span> ColumnRuns(XSession& session, const XSession::Rect& client, int x, PixelTest test,
                             int fromY) {
    std::vector<Span> runs =
        Runs(GrabClient(session, client, x, fromY, 1, client.height - fromY), test);
    // The strip started at fromY, so each span is shifted back into client coordinates.
    for (Span& s : runs) s = {s.first + fromY, s.last + fromY};
    return runs;
}

std::optional<Bars> ReadBars(XSession& session, const XSession::Rect& client) {
    const int axis = client.width / 2;
    // The texts and buttons keep to the top fifth, above the converging lines.
    const std::vector<Span> down = ColumnRuns(session, client, axis, IsBlack, client.height / 5);
    // The last two black runs down the axis are taken as the upper and lower bars. Fewer than two
    // means no figure.
    if (down.size() < 2) return std::nullopt;
    Bars bars{down[down.size() - 2], down.back(), {}, {}};
    // Each bar's horizontal extent is the black run on its middle row that crosses the axis. If no
    // run crosses it, the span stays default.
    for (auto [rows, run] : {std::pair{bars.upperRows, &bars.upper}, {bars.lowerRows, &bars.lower}})
        for (const Span& s : RowRuns(session, client, rows.first + rows.Length() / 2, IsBlack))
            if (s.Contains(axis)) *run = s;
    return bars;
}

XSession::Rect OuterRect(XSession& session, unsigned long window) {
    XSession::Rect r = session.ClientRect(window);
    const std::vector<long> e = session.CardinalProperty(window, "_NET_FRAME_EXTENTS");
    // Without all four extents, the client rectangle is returned unchanged.
    if (e.size() == 4)  // left, right, top, bottom
        r = {r.x - static_cast<int>(e[0]), r.y - static_cast<int>(e[2]),
             r.width + static_cast<int>(e[0] + e[1]), r.height + static_cast<int>(e[2] + e[3])};
    return r;
}

bool Eventually(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // done runs at least once, even with a zero timeout. Between looks the loop sleeps 20 ms, so
    // an always-false condition works as a plain wait.
    for (const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<XSession::Rect> WaitForFigure(XSession& session, unsigned long window,
                                            int screenWidth, int timeoutMs) {
    // The window manager may still be moving the window into place when the figure is up: the
    // client area counts once it is the same on two looks in a row.
    XSession::Rect client{}, before{-1, -1, -1, -1};
    if (Eventually(
            [&] {
                client = session.ClientRect(window);
                const bool settled = client == before;
                before = client;
                return settled && client.width == screenWidth && ReadBars(session, client);
            },
            timeoutMs))
        return client;
    return std::nullopt;
}

bool PointerShown(XSession& session) {
    XFixesCursorImage* image = XFixesGetCursorImage(session.Connection());
    // A failed query counts as a shown pointer.
    if (!image) return true;
    bool shown = false;
    // The top byte is alpha, so any pixel that is not fully transparent makes the pointer visible.
    for (int i = 0; i < image->width * image->height && !shown; ++i) shown = (image->pixels[i] >> 24) != 0;
    XFree(image);
    return shown;
}

}  // namespace e2e
