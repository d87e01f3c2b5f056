/*
 * Waits on the private X server for drawing and reads pixels back from the root window. Unless
 * polling is asked for, the constructor has every drawing request on the root reported as a DAMAGE
 * event. Wait can then sleep on the connection's socket until something arrives. WaitQuiet
 * combines Drain and Wait to find a pause in drawing.
 */
#include "BenchServer.h"

#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {

Server::Server(int width, int height, bool windowManager, bool pollScreen)
    : Session(width, height, windowManager), FPoll(pollScreen) {
    if (FPoll) return;
    ::Display* d = Connection();
    int event, error, major, minor;
    if (!XDamageQueryExtension(d, &event, &error))
        throw std::runtime_error("Xvfb has no DAMAGE extension (run with --poll)");
    XDamageQueryVersion(d, &major, &minor);
    // Raw rectangles: one event per drawing request, for the root and everything on it.
    XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    XSync(d, False);
}

long Server::PeakRssKb(pid_t pid) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

bool Server::Wait(Clock::time_point deadline, const std::function<void(const XEvent&)>& onEvent) {
    ::Display* d = Connection();
    for (;;) {
        bool any = false;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (onEvent) onEvent(e);
            any = true;
        }
        const auto now = Clock::now();
        // Events win over the deadline, so events read after it still return true.
        if (any) return true;
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (FPoll) {
            std::this_thread::sleep_for(std::min(left, std::chrono::microseconds(250)));
            // When polling, each call returns within 250 µs so the caller reads the screen again.
            return Clock::now() < deadline;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // Rounded up to whole milliseconds: with 1500 µs left, poll waits 2 ms rather than 1.
        poll(&p, 1, static_cast<int>((left.count() + 999) / 1000));  // EINTR: looked at again
    }
}

void Server::Drain() {
    ::Display* d = Connection();
    // The sync makes events for requests already sent arrive now, so they are dropped too.
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
}

void Server::WaitQuiet(int quietMs, Clock::time_point deadline) {
    if (FPoll) {
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(quietMs)));
        return;
    }
    Drain();
    while (Clock::now() < deadline) {
        // Each true return means something was drawn and restarts the quietMs window.
        if (!Wait(std::min(deadline, Clock::now() + std::chrono::milliseconds(quietMs)))) return;
    }
}

uint32_t Server::Pixel(int x, int y) {
    const std::vector<uint32_t> p = Pixels({x, y, 1, 1});
    return p.empty() ? kNoPixel : p[0];
}

std::vector<uint32_t> Server::Row(int x, int y, int width) { return Pixels({x, y, width, 1}); }
std::vector<uint32_t> Server::Column(int x, int y, int height) { return Pixels({x, y, 1, height}); }

std::vector<uint32_t> Server::Pixels(const Rect& r) {
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > Width() || r.y + r.height > Height())
        return {};
    return Grab(r).pixels;
}

}  // namespace bench
