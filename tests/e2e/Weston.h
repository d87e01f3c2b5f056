// A real Wayland compositor for the tests: weston's X11 backend inside a private Xvfb. XTEST
// input on the Xvfb reaches weston and through it the focused Wayland window, and weston's
// output is a window of the Xvfb whose pixels are the output's own (scale included).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Program.h"
#include "XSession.h"

namespace e2e {

class Weston {
  public:
    struct Options {
        int scale = 1;       // the output's scale: 1280x800 units, 1280x800 x scale pixels
        bool kiosk = false;  // a shell that opens every window full screen at once
    };
    // Throws std::runtime_error if weston does not come up.
    explicit Weston(Options options);

    XSession& X() { return x_; }
    pid_t Pid() const { return pid_; }
    // What a program needs to be a client of this compositor and of no X server.
    std::vector<std::string> ClientEnvironment() const;
    // The output on the Xvfb's screen, in pixels.
    XSession::Rect Output() const { return output_; }
    int Scale() const { return options_.scale; }
    // Gives weston the keyboard focus, so that keys reach its focused window.
    void Focus();
    // The program pid's first trial, started with Return on the focused GO (again until the
    // figure shows: the window may not be up at the first press, and once the trial runs Return
    // does nothing); the client area as the screen shows it, or nullopt.
    std::optional<XSession::Rect> StartTrial(pid_t pid);

  private:
    Options options_;
    TempDir runtime_;  // weston's XDG_RUNTIME_DIR, where its socket lives
    XSession x_;
    std::string socket_;
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    XSession::Rect output_{};
};

}  // namespace e2e
