// A real Wayland compositor for the tests: weston's X11 backend inside a private Xvfb. XTEST
// input on the Xvfb reaches weston and through it the focused Wayland window, and each of
// weston's outputs is a window of the Xvfb whose pixels are the output's own (scale included),
// laid side by side on the Xvfb as they are in weston's own space (screen0, screen1, ...).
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
        int outputs = 1;     // how many outputs, each 1280x800 units, named screen0, screen1...
    };
    // Throws std::runtime_error if weston does not come up.
    explicit Weston(Options options);

    XSession& X() { return x_; }
    pid_t Pid() const { return pid_; }
    // What a program needs to be a client of this compositor and of no X server.
    std::vector<std::string> ClientEnvironment() const;
    // An output on the Xvfb's screen, in pixels.
    XSession::Rect Output(int index = 0) const { return outputs_.at(index); }
    int Scale() const { return options_.scale; }
    // Gives weston the keyboard focus, so that keys reach its focused window, unless it has it:
    // the compositor is told of no change it could miss.
    void Focus();
    // The program pid's first trial, started with Return on the focused GO once its window is
    // up; the client area of the figure on that output as the screen shows it, or nullopt.
    std::optional<XSession::Rect> StartTrial(pid_t pid, int output = 0);
    // Whether a window covers part of an output's desktop.
    bool WindowUp();

  private:
    Options options_;
    TempDir runtime_;  // weston's XDG_RUNTIME_DIR, where its socket lives
    XSession x_;
    std::string socket_;
    pid_t pid_ = -1;
    std::vector<unsigned long> windows_;  // the outputs' windows on the Xvfb, in order
    std::vector<XSession::Rect> outputs_;
};

}  // namespace e2e
