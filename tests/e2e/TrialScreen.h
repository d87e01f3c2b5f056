// Reads PVelmar's window off an XSession's screen: runs of pixels along a row or a column of the
// client area, and the figure's two bars. Coordinates are the client area's unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "XSession.h"

namespace e2e {

// Pixels in a row or a column, both ends included.
struct Span {
    int first = 0, last = -1;
    int Length() const { return last - first + 1; }
    bool Contains(int i) const { return i >= first && i <= last; }
    bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Span& s);

bool IsBlack(uint32_t pixel);
bool IsWhite(uint32_t pixel);
bool IsDark(uint32_t pixel);  // the body of a glyph, antialiased edges left out

using PixelTest = bool (*)(uint32_t);

// The runs of pixels that pass test along an image one pixel high or one pixel wide, in order.
std::vector<Span> Runs(const Image& strip, PixelTest test);

Image GrabClient(XSession& session, const XSession::Rect& client, int x, int y, int width,
                 int height);
std::vector<Span> RowRuns(XSession& session, const XSession::Rect& client, int y, PixelTest test);
// From row fromY down to the bottom; the spans are in the client area's rows all the same.
std::vector<Span> ColumnRuns(XSession& session, const XSession::Rect& client, int x, PixelTest test,
                             int fromY = 0);

// The bars as they cross the axis (the column at W/2) and as they run along their centre rows.
struct Bars {
    Span upperRows, lowerRows;  // down the axis
    Span upper, lower;          // along the centre rows
};
std::ostream& operator<<(std::ostream& out, const Bars& b);

// The last two black runs down the axis below the top fifth are the bars: the converging lines
// never cross the axis, and the texts and buttons stay in the top fifth. The centre row of a pen w
// pixels wide is the (w/2)-th of its rows, counted from 0: Qt puts the odd row of an even pen above
// the centre.
std::optional<Bars> ReadBars(XSession& session, const XSession::Rect& client);

// Polls done every 20 ms until it holds (true) or timeoutMs has passed (false).
bool Eventually(const std::function<bool()>& done, int timeoutMs);

// The window's outer rectangle on the screen: its client area and the frame that the window
// manager announces in _NET_FRAME_EXTENTS (none without one). Throws std::runtime_error if the
// window is gone.
XSession::Rect OuterRect(XSession& session, unsigned long window);

// Waits until window spans the screen's width and both bars cross its axis, and returns the
// client area then; nullopt after timeoutMs.
std::optional<XSession::Rect> WaitForFigure(XSession& session, unsigned long window,
                                            int screenWidth, int timeoutMs);

// Whether the X server shows the pointer (XFixes' cursor image has a visible pixel): a program
// that hides it over its window leaves none.
bool PointerShown(XSession& session);

}  // namespace e2e
