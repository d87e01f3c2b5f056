#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <iconv.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "FigureGeometry.h"
#include "ProgramForm.h"
#include "qt/QtPlatform.h"

using namespace testing_support;

namespace {

bool White(const QImage& Img, int X, int Y) { return Img.valid(X, Y) && (Img.pixel(X, Y) & 0xFFFFFF) == 0xFFFFFF; }

// Under a visible button the figure cannot be seen.
bool Covered(int X, int Y) {
    for (TButton* b : {Form1->GOButton, Form1->ExitButton, Form1->ShowButton})
        if (b->Visible() && X >= b->Left() && X < b->Left() + b->Width() && Y >= b->Top() && Y < b->Top() + b->Height())
            return true;
    return false;
}

bool BlackOrCovered(const QImage& Img, int X, int Y) { return Covered(X, Y) || Black(Img, X, Y); }

// The black run through (X, Y), as [first, last].
std::pair<int, int> BlackRun(const QImage& Img, int X, int Y) {
    int l = X, r = X;
    while (Black(Img, l - 1, Y)) --l;
    while (Black(Img, r + 1, Y)) ++r;
    return {l, r};
}

// The bounding box of the pixels where two images differ.
QRect Difference(const QImage& A, const QImage& B) {
    QRect box;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

class Velmar : public ProgramForm {
protected:
    int W() const { return ScreenSize().width(); }
    int H() const { return ScreenSize().height(); }
    int BarWidth() const { return FigureGeometry::BarWidth(H()); }
    bool Tiny() const { return H() < 70; }
    static int ScrollBarHeight() { return QScrollBar(Qt::Horizontal).sizeHint().height(); }
    static int ScrollBarWidth() { return QScrollBar(Qt::Vertical).sizeHint().width(); }
    // The client size the figure is computed for: the screen's, less the scroll bar of each side
    // that Exit (75 x 25 in the corner) alone reaches beyond; one bar's room can bring the other.
    QSize FigureClient() const {
        const bool down = 25 > H() || 25 > H() - (75 > W() ? ScrollBarHeight() : 0);
        const bool across = 75 > W() - (down ? ScrollBarWidth() : 0);
        return QSize(std::max(0, W() - (down ? ScrollBarWidth() : 0)), std::max(0, H() - (across ? ScrollBarHeight() : 0)));
    }
    int FigureWidth() const { return FigureClient().width(); }
    int FigureHeight() const { return FigureClient().height(); }
    // On the smallest screens the buttons cover the whole figure: only the trial can be checked.
    bool BarVisible() const {
        const int y = Trial.LowerY, reach = Trial.HalfLength + 8 + BarWidth();
        if (y >= H() || Trial.CenterX - reach < 0 || Trial.CenterX + reach >= W()) return false;
        for (int x = Trial.CenterX - reach; x <= Trial.CenterX + reach; ++x)
            if (Covered(x, y)) return false;
        return true;
    }

};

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

TEST_F(Velmar, StartShowsThePromptWithGOFocused) {
    EXPECT_EQ(Form1->MsgLabel->Caption(), PromptText);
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
    EXPECT_EQ(WidgetOf(*Form1)->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(Form1->Canvas().Font.Name(), FaceName);
    EXPECT_EQ(Form1->Canvas().Font.Height(), -12);
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_FALSE(Trial.Adjusting);
}

TEST_F(Velmar, KeysDoNothingBeforeGO) {
    Form1->GOButton->SetVisible(false);  // the form itself holds the focus, yet no trial runs
    const QImage before = Screen(*Form1);
    TypeAll("nNmMnn");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Screen(*Form1), before);
}

TEST_F(Velmar, GOMaximisesAndDrawsTheFigure) {
    Click(Form1->GOButton);
    ASSERT_EQ(Form1->ClientWidth(), FigureWidth());
    // A Show button placed beyond the right edge brings a scroll bar, which takes its height
    // off the client area after the figure's geometry was computed.
    const bool scrolls = Form1->ShowButton->Left() + Form1->ShowButton->Width() > FigureWidth();
    if (scrolls) {
        ASSERT_LT(Form1->ClientHeight(), H());
    } else {
        ASSERT_EQ(Form1->ClientHeight(), H());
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

    const QImage img = Screen(*Form1);
    const int x = g.CenterX, top = FigureGeometry::TopOffset(x), bottom = FigureGeometry::BottomOffset(x);
    // Both bars: black along their whole span on their own row.
    for (int i = x - g.HalfLength; i <= x + g.HalfLength; ++i) {
        ASSERT_TRUE(BlackOrCovered(img, i, g.UpperY)) << i;
        ASSERT_TRUE(BlackOrCovered(img, i, g.LowerY)) << i;
    }
    // The converging lines: both ends and the middle.
    for (int side : {-1, 1}) {
        EXPECT_TRUE(BlackOrCovered(img, x + side * top, g.TopY));
        EXPECT_TRUE(BlackOrCovered(img, x + side * bottom, g.BottomY));
        EXPECT_TRUE(BlackOrCovered(img, x + side * (top + bottom) / 2, (g.TopY + g.BottomY) / 2));
    }
    if (!Tiny()) {
        // White between the strokes and in the corners; the lines converge upwards.
        EXPECT_TRUE(White(img, x, (g.UpperY + g.LowerY) / 2));
        EXPECT_TRUE(White(img, W() - 1, Form1->ClientHeight() - 1));
        EXPECT_TRUE(White(img, 1, H() / 2));
        // Where Show stood before GO moved it: repaints still pending from the move must not
        // land on the figure after it was drawn.
        if (!Covered(221, 164) && 164 < Form1->ClientHeight() && !Black(img, 221, 164)) {
            EXPECT_TRUE(White(img, 221, 164));
        }
        EXPECT_LT(2 * top, 2 * bottom);
        // The instruction line's cells right of Exit, white with dark glyphs.
        const int h = H() / 30;
        int dark = 0;
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 150; xx < Form1->ShowButton->Left(); ++xx) dark += qGray(img.pixel(xx, yy)) < 96;
        EXPECT_GT(dark, 20);
    }
}

TEST_F(Velmar, EachKeyMovesBothEndsOfTheLowerBarByOnePixel) {
    Click(Form1->GOButton);
    if (!BarVisible()) {
        TypeAll("nnnnnMM");
        EXPECT_EQ(Trial.Adjustment, -3);
        GTEST_SKIP() << "the buttons cover the bar";
    }
    const QImage start = Screen(*Form1);
    const int y = Trial.LowerY, x = Trial.CenterX;
    const auto [l0, r0] = BlackRun(start, x, y);

    TypeAll("nnnnnMM");
    EXPECT_EQ(Trial.Adjustment, -3);
    const QImage shorter = Screen(*Form1);
    const auto [l1, r1] = BlackRun(shorter, x, y);
    EXPECT_EQ(l1, l0 + 3);
    EXPECT_EQ(r1, r0 - 3);
    // Nothing but the bar's ends changed.
    const QRect changed = Difference(start, shorter);
    const int w = BarWidth();
    EXPECT_GE(changed.top(), y - w / 2 - 1);
    EXPECT_LE(changed.bottom(), y + w / 2 + 1);
    EXPECT_GE(changed.left(), l0 - 1);
    EXPECT_LE(changed.right(), r0 + 1);

    // Back to where it started: the very same pixels, no trace of the strokes in between.
    TypeAll("mmM");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Screen(*Form1), start);

    // Other characters do nothing.
    TypeAll("xX1 ?");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Screen(*Form1), start);
}

