// The desktop's figure for the browser's identity test (tests/web/identity.test.mjs): the form at
// the screen size PVELMAR_TEST_SCREEN, GO, the keys in PVELMAR_DUMP_KEYS typed, and the client
// area's pixels written to PVELMAR_DUMP_FILE, one character a pixel: k black, w white, . other.
// The first line gives the client size and the lowest edge of the controls on top of the figure.
// Not a test of its own: the browser test runs it and compares.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ProgramForm.h"

using namespace testing_support;

namespace {

class FigureDump : public ProgramForm {};

TEST_F(FigureDump, WritesTheClientAreaAfterGOAndTheKeys) {
    const char* file = std::getenv("PVELMAR_DUMP_FILE");
    ASSERT_TRUE(file) << "PVELMAR_DUMP_FILE names the file to write";
    Click(Form1->GOButton);
    const char* keys = std::getenv("PVELMAR_DUMP_KEYS");
    TypeAll(keys ? keys : "");
    const QImage img = Screen(*Form1);
    const int w = Form1->ClientWidth(), h = Form1->ClientHeight();
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h);
    int controls = 0;
    for (TButton* b : {Form1->ExitButton, Form1->ShowButton})
        if (b->Visible()) controls = std::max(controls, b->Top() + b->Height());
    std::ofstream out(file, std::ios::binary);
    out << w << ' ' << h << ' ' << controls << '\n';
    std::string row(static_cast<size_t>(w), '.');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y) & 0xFFFFFF;
            row[static_cast<size_t>(x)] = p == 0 ? 'k' : p == 0xFFFFFF ? 'w' : '.';
        }
        out << row << '\n';
    }
    ASSERT_TRUE(out.good());
}

}  // namespace
