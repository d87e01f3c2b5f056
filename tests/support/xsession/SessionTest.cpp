// The session itself, checked against a real client: this binary started again with --window
// opens a small window and reports the input it receives on stdout.

// GoogleTest before Xlib, whose macros (Status, Bool, None) break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "xsession/Session.h"

namespace {

using xsession::Image;
using xsession::Rect;
using xsession::Session;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// A 200x120 red window at (20, 30) with a blue 20x10 strip in its top-left corner, so that a
// grab with swapped axes or swapped colour channels cannot pass. Its _NET_WM_NAME is title, its
// WM_NAME "legacy " + title, as toolkits may set them differently, and its _NET_WM_PID this
// process. Prints one line per button press and per key press other than a modifier, "repeat"
// before a press that came in the same millisecond as the release of the same key (what a held
// key's repeat looks like, and what a nested compositor drops), and ends on "q".
int RunWindow(const char* title) {
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    const Window root = DefaultRootWindow(d);
    const Window w = XCreateSimpleWindow(d, root, 20, 30, 200, 120, 0, 0, kRed);
    XCreateSimpleWindow(d, w, 0, 0, 20, 10, 0, 0, kBlue);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    XStoreName(d, w, ("legacy " + std::string(title)).c_str());
    const long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | ButtonPressMask);
    XMapSubwindows(d, w);
    XMapWindow(d, w);
    XKeyEvent released{};
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyRelease) {
            released = event.xkey;
            continue;
        }
        if (event.type == KeyPress && event.xkey.keycode == released.keycode &&
            event.xkey.time == released.time)
            std::printf("repeat\n");
        if (event.type == ButtonPress) {
            std::printf("button %u at %d,%d\n", event.xbutton.button, event.xbutton.x,
                        event.xbutton.y);
        } else if (event.type == KeyPress) {
            KeySym sym = NoSymbol;
            char text[8];
            XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            if (sym == XK_q) break;
            if (!IsModifierKey(sym))
                std::printf("key %s%s\n", event.xkey.state & ControlMask ? "ctrl+" : "",
                            XKeysymToString(sym));
        }
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe"); }

bool Exited0(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(ImageTest, PixelsOutsideTheImageAreAnError) {
    const Image image{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xABCDEF, 0x000000}};
    EXPECT_EQ(image.At(2, 0), 0x0000FFu);
    EXPECT_EQ(image.At(0, 1), 0x123456u);
    for (const auto& [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
        EXPECT_THROW(image.At(x, y), std::out_of_range) << x << "," << y;
}

class SessionTest : public testing::TestWithParam<bool> {};

TEST_P(SessionTest, FindsGrabsAndDrivesAWindowOfAnotherProcess) {
    const bool withWindowManager = GetParam();
    Session session(640, 480, withWindowManager);
    const pid_t pid = session.Launch(Self(), {"--window", "selftest window"});
    const unsigned long window = session.FindWindow("selftest window", 10000);
    ASSERT_NE(window, 0u) << session.Stderr(pid);
    EXPECT_EQ(session.FindWindow("legacy selftest window", 0), window);
    EXPECT_EQ(session.FindWindowOf(pid, 0), window);

    const Rect r = session.ClientRect(window);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 120);
    if (!withWindowManager) {
        EXPECT_EQ(r.x, 20);
        EXPECT_EQ(r.y, 30);
    }
    // The frame that the window manager announces, and none without one.
    const std::vector<long> frame = session.CardinalProperty(window, "_NET_FRAME_EXTENTS");
    if (withWindowManager) {
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_GT(frame[2], 0) << "no title bar";
    } else {
        EXPECT_TRUE(frame.empty());
    }
    const Image image = session.WaitFor(
        r, [](const Image& i) { return i.At(i.width - 1, i.height - 1) == kRed; }, 5000);
    EXPECT_EQ(image.At(199, 119), kRed);
    EXPECT_EQ(image.At(15, 5), kBlue);
    EXPECT_EQ(image.At(5, 15), kRed);
    const Image screen = session.Grab();
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.height, 480);
    EXPECT_EQ(screen.At(r.x + 15, r.y + 5), kBlue);

    session.Activate(window);
    session.Click(r.x + 100, r.y + 60);
    session.Click(r.x + 100, r.y + 60);  // again where the pointer already is
    session.Key(XK_M);                    // on the shifted level of its key
    session.Key(XK_Return);
    session.Key(XK_n, {XK_Control_L});
    session.Key(XK_n);  // twice, as fast as the session types
    session.Key(XK_n);
    session.Key(XK_q);
    const std::optional<int> status = session.WaitExit(pid, 10000);
    EXPECT_TRUE(Exited0(status)) << session.Stderr(pid);
    EXPECT_EQ(session.Stdout(pid),
              "button 1 at 100,60\nbutton 1 at 100,60\nkey M\nkey Return\nkey ctrl+n\nkey n\nkey n\n");
    EXPECT_EQ(session.WaitExit(pid, 0), status);
    EXPECT_FALSE(session.Running(pid));
}

