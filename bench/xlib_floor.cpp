// The floor for a key-to-pixel round trip: plain Xlib, one window filling the screen, and only
// the figure's lower bar, redrawn on n and m the way the program does it (white over the old
// bar, then the new one in black). Nothing is cheaper on X11, so the program is measured against it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>

#include "FigureGeometry.h"

namespace {

struct Bar {
    int CenterX = 0, HalfLength = 0, Y = 0, Adjustment = 0;
};

void DrawBar(Display* d, Window w, GC gc, const Bar& b, unsigned long pixel) {
    XSetForeground(d, gc, pixel);
    XDrawLine(d, w, gc, b.CenterX - b.HalfLength - b.Adjustment, b.Y, b.CenterX + b.HalfLength + b.Adjustment, b.Y);
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xlib_floor: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const unsigned long black = BlackPixel(d, screen), white = WhitePixel(d, screen);
    int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, width, height, 0, black, white);
    XStoreName(d, w, "xlib_floor");
    // The benchmark driver finds its windows by process.
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const long pid = getpid();
    XChangeProperty(d, w, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // Maximised under a window manager, as the program's window is; without one it already
    // covers the screen.
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom maximized[2] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(maximized), 2);
    XSelectInput(d, w, ExposureMask | KeyPressMask | StructureNotifyMask);
    const GC gc = XCreateGC(d, w, 0, nullptr);
    XMapWindow(d, w);

    Bar bar;
    auto place = [&] {
        const FigureGeometry::TStoredValues v = FigureGeometry::Compute(width, height);
        bar.CenterX = v.CenterX;
        bar.HalfLength = v.HalfLength;
        bar.Y = v.LowerY;
        XSetLineAttributes(d, gc, static_cast<unsigned>(FigureGeometry::BarWidth(height)), LineSolid, CapRound,
                           JoinRound);
    };
    place();
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ConfigureNotify) {
            width = e.xconfigure.width;
            height = e.xconfigure.height;
            place();
        } else if (e.type == Expose && e.xexpose.count == 0) {
            DrawBar(d, w, gc, bar, black);
            XFlush(d);
        } else if (e.type == KeyPress) {
            char c = 0;
            XLookupString(&e.xkey, &c, 1, nullptr, nullptr);
            const int step = c == 'm' || c == 'M' ? 1 : c == 'n' || c == 'N' ? -1 : 0;
            if (!step) continue;
            DrawBar(d, w, gc, bar, white);
            bar.Adjustment += step;
            DrawBar(d, w, gc, bar, black);
            // On the server before the next key is read: the promise the program makes too.
            XSync(d, False);
        }
    }
}