TEST_F(Velmar, ShowWritesTheResultAndTheKeysGoDead) {
    Click(Form1->GOButton);
    TypeAll("nnnnnMM");
    Click(Form1->ShowButton);
    EXPECT_FALSE(Trial.Adjusting);
    EXPECT_FALSE(Form1->ShowButton->Enabled());
    EXPECT_TRUE(Form1->ShowButton->Visible());
    EXPECT_TRUE(Form1->Focused());
    EXPECT_TRUE(Form1->GOButton->Visible());
    EXPECT_EQ(Form1->GOButton->Left(), 0);
    EXPECT_EQ(Form1->GOButton->Top(), 100);

    const QImage shown = Screen(*Form1);
    if (!Tiny()) {
        // The result line's cells at (150, 50): white, with the glyphs in them.
        const int h = H() / 30, width = Form1->Canvas().TextWidth(Trial.ResultText());
        int dark = 0;
        for (int yy = 50; yy < 50 + h; ++yy)
            for (int xx = 150; xx < 150 + width && xx < W(); ++xx) dark += qGray(shown.pixel(xx, yy)) < 96;
        EXPECT_GT(dark, 20);
    }
    TypeAll("nnmm");
    EXPECT_EQ(Trial.Adjustment, -3);
    EXPECT_EQ(Screen(*Form1), shown);
}

