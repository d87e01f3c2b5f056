#include "xsession/Session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace xsession {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kStartTimeoutMs = 10000;  // Xvfb and openbox take well under a second when idle
constexpr int kInputTimeoutMs = 10000;  // for the focus, and for a frozen pointer
constexpr int kTermTimeoutMs = 3000;
constexpr int kKillTimeoutMs = 5000;

Clock::time_point Deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string ResolveExecutable(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    const char* dirs = std::getenv("PATH");
    std::istringstream list(dirs ? dirs : "/usr/bin:/bin");
    for (std::string dir; std::getline(list, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + path;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(path + " is not installed (not found in PATH)");
}

// waitpid that carries on through signals; -1 and errno as waitpid otherwise.
pid_t WaitPid(pid_t pid, int* status, int options) {
    pid_t r;
    do r = waitpid(pid, status, options);
    while (r < 0 && errno == EINTR);
    return r;
}

// The process groups that StopChildrenOnSignals ends: one slot per running child of any session.
std::array<std::atomic<pid_t>, 64> gGroups{};

void OnStopSignal(int sig) {
    for (auto& g : gGroups)
        if (const pid_t p = g.load()) kill(-p, SIGTERM);
    _exit(128 + sig);
}

void Remember(pid_t pid) {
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

// Xlib's error handler is process-wide. Errors on our sessions' connections are recorded for
// the session; errors on any other connection in the process go to whatever handled them before.
std::mutex gErrorsMutex;
std::map<Display*, std::vector<std::string>*> gErrorLogs;
XErrorHandler gPreviousHandler = nullptr;

int RecordXError(Display* display, XErrorEvent* event) {
    char text[160];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::ostringstream entry;
    entry << text << " (request " << static_cast<int>(event->request_code) << '.'
          << static_cast<int>(event->minor_code) << ", resource 0x" << std::hex << event->resourceid
          << ')';
    {
        std::lock_guard lock(gErrorsMutex);
        if (auto it = gErrorLogs.find(display); it != gErrorLogs.end()) {
            it->second->push_back(entry.str());
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

// When a connection breaks, Xlib calls the process-wide I/O error handler and then the
// connection's exit handler, and both exit by default. For our connections the first stays
// quiet and the second only takes note; Xlib then treats the connection as dead and later
// requests on it fail without harm.
XIOErrorHandler gPreviousIOHandler = nullptr;

int OnIOError(Display* display) {
    {
        std::lock_guard lock(gErrorsMutex);
        if (gErrorLogs.count(display)) return 0;
    }
    return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

void OnConnectionLost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

// A window property as Xlib hands it over: 8-bit data as bytes, 32-bit data as longs. A missing
// property, or one of another type than asked for, has format 0.
struct Property {
    int format = 0;
    std::string bytes;
    std::vector<long> longs;
};

Property ReadProperty(Display* d, Window w, Atom property, Atom type, long maxLongs) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Property p;
    if (XGetWindowProperty(d, w, property, 0, maxLongs, False, type, &actual, &format, &count,
                           &after, &data) != Success)
        return p;
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (!data || (type != AnyPropertyType && actual != type)) return p;
    p.format = format;
    if (format == 8) p.bytes.assign(reinterpret_cast<const char*>(data), count);
    if (format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);  // Xlib widens them to long
        p.longs.assign(values, values + count);
    }
    return p;
}

long SingleProperty(Display* d, Window w, Atom property, Atom type, long missing) {
    const Property p = ReadProperty(d, w, property, type, 1);
    return p.format == 32 && p.longs.size() == 1 ? p.longs[0] : missing;
}

std::string TextProperty(Display* d, Window w, Atom property) {
    return ReadProperty(d, w, property, AnyPropertyType, 4096).bytes;
}

// Top-level windows are children of the root without a window manager and sit one or two
// levels further down inside frames with one, so a shallow walk of the viewable windows, the
// topmost first, finds them.
Window FindViewable(Display* d, Window parent, const std::function<bool(unsigned long)>& match,
                    int depth) {
    Window root, parentOfParent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &parentOfParent, &children, &count)) return 0;
    const std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    for (unsigned int i = count; i-- > 0;) {
        const Window w = children[i];
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        if (match(w)) return w;
        if (depth < 3)
            if (const Window found = FindViewable(d, w, match, depth + 1)) return found;
    }
    return 0;
}

uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long max = mask >> std::countr_zero(mask);
    return static_cast<uint32_t>(value * 255 / max);
}

size_t Offset(int x, int y, int rowLength) {
    return static_cast<size_t>(y) * static_cast<size_t>(rowLength) + static_cast<size_t>(x);
}

}  // namespace

void StopChildrenOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

uint32_t Image::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside a " + std::to_string(width) + "x" +
                                std::to_string(height) + " image");
    return pixels.at(Offset(x, y, width));
}

