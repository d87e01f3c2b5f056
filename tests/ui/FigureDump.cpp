// figure_dump: the desktop's figure for the browser's identity test (tests/web/identity.test.mjs),
// which runs it and compares. The form on the headless backend at the screen size
// PVELMAR_TEST_SCREEN (WxH, 1024x768 unless set), GO, the keys in PVELMAR_DUMP_KEYS typed, and the
// client area's pixels written to PVELMAR_DUMP_FILE, one character a pixel: k black, w white,
// . other. The first line gives the client size and the lowest edge of the controls on top of the
// figure. Everything comes from the environment; arguments are not read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ProgramForm.h"

int main() {
    int w = 1024, h = 768;
    const char* screen = std::getenv("PVELMAR_TEST_SCREEN");
    if (screen && (std::sscanf(screen, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)) {
        std::fprintf(stderr, "figure_dump: PVELMAR_TEST_SCREEN is not WIDTHxHEIGHT: %s\n", screen);
        return 2;
    }
    const char* file = std::getenv("PVELMAR_DUMP_FILE");
    if (!file) {
        std::fprintf(stderr, "figure_dump: PVELMAR_DUMP_FILE names the file to write\n");
        return 2;
    }
    // The page has no scroll bars: neither has this screen, so that both figures get the same room.
    ProgramForm program(Headless::TScreen{w, h, 96, 0});
    program.Open();
    ProgramForm::Click(Form1->GOButton);
    const char* keys = std::getenv("PVELMAR_DUMP_KEYS");
    ProgramForm::Type(keys ? keys : "");
    const Headless::TImage img = program.Shown();
    w = Form1->ClientWidth(), h = Form1->ClientHeight();
    if (img.Width != w || img.Height != h) {
        std::fprintf(stderr, "figure_dump: the form shows %dx%d pixels for a client area of %dx%d\n", img.Width,
                     img.Height, w, h);
        return 1;
    }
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
    out.close();
    if (!out) {
        std::fprintf(stderr, "figure_dump: cannot write %s\n", file);
        return 1;
    }
    return 0;
}