// In English the texts stand where the Japanese ones do: the prompt in the label, the
// instruction at (150, 0) with Show right of it at its width, the result line at (150, 50). A
// text drawn again over itself changes nothing: that shows which text is on the screen.
TEST_F(Velmar, EnglishTextsStandWhereTheJapaneseOnesDo) {
    struct English {
        English() { Language = TLanguage::English; }
        ~English() { Language = TLanguage::Japanese; }
    } english;
    FForm.reset();
    OpenForm();
    EXPECT_EQ(Form1->MsgLabel->Caption(), EnglishPromptText);
    EXPECT_EQ(Form1->MsgLabel->Left(), 104);
    EXPECT_EQ(Form1->MsgLabel->Top(), 32);
    Click(Form1->GOButton);
    EXPECT_EQ(Form1->ShowButton->Left(), Form1->Canvas().TextWidth(EnglishInstructionText) + 150);
    TypeAll("nnnnnMM");
    Click(Form1->ShowButton);
    EXPECT_EQ(Trial.Adjustment, -3);
    if (Tiny()) GTEST_SKIP() << "no room for the texts";
    EXPECT_NE(Form1->Canvas().TextWidth(EnglishInstructionText), Form1->Canvas().TextWidth(InstructionText));
    // Within the text cells only: antialiased glyph edges that reach past the cells darken when
    // drawn twice.
    const int h = FigureGeometry::TextHeight(Form1->ClientHeight());
    const auto cells = [&] {
        const QImage img = Screen(*Form1);
        return std::pair{img.copy(150, 0, Form1->Canvas().TextWidth(EnglishInstructionText), h),
                         img.copy(150, 50, Form1->Canvas().TextWidth(Trial.ResultText(true)), h)};
    };
    const auto shown = cells();
    Form1->Canvas().TextOut(150, 0, EnglishInstructionText);
    Form1->Canvas().TextOut(150, 50, Trial.ResultText(true));
    EXPECT_EQ(cells(), shown);
    Form1->Canvas().TextOut(150, 50, Trial.ResultText());
    EXPECT_NE(cells().second, shown.second);  // the Japanese line would have shown otherwise
}

TEST_F(Velmar, TheNextTrialStartsWhereTheLastEnded) {
    Click(Form1->GOButton);
    const int showLeft = Form1->ShowButton->Left();
    const QImage first = Screen(*Form1);
    const auto [l0, r0] = BlackRun(first, Trial.CenterX, Trial.LowerY);
    TypeAll("MMMM");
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
    const QImage again = Screen(*Form1);
    const auto [l1, r1] = BlackRun(again, Trial.CenterX, Trial.LowerY);
    EXPECT_EQ(l1, l0 - 4);
    EXPECT_EQ(r1, r0 + 4);
    // The result line is gone with the clearing: its place shows what the first figure had.
    const QRect result(150, 50, Form1->Canvas().TextWidth(Trial.ResultText()), H() / 30);
    const QRect clear = result & QRect(0, 0, W(), std::min(H(), Trial.TopY - 2 * BarWidth()));
    if (!clear.isEmpty()) {
        EXPECT_EQ(again.copy(clear), first.copy(clear));
    }
}

