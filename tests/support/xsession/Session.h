// An X session of our own, for the end-to-end tests and the benchmarks alike: a private Xvfb on a
// display number the server picks itself, openbox if asked for, programs started in it with a
// controlled environment, their windows found and read, keys and clicks sent through XTEST and
// the screen read back. Every wait is bounded and carries on through signals (EINTR), and
// everything started is ended and reaped when the session goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Xlib's Display, declared here so that Xlib's macros (None, Bool, Status) stay out of the users'
// headers; windows are Xlib's XIDs, unsigned long.
struct _XDisplay;

namespace xsession {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // row by row, 0xRRGGBB

    uint32_t At(int x, int y) const;  // throws std::out_of_range outside the image
};

// On SIGINT, SIGTERM or SIGHUP, ends the process groups that every session of this process has
// started, and exits. Destructors do not run then, and a server killed outright by the death
// signal leaves its lock file behind. For programs (not tests) that may be interrupted.
void StopChildrenOnSignals();

class Session {
  public:
    // Starts Xvfb with one width x height x 24 screen and a black root on a display number the
    // server picks itself, and openbox if withWindowManager. Throws std::runtime_error saying
    // what failed.
    Session(int width, int height, bool withWindowManager);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string Display() const;  // ":N"
    pid_t ServerPid() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasWindowManager() const { return windowManager_; }
    // The session's own connection, for what the session does not wrap; throws
    // std::runtime_error once the server is gone.
    _XDisplay* Connection() const;

    // Starts a program with DISPLAY set to this server, in a process group of its own that dies
    // with this process. WAYLAND_DISPLAY and QT_QPA_PLATFORM are not passed on, so that a toolkit
    // cannot wander off to another display or to an offscreen platform set for unit tests;
    // extraEnv holds "NAME=value" entries that override all this. A path without '/' is looked
    // up in PATH. stdout and stderr go to files read by Stdout/Stderr. Allowed after KillServer
    // too, to see how a program meets a display that is not there.
    pid_t Launch(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});
    std::string Stdout(pid_t pid) const;
    std::string Stderr(pid_t pid) const;
    // The wait status (as from waitpid) once the child has exited, nullopt if it still runs after
    // timeoutMs. Asking again after it exited gives the same status.
    std::optional<int> WaitExit(pid_t pid, int timeoutMs);
    bool Running(pid_t pid);
    // SIGTERM to the child's process group, a bounded wait, then SIGKILL for what is left.
    void Stop(pid_t pid);
    // Kills Xvfb with SIGKILL, as when a display goes away under a program. Afterwards the
    // methods that talk to the server throw std::runtime_error.
    void KillServer();

    // Xlib errors seen on this session's connection, as text. They are recorded rather than fatal,
    // because windows of other processes may vanish while they are being looked at.
    std::vector<std::string> XErrors() const;

    // A mapped (viewable) client window titled title (_NET_WM_NAME or WM_NAME), or one of the
    // process pid (_NET_WM_PID); 0 if none appears within timeoutMs. With a window manager this
    // is the client, not the frame around it.
    unsigned long FindWindow(const std::string& title, int timeoutMs);
    unsigned long FindWindowOf(pid_t pid, int timeoutMs);
    Rect ClientRect(unsigned long window);  // position on the root window and size, no frame
    // The values of a CARDINAL property (e.g. _NET_FRAME_EXTENTS); empty if the window has none.
    std::vector<long> CardinalProperty(unsigned long window, const std::string& name);

    // Input as a user gives it, through XTEST, to whatever window has the focus.
    // Activate: _NET_ACTIVE_WINDOW through the window manager, else raise and focus; returns once
    // the window has the keyboard focus and throws if it does not get it.
    void Activate(unsigned long window);
    // Presses the held keysyms in order, then keysym, and releases them all in reverse. Shift is
    // added for a keysym on a key's shifted level (XK_M). Each key is stamped later than the
    // last, so that no program takes two for a held key's repeat. Throws std::invalid_argument
    // for a keysym on no key.
    void Key(unsigned long keysym, const std::vector<unsigned long>& held = {});
    // Moves the pointer there and clicks button 1; releases only once a window manager's grab
    // has let the press through. Flushed.
    void Click(int rootX, int rootY);

    Image Grab();        // the whole screen
    Image Grab(Rect r);  // r must lie inside the screen, else std::out_of_range
    // Grabs r until pred accepts the image or timeoutMs has passed; returns the last image grabbed.
    Image WaitFor(Rect r, const std::function<bool(const Image&)>& pred, int timeoutMs);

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
    // Signals each group still running, then waits for all of them up to timeoutMs; true once
    // every one has been reaped.
    bool Signal(const std::vector<Child*>& children, int signal, int timeoutMs);
    void End(const std::vector<Child*>& children) noexcept;
    void StartServer(int width, int height);
    void StartWindowManager();
    unsigned long FindWindowWhere(const std::function<bool(unsigned long)>& match, int timeoutMs);
    void CloseConnection();
    void Shutdown() noexcept;
    // The server's clock, read from the time of a property change on a window of our own.
    unsigned long ServerTime();

    std::string dir_;  // private directory for logs and openbox's configuration
    std::vector<Child> children_;
    int launches_ = 0;
    int displayNumber_ = -1;
    int width_ = 0, height_ = 0;
    bool windowManager_ = false;
    _XDisplay* display_ = nullptr;
    bool connectionLost_ = false;
    std::vector<std::string> xErrors_;
    unsigned long clockWindow_ = 0;
    unsigned long lastKeyTime_ = 0;  // the server's clock once the last key was released
};

}  // namespace xsession
