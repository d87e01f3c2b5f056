// What the end-to-end session adds to the shared one: key names and PNG files. The session
// itself is checked with its own tests (tests/support/xsession).

// Qt and GoogleTest before Xlib, whose macros (Status, Bool, None) break their headers.
#include <gtest/gtest.h>

#include <QImage>

#include <X11/keysym.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "XSession.h"

namespace {

using e2e::Image;

TEST(ImageTest, SavesPngWithRowsAndChannelsInPlace) {
    const Image image{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xABCDEF, 0x000000}};
    const std::string path = std::filesystem::temp_directory_path() /
                             ("xsession-image-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(e2e::SavePng(image, path));
    const QImage saved(QString::fromStdString(path));
    std::filesystem::remove(path);
    ASSERT_EQ(saved.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(saved.pixel(x, y) & 0xFFFFFF, image.At(x, y)) << x << "," << y;
    EXPECT_FALSE(e2e::SavePng(Image{3, 2, {0xFF0000}}, path)) << "fewer pixels than the size";
}

TEST(KeyNamesTest, ModifiersFirstAndTheKeyLast) {
    const struct {
        const char* keys;
        std::vector<unsigned long> syms;
    } cases[] = {
        {"Return", {XK_Return}},
        {"n", {XK_n}},
        {"M", {XK_M}},
        {"alt+F4", {XK_Alt_L, XK_F4}},
        {"Alt+F4", {XK_Alt_L, XK_F4}},
        {"ctrl+shift+Tab", {XK_Control_L, XK_Shift_L, XK_Tab}},
        {"Control_R+space", {XK_Control_R, XK_space}},
    };
    for (const auto& c : cases) EXPECT_EQ(e2e::KeysymsOf(c.keys), c.syms) << c.keys;
    for (const char* wrong : {"", "alt+", "+n", "alt++n", "nosuchkey", "alt+nosuchkey"})
        EXPECT_THROW(e2e::KeysymsOf(wrong), std::invalid_argument) << '"' << wrong << '"';
}

}  // namespace
