// A long random stream of input against a plain model of what the keys and buttons should do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "FigureGeometry.h"
#include "ProgramForm.h"

namespace {

// What the trial should be, from the user's actions alone.
struct Model {
    bool Adjusting = false;
    int Adjustment = 0;
    bool FormFocused = false;  // the figure holds the focus: the keys reach the trial
};

int Effect(char C) {
    if (C == 'n' || C == 'N') return -1;
    if (C == 'm' || C == 'M') return 1;
    return 0;
}

TEST(Storm, EveryEventLeavesTheTrialAndTheBarAsTheModelSays) {
    ProgramForm program(Headless::TScreen{1024, 705});
    program.Open();
    std::mt19937 random(20261215);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Model model;
    model.FormFocused = false;  // GO has the focus at the start
    std::map<int, Headless::TImage> barSeen;  // the bar's band as first seen at each adjustment
    int events = 0;
    bool figure = false;

    const char* strange[] = {"あ", "ホ", "Ｎ", "😀", "ñ", "ｍ"};

    for (int step = 0; step < 4000; ++step) {
        const int kind = pick(100);
        if (kind < 55) {
            // A typed character: a letter the trial knows, or any other character below 256.
            const char32_t c = pick(3) ? static_cast<char32_t>("nNmM"[pick(4)]) : static_cast<char32_t>(pick(256));
            if (c == U' ' || c == U'\r' || c == U'\n' || c == 0) continue;
            std::string utf8;
            if (c < 0x80) utf8 = std::string(1, static_cast<char>(c));
            else utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            Headless::Type(utf8);
            if (model.FormFocused && model.Adjusting && c < 0x80) model.Adjustment += Effect(static_cast<char>(c));
        } else if (kind < 62) {
            // An auto-repeat burst.
            const char c = "nm"[pick(2)];
            const int n = 1 + pick(30);
            Headless::Type(std::string(static_cast<size_t>(n), c));
            if (model.FormFocused && model.Adjusting) model.Adjustment += n * Effect(c);
        } else if (kind < 67) {
            // With Alt or Meta held a letter is a shortcut, not a character.
            Headless::TypeCommand("nm"[pick(2)] == 'n' ? "n" : "m");
        } else if (kind < 73) {
            Headless::Type(strange[pick(6)]);
        } else if (kind < 82) {
            if (!Form1->GOButton->Visible()) continue;
            ProgramForm::Click(Form1->GOButton);
            model.Adjusting = true;
            model.FormFocused = true;
            figure = true;
            barSeen.clear();  // a new figure: the bar is drawn afresh
        } else if (kind < 90) {
            if (!Form1->ShowButton->Visible() || !Form1->ShowButton->Enabled()) continue;
            ProgramForm::Click(Form1->ShowButton);
            model.Adjusting = false;
            model.FormFocused = true;
        } else if (kind < 95) {
            Headless::Tab(pick(2));
            model.FormFocused = false;  // Exit at least can always take it
        } else {
            // Away to another window and back.
            Headless::Reactivate(*Form1);
            model.FormFocused = false;
        }
        ++events;
        ASSERT_EQ(Trial.Adjusting, model.Adjusting) << "event " << events;
        ASSERT_EQ(Trial.Adjustment, model.Adjustment) << "event " << events;
        ASSERT_EQ(Form1->Focused(), model.FormFocused) << "event " << events;

        // Keep the bar clear of the converging lines, so that its band depends on it alone.
        if (std::abs(model.Adjustment) > Trial.HalfLength / 2 && model.FormFocused && model.Adjusting) {
            const int back = model.Adjustment > 0 ? -1 : 1;
            while (std::abs(model.Adjustment) > Trial.HalfLength / 4) {
                Headless::Type(back < 0 ? "n" : "m");
                model.Adjustment += back;
            }
            ASSERT_EQ(Trial.Adjustment, model.Adjustment);
        }
        if (!figure || std::abs(model.Adjustment) > Trial.HalfLength / 2) continue;

        // The bar on the screen has exactly the model's length, and its band is the same pixels
        // every time the bar has this length: no stray black or white from earlier strokes.
        const int w = FigureGeometry::BarWidth(Form1->ClientHeight());
        const Headless::TImage seen = program.Shown().Copy(0, Trial.LowerY - w, Form1->ClientWidth(), 2 * w + 1);
        int l = Trial.CenterX, r = Trial.CenterX;
        while (Black(seen, l - 1, w)) --l;
        while (Black(seen, r + 1, w)) ++r;
        const auto [it, fresh] = barSeen.emplace(model.Adjustment, seen);
        ASSERT_TRUE(fresh || it->second == seen) << "event " << events << " adjustment " << model.Adjustment;
        // The centre row runs from one end of the bar to the other, plus at most a cap's width.
        const int capLeft = (Trial.CenterX - Trial.HalfLength - model.Adjustment) - l;
        const int capRight = r - (Trial.CenterX + Trial.HalfLength + model.Adjustment);
        ASSERT_GE(capLeft, 0) << "event " << events;
        ASSERT_GE(capRight, 0) << "event " << events;
        ASSERT_LE(capLeft, w) << "event " << events;
        ASSERT_LE(capRight, w) << "event " << events;
    }
    EXPECT_GT(events, 3000);
}

}  // namespace
