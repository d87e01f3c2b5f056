#include "Weston.h"

#include "TrialScreen.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

constexpr int kWidth = 1280, kHeight = 800;

// The client area from the screen: the white figure's ground. Its lowest long white run gives
// the left and right edges, the white column up its right edge the top; the converging lines
// and the texts reach neither the right edge nor the bottom row.
std::optional<XSession::Rect> WhiteClient(XSession& s, const XSession::Rect& area) {
    const Image img = s.Grab(area);
    for (int y = img.height - 1; y >= 0; --y) {
        Span widest;
        for (const Span& run : Runs(s.Grab({area.x, area.y + y, area.width, 1}), IsWhite))
            if (run.Length() > widest.Length()) widest = run;
        if (widest.Length() < area.width / 2) continue;
        int top = y;
        while (top > 0 && IsWhite(img.At(widest.last, top - 1))) --top;
        return XSession::Rect{area.x + widest.first, area.y + top, widest.Length(), y - top + 1};
    }
    return std::nullopt;
}

// Weston names its windows in _NET_WM_NAME alone.
std::string Title(::Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return title;
}

}  // namespace

bool Weston::WindowUp() {
    // The desktop is a pattern, dark while it fades in, and the kiosk shell's is black: a long
    // run of one colour other than black, below the panel, is a window's ground. The smallest
    // window the program opens is 435 units wide.
    const int longest = 300 * options_.scale;
    for (const XSession::Rect& o : outputs_) {
        const Image now = x_.Grab(o);
        for (int y = now.height / 10; y < now.height; y += 4) {
            int run = 0;
            for (int x = 1; x < now.width && run < longest; ++x) {
                const uint32_t p = now.At(x, y) & 0xFFFFFF;
                run = p != 0 && p == (now.At(x - 1, y) & 0xFFFFFF) ? run + 1 : 0;
            }
            if (run >= longest) return true;
        }
    }
    return false;
}

std::optional<XSession::Rect> Weston::StartTrial(pid_t pid, int output) {
    // Return once the window is up, and again while no figure shows: weston gives a new window
    // the keyboard as it maps it, but Qt makes the window active only after a round trip to
    // the compositor, and a key that comes before is lost. Once the trial runs, Return does
    // nothing: the form has the focus, and weston keeps the keyboard (see Focus()), so the
    // window is never activated again, which would put the focus on Exit.
    Focus();
    if (!Eventually([&] { return WindowUp() || !x_.Running(pid); }, Ms(20000))) return std::nullopt;
    std::optional<XSession::Rect> client, before;
    const auto steady = [&] {
        client = WhiteClient(x_, Output(output));
        if (client && !ReadBars(x_, *client)) client.reset();
        // The same client area on two looks in a row: not a frame between two window states.
        const bool same = client && client == before;
        before = client;
        return same;
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms(20000));
         x_.Running(pid) && std::chrono::steady_clock::now() < until;) {
        x_.Key("Return");
        if (Eventually([&] { return steady() || !x_.Running(pid); }, Ms(3000)) && x_.Running(pid)) return client;
    }
    return std::nullopt;
}

Weston::Weston(Options options)
    : options_(options),
      x_(kWidth * options.scale * options.outputs + 40, kHeight * options.scale + 40, false),
      socket_("pvelmar-e2e") {
    std::vector<std::string> args{"--backend=x11-backend.so",
                                  "--width=" + std::to_string(kWidth),
                                  "--height=" + std::to_string(kHeight),
                                  "--scale=" + std::to_string(options.scale),
                                  "--use-pixman",
                                  "--socket=" + socket_,
                                  "--idle-time=0",
                                  "--no-config",
                                  "--output-count=" + std::to_string(options.outputs)};
    if (options.kiosk) args.push_back("--shell=kiosk-shell.so");
    pid_ = x_.Launch("weston", args, {"XDG_RUNTIME_DIR=" + runtime_.Path()});
    const std::string socket = runtime_.Path() + "/" + socket_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket)) {
        if (!x_.Running(pid_)) throw std::runtime_error("weston ended at start:\n" + x_.Stderr(pid_));
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("weston made no socket in 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The outputs are the windows of the Xvfb, which has no window manager: found by their size,
    // told apart by their names ("Weston Compositor - screen1"). Weston opens them all at the
    // Xvfb's corner; they go side by side, as the outputs are in weston's own space.
    const int width = kWidth * options.scale, height = kHeight * options.scale;
    windows_.assign(options.outputs, 0);
    const auto allFound = [&] { return std::find(windows_.begin(), windows_.end(), 0ul) == windows_.end(); };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); !allFound();) {
        ::Display* d = x_.Connection();
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width != width ||
                    a.height != height)
                    continue;
                const std::string title = Title(d, children[i]);
                const size_t at = title.rfind("screen");
                const int index = at == std::string::npos ? -1 : std::atoi(title.c_str() + at + 6);
                if (index >= 0 && index < options.outputs) windows_[index] = children[i];
            }
            if (children) XFree(children);
        }
        if (!allFound() && std::chrono::steady_clock::now() > until)
            throw std::runtime_error("weston's output windows did not show:\n" + x_.Stderr(pid_));
        if (!allFound()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < options.outputs; ++i) XMoveWindow(x_.Connection(), windows_[i], i * width, 0);
    XSync(x_.Connection(), False);
    for (int i = 0; i < options.outputs; ++i) {
        const auto placed = [&] { return x_.ClientRect(windows_[i]).x == i * width; };
        if (!Eventually(placed, 10000)) throw std::runtime_error("weston's output window did not move aside");
        outputs_.push_back(x_.ClientRect(windows_[i]));
    }
    // The desktop shell is a client of its own and draws the panel and the background a moment
    // later; a window maximised before the panel is up would be given the panel's room too.
    if (!options.kiosk) {
        const auto shellUp = [&] {
            for (const XSession::Rect& o : outputs_) {
                const Image panel = x_.Grab({o.x + o.width - 2, o.y + 2, 1, 1});
                const Image ground = x_.Grab({o.x + o.width / 2, o.y + o.height / 2, 1, 1});
                if ((panel.pixels[0] & 0xFFFFFF) == 0 || (ground.pixels[0] & 0xFFFFFF) == 0) return false;
            }
            return true;
        };
        if (!Eventually(shellUp, 10000)) throw std::runtime_error("weston's desktop shell did not come up");
    }
    // The keyboard goes to weston now, before any client, and stays there: weston's X11 backend
    // passes a focus change of its X window on to its own focused window, and on a busy machine
    // it can miss the focus coming back (it waits for the event that follows it in the same
    // read). A window of ours that loses and regains the keyboard is activated again, which
    // in a trial puts the focus on Exit.
    Focus();
}

std::vector<std::string> Weston::ClientEnvironment() const {
    return {"DISPLAY=", "WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.Path()};
}

void Weston::Focus() {
    Window focus;
    int revert;
    XGetInputFocus(x_.Connection(), &focus, &revert);
    if (focus != windows_.front()) x_.Activate(windows_.front());
}

}  // namespace e2e
