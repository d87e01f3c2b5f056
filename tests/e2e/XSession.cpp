#include "XSession.h"

// Qt before Xlib: Xlib defines macros (Status, Bool, None) that break Qt's headers.
#include <QImage>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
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

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kStartTimeoutMs = 10000;  // Xvfb and openbox take well under a second when idle
constexpr int kToolTimeoutMs = 10000;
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

std::string StringProperty(Display* d, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return {};
    std::string value = format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
    XFree(data);
    return value;
}

Window WindowProperty(Display* d, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return 0;
    const Window value = count == 1 && format == 32 ? *reinterpret_cast<Window*>(data) : 0;
    XFree(data);
    return value;
}

// Top-level windows are children of the root without a window manager and sit one or two
// levels further down inside frames with one, so a shallow walk of the tree finds them.
Window FindByTitle(Display* d, Window parent, const std::string& title, int depth) {
    Window root, parentOfParent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &parentOfParent, &children, &count)) return 0;
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    for (unsigned int i = count; i-- > 0;) {  // topmost first
        const Window w = children[i];
        XWindowAttributes attributes;
        if ((StringProperty(d, w, netWmName) == title ||
             StringProperty(d, w, XA_WM_NAME) == title) &&
            XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable)
            return w;
        if (depth < 3)
            if (const Window found = FindByTitle(d, w, title, depth + 1)) return found;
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

uint32_t Image::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside a " + std::to_string(width) + "x" +
                                std::to_string(height) + " image");
    return pixels.at(Offset(x, y, width));
}

bool Image::SavePng(const std::string& path) const {
    if (width <= 0 || height <= 0 || pixels.size() != Offset(0, height, width)) return false;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | pixels[Offset(x, y, width)];
    }
    return image.save(QString::fromStdString(path), "PNG");
}

XSession::XSession(int width, int height, bool withWindowManager)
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

XSession::~XSession() { Shutdown(); }

std::string XSession::Display() const {
    // Appended rather than ":" + ..., which trips g++ 12's false -Wrestrict alarm at -O2.
    std::string display = ":";
    return display.append(std::to_string(displayNumber_));
}

pid_t XSession::ServerPid() const { return children_.empty() ? 0 : children_.front().pid; }

