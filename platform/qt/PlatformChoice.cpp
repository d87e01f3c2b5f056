/*
 * Picks the window system Qt is told to use, from environment variables alone or with two checks
 * of this machine. FromProcess reads the variables, WaylandSocketPath names the compositor's
 * socket, and the single-argument ChoosePlatform probes the socket and the plugin folders before
 * handing both answers to the three-argument one. That one honours QT_QPA_PLATFORM first, then
 * WAYLAND_DISPLAY, then DISPLAY, and otherwise returns an error. Wayland is returned only when its
 * plugin is installed and its socket accepts a connection; if not, the result is an error, never
 * X11 instead.
 */
#include "PlatformChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// An empty value counts as unset, so WAYLAND_DISPLAY="" behaves exactly like a missing variable.
std::optional<std::string> Variable(const char* Name) {
    const char* v = std::getenv(Name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool StartsWith(const std::string& S, const char* Prefix) { return S.rfind(Prefix, 0) == 0; }

// Probes by really connecting and closing at once. An empty path, or one too long for sun_path
// with its terminator, fails without a socket being made.
bool SocketTakesAConnection(const std::string& Path) {
    sockaddr_un address{};
    if (Path.empty() || Path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, Path.c_str(), Path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Every folder in QT_PLUGIN_PATH is searched before Qt's own plugin folder; one matching file in
// any platforms subfolder is enough.
bool WaylandPluginThere() {
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : folders)
        if (!QDir(folder + QStringLiteral("/platforms")).entryList({QStringLiteral("libqwayland-*.so")}).isEmpty())
            return true;
    return false;
}

const char kXInsideWayland[] =
    "runs as an X11 program inside a Wayland session (QT_QPA_PLATFORM=xcb): on a scaled screen the "
    "compositor stretches its window, so the figure and the lengths are no longer the screen's own pixels";

}  // namespace

TSessionEnvironment TSessionEnvironment::FromProcess() {
    return {Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"), Variable("DISPLAY"),
            Variable("XDG_SESSION_TYPE"), Variable("XDG_RUNTIME_DIR")};
}

std::string WaylandSocketPath(const TSessionEnvironment& Env) {
    // A missing WAYLAND_DISPLAY defaults to wayland-0; an absolute name is used as it stands. For
    // example, WAYLAND_DISPLAY=wayland-1 with XDG_RUNTIME_DIR=/run/u gives /run/u/wayland-1.
    const std::string name = Env.WaylandDisplay.value_or("wayland-0");
    if (StartsWith(name, "/")) return name;
    if (!Env.RuntimeDir) return {};
    return *Env.RuntimeDir + "/" + name;
}

TPlatformChoice ChoosePlatform(const TSessionEnvironment& Env, bool WaylandReachable, bool WaylandPluginInstalled) {
    // Either sign marks a Wayland session; this only decides the X11-inside-Wayland warning.
    const bool waylandSession = Env.WaylandDisplay || Env.SessionType == std::optional<std::string>("wayland");
    const auto wayland = [&]() -> TPlatformChoice {
        const std::string name = Env.WaylandDisplay.value_or("wayland-0");
        if (!WaylandPluginInstalled)
            return {"", "cannot open the Wayland display \"" + name +
                            "\": Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)", ""};
        if (!WaylandReachable) {
            const std::string path = WaylandSocketPath(Env);
            return {"", "cannot open the Wayland display \"" + name + "\": no compositor answers at " +
                            (path.empty() ? std::string("its socket (XDG_RUNTIME_DIR is not set)") : path), ""};
        }
        return {"wayland", "", ""};
    };
    if (Env.QtPlatform) {
        const std::string& asked = *Env.QtPlatform;
        if (StartsWith(asked, "wayland")) {
            TPlatformChoice c = wayland();
            // The requested name, such as "wayland-egl", is kept rather than replaced by plain
            // "wayland".
            if (c.Error.empty()) c.QtPlatform = asked;
            return c;
        }
        if (StartsWith(asked, "xcb")) {
            if (!Env.Display) return {"", "cannot open a display: DISPLAY is not set", ""};
            return {asked, "", waylandSession ? kXInsideWayland : ""};
        }
        // Any other requested platform is passed through unchecked.
        return {asked, "", ""};
    }
    if (Env.WaylandDisplay) return wayland();
    if (Env.Display) return {"xcb", "", waylandSession ? kXInsideWayland : ""};
    return {"", "no display to open: neither WAYLAND_DISPLAY nor DISPLAY is set (start the program on a desktop)", ""};
}

TPlatformChoice ChoosePlatform(const TSessionEnvironment& Env) {
    // The socket and the plugin folder are looked at only when Wayland may be chosen: an X11
    // session's start-up does not wait on them.
    const bool mayBeWayland = Env.QtPlatform ? StartsWith(*Env.QtPlatform, "wayland") : Env.WaylandDisplay.has_value();
    // Neither branch can reach wayland() here, so false probes change nothing and X11 start-up
    // skips the socket and folder checks.
    if (!mayBeWayland) return ChoosePlatform(Env, false, false);
    return ChoosePlatform(Env, SocketTakesAConnection(WaylandSocketPath(Env)), WaylandPluginThere());
}

}  // namespace Platform
