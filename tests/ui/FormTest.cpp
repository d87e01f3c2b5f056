// The program's form on a screen of each size that matters, driven as a subject would drive it.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "FigureGeometry.h"
#include "ProgramForm.h"
#include "FormImpl.h"

namespace {

using Headless::TImage;

struct TScreenCase {
    int Width, Height;
};

// Screens chosen for their rounding: 1024x705 ties LowerY and BottomY (493.5, 634.5), 1300x768
// ties HalfLength (162.5), 435x266 is the worked example, 300x60 and 1400x29 have heights below
// 70 and 30 (the bars stay clear of the buttons there); 7680x4320 and 1x1 are the extremes; on
// 360x640 the Show button lands beyond the right edge and brings a scroll bar.
const TScreenCase kScreens[] = {{1024, 705}, {1300, 768}, {435, 266}, {300, 60},
                                {1400, 29},  {7680, 4320}, {1, 1},    {360, 640}};

class Velmar : public testing::TestWithParam<TScreenCase> {
protected:
    Velmar() : FProgram(Headless::TScreen{GetParam().Width, GetParam().Height}) {}
    void SetUp() override { FProgram.Open(); }

    int W() const { return GetParam().Width; }
    int H() const { return GetParam().Height; }
    int Bar() const { return FProgram.Screen().ScrollBar; }
    int BarWidth() const { return FigureGeometry::BarWidth(H()); }
    bool Tiny() const { return H() < 70; }
    TImage Shown() const { return FProgram.Shown(); }
    static void Click(TControl* C) { ProgramForm::Click(C); }
    static void Type(const std::string& Keys) { ProgramForm::Type(Keys); }

