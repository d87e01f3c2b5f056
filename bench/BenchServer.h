// A private X server for the benchmarks: Xvfb on a display number it picks itself, openbox if
// asked for, the programs under test started in it, keys typed through XTEST and the screen
// read back. Everything started is stopped when the object goes, or when the driver is
// interrupted.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

class Server {
public:
    // pollScreen: wake up every quarter millisecond instead of on DAMAGE events.
    Server(int width, int height, bool windowManager, bool pollScreen);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Display* Connection() const { return FDisplay; }

    // Starts path with DISPLAY set to this server; started is taken just before fork.
    pid_t Launch(const std::string& path, Clock::time_point* started = nullptr);
    // SIGTERM to the process group, a bounded wait, then SIGKILL.
    void Stop(pid_t pid);
    bool Running(pid_t pid);
    long PeakRssKb(pid_t pid) const;  // VmHWM, 0 if it cannot be read

    Window FindWindow(pid_t pid);  // the process's mapped top-level client window, or 0
    Rect ClientRect(Window w);     // on the root window
    void Focus(Window w);          // through the window manager if there is one; bounded wait
    void Key(unsigned long keysym);  // press and release through XTEST, flushed
    void Click(int x, int y);        // button 1 at (x, y) on the root window, likewise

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
    struct Child {
        pid_t pid;
        std::string name;
        bool reaped = false;
    };
    pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnv, int keepFd = -1);
    Child* Find(pid_t pid);
    void StartXvfb();
    void StartOpenbox();
    void Shutdown() noexcept;

    std::string FDir;
    std::vector<Child> FChildren;
    int FDisplayNumber = -1;
    int FWidth, FHeight;
    bool FWindowManager;
    bool FPoll;
    Display* FDisplay = nullptr;
    int FDamageEvent = 0;
};

}  // namespace bench
