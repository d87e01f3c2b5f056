// Which window system the program runs on, decided before Qt starts, so that a Wayland session
// never ends up with an X11 window by accident: Qt would fall back to X11 silently when its
// Wayland plugin is missing or the compositor cannot be reached, and on a scaled Wayland screen
// the compositor then stretches the window, so the figure is no longer in the screen's pixels.
#pragma once

#include <optional>
#include <string>

namespace Platform {

struct TSessionEnvironment {
    std::optional<std::string> QtPlatform;      // QT_QPA_PLATFORM
    std::optional<std::string> WaylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> Display;         // DISPLAY
    std::optional<std::string> SessionType;     // XDG_SESSION_TYPE
    std::optional<std::string> RuntimeDir;      // XDG_RUNTIME_DIR

    static TSessionEnvironment FromProcess();
};

struct TPlatformChoice {
    std::string QtPlatform;  // what Qt is told to use: "wayland", "xcb", or what was asked for
    std::string Error;       // the program cannot start: one line, without the program's name
    std::string Warning;     // said once on standard error, the program goes on
};

// The compositor's socket, as the Wayland client library finds it; empty when it cannot be
// named (a relative name without XDG_RUNTIME_DIR).
std::string WaylandSocketPath(const TSessionEnvironment& Env);

// Chooses from the environment alone; Reachable and PluginInstalled say whether the compositor's
// socket takes a connection and whether Qt's Wayland plugin is there.
TPlatformChoice ChoosePlatform(const TSessionEnvironment& Env, bool WaylandReachable, bool WaylandPluginInstalled);

// The same, looking at this machine: the socket and the plugin folder.
TPlatformChoice ChoosePlatform(const TSessionEnvironment& Env);

}  // namespace Platform