    // Under a visible button the figure cannot be seen.
    static bool Covered(int X, int Y) {
        for (TButton* b : {Form1->GOButton, Form1->ExitButton, Form1->ShowButton})
            if (b->Visible() && X >= b->Left() && X < b->Left() + b->Width() && Y >= b->Top() &&
                Y < b->Top() + b->Height())
                return true;
        return false;
    }
    static bool BlackOrCovered(const TImage& Img, int X, int Y) { return Covered(X, Y) || Black(Img, X, Y); }
    // The black run through (X, Y), as [first, last].
    static std::pair<int, int> BlackRun(const TImage& Img, int X, int Y) {
        int l = X, r = X;
        while (Black(Img, l - 1, Y)) --l;
        while (Black(Img, r + 1, Y)) ++r;
        return {l, r};
    }
    // The box (left, top, right, bottom; inclusive) of the pixels where two images differ.
    static std::array<int, 4> Difference(const TImage& A, const TImage& B) {
        std::array<int, 4> box{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
        for (int y = 0; y < A.Height; ++y)
            for (int x = 0; x < A.Width; ++x)
                if (A.At(x, y) != B.At(x, y))
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        return box;
    }
    // The client size the figure is computed for: the screen's, less the scroll bar of each side
    // that Exit (75 x 25 in the corner) alone reaches beyond; one bar's room can bring the other.
    std::pair<int, int> FigureClient() const {
        const bool down = 25 > H() || 25 > H() - (75 > W() ? Bar() : 0);
        const bool across = 75 > W() - (down ? Bar() : 0);
        return {std::max(0, W() - (down ? Bar() : 0)), std::max(0, H() - (across ? Bar() : 0))};
    }
    int FigureWidth() const { return FigureClient().first; }
    int FigureHeight() const { return FigureClient().second; }
    // On the smallest screens the buttons cover the whole figure: only the trial can be checked.
    bool BarVisible() const {
        const int y = Trial.LowerY, reach = Trial.HalfLength + 8 + BarWidth();
        if (y >= H() || Trial.CenterX - reach < 0 || Trial.CenterX + reach >= W()) return false;
        for (int x = Trial.CenterX - reach; x <= Trial.CenterX + reach; ++x)
            if (Covered(x, y)) return false;
        return true;
    }
    // Dark pixels in a text line's cells.
    static int Ink(const TImage& Img, int Left, int Top, int Width, int Height) {
        int dark = 0;
        for (int y = Top; y < Top + Height; ++y)
            for (int x = Left; x < Left + Width; ++x) dark += Dark(Img, x, y);
        return dark;
    }

    ProgramForm FProgram;
};

INSTANTIATE_TEST_SUITE_P(Screens, Velmar, testing::ValuesIn(kScreens), [](const auto& Info) {
    return std::to_string(Info.param.Width) + "x" + std::to_string(Info.param.Height);
});

// The form's texts are their Japanese spelling in code page 932, converted here by the system's
// own iconv from UTF-8, independently of the program's bytes and of its own conversion.
TEST(Texts, AreTheirJapaneseSpellingInCodePage932) {
    const auto cp932 = [](const std::string& Utf8) {
        iconv_t cd = iconv_open("CP932", "UTF-8");
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string in = Utf8, out(Utf8.size() * 2, '\0');
        char* inp = in.data();
        char* outp = out.data();
        size_t inLeft = in.size(), outLeft = out.size();
        EXPECT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
        iconv_close(cd);
        out.resize(out.size() - outLeft);
        return out;
    };
    EXPECT_EQ(PromptText, cp932("GOボタンを押して下さい"));
    EXPECT_EQ(InstructionText, cp932("キーＮ --> 短くなる;  キーＭ --> 長くなる      "));
    EXPECT_EQ(InstructionText.size(), 47u);
    EXPECT_EQ(FaceName, cp932("ＭＳ Ｐゴシック"));
}

TEST_P(Velmar, StartShowsThePromptWithGOFocused) {
    EXPECT_EQ(Form1->MsgLabel->Caption(), PromptText);
    EXPECT_EQ(Headless::ShownCaption(Form1->MsgLabel), "GOボタンを押して下さい");
    EXPECT_TRUE(Form1->MsgLabel->Visible());
    EXPECT_EQ(Form1->MsgLabel->Left(), 104);
    EXPECT_EQ(Form1->MsgLabel->Top(), 32);
    EXPECT_TRUE(Form1->GOButton->Focused());
    EXPECT_EQ(Form1->GOButton->Left(), 56);
    EXPECT_EQ(Form1->GOButton->Top(), 152);
    EXPECT_EQ(Form1->ExitButton->Left(), 312);
    EXPECT_EQ(Form1->ExitButton->Width(), 75);
    EXPECT_EQ(Form1->ExitButton->Height(), 25);
    EXPECT_FALSE(Form1->ShowButton->Visible());
    EXPECT_EQ(Form1->ShowButton->Left(), 184);
    EXPECT_EQ(Form1->GOButton->Caption(), "GO");
    EXPECT_EQ(Form1->ExitButton->Caption(), "Exit");
    EXPECT_EQ(Form1->ShowButton->Caption(), "Show");
    EXPECT_EQ(Headless::Title(*Form1), "Form1");
    EXPECT_EQ(Form1->Canvas().Font.Name(), FaceName);
    EXPECT_EQ(Form1->Canvas().Font.Height(), -12);
    // The window keeps its designed size at the designed resolution.
    EXPECT_EQ(Form1->ClientWidth(), 435);
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_FALSE(Trial.Adjusting);
}

TEST_P(Velmar, KeysDoNothingBeforeGO) {
    Form1->GOButton->SetVisible(false);  // the form itself holds the focus, yet no trial runs
    EXPECT_TRUE(Form1->Focused());
    const TImage before = Shown();
    Type("nNmMnn");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Shown(), before);
}

TEST_P(Velmar, GOMaximisesAndDrawsTheFigure) {
    Click(Form1->GOButton);
    ASSERT_EQ(Form1->ClientWidth(), FigureWidth());
    // A Show button placed beyond the right edge brings a scroll bar, which takes its height
    // off the client area after the figure's geometry was computed.
    const bool scrolls = Form1->ShowButton->Left() + Form1->ShowButton->Width() > FigureWidth();
    if (scrolls) {
        ASSERT_LT(Form1->ClientHeight(), H());
    } else {
        ASSERT_EQ(Form1->ClientHeight(), FigureHeight());
    }
    const FigureGeometry::TStoredValues g = FigureGeometry::Compute(FigureWidth(), FigureHeight());
    EXPECT_EQ(Trial.CenterX, g.CenterX);
    EXPECT_EQ(Trial.TopY, g.TopY);
    EXPECT_EQ(Trial.HalfLength, g.HalfLength);
    EXPECT_EQ(Trial.UpperY, g.UpperY);
    EXPECT_EQ(Trial.LowerY, g.LowerY);
    EXPECT_EQ(Trial.BottomY, g.BottomY);
    EXPECT_TRUE(Trial.Adjusting);

    // The controls where a trial puts them; the keys go to the form.
    EXPECT_FALSE(Form1->GOButton->Visible());
    EXPECT_FALSE(Form1->MsgLabel->Visible());
    EXPECT_EQ(Form1->ExitButton->Left(), 0);
    EXPECT_EQ(Form1->ExitButton->Top(), 0);
    EXPECT_TRUE(Form1->ShowButton->Visible());
    EXPECT_TRUE(Form1->ShowButton->Enabled());
    EXPECT_EQ(Form1->ShowButton->Top(), 0);
    EXPECT_EQ(Form1->ShowButton->Left(), Form1->Canvas().TextWidth(InstructionText) + 150);
    EXPECT_EQ(Form1->Canvas().Font.Height(), FigureHeight() / 30);
    EXPECT_EQ(Form1->Canvas().Pen.Width(), FigureGeometry::BarWidth(Form1->ClientHeight()));
    EXPECT_TRUE(Form1->Focused());

    const TImage img = Shown();
    const int x = g.CenterX, top = FigureGeometry::TopOffset(x), bottom = FigureGeometry::BottomOffset(x);
    // Both bars: black along their whole span on their own row.
    for (int i = x - g.HalfLength; i <= x + g.HalfLength; ++i) {
        ASSERT_TRUE(BlackOrCovered(img, i, g.UpperY) || g.UpperY >= img.Height) << i;
        ASSERT_TRUE(BlackOrCovered(img, i, g.LowerY) || g.LowerY >= img.Height) << i;
    }
    // The converging lines: both ends and the middle.
    for (int side : {-1, 1}) {
        if (Tiny()) break;
        EXPECT_TRUE(BlackOrCovered(img, x + side * top, g.TopY));
        EXPECT_TRUE(BlackOrCovered(img, x + side * bottom, g.BottomY));
        EXPECT_TRUE(BlackOrCovered(img, x + side * (top + bottom) / 2, (g.TopY + g.BottomY) / 2));
    }
    if (!Tiny()) {
        // White between the strokes and in the corners; the lines converge upwards.
        EXPECT_TRUE(White(img, x, (g.UpperY + g.LowerY) / 2));
        EXPECT_TRUE(White(img, Form1->ClientWidth() - 1, Form1->ClientHeight() - 1));
        EXPECT_TRUE(White(img, 1, H() / 2));
        // Where Show stood before GO moved it: what the move repainted must not land on the
        // figure after it was drawn.
        if (!Covered(221, 164) && 164 < Form1->ClientHeight() && !Black(img, 221, 164)) {
            EXPECT_TRUE(White(img, 221, 164));
        }
        EXPECT_LT(2 * top, 2 * bottom);
        // The instruction line's cells right of Exit, white with dark glyphs.
        EXPECT_GT(Ink(img, 150, 0, Form1->ShowButton->Left() - 150, H() / 30), 20);
    }
}

TEST_P(Velmar, EachKeyMovesBothEndsOfTheLowerBarByOnePixel) {
    Click(Form1->GOButton);
    if (!BarVisible()) {
        Type("nnnnnMM");
        EXPECT_EQ(Trial.Adjustment, -3);
        GTEST_SKIP() << "the buttons cover the bar";
    }
    const TImage start = Shown();
    const int y = Trial.LowerY, x = Trial.CenterX;
    const auto [l0, r0] = BlackRun(start, x, y);

    Type("nnnnnMM");
    EXPECT_EQ(Trial.Adjustment, -3);
    const TImage shorter = Shown();
    const auto [l1, r1] = BlackRun(shorter, x, y);
    EXPECT_EQ(l1, l0 + 3);
    EXPECT_EQ(r1, r0 - 3);
    // Nothing but the bar's ends changed.
    const auto changed = Difference(start, shorter);
    const int w = BarWidth();
    EXPECT_GE(changed[1], y - w / 2 - 1);
    EXPECT_LE(changed[3], y + w / 2 + 1);
    EXPECT_GE(changed[0], l0 - 1);
    EXPECT_LE(changed[2], r0 + 1);

    // Back to where it started: the very same pixels, no trace of the strokes in between.
    Type("mmM");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Shown(), start);