void XSession::StartServer(int width, int height) {
    // Xvfb chooses a free display number itself and writes it to this pipe once it accepts
    // connections, which avoids both guessing numbers and racing other tests for them.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("XSession: pipe: " + std::string(strerror(errno)));
    pid_t pid;
    try {
        pid = Spawn("Xvfb",
                    {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                     "tcp", "-noreset"},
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
        const ssize_t n = ready > 0 ? read(fds[0], buffer, sizeof buffer) : 0;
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
        throw std::runtime_error("XSession: Xvfb has no XTEST extension, which xdotool needs");
    width_ = DisplayWidth(display_, DefaultScreen(display_));
    height_ = DisplayHeight(display_, DefaultScreen(display_));
}

void XSession::StartWindowManager() {
    // An empty configuration home keeps the user's own openbox settings out, so every run sees
    // the packaged defaults (/etc/xdg/openbox).
    const std::string config = dir_ + "/config", cache = dir_ + "/cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(cache);
    const pid_t pid = Spawn("openbox", {"--sm-disable"},
                            Environment({"XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache}));
    Child& openbox = Find(pid);
    const auto deadline = Deadline(kStartTimeoutMs);
    auto waitFor = [&](const char* what, const std::function<bool()>& done) {
        while (!done()) {
            if (Reap(openbox))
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
    waitFor("announce itself", [&] { return WindowProperty(d, root, check) != 0; });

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

std::vector<std::string> XSession::Environment(const std::vector<std::string>& extraEnv) const {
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

pid_t XSession::Spawn(const std::string& path, const std::vector<std::string>& args,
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
        // signal takes the child down even if the test process is killed before its destructors
        // run.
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
    int error = 0;
    ssize_t n;
    do n = read(status[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close(status[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("XSession: cannot start " + path + ": " + strerror(error));
    }
    child.pid = pid;
    children_.push_back(std::move(child));
    return pid;
}

pid_t XSession::Launch(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv) {
    return Spawn(path, args, Environment(extraEnv));
}

XSession::Child& XSession::Find(pid_t pid) {
    for (Child& c : children_)
        if (c.pid == pid) return c;
    throw std::invalid_argument("XSession: process " + std::to_string(pid) +
                                " was not started by this session");
}

const XSession::Child& XSession::Find(pid_t pid) const {
    return const_cast<XSession*>(this)->Find(pid);
}

std::string XSession::Stdout(pid_t pid) const { return ReadFile(Find(pid).outPath); }
std::string XSession::Stderr(pid_t pid) const { return ReadFile(Find(pid).errPath); }

bool XSession::Reap(Child& child) {
    if (child.status) return true;
    int status;
    const pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid)
        child.status = status;
    else if (r < 0 && errno == ECHILD)
        child.status = -1;  // reaped elsewhere, status unknown
    return child.status.has_value();
}

std::optional<int> XSession::WaitExit(pid_t pid, int timeoutMs) {
    Child& child = Find(pid);
    for (const auto deadline = Deadline(timeoutMs);;) {
        if (Reap(child)) return child.status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

::Display* XSession::Connection() const {
    if (!display_ || connectionLost_)
        throw std::runtime_error("XSession: the X server at " + Display() + " is gone");
    return display_;
}

void XSession::CloseConnection() {
    if (!display_) return;
    {
        std::lock_guard lock(gErrorsMutex);
        gErrorLogs.erase(display_);
    }
    XCloseDisplay(display_);
    display_ = nullptr;
}

std::vector<std::string> XSession::XErrors() const {
    std::lock_guard lock(gErrorsMutex);
    return xErrors_;
}

unsigned long XSession::FindWindow(const std::string& title, int timeoutMs) {
    for (const auto deadline = Deadline(timeoutMs);;) {
        ::Display* d = Connection();
        if (const Window w = FindByTitle(d, DefaultRootWindow(d), title, 0)) return w;
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(20ms);
    }
}

XSession::Rect XSession::ClientRect(unsigned long window) {
    ::Display* d = Connection();
    XWindowAttributes a;
    int x, y;
    Window child;
    if (!XGetWindowAttributes(d, window, &a) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        throw std::runtime_error("XSession: there is no window " + std::to_string(window));
    return {x, y, a.width, a.height};
}

void XSession::RunXdotool(const std::vector<std::string>& args) {
    Connection();
    const pid_t pid = Spawn("xdotool", args, Environment({}));
    std::string command = "xdotool";
    for (const std::string& a : args) command += " " + a;
    const std::optional<int> status = WaitExit(pid, kToolTimeoutMs);
    if (!status) {
        kill(-pid, SIGKILL);
        WaitExit(pid, kKillTimeoutMs);
    }
    const std::string output = Stderr(pid);
    Child& child = Find(pid);
    std::filesystem::remove(child.outPath);
    std::filesystem::remove(child.errPath);
    std::erase_if(children_, [&](const Child& c) { return c.pid == pid && c.status; });
    if (!status)
        throw std::runtime_error("XSession: `" + command + "` did not finish within " +
                                 std::to_string(kToolTimeoutMs) + " ms; its output:\n" + output);
    if (*status != 0)
        throw std::runtime_error("XSession: `" + command + "` failed with " + Describe(*status) +
                                 "; its output:\n" + output);
}

void XSession::Key(const std::string& keysym) { RunXdotool({"key", keysym}); }

void XSession::Click(int rootX, int rootY) {
    // No --sync: xdotool 3.20160805 then waits forever when the pointer is already there. The
    // move and the click travel in order on one connection, so the click lands at rootX, rootY.
    RunXdotool({"mousemove", std::to_string(rootX), std::to_string(rootY), "click", "1"});
}

void XSession::Activate(unsigned long window) {
    const std::string id = std::to_string(window);
    // Without a window manager nobody answers _NET_ACTIVE_WINDOW, so do what one would do.
    if (windowManager_)
        RunXdotool({"windowactivate", "--sync", id});
    else
        RunXdotool({"windowraise", id, "windowfocus", "--sync", id});
}

Image XSession::Grab() { return Grab({0, 0, width_, height_}); }

Image XSession::Grab(Rect r) {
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
    // decoding pixel by pixel more than doubles the time of a full-screen grab, and WaitFor grabs
    // over and over. Other layouts take the slow way.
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

Image XSession::WaitFor(Rect r, const std::function<bool(const Image&)>& pred, int timeoutMs) {
    for (const auto deadline = Deadline(timeoutMs);;) {
        Image image = Grab(r);
        if (pred(image) || Clock::now() >= deadline) return image;
        std::this_thread::sleep_for(20ms);
    }
}

void XSession::KillServer() {
    CloseConnection();
    if (children_.empty()) return;
    Child& server = children_.front();
    if (!Reap(server)) kill(-server.pid, SIGKILL);
    if (!WaitExit(server.pid, kKillTimeoutMs))
        throw std::runtime_error("XSession: Xvfb survived SIGKILL");
}

void XSession::Shutdown() noexcept {
    CloseConnection();
    // SIGTERM first, so Xvfb removes its socket file; SIGKILL for what is left.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (!Reap(*it)) kill(-it->pid, SIGTERM);
    for (int signal : {SIGTERM, SIGKILL}) {
        const auto deadline = Deadline(signal == SIGTERM ? kTermTimeoutMs : kKillTimeoutMs);
        bool running = true;
        while (running && Clock::now() < deadline) {
            running = false;
            for (Child& c : children_) running |= !Reap(c);
            if (running) std::this_thread::sleep_for(5ms);
        }
        if (!running) break;
        for (Child& c : children_)
            if (!Reap(c)) {
                if (signal == SIGTERM)
                    kill(-c.pid, SIGKILL);
                else
                    std::fprintf(stderr, "XSession: %s (pid %d) would not die\n", c.name.c_str(),
                                 static_cast<int>(c.pid));
            }
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace e2e
