#include "BenchServer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {
namespace {

using namespace std::chrono_literals;

// Process groups to end if the driver itself is interrupted: the destructors will not run then,
// and a server killed outright would leave its lock file behind.
std::array<std::atomic<pid_t>, 64> gGroups{};

void OnSignal(int sig) {
    for (auto& g : gGroups)
        if (const pid_t p = g.load()) kill(-p, SIGTERM);
    _exit(128 + sig);
}

void Remember(pid_t pid) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnSignal);
    }
    for (auto& g : gGroups) {
        pid_t none = 0;
        if (g.compare_exchange_strong(none, pid)) return;
    }
}

void Forget(pid_t pid) {
    for (auto& g : gGroups) {
        pid_t p = pid;
        if (g.compare_exchange_strong(p, 0)) return;
    }
}

std::string ResolveExecutable(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    const char* dirs = std::getenv("PATH");
    std::string list = dirs ? dirs : "/usr/bin:/bin";
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string candidate = list.substr(start, end - start) + "/" + path;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw std::runtime_error(path + " is not installed");
}

// One 32-bit value of a window's property of the given type, or Missing.
long SingleProperty(Display* d, Window w, Atom property, Atom type, long Missing) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success ||
        !data)
        return Missing;
    const long value = count == 1 && format == 32 ? *reinterpret_cast<long*>(data) : Missing;
    XFree(data);
    return value;
}

Window WindowProperty(Display* d, Window w, Atom property) {
    return static_cast<Window>(SingleProperty(d, w, property, XA_WINDOW, 0));
}

long CardinalProperty(Display* d, Window w, Atom property) { return SingleProperty(d, w, property, XA_CARDINAL, -1); }

// Top-level windows are children of the root without a window manager and one or two levels
// further down, inside frames, with one.
Window FindByPid(Display* d, Window parent, long pid, Atom pidAtom, int depth) {
    Window root, grandparent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &grandparent, &children, &count)) return 0;
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    for (unsigned int i = count; i-- > 0;) {  // topmost first
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (a.c_class == InputOutput && CardinalProperty(d, children[i], pidAtom) == pid) return children[i];
        if (depth < 3)
            if (const Window found = FindByPid(d, children[i], pid, pidAtom, depth + 1)) return found;
    }
    return 0;
}

// Windows of other processes come and go while they are looked at.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

Server::Server(int width, int height, bool windowManager, bool pollScreen)
    : FWidth(width), FHeight(height), FWindowManager(windowManager), FPoll(pollScreen) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pvelmar-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a directory for the server's logs");
    FDir = pattern;
    try {
        StartXvfb();
        if (windowManager) StartOpenbox();
    } catch (...) {
        Shutdown();
        throw;
    }
}

Server::~Server() { Shutdown(); }

pid_t Server::Spawn(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv, int keepFd) {
    const std::string executable = ResolveExecutable(path);
    const std::string log = FDir + "/" + std::to_string(FChildren.size()) + "-" +
                            std::filesystem::path(path).filename().string() + ".log";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM") continue;
        bool overridden = false;
        for (const std::string& x : extraEnv) overridden |= x.substr(0, x.find('=')) == name;
        if (!overridden) env.push_back(entry);
    }
    if (FDisplayNumber >= 0) env.push_back(std::string("DISPLAY=:").append(std::to_string(FDisplayNumber)));
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    // Everything the child needs is prepared before fork.
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A group of its own, so that one signal reaches all it starts; and it dies with the driver.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        execve(executable.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also from this side, so that a signal sent at once finds the group
    Remember(pid);
    FChildren.push_back({pid, path});
    return pid;
}

void Server::StartXvfb() {
    // Xvfb picks a free display itself and writes its number here once it takes connections.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = Spawn("Xvfb",
                            {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                             std::to_string(FWidth) + "x" + std::to_string(FHeight) + "x24", "-nolisten", "tcp",
                             "-noreset", "-br"},
                            {}, fds[1]);
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + 10s;
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        char buffer[16];
        const ssize_t n = left > 0 && poll(&p, 1, static_cast<int>(left)) > 0 ? read(fds[0], buffer, sizeof buffer) : 0;
        if (n <= 0) {
            close(fds[0]);
            throw std::runtime_error("Xvfb did not start (pid " + std::to_string(pid) + ", log in " + FDir + ")");
        }
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    FDisplayNumber = std::stoi(number);
    const std::string name = std::string(":").append(std::to_string(FDisplayNumber));
    FDisplay = XOpenDisplay(name.c_str());
    if (!FDisplay) throw std::runtime_error("cannot connect to Xvfb");
    XSetErrorHandler(IgnoreXError);
    int event, error, major, minor;
    if (!XTestQueryExtension(FDisplay, &event, &error, &major, &minor))
        throw std::runtime_error("Xvfb has no XTEST extension");
    if (!FPoll) {
        if (!XDamageQueryExtension(FDisplay, &FDamageEvent, &error))
            throw std::runtime_error("Xvfb has no DAMAGE extension (run with --poll)");
        XDamageQueryVersion(FDisplay, &major, &minor);
        // Raw rectangles: one event per drawing request, for the root and everything on it.
        XDamageCreate(FDisplay, DefaultRootWindow(FDisplay), XDamageReportRawRectangles);
        XSync(FDisplay, False);
    }
}