INSTANTIATE_TEST_SUITE_P(, SessionTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

// A program that inherits a Wayland display or the offscreen platform of unit tests would run
// somewhere no grab can see, and the test would only time out.
TEST(SessionLaunchTest, ProgramsGetThisDisplayAndTheExtraEnvironment) {
    setenv("WAYLAND_DISPLAY", "wayland-9", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Session session(64, 64, false);
    const pid_t pid = session.Launch("env", {}, {"E2E_EXTRA=1"});
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(Exited0(session.WaitExit(pid, 10000))) << session.Stderr(pid);
    const std::string env = "\n" + session.Stdout(pid);
    EXPECT_NE(env.find("\nDISPLAY=" + session.Display() + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nE2E_EXTRA=1\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("\nWAYLAND_DISPLAY="), std::string::npos) << env;
    EXPECT_EQ(env.find("\nQT_QPA_PLATFORM="), std::string::npos) << env;
}

// Done() polled until it holds or Ms have passed; whether it held in the end.
bool Within(int Ms, const std::function<bool()>& Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Gone, or a zombie that nobody needs to end any more.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t state = text.rfind(')') + 2;
    return state < text.size() && (text[state] == 'Z' || text[state] == 'X');
}

// Stop ends the whole process group, also what the program started in turn.
TEST(SessionLaunchTest, StopEndsTheProgramAndWhatItStarted) {
    Session session(64, 64, false);
    const pid_t pid = session.Launch("sh", {"-c", "sleep 60 & echo $!; wait"});
    std::string out;
    ASSERT_TRUE(Within(10000, [&] { return (out = session.Stdout(pid)).find('\n') != std::string::npos; }))
        << "no process id on standard output: " << out << session.Stderr(pid);
    const pid_t grandchild = std::stoi(out);
    EXPECT_TRUE(session.Running(pid));
    EXPECT_FALSE(Ended(grandchild));
    session.Stop(pid);
    EXPECT_FALSE(session.Running(pid));
    const std::optional<int> status = session.WaitExit(pid, 0);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    // Not our child, so reaped by whoever inherited it, in its own time.
    EXPECT_TRUE(Within(10000, [&] { return Ended(grandchild); }))
        << "sleep " << grandchild << " outlived its group's Stop";
}

// A timer's signal, handled without SA_RESTART, makes slow system calls return EINTR, as any
// handler in a benchmark or a test's process may. Starting the server, waiting for openbox, for a
// program and for a stopped one all carry on through it.
TEST(SessionSignalsTest, WaitsCarryOnThroughInterruptedSystemCalls) {
    struct sigaction handler {}, previous{};
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &handler, &previous), 0);
    const itimerval every{{0, 500}, {0, 500}}, off{};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    std::optional<int> quick, stopped;
    bool running = true;
    std::string failure;
    try {
        Session session(64, 64, true);
        const pid_t brief = session.Launch("sleep", {"0.3"});
        const pid_t lasting = session.Launch("sleep", {"60"});
        quick = session.WaitExit(brief, 10000);
        session.Stop(lasting);
        running = session.Running(lasting);
        stopped = session.WaitExit(lasting, 0);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(Exited0(quick));
    EXPECT_FALSE(running);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(WIFSIGNALED(*stopped) && WTERMSIG(*stopped) == SIGTERM) << *stopped;
}

TEST(SessionErrorsTest, MistakesAreReportedNotFatal) {
    Session session(320, 240, false);
    EXPECT_THROW(session.ClientRect(0x7FFFFFF), std::runtime_error);
    EXPECT_FALSE(session.XErrors().empty());
    EXPECT_TRUE(session.CardinalProperty(0x7FFFFFF, "_NET_FRAME_EXTENTS").empty());
    EXPECT_THROW(session.Launch("/nonexistent/program", {}), std::runtime_error);
    EXPECT_THROW(session.Grab({300, 200, 40, 40}), std::out_of_range);
    EXPECT_THROW(session.Key(XK_VoidSymbol), std::invalid_argument);
    EXPECT_THROW(session.WaitExit(1, 0), std::invalid_argument);
    EXPECT_EQ(session.FindWindow("no such window", 0), 0u);
    EXPECT_EQ(session.FindWindowOf(getpid(), 0), 0u);
}

TEST(SessionErrorsTest, KilledServerEndsItsClients) {
    Session session(320, 240, false);
    const pid_t pid = session.Launch(Self(), {"--window", "doomed"});
    ASSERT_NE(session.FindWindow("doomed", 10000), 0u) << session.Stderr(pid);
    session.KillServer();
    const std::optional<int> status = session.WaitExit(pid, 10000);
    ASSERT_TRUE(status) << "a client outlived its server";
    EXPECT_FALSE(Exited0(status));
    EXPECT_THROW(session.Grab(), std::runtime_error);
}

// Left to Xlib, a broken connection ends the whole test process and leaves the failure unsaid.
TEST(SessionErrorsTest, ServerDyingUnderTheSessionIsAnErrorNotAnExit) {
    Session session(320, 240, false);
    ASSERT_EQ(kill(session.ServerPid(), SIGKILL), 0);
    ASSERT_TRUE(session.WaitExit(session.ServerPid(), 5000));
    EXPECT_THROW(session.Grab(), std::runtime_error);
    EXPECT_THROW(session.Grab(), std::runtime_error);
}

// Checked through waitpid rather than by connecting to the old display, which a test running
// in parallel may already have been given.
TEST(SessionErrorsTest, LeavesNoProcessBehind) {
    {
        Session session(320, 240, true);
        const pid_t pid = session.Launch(Self(), {"--window", "left running"});
        ASSERT_NE(session.FindWindow("left running", 10000), 0u) << session.Stderr(pid);
    }
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is still running or unreaped";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
