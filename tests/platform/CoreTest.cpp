// The class library's own rules, on the headless backend: which typed characters reach the form
// and as which byte, where the focus goes, the font height rule, and scrolling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Designs.h"
#include "Headless.h"
#include "FormImpl.h"
#include "KeyTable.h"

namespace {

struct Shown {
    std::unique_ptr<TApplication> App = std::make_unique<TApplication>();
    std::unique_ptr<TForm> Form;
    std::vector<unsigned char> Keys;
    explicit Shown(Headless::TScreen Screen = {}) {
        Headless::SetScreen(Screen);
        Form = std::make_unique<TForm>(SmallDesign());
        Form->OnKeyPress = [this](TObject*, char& Key) { Keys.push_back(static_cast<unsigned char>(Key)); };
        Form->Show();
        Headless::Settle();
    }
    TButton* Button(const std::string& Name) { return Form->Find<TButton>(Name); }
};

TEST(Keys, EachCharacterArrivesAsItsOneCodePage932ByteOrNotAtAll) {
    // Half-width katakana is one byte; a character that needs two bytes does not arrive, so its
    // second byte can never pass for a letter (ホ is 0x83 0x7A, ネ 0x83 0x6C...).
    const struct { const char* Utf8; std::vector<char> Bytes; } cases[] = {
        {"a", {'a'}},           {"\xef\xbd\xb1", {'\xB1'}}, {"\xe3\x83\x9b", {}},     {"\xe3\x83\x8d", {}},
        {"\xf0\x9f\x98\x80", {}}, {"?", {'?'}},           {"nm", {'n', 'm'}},     {"\xc3\xa9", {}},
        {"n\xe3\x83\x9bm", {'n', 'm'}}};
    for (const auto& c : cases) EXPECT_EQ(Platform::KeyBytes(c.Utf8), c.Bytes) << c.Utf8;
}

TEST(Keys, ReachTheFormOnlyWhenItHoldsTheFocusAndNoCommandKeyIsHeld) {
    Shown s;
    ASSERT_TRUE(s.Button("B")->Focused());  // the first tab stop, at first showing
    Headless::Type("n");
    EXPECT_TRUE(s.Keys.empty());
    s.Button("B")->SetVisible(false);  // the focus goes to the form
    EXPECT_TRUE(s.Form->Focused());
    Headless::Type("nM");
    Headless::TypeCommand("m");
    EXPECT_EQ(s.Keys, (std::vector<unsigned char>{'n', 'M'}));
}

// The table every backend runs, here handed to the core as the headless desktop reports keys.
TEST(Keys, TheTableOfKeys) {
    for (const TKeyCase& c : KeyCases()) {
        SCOPED_TRACE(c.Case);
        Shown s;
        std::string clicked;
        for (const char* name : {"A", "B", "C"}) s.Button(name)->OnClick = [&clicked, name](TObject*) { clicked = name; };
        if (c.Focus == "form") s.Form->Impl().FocusForm();
        else s.Button(c.Focus)->SetFocus();
        // A key that types a character reports it as its text too, as the desktop does.
        const bool types = c.Key.size() == 1 && !(c.Held & Platform::kControl);
        const bool taken = c.Ime.empty() ? s.Form->Impl().Key({c.Key, types ? c.Key : "", c.Held})
                                         : s.Form->Impl().Key({"", c.Ime, 0});
        EXPECT_EQ(s.Keys, c.Bytes);
        EXPECT_EQ(clicked, c.Clicked);
        EXPECT_EQ(taken, c.Taken);
        if (c.After == "form") EXPECT_TRUE(s.Form->Focused());
        else EXPECT_TRUE(s.Button(c.After)->Focused());
    }
}

TEST(Focus, ActivationMovesTheFocusOnlyAfterADeactivation) {
    Shown s;
    s.Button("B")->SetVisible(false);
    ASSERT_TRUE(s.Form->Focused());
    // A state change activates the window again without another window between.
    s.Form->Impl().Activated();
    EXPECT_TRUE(s.Form->Focused());
    s.Form->Impl().Deactivated();
    s.Form->Impl().Activated();
    EXPECT_TRUE(s.Button("A")->Focused());
}

TEST(Focus, HidingOrDisablingTheFocusedControlHandsItToTheForm) {
    for (const bool hide : {true, false}) {
        Shown s;
        s.Button("A")->SetFocus();
        ASSERT_TRUE(s.Button("A")->Focused());
        if (hide) s.Button("A")->SetVisible(false);
        else s.Button("A")->SetEnabled(false);
        EXPECT_TRUE(s.Form->Focused()) << hide;
        // A control that does not hold the focus takes nothing with it.
        s.Button("C")->SetFocus();
        s.Button("B")->SetVisible(false);
        EXPECT_TRUE(s.Button("C")->Focused());
    }
}

TEST(Focus, TabFollowsTabOrderRoundAndSkipsWhatCannotTakeIt) {
    Shown s;
    ASSERT_TRUE(s.Button("B")->Focused());
    Headless::Tab();
    EXPECT_TRUE(s.Button("A")->Focused());
    Headless::Tab();
    EXPECT_TRUE(s.Button("C")->Focused());
    Headless::Tab();
    EXPECT_TRUE(s.Button("B")->Focused());
    s.Button("A")->SetEnabled(false);
    Headless::Tab();
    EXPECT_TRUE(s.Button("C")->Focused());
    Headless::Tab(true);
    EXPECT_TRUE(s.Button("B")->Focused());
    // From the form itself: the first stop, or backwards the last.
    s.Form->Impl().FocusForm();
    Headless::Tab(true);
    EXPECT_TRUE(s.Button("C")->Focused());
    // A hidden button is no stop either.
    s.Button("A")->SetEnabled(true);
    s.Button("A")->SetVisible(false);
    Headless::Tab();
    EXPECT_TRUE(s.Button("B")->Focused());
}

TEST(Focus, ActivatedAgainTheFirstTabStopTakesIt) {
    Shown s;
    s.Button("B")->SetVisible(false);
    ASSERT_TRUE(s.Form->Focused());
    Headless::Reactivate(*s.Form);
    EXPECT_TRUE(s.Button("A")->Focused());
}

// A positive height is the cell; the glyphs get the largest size whose rounded ascent and descent
// fit in it. A negative height is the glyphs' size, 0 the desktop's default.
TEST(Fonts, TheHeightRule) {
    Shown s;
    const struct { int Height, PixelSize, Cell, Ascent; } cases[] = {
        {23, 23, 23, 20}, {1, 1, 1, 1}, {-23, 23, 23, 20}, {-12, 12, 12, 11}, {0, 12, 12, 11}, {80, 80, 80, 70}};
    for (const auto& c : cases) {
        TFont f;
        f.SetName("IPAPGothic");
        f.SetHeight(c.Height);
        const Platform::TFontSpec settled = Platform::SpecOf(f, *s.Form->Impl().Window);
        EXPECT_EQ(settled.PixelSize, c.PixelSize) << c.Height;
        EXPECT_EQ(settled.Cell, c.Cell) << c.Height;
        EXPECT_EQ(settled.Ascent, c.Ascent) << c.Height;
    }
    // At 192 pixels per inch the default follows the screen.
    Shown twice(Headless::TScreen{1024, 768, 192});
    TFont f;
    EXPECT_EQ(Platform::SpecOf(f, *twice.Form->Impl().Window).PixelSize, 24);
}

// A control beyond the right edge brings a horizontal bar that takes its room off the client
// area; scrolling moves the controls and the pixels together, and back again.
TEST(Scrolling, ControlsAndPixelsMoveTogether) {
    Shown s;
    TCanvas& c = s.Form->Canvas();
    c.Pen.SetColor(clBlack);
    c.Brush.SetColor(clBlack);
    c.Rectangle(300, 200, 310, 210);
    s.Button("C")->SetLeft(450);
    const Headless::TScrollBar bar = Headless::ScrollBar(*s.Form, Platform::TAxis::Horizontal);
    ASSERT_TRUE(bar.Shown);
    EXPECT_EQ(s.Form->ClientHeight(), 300 - Headless::Screen().ScrollBar);
    EXPECT_EQ(bar.Maximum, 450 + 75 - 400);
    Headless::Scroll(*s.Form, Platform::TAxis::Horizontal, 100);
    EXPECT_EQ(s.Button("C")->Left(), 350);
    EXPECT_EQ(s.Button("A")->Left(), -90);
    EXPECT_EQ(Headless::Shown(*s.Form).At(205, 205), 0u);
    EXPECT_NE(Headless::Shown(*s.Form).At(305, 205), 0u);
    Headless::Scroll(*s.Form, Platform::TAxis::Horizontal, 0);
    EXPECT_EQ(s.Button("C")->Left(), 450);
    EXPECT_EQ(Headless::Shown(*s.Form).At(305, 205), 0u);
    // Back within the edge: no bar, the whole height again.
    s.Button("C")->SetLeft(200);
    EXPECT_FALSE(Headless::ScrollBar(*s.Form, Platform::TAxis::Horizontal).Shown);
    EXPECT_EQ(s.Form->ClientHeight(), 300);
}

// Drawing shows at once; what the desktop repaints on its own shows the background after, and a
// control that moves away leaves the background where it stood.
TEST(Surface, DrawingShowsAtOnceAndTheSystemsRepaintsShowTheBackground) {
    Shown s;
    TCanvas& c = s.Form->Canvas();
    c.Pen.SetColor(clBlack);
    c.Pen.SetWidth(5);
    c.MoveTo(20, 150);
    c.LineTo(380, 150);
    EXPECT_EQ(Headless::Shown(*s.Form).At(200, 150), 0u);
    Headless::Uncover(*s.Form, 150, 100, 100, 100);
    EXPECT_EQ(Headless::Shown(*s.Form).At(200, 150), Headless::kButtonFace);
    EXPECT_EQ(Headless::Shown(*s.Form).At(100, 150), 0u);
    c.Pen.SetWidth(40);
    c.MoveTo(0, 52);
    c.LineTo(399, 52);
    s.Button("A")->SetTop(200);
    EXPECT_EQ(Headless::Shown(*s.Form).At(50, 52), Headless::kButtonFace);  // under A's old place
    EXPECT_EQ(Headless::Shown(*s.Form).At(350, 52), 0u);
}

}  // namespace