    // Other characters do nothing.
    Type("xX1 ?");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Shown(), start);
}

TEST_P(Velmar, ShowWritesTheResultAndTheKeysGoDead) {
    Click(Form1->GOButton);
    Type("nnnnnMM");
    Click(Form1->ShowButton);
    EXPECT_FALSE(Trial.Adjusting);
    EXPECT_FALSE(Form1->ShowButton->Enabled());
    EXPECT_TRUE(Form1->ShowButton->Visible());
    EXPECT_TRUE(Form1->Focused());
    EXPECT_TRUE(Form1->GOButton->Visible());
    EXPECT_EQ(Form1->GOButton->Left(), 0);
    EXPECT_EQ(Form1->GOButton->Top(), 100);

    const TImage shown = Shown();
    if (!Tiny()) {
        // The result line's cells at (150, 50): white, with the glyphs in them.
        EXPECT_GT(Ink(shown, 150, 50, Form1->Canvas().TextWidth(Trial.ResultText()), H() / 30), 20);
    }
    Type("nnmm");
    EXPECT_EQ(Trial.Adjustment, -3);
    EXPECT_EQ(Shown(), shown);
}

// In English the texts stand where the Japanese ones do: the prompt in the label, the
// instruction at (150, 0) with Show right of it at its width, the result line at (150, 50). A
// text drawn again over itself changes nothing: that shows which text is on the screen.
TEST_P(Velmar, EnglishTextsStandWhereTheJapaneseOnesDo) {
    struct English {
        English() { Language = TLanguage::English; }
        ~English() { Language = TLanguage::Japanese; }
    } english;
    FProgram.Open();
    EXPECT_EQ(Form1->MsgLabel->Caption(), EnglishPromptText);
    EXPECT_EQ(Form1->MsgLabel->Left(), 104);
    EXPECT_EQ(Form1->MsgLabel->Top(), 32);
    Click(Form1->GOButton);
    EXPECT_EQ(Form1->ShowButton->Left(), Form1->Canvas().TextWidth(EnglishInstructionText) + 150);
    Type("nnnnnMM");
    Click(Form1->ShowButton);
    EXPECT_EQ(Trial.Adjustment, -3);
    if (Tiny()) GTEST_SKIP() << "no room for the texts";
    EXPECT_NE(Form1->Canvas().TextWidth(EnglishInstructionText), Form1->Canvas().TextWidth(InstructionText));
    const int h = FigureGeometry::TextHeight(Form1->ClientHeight());
    const auto cells = [&] {
        const TImage img = Shown();
        return std::pair{img.Copy(150, 0, Form1->Canvas().TextWidth(EnglishInstructionText), h),
                         img.Copy(150, 50, Form1->Canvas().TextWidth(Trial.ResultText(true)), h)};
    };
    const auto shown = cells();
    Form1->Canvas().TextOut(150, 0, EnglishInstructionText);
    Form1->Canvas().TextOut(150, 50, Trial.ResultText(true));
    EXPECT_EQ(cells(), shown);
    Form1->Canvas().TextOut(150, 50, Trial.ResultText());
    EXPECT_NE(cells().second, shown.second);  // the Japanese line would have shown otherwise
}