// After Show, GO comes back at 4 x Exit's height: on a client area lower than GO's bottom edge it
// lies below it, and a vertical scroll bar takes its width off the client area until GO hides.
TEST_F(Velmar, GOBelowTheClientAreaBringsAVerticalScrollBar) {
    if (FigureClient() != QSize(W(), H())) GTEST_SKIP() << "Exit alone brings scroll bars here";
    Click(Form1->GOButton);
    const int heightInTrial = Form1->ClientHeight();
    const int widthInTrial = Form1->ClientWidth();
    ASSERT_EQ(widthInTrial, W());
    Click(Form1->ShowButton);
    const bool below = Form1->GOButton->Top() + Form1->GOButton->Height() > heightInTrial;
    EXPECT_EQ(below, H() < 125);
    EXPECT_EQ(Form1->ClientWidth(), W() - (below ? ScrollBarWidth() : 0));
    EXPECT_EQ(Form1->ClientHeight(), heightInTrial);
    Click(Form1->GOButton);
    EXPECT_EQ(Form1->ClientWidth(), W());
    EXPECT_EQ(Trial.CenterX, W() / 2);
}

// When the memory for the maximised window's pixels cannot be had, GO ends with the error box
// before anything is drawn or the keys go live, and the program goes on: once the memory is
// there again, the next GO draws the trial.
TEST_F(Velmar, GOWithoutMemoryForThePixelsEndsWithTheErrorBox) {
    const size_t designed = size_t(Form1->ClientWidth()) * size_t(Form1->ClientHeight()) * 4;
    if (size_t(W()) * size_t(H()) * 4 <= designed) GTEST_SKIP() << "the screen is no larger than the window";
    struct Limit {
        explicit Limit(size_t Bytes) { Platform::PixelsLimit = Bytes; }
        ~Limit() { Platform::PixelsLimit = std::numeric_limits<size_t>::max(); }
    };
    {
        const Limit limit(designed);
        const BoxSeen box = AnswerBox([&] { Click(Form1->GOButton); });
        EXPECT_TRUE(box.Shown);
        EXPECT_TRUE(box.StopIcon);
        EXPECT_EQ(box.Title, "ui_tests");
        EXPECT_EQ(box.Text, "Cannot draw: there is no memory for the window's pixels (" + std::to_string(W()) + " x " +
                                std::to_string(H()) + ")");
        EXPECT_FALSE(Trial.Adjusting);
        for (char key : {'n', 'M'}) Form1->FormKeyPress(Form1, key);
        EXPECT_EQ(Trial.Adjustment, 0);
        // Nothing of a figure anywhere: the client area shows only the background and Show.
        const QImage img = Screen(*Form1);
        int black = 0;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3) black += Black(img, x, y) && !Covered(x, y);
        EXPECT_EQ(black, 0);
    }
    Click(Form1->GOButton);
    EXPECT_TRUE(Trial.Adjusting);
    EXPECT_TRUE(Black(Screen(*Form1), Trial.CenterX, Trial.UpperY) || Covered(Trial.CenterX, Trial.UpperY));
}

TEST_F(Velmar, AfterTabTheKeysGoToExitUntilShow) {
    Click(Form1->GOButton);
    Press(Qt::Key_Tab);
    EXPECT_TRUE(Form1->ExitButton->Focused());
    const QImage before = Screen(*Form1);
    TypeAll("nm");
    EXPECT_EQ(Trial.Adjustment, 0);
    EXPECT_EQ(Screen(*Form1), before);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(Form1->ShowButton->Focused());
    Press(Qt::Key_Space);  // Show clicked from the keyboard; the focus comes back to the form
    EXPECT_FALSE(Trial.Adjusting);
    EXPECT_TRUE(Form1->Focused());
}

TEST_F(Velmar, ReturnOnTheFocusedGOStartsATrial) {
    Press(Qt::Key_Return);
    EXPECT_TRUE(Trial.Adjusting);
    TypeAll("n");
    EXPECT_EQ(Trial.Adjustment, -1);
}

TEST_F(Velmar, ExitClosesTheForm) {
    Click(Form1->ExitButton);
    EXPECT_FALSE(WidgetOf(*Form1)->isVisible());
}

}  // namespace