void Server::StartOpenbox() {
    // Empty configuration homes: the packaged defaults, whatever the user has set up.
    const std::string config = FDir + "/config", cache = FDir + "/cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(cache);
    const pid_t pid = Spawn("openbox", {"--sm-disable"}, {"XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache});
    const Atom check = XInternAtom(FDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    for (const auto deadline = Clock::now() + 10s;;) {
        if (WindowProperty(FDisplay, DefaultRootWindow(FDisplay), check)) return;
        if (!Running(pid) || Clock::now() > deadline) throw std::runtime_error("openbox did not start");
        std::this_thread::sleep_for(10ms);
    }
}

pid_t Server::Launch(const std::string& path, Clock::time_point* started) {
    if (started) *started = Clock::now();
    return Spawn(path, {}, {});
}

Server::Child* Server::Find(pid_t pid) {
    for (Child& c : FChildren)
        if (c.pid == pid) return &c;
    return nullptr;
}

bool Server::Running(pid_t pid) {
    Child* c = Find(pid);
    if (!c || c->reaped) return false;
    // The exited process stays a zombie until Stop reaps it, so its number, which names its
    // group too, cannot pass to another process meanwhile.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void Server::Stop(pid_t pid) {
    Child* c = Find(pid);
    if (!c || c->reaped) return;
    kill(-pid, SIGTERM);
    for (const auto deadline = Clock::now() + 3s; Running(pid) && Clock::now() < deadline;)
        std::this_thread::sleep_for(2ms);
    kill(-pid, SIGKILL);  // whatever is left of the group
    waitpid(pid, nullptr, 0);
    c->reaped = true;
    Forget(pid);
}

long Server::PeakRssKb(pid_t pid) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void Server::Shutdown() noexcept {
    if (FDisplay) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
    // The programs first, the window manager next, the server last.
    for (auto c = FChildren.rbegin(); c != FChildren.rend(); ++c) Stop(c->pid);
    FChildren.clear();
    std::error_code ignored;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ignored);
}

Window Server::FindWindow(pid_t pid) {
    return FindByPid(FDisplay, DefaultRootWindow(FDisplay), pid, XInternAtom(FDisplay, "_NET_WM_PID", False), 0);
}

Rect Server::ClientRect(Window w) {
    Window root, child;
    int x, y;
    unsigned int width, height, border, depth;
    if (!XGetGeometry(FDisplay, w, &root, &x, &y, &width, &height, &border, &depth)) return {};
    if (!XTranslateCoordinates(FDisplay, w, root, 0, 0, &x, &y, &child)) return {};
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

void Server::Focus(Window w) {
    if (FWindowManager) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(FDisplay, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: obeyed at once
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(FDisplay, DefaultRootWindow(FDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
    } else {
        XSetInputFocus(FDisplay, w, RevertToPointerRoot, CurrentTime);
    }
    XFlush(FDisplay);
    for (const auto deadline = Clock::now() + 2s; Clock::now() < deadline;) {
        Window focus;
        int revert;
        XGetInputFocus(FDisplay, &focus, &revert);
        if (focus == w) return;
        std::this_thread::sleep_for(2ms);
    }
    throw std::runtime_error("the window did not take the keyboard focus");
}

void Server::Key(unsigned long keysym) {
    const unsigned int code = XKeysymToKeycode(FDisplay, keysym);
    XTestFakeKeyEvent(FDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(FDisplay, code, False, CurrentTime);
    XFlush(FDisplay);
}

void Server::Click(int x, int y) {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), x, y, CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
    XFlush(FDisplay);
}

bool Server::Wait(Clock::time_point deadline, const std::function<void(const XEvent&)>& onEvent) {
    for (;;) {
        bool any = false;
        while (XPending(FDisplay)) {
            XEvent e;
            XNextEvent(FDisplay, &e);
            if (onEvent) onEvent(e);
            any = true;
        }
        const auto now = Clock::now();
        if (any) return true;
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (FPoll) {
            std::this_thread::sleep_for(std::min(left, std::chrono::microseconds(250)));
            return Clock::now() < deadline;
        }
        pollfd p{ConnectionNumber(FDisplay), POLLIN, 0};
        poll(&p, 1, static_cast<int>((left.count() + 999) / 1000));
    }
}

void Server::Drain() {
    XSync(FDisplay, False);
    while (XPending(FDisplay)) {
        XEvent e;
        XNextEvent(FDisplay, &e);
    }
}

void Server::WaitQuiet(int quietMs, Clock::time_point deadline) {
    if (FPoll) {
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(quietMs)));
        return;
    }
    Drain();
    while (Clock::now() < deadline) {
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
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > FWidth || r.y + r.height > FHeight)
        return {};
    XImage* image = XGetImage(FDisplay, DefaultRootWindow(FDisplay), r.x, r.y, static_cast<unsigned>(r.width),
                              static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

}  // namespace bench