TEST_P(Velmar, TheNextTrialStartsWhereTheLastEnded) {
    Click(Form1->GOButton);
    const int showLeft = Form1->ShowButton->Left();
    const TImage first = Shown();
    const auto [l0, r0] = BlackRun(first, Trial.CenterX, Trial.LowerY);
    Type("MMMM");
    Click(Form1->ShowButton);
    const int heightBefore = Form1->ClientHeight();
    Click(Form1->GOButton);  // on a window that is already maximised
    EXPECT_EQ(Form1->ClientWidth(), FigureWidth());
    // The same client size as the first figure had after Show was placed: with a scroll bar,
    // that is the smaller height, and the text and Show follow it.
    EXPECT_EQ(Form1->ClientHeight(), heightBefore);
    EXPECT_EQ(Trial.LowerY, FigureGeometry::Compute(FigureWidth(), heightBefore).LowerY);
    if (heightBefore == H()) {
        EXPECT_EQ(Form1->ShowButton->Left(), showLeft);
    }
    EXPECT_EQ(Trial.Adjustment, 4);
    EXPECT_TRUE(Trial.Adjusting);
    if (!BarVisible()) GTEST_SKIP() << "the buttons cover the bar";
    const TImage again = Shown();
    const auto [l1, r1] = BlackRun(again, Trial.CenterX, Trial.LowerY);
    EXPECT_EQ(l1, l0 - 4);
    EXPECT_EQ(r1, r0 + 4);
    // The result line is gone with the clearing: its place shows what the first figure had.
    const int right = std::min(W(), 150 + Form1->Canvas().TextWidth(Trial.ResultText()));
    const int bottom = std::min({H(), 50 + H() / 30, Trial.TopY - 2 * BarWidth()});
    if (right > 150 && bottom > 50) {
        EXPECT_EQ(again.Copy(150, 50, right - 150, bottom - 50), first.Copy(150, 50, right - 150, bottom - 50));
    }
}

