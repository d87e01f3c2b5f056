// The desktop's figure for the browser's identity test (tests/web/identity.test.mjs): the form on the
// headless backend at the screen size PVELMAR_TEST_SCREEN, GO, the keys in PVELMAR_DUMP_KEYS typed, and the client
// area's pixels written to PVELMAR_DUMP_FILE, one character a pixel: k black, w white, . other.
// The first line gives the client size and the lowest edge of the controls on top of the figure.
// Not a test of its own: the browser test runs it and compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ProgramForm.h"

namespace {

TEST(FigureDump, WritesTheClientAreaAfterGOAndTheKeys) {
    int w = 1024, h = 768;
    if (const char* s = std::getenv("PVELMAR_TEST_SCREEN")) std::sscanf(s, "%dx%d", &w, &h);
    // The page has no scroll bars: neither has this screen, so that both figures get the same room.
    ProgramForm program(Headless::TScreen{w, h, 96, 0});
    program.Open();
    const char* file = std::getenv("PVELMAR_DUMP_FILE");
    ASSERT_TRUE(file) << "PVELMAR_DUMP_FILE names the file to write";
    ProgramForm::Click(Form1->GOButton);
    const char* keys = std::getenv("PVELMAR_DUMP_KEYS");
    ProgramForm::Type(keys ? keys : "");
    const Headless::TImage img = program.Shown();
    w = Form1->ClientWidth(), h = Form1->ClientHeight();
    ASSERT_EQ(img.Width, w);
    ASSERT_EQ(img.Height, h);
    int controls = 0;
    for (TButton* b : {Form1->ExitButton, Form1->ShowButton})
        if (b->Visible()) controls = std::max(controls, b->Top() + b->Height());
    std::ofstream out(file, std::ios::binary);
    out << w << ' ' << h << ' ' << controls << '\n';
    std::string row(static_cast<size_t>(w), '.');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = img.At(x, y);
            row[static_cast<size_t>(x)] = p == 0 ? 'k' : p == 0xFFFFFF ? 'w' : '.';
        }
        out << row << '\n';
    }
    ASSERT_TRUE(out.good());
}

}  // namespace
