// Which window system the program starts on, for the environments real sessions have.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qt/PlatformChoice.h"

namespace {

using Platform::ChoosePlatform;
using Platform::TSessionEnvironment;
using S = std::optional<std::string>;

TEST(PlatformChoice, RealSessions) {
    const std::string xInWayland = "runs as an X11 program inside a Wayland session";
    const struct {
        const char* Session;
        TSessionEnvironment Env;
        bool Reachable, Plugin;
        std::string Platform, ErrorStart, WarningStart;
    } cases[] = {
        // A Wayland desktop (GNOME, Plasma): XWayland's DISPLAY is there too, Wayland is used.
        {"Wayland desktop", {S(), S("wayland-0"), S(":0"), S("wayland"), S("/run/user/1000")}, true, true, "wayland", "", ""},
        {"Wayland, no XWayland", {S(), S("wayland-1"), S(), S("wayland"), S("/run/user/1000")}, true, true, "wayland", "", ""},
        {"X11 desktop", {S(), S(), S(":0"), S("x11"), S("/run/user/1000")}, true, true, "xcb", "", ""},
        {"X11 over ssh, no session type", {S(), S(), S("localhost:10.0"), S(), S()}, false, false, "xcb", "", ""},
        // Made to run as an X program in a Wayland session: it goes, and says what that means.
        {"xcb asked for in Wayland", {S("xcb"), S("wayland-0"), S(":0"), S("wayland"), S("/run/user/1000")}, true, true,
         "xcb", "", xInWayland},
        {"X11 with a Wayland session type", {S(), S(), S(":0"), S("wayland"), S("/run/user/1000")}, true, true, "xcb",
         "", xInWayland},
        // Qt would fall back to X silently here; the program says why it cannot start.
        {"compositor gone", {S(), S("wayland-0"), S(":0"), S("wayland"), S("/run/user/1000")}, false, true, "",
         "cannot open the Wayland display \"wayland-0\": no compositor answers at /run/user/1000/wayland-0", ""},
        {"plugin missing", {S(), S("wayland-0"), S(":0"), S("wayland"), S("/run/user/1000")}, true, false, "",
         "cannot open the Wayland display \"wayland-0\": Qt's Wayland platform plugin is not installed", ""},
        {"no runtime folder", {S(), S("wayland-0"), S(), S(), S()}, false, true, "",
         "cannot open the Wayland display \"wayland-0\": no compositor answers at its socket (XDG_RUNTIME_DIR", ""},
        {"nothing at all", {S(), S(), S(), S(), S()}, false, false, "", "no display to open", ""},
        {"xcb asked for, no DISPLAY", {S("xcb"), S(), S(), S(), S()}, false, false, "", "cannot open a display", ""},
        // What the tests and other tools ask for is theirs.
        {"offscreen", {S("offscreen"), S(), S(), S(), S()}, false, false, "offscreen", "", ""},
        {"wayland asked for by name", {S("wayland"), S("w"), S(), S(), S("/r")}, true, true, "wayland", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Session);
        const Platform::TPlatformChoice choice = ChoosePlatform(c.Env, c.Reachable, c.Plugin);
        EXPECT_EQ(choice.QtPlatform, c.Platform);
        EXPECT_EQ(choice.Error.rfind(c.ErrorStart, 0), 0u) << choice.Error;
        EXPECT_EQ(choice.Error.empty(), c.ErrorStart.empty()) << choice.Error;
        EXPECT_EQ(choice.Warning.rfind(c.WarningStart, 0), 0u) << choice.Warning;
        EXPECT_EQ(choice.Warning.empty(), c.WarningStart.empty()) << choice.Warning;
        EXPECT_EQ(choice.Error.find('\n'), std::string::npos);
    }
}

TEST(PlatformChoice, TheSocketIsWhereTheClientLibraryLooks) {
    EXPECT_EQ(Platform::WaylandSocketPath({S(), S("wayland-0"), S(), S(), S("/run/user/7")}), "/run/user/7/wayland-0");
    EXPECT_EQ(Platform::WaylandSocketPath({S(), S("/tmp/sock"), S(), S(), S()}), "/tmp/sock");
    EXPECT_EQ(Platform::WaylandSocketPath({S(), S(), S(), S(), S("/r")}), "/r/wayland-0");
    EXPECT_EQ(Platform::WaylandSocketPath({S(), S("w"), S(), S(), S()}), "");
}

}  // namespace