// After Show, GO comes back at 4 x Exit's height: on a client area lower than GO's bottom edge it
// lies below it, and a vertical scroll bar takes its width off the client area until GO hides.
TEST_P(Velmar, GOBelowTheClientAreaBringsAVerticalScrollBar) {
    if (FigureClient() != std::pair{W(), H()}) GTEST_SKIP() << "Exit alone brings scroll bars here";
    Click(Form1->GOButton);
    const int heightInTrial = Form1->ClientHeight();
    const int widthInTrial = Form1->ClientWidth();
    ASSERT_EQ(widthInTrial, W());
    Click(Form1->ShowButton);
    const bool below = Form1->GOButton->Top() + Form1->GOButton->Height() > heightInTrial;
    EXPECT_EQ(below, H() < 125);
    EXPECT_EQ(Form1->ClientWidth(), W() - (below ? Bar() : 0));
    EXPECT_EQ(Headless::ScrollBar(*Form1, Platform::TAxis::Vertical).Shown, below);
    EXPECT_EQ(Form1->ClientHeight(), heightInTrial);
    Click(Form1->GOButton);
    EXPECT_EQ(Form1->ClientWidth(), W());
    EXPECT_EQ(Trial.CenterX, W() / 2);
}

// When the memory for the maximised window's pixels cannot be had, GO ends with the error box
// before anything is drawn or the keys go live, and the program goes on: once the memory is
// there again, Show (left on the screen) brings GO back, and the next GO draws the trial.
TEST_P(Velmar, GOWithoutMemoryForThePixelsEndsWithTheErrorBox) {
    const size_t designed = size_t(Form1->ClientWidth()) * size_t(Form1->ClientHeight()) * 4;
    if (size_t(W()) * size_t(H()) * 4 <= designed) GTEST_SKIP() << "the screen is no larger than the window";
    struct Limit {
        explicit Limit(size_t Bytes) { Platform::PixelsLimit = Bytes; }
        ~Limit() { Platform::PixelsLimit = std::numeric_limits<size_t>::max(); }
    };
    {
        const Limit limit(designed);
        Click(Form1->GOButton);
        const std::vector<Headless::TErrorBox> boxes = Headless::TakeErrorBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title, "Pvelmar");
        EXPECT_EQ(boxes[0].Text, "Cannot draw: there is no memory for the window's pixels (" + std::to_string(W()) +
                                     " x " + std::to_string(H()) + ")");
        EXPECT_FALSE(Trial.Adjusting);
        for (char key : {'n', 'M'}) Form1->FormKeyPress(Form1, key);
        EXPECT_EQ(Trial.Adjustment, 0);
        // Nothing of a figure anywhere: the client area shows only the background and Show.
        const TImage img = Shown();
        int black = 0;
        for (int y = 0; y < img.Height; y += 3)
            for (int x = 0; x < img.Width; x += 3) black += Black(img, x, y) && !Covered(x, y);
        EXPECT_EQ(black, 0);
    }
    EXPECT_FALSE(Form1->GOButton->Visible());
    Click(Form1->ShowButton);
    Click(Form1->GOButton);
    EXPECT_TRUE(Trial.Adjusting);
    EXPECT_TRUE(Black(Shown(), Trial.CenterX, Trial.UpperY) || Covered(Trial.CenterX, Trial.UpperY));
}

