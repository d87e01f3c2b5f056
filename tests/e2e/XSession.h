// Runs real programs against a private X server (Xvfb), optionally managed by openbox, and drives
// them the way a user does: xdotool for keys and clicks, XGetImage for what is on the screen.
// Every wait is bounded, and everything started is killed and reaped when the session goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Xlib's Display, declared here so that Xlib's macros (None, Bool, Status) stay out of tests.
struct _XDisplay;

namespace e2e {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // row by row, 0xRRGGBB

    uint32_t At(int x, int y) const;  // throws std::out_of_range outside the image
    bool SavePng(const std::string& path) const;
};

class XSession {
  public:
    struct Rect {
        int x, y, width, height;
    };

    // Starts Xvfb with one width x height x 24 screen on a display number the server picks itself,
    // and openbox if withWindowManager. Throws std::runtime_error saying what failed.
    XSession(int width, int height, bool withWindowManager);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    std::string Display() const;  // ":N"
    pid_t ServerPid() const;

    // Starts a program with DISPLAY set to this server. WAYLAND_DISPLAY and QT_QPA_PLATFORM are
    // not passed on, so that a toolkit cannot wander off to another display or to an offscreen
    // platform set for unit tests; extraEnv holds "NAME=value" entries that override all this.
    // A path without '/' is looked up in PATH. stdout and stderr go to files read by Stdout/Stderr.
    // Allowed after KillServer too, to see how a program meets a display that is not there.
    pid_t Launch(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});
    std::string Stdout(pid_t pid) const;
    std::string Stderr(pid_t pid) const;
    // The wait status (as from waitpid) once the child has exited, nullopt if it still runs after
    // timeoutMs. Asking again after it exited gives the same status.
    std::optional<int> WaitExit(pid_t pid, int timeoutMs);

    // A mapped (viewable) client window with title as _NET_WM_NAME or WM_NAME; 0 if none
    // appears within timeoutMs. With a window manager this is the client, not the frame around it.
    unsigned long FindWindow(const std::string& title, int timeoutMs);
    Rect ClientRect(unsigned long window);  // position on the root window and size, without frame

    // Input as a user gives it: xdotool through XTEST, to whatever window has the focus.
    void Key(const std::string& keysym);  // "Return", "n", "M", "Tab", "alt+F4"
    void Click(int rootX, int rootY);     // moves the pointer there and clicks button 1
    void Activate(unsigned long window);  // _NET_ACTIVE_WINDOW via the WM, else raise and focus

    Image Grab();        // the whole screen
    Image Grab(Rect r);  // r must lie inside the screen
    // Grabs r until pred accepts the image or timeoutMs has passed; returns the last image grabbed.
    Image WaitFor(Rect r, const std::function<bool(const Image&)>& pred, int timeoutMs);

    // Kills Xvfb with SIGKILL, as when a display goes away under a program. Afterwards the
    // methods that talk to the server throw std::runtime_error.
    void KillServer();

    // Xlib errors seen on this session's connection, as text. They are recorded rather than fatal,
    // because windows of other processes may vanish while they are being looked at.
    std::vector<std::string> XErrors() const;

  private:
    struct Child {
        pid_t pid;
        std::string name, outPath, errPath;
        std::optional<int> status;
    };

    pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
                const std::vector<std::string>& env, int keepFd = -1);
    std::vector<std::string> Environment(const std::vector<std::string>& extraEnv) const;
    Child& Find(pid_t pid);
    const Child& Find(pid_t pid) const;
    bool Reap(Child& child);
    void StartServer(int width, int height);
    void StartWindowManager();
    void RunXdotool(const std::vector<std::string>& args);
    _XDisplay* Connection() const;
    void CloseConnection();
    void Shutdown() noexcept;

    std::string dir_;  // private directory for logs and openbox's configuration
    std::vector<Child> children_;
    int launches_ = 0;
    int displayNumber_ = -1;
    int width_ = 0, height_ = 0;
    bool windowManager_ = false;
    _XDisplay* display_ = nullptr;
    bool connectionLost_ = false;
    std::vector<std::string> xErrors_;
};

}  // namespace e2e