Session::Session(int width, int height, bool withWindowManager)
    : windowManager_(withWindowManager) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error("XSession: screen size must be positive, not " +
                                 std::to_string(width) + "x" + std::to_string(height));
    std::string pattern = std::filesystem::temp_directory_path() / "xsession-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("XSession: cannot create a directory for logs: " +
                                 std::string(strerror(errno)));
    dir_ = pattern;
    // The destructor will not run if the constructor throws, so a half-started session is
    // taken down here.
    try {
        StartServer(width, height);
        if (withWindowManager) StartWindowManager();
    } catch (...) {
        Shutdown();
        throw;
    }
}

Session::~Session() { Shutdown(); }

std::string Session::Display() const {
    // Appended rather than ":" + ..., which trips g++ 12's false -Wrestrict alarm at -O2.
    std::string display = ":";
    return display.append(std::to_string(displayNumber_));
}

pid_t Session::ServerPid() const { return children_.empty() ? 0 : children_.front().pid; }

void Session::StartServer(int width, int height) {
    // Xvfb chooses a free display number itself and writes it to this pipe once it accepts
    // connections, which avoids both guessing numbers and racing other sessions for them.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("XSession: pipe: " + std::string(strerror(errno)));
    pid_t pid;
    try {
        // A black root (-br) rather than the grey weave: until a program paints its new window,
        // the window is black too, so "nothing drawn yet" looks the same everywhere.
        pid = Spawn("Xvfb",
                    {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                     "tcp", "-noreset", "-br"},
                    Environment({}), fds[1]);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);  // so that reading sees end of file if Xvfb dies
    std::string number;
    const auto deadline = Deadline(kStartTimeoutMs);
    while (number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        char buffer[16];
        ssize_t n = 0;
        if (ready > 0) {
            do n = read(fds[0], buffer, sizeof buffer);
            while (n < 0 && errno == EINTR);
        }
        if (n <= 0) {
            close(fds[0]);
            throw std::runtime_error(std::string("XSession: Xvfb ") +
                                     (ready == 0 ? "did not report its display within " +
                                                       std::to_string(kStartTimeoutMs) + " ms"
                                                 : "exited during start") +
                                     "; its output:\n" + Stderr(pid));
        }
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    displayNumber_ = std::stoi(number);

    display_ = XOpenDisplay(Display().c_str());
    if (!display_) throw std::runtime_error("XSession: cannot connect to Xvfb at " + Display());
    static std::once_flag installed;
    std::call_once(installed, [] {
        gPreviousHandler = XSetErrorHandler(RecordXError);
        gPreviousIOHandler = XSetIOErrorHandler(OnIOError);
    });
    {
        std::lock_guard lock(gErrorsMutex);
        gErrorLogs[display_] = &xErrors_;
    }
    XSetIOErrorExitHandler(display_, OnConnectionLost, &connectionLost_);

    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("XSession: Xvfb has no XTEST extension, which input needs");
    width_ = DisplayWidth(display_, DefaultScreen(display_));
    height_ = DisplayHeight(display_, DefaultScreen(display_));
}

void Session::StartWindowManager() {
    // An empty configuration home keeps the user's own openbox settings out, so every run sees
    // the packaged defaults (/etc/xdg/openbox).
    const std::string config = dir_ + "/config", cache = dir_ + "/cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(cache);
    const pid_t pid = Spawn("openbox", {"--sm-disable"},
                            Environment({"XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache}));
    const auto deadline = Deadline(kStartTimeoutMs);
    auto waitFor = [&](const char* what, const std::function<bool()>& done) {
        while (!done()) {
            if (Child& openbox = Find(pid); Reap(openbox))
                throw std::runtime_error("XSession: openbox ended with " +
                                         Describe(*openbox.status) +
                                         " during start; its output:\n" + Stderr(pid));
            if (Clock::now() >= deadline)
                throw std::runtime_error("XSession: openbox did not " + std::string(what) +
                                         " within " + std::to_string(kStartTimeoutMs) +
                                         " ms; its output:\n" + Stderr(pid));
            std::this_thread::sleep_for(10ms);
        }
    };
    ::Display* d = Connection();
    const Window root = DefaultRootWindow(d);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    waitFor("announce itself", [&] { return SingleProperty(d, root, check, XA_WINDOW, 0) != 0; });

    // openbox announces itself a little before it handles map requests, and a window mapped in
    // between stays unmapped for good. So a window of our own is mapped, again now and then,
    // until openbox has shown it: from then on it is managing windows.
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    int attempt = 0;
    waitFor("manage a window", [&] {
        if (attempt++ % 10 == 0) XMapWindow(d, probe);
        XWindowAttributes a;
        return XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
    });
    XDestroyWindow(d, probe);
    XSync(d, False);
}

std::vector<std::string> Session::Environment(const std::vector<std::string>& extraEnv) const {
    std::vector<std::string> env;
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e, n = name(entry);
        if (n != "DISPLAY" && n != "WAYLAND_DISPLAY" && n != "QT_QPA_PLATFORM")
            env.push_back(entry);
    }
    if (displayNumber_ >= 0) env.push_back("DISPLAY=" + Display());
    for (const std::string& extra : extraEnv) {
        std::erase_if(env, [&](const std::string& entry) { return name(entry) == name(extra); });
        env.push_back(extra);
    }
    return env;
}

pid_t Session::Spawn(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int keepFd) {
    const std::string executable = ResolveExecutable(path);
    const std::string base = dir_ + "/" + std::to_string(++launches_) + "-" +
                             std::filesystem::path(path).filename().string();
    Child child{0, path, base + ".out", base + ".err", {}};

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int status[2];  // carries errno from a failed exec; closes unread on success
    if (pipe2(status, O_CLOEXEC) != 0)
        throw std::runtime_error("XSession: pipe: " + std::string(strerror(errno)));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own lets one kill() reach whatever the program starts in turn; the death
        // signal takes the child down even if this process is killed before its destructors run.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = open(child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open(child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in >= 0 && out >= 0 && err >= 0 && dup2(in, 0) == 0 && dup2(out, 1) == 1 &&
            dup2(err, 2) == 2 && (keepFd < 0 || fcntl(keepFd, F_SETFD, 0) == 0))
            execve(executable.c_str(), argv.data(), envp.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    close(status[1]);
    if (pid < 0) {
        close(status[0]);
        throw std::runtime_error("XSession: fork: " + std::string(strerror(forkError)));
    }
    // Also from this side, so that a signal sent to the group at once finds it.
    setpgid(pid, pid);
    int error = 0;
    ssize_t n;
    do n = read(status[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close(status[0]);
    if (n > 0) {
        WaitPid(pid, nullptr, 0);
        throw std::runtime_error("XSession: cannot start " + path + ": " + strerror(error));
    }
    Remember(pid);
    child.pid = pid;
    children_.push_back(std::move(child));
    return pid;
}

pid_t Session::Launch(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv) {
    return Spawn(path, args, Environment(extraEnv));
}

Session::Child& Session::Find(pid_t pid) {
    for (Child& c : children_)
        if (c.pid == pid) return c;
    throw std::invalid_argument("XSession: process " + std::to_string(pid) +
                                " was not started by this session");
}

const Session::Child& Session::Find(pid_t pid) const {
    return const_cast<Session*>(this)->Find(pid);
}

std::string Session::Stdout(pid_t pid) const { return ReadFile(Find(pid).outPath); }
std::string Session::Stderr(pid_t pid) const { return ReadFile(Find(pid).errPath); }

bool Session::Reap(Child& child) {
    if (child.status) return true;
    // Looked at without reaping first: while the exited child is a zombie its number, which
    // names its group too, cannot pass to another process, so what is left of the group can be
    // killed without hitting a stranger.
    siginfo_t info{};
    int r;
    do r = waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid == 0) return false;  // still running
    int status = -1;  // -1: reaped elsewhere, status unknown
    if (r == 0) {
        kill(-child.pid, SIGKILL);
        if (WaitPid(child.pid, &status, 0) != child.pid) status = -1;
    }
    child.status = status;
    Forget(child.pid);
    return true;
}

std::optional<int> Session::WaitExit(pid_t pid, int timeoutMs) {
    Child& child = Find(pid);
    for (const auto deadline = Deadline(timeoutMs);;) {
        if (Reap(child)) return child.status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

bool Session::Running(pid_t pid) { return !Reap(Find(pid)); }

bool Session::Signal(const std::vector<Child*>& children, int signal, int timeoutMs) {
    for (Child* c : children)
        if (!Reap(*c)) kill(-c->pid, signal);
    for (const auto deadline = Deadline(timeoutMs);;) {
        bool running = false;
        for (Child* c : children) running |= !Reap(*c);
        if (!running) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

void Session::End(const std::vector<Child*>& children) noexcept {
    // SIGTERM first, so that Xvfb removes its socket and lock files; SIGKILL for what is left.
    if (Signal(children, SIGTERM, kTermTimeoutMs) || Signal(children, SIGKILL, kKillTimeoutMs))
        return;
    for (const Child* c : children)
        if (!c->status)
            std::fprintf(stderr, "XSession: %s (pid %d) would not die\n", c->name.c_str(),
                         static_cast<int>(c->pid));
}

void Session::Stop(pid_t pid) { End({&Find(pid)}); }

void Session::KillServer() {
    CloseConnection();
    if (children_.empty()) return;
    if (!Signal({&children_.front()}, SIGKILL, kKillTimeoutMs))
        throw std::runtime_error("XSession: Xvfb survived SIGKILL");
}

_XDisplay* Session::Connection() const {
    if (!display_ || connectionLost_)
        throw std::runtime_error("XSession: the X server at " + Display() + " is gone");
    return display_;
}

void Session::CloseConnection() {
    if (!display_) return;
    clockWindow_ = 0;
    lastKeyTime_ = 0;
    {
        std::lock_guard lock(gErrorsMutex);
        gErrorLogs.erase(display_);
    }
    XCloseDisplay(display_);
    display_ = nullptr;
}

void Session::Shutdown() noexcept {
    CloseConnection();
    // The programs first, the window manager next, the server last.
    std::vector<Child*> children;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) children.push_back(&*it);
    End(children);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> Session::XErrors() const {
    std::lock_guard lock(gErrorsMutex);
    return xErrors_;
}

unsigned long Session::FindWindowWhere(const std::function<bool(unsigned long)>& match,
                                       int timeoutMs) {
    for (const auto deadline = Deadline(timeoutMs);;) {
        ::Display* d = Connection();
        if (const Window w = FindViewable(d, DefaultRootWindow(d), match, 0)) return w;
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(20ms);
    }
}

unsigned long Session::FindWindow(const std::string& title, int timeoutMs) {
    return FindWindowWhere(
        [&](unsigned long w) {
            ::Display* d = Connection();
            const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
            return TextProperty(d, w, netWmName) == title ||
                   TextProperty(d, w, XA_WM_NAME) == title;
        },
        timeoutMs);
}

unsigned long Session::FindWindowOf(pid_t pid, int timeoutMs) {
    return FindWindowWhere(
        [&](unsigned long w) {
            ::Display* d = Connection();
            XWindowAttributes a;
            return XGetWindowAttributes(d, w, &a) && a.c_class == InputOutput &&
                   SingleProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, -1) ==
                       pid;
        },
        timeoutMs);
}

Rect Session::ClientRect(unsigned long window) {
    ::Display* d = Connection();
    XWindowAttributes a;
    int x, y;
    Window child;
    if (!XGetWindowAttributes(d, window, &a) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        throw std::runtime_error("XSession: there is no window " + std::to_string(window));
    return {x, y, a.width, a.height};
}

std::vector<long> Session::CardinalProperty(unsigned long window, const std::string& name) {
    ::Display* d = Connection();
    return ReadProperty(d, window, XInternAtom(d, name.c_str(), False), XA_CARDINAL, 64).longs;
}

void Session::Activate(unsigned long window) {
    ::Display* d = Connection();
    if (windowManager_) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: obeyed at once, whatever the focus rules say
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        // Nobody answers _NET_ACTIVE_WINDOW without a window manager, so do what one would do.
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    }
    XFlush(d);
    for (const auto deadline = Deadline(kInputTimeoutMs);;) {
        Window focus;
        int revert;
        XGetInputFocus(Connection(), &focus, &revert);
        if (focus == window) return;
        if (Clock::now() >= deadline)
            throw std::runtime_error("XSession: window " + std::to_string(window) +
                                     " did not take the keyboard focus within " +
                                     std::to_string(kInputTimeoutMs) + " ms");
        std::this_thread::sleep_for(2ms);
    }
}

void Session::Key(unsigned long keysym, const std::vector<unsigned long>& held) {
    ::Display* d = Connection();
    auto keycode = [&](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (!code)
            throw std::invalid_argument("XSession: no key gives " +
                                        std::string(XKeysymToString(sym) ? XKeysymToString(sym)
                                                                         : std::to_string(sym)));
        return code;
    };
    std::vector<KeyCode> codes;
    for (const KeySym h : held) codes.push_back(keycode(h));
    const KeyCode code = keycode(keysym);
    // A keysym on the shifted level of its key (M on the m key) takes Shift, as on a keyboard.
    const bool shiftHeld = std::any_of(held.begin(), held.end(), [](unsigned long h) {
        return h == XK_Shift_L || h == XK_Shift_R;
    });
    if (!shiftHeld && XkbKeycodeToKeysym(d, code, 0, 0) != keysym &&
        XkbKeycodeToKeysym(d, code, 0, 1) == keysym)
        codes.push_back(keycode(XK_Shift_L));
    codes.push_back(code);
    // A release and a press of the same key with the same time stamp is what the server sends
    // for a held key's repeat, and a nested compositor (weston's X11 backend) drops both: a key
    // typed twice within one millisecond of the server's clock would count once. So each key
    // waits until the clock has moved on from the last one's release.
    if (lastKeyTime_) {
        for (const auto deadline = Deadline(kInputTimeoutMs);
             static_cast<int32_t>(ServerTime() - lastKeyTime_) <= 0;) {
            if (Clock::now() >= deadline)
                throw std::runtime_error("XSession: the server's clock stood still");
            std::this_thread::sleep_for(1ms);
        }
    }
    for (const KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c)
        XTestFakeKeyEvent(d, *c, False, CurrentTime);
    XFlush(d);
    lastKeyTime_ = ServerTime();
}

unsigned long Session::ServerTime() {
    ::Display* d = Connection();
    if (!clockWindow_) {
        XSetWindowAttributes a{};
        a.event_mask = PropertyChangeMask;
        clockWindow_ = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly,
                                     CopyFromParent, CWEventMask, &a);
    }
    // An empty append changes nothing but still notifies, stamped with the server's time; the
    // requests before it, the keys among them, were stamped no later.
    const Atom clock = XInternAtom(d, "XSESSION_CLOCK", False);
    XChangeProperty(d, clockWindow_, clock, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(d, clockWindow_, PropertyChangeMask, &e);
    return e.xproperty.time;
}

void Session::Click(int rootX, int rootY) {
    ::Display* d = Connection();
    const int screen = DefaultScreen(d);
    XTestFakeMotionEvent(d, screen, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    // A window manager that binds clicks on client windows (openbox does, to focus and raise)
    // grabs the pointer on the press and freezes it until it has passed the press on; a release
    // queued behind the frozen press is lost now and then, the press with it. So the release
    // waits until the pointer moves again: a one-pixel move, queued behind the press like
    // anything else, shows in XQueryPointer once the pointer is thawed.
    const int nudgeX = rootX + 1 < width_ ? rootX + 1 : rootX - 1;
    XTestFakeMotionEvent(d, screen, nudgeX, rootY, CurrentTime);
    bool thawed = false;
    for (const auto deadline = Deadline(kInputTimeoutMs); !thawed && Clock::now() < deadline;) {
        Window root, child;
        int x = -1, y, windowX, windowY;
        unsigned int mask;
        XQueryPointer(Connection(), DefaultRootWindow(d), &root, &child, &x, &y, &windowX,
                      &windowY, &mask);
        thawed = x == nudgeX;
        if (!thawed) std::this_thread::sleep_for(1ms);
    }
    XTestFakeMotionEvent(d, screen, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    if (!thawed)
        throw std::runtime_error("XSession: the pointer stayed frozen for " +
                                 std::to_string(kInputTimeoutMs) + " ms after a press at (" +
                                 std::to_string(rootX) + ", " + std::to_string(rootY) + ")");
}

Image Session::Grab() { return Grab({0, 0, width_, height_}); }

Image Session::Grab(Rect r) {
    ::Display* d = Connection();
    if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.x + r.width > width_ ||
        r.y + r.height > height_)
        throw std::out_of_range("XSession: grab of " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + " at (" + std::to_string(r.x) + ", " +
                                std::to_string(r.y) + ") does not lie inside the screen");
    std::unique_ptr<XImage, void (*)(XImage*)> xi(
        XGetImage(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), AllPlanes, ZPixmap),
        [](XImage* i) { XDestroyImage(i); });
    if (!xi) {
        Connection();  // says so if the server has gone
        throw std::runtime_error("XSession: XGetImage failed");
    }
    Image image{r.width, r.height, std::vector<uint32_t>(Offset(0, r.height, r.width))};
    // Xvfb's 24-bit screen comes as 0x00RRGGBB words in host order, which are copied row by row:
    // decoding pixel by pixel more than doubles the time of a full-screen grab, and the waits
    // grab over and over. Other layouts take the slow way.
    const bool hostOrder =
        (xi->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
    if (xi->bits_per_pixel == 32 && hostOrder && xi->red_mask == 0xFF0000 &&
        xi->green_mask == 0xFF00 && xi->blue_mask == 0xFF) {
        for (int y = 0; y < r.height; ++y) {
            uint32_t* row = image.pixels.data() + Offset(0, y, r.width);
            std::memcpy(row, xi->data + Offset(0, y, xi->bytes_per_line),
                        sizeof(uint32_t) * static_cast<size_t>(r.width));
            for (int x = 0; x < r.width; ++x) row[x] &= 0xFFFFFF;
        }
        return image;
    }
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const unsigned long p = XGetPixel(xi.get(), x, y);
            image.pixels[Offset(x, y, r.width)] = Channel(p, xi->red_mask) << 16 |
                                                  Channel(p, xi->green_mask) << 8 |
                                                  Channel(p, xi->blue_mask);
        }
    return image;
}

Image Session::WaitFor(Rect r, const std::function<bool(const Image&)>& pred, int timeoutMs) {
    for (const auto deadline = Deadline(timeoutMs);;) {
        Image image = Grab(r);
        if (pred(image) || Clock::now() >= deadline) return image;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace xsession
