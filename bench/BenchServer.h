// The benchmarks' X server: the private session that the end-to-end tests use too
// (xsession::Session: Xvfb on a display number it picks itself, openbox if asked for, the
// programs under test, XTEST input, the screen read back), with what only the benchmarks need:
// waking up on DAMAGE events rather than polling the screen, pixels a row or a column at a time,
// and a program's peak memory. Everything started is stopped when the object goes; the driver
// asks for the same when it is interrupted (xsession::StopChildrenOnSignals).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "xsession/Session.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using Rect = xsession::Rect;

class Server : public xsession::Session {
public:
    // pollScreen: wake up every quarter millisecond instead of on DAMAGE events.
    Server(int width, int height, bool windowManager, bool pollScreen);

    long PeakRssKb(pid_t pid) const;  // VmHWM, 0 if it cannot be read

    // Returns when the screen may have changed (a DAMAGE event, or the next poll) or another
    // event came, each handed to onEvent; false once the deadline has passed.
    bool Wait(Clock::time_point deadline, const std::function<void(const XEvent&)>& onEvent = {});
    void Drain();  // forgets the events that have come so far

    // Waits until nothing has been drawn for quietMs, or until the deadline.
    void WaitQuiet(int quietMs, Clock::time_point deadline);

    // On the root window, 0xRRGGBB; off the screen a pixel is kNoPixel and a row comes back empty.
    static constexpr uint32_t kNoPixel = 0xFFFFFFFF;
    uint32_t Pixel(int x, int y);
    std::vector<uint32_t> Row(int x, int y, int width);
    std::vector<uint32_t> Column(int x, int y, int height);
    std::vector<uint32_t> Pixels(const Rect& r);  // row by row

private:
    bool FPoll;
};

}  // namespace bench