TEST_P(Velmar, AfterTabTheKeysGoToExitUntilShow) {
    Click(Form1->GOButton);
    Headless::Tab();
    EXPECT_TRUE(Form1->ExitButton->Focused());
    const TImage before = Shown();
    Type("nm");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Shown(), before);
    Headless::Tab(true);
    EXPECT_TRUE(Form1->ShowButton->Focused());
    Type(" ");  // Show clicked from the keyboard; the focus comes back to the form
    EXPECT_FALSE(Trial.Adjusting);
    EXPECT_TRUE(Form1->Focused());
}

TEST_P(Velmar, ReturnOnTheFocusedGOStartsATrial) {
    Type("\r");
    EXPECT_TRUE(Trial.Adjusting);
    Type("n");
    EXPECT_EQ(Trial.Adjustment, -1);
}

TEST_P(Velmar, ExitClosesTheFormAndEndsTheProgram) {
    Click(Form1->ExitButton);
    EXPECT_FALSE(Headless::Visible(*Form1));
    EXPECT_TRUE(Headless::QuitAsked());
}

}  // namespace

namespace {

// On a screen of twice the pixels per inch the window grows with its controls: everything the
// design places, GO and Exit among them, stands inside it, and nothing brings a scroll bar. At
// the designed resolution nothing changes.
TEST(HighResolution, TheStartWindowGrowsWithItsControls) {
    const struct { int PixelsPerInch, Width, Height; } cases[] = {{96, 435, 300}, {192, 870, 600}, {144, 653, 450}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PixelsPerInch);
        ProgramForm program(Headless::TScreen{2560, 1600, c.PixelsPerInch});
        program.Open();
        EXPECT_EQ(Form1->ClientWidth(), c.Width);
        EXPECT_EQ(Form1->ClientHeight(), c.Height);
        EXPECT_FALSE(Headless::ScrollBar(*Form1, Platform::TAxis::Horizontal).Shown);
        EXPECT_FALSE(Headless::ScrollBar(*Form1, Platform::TAxis::Vertical).Shown);
        for (TControl* control : {static_cast<TControl*>(Form1->MsgLabel), static_cast<TControl*>(Form1->GOButton),
                                  static_cast<TControl*>(Form1->ExitButton)}) {
            EXPECT_LE(control->Left() + control->Width(), Form1->ClientWidth()) << control->Name();
            EXPECT_LE(control->Top() + control->Height(), Form1->ClientHeight()) << control->Name();
        }
        EXPECT_EQ(Form1->ExitButton->Width(), MulDiv(75, c.PixelsPerInch, 96));
    }
}

}  // namespace
