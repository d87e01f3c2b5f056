// Screens, full screen and the pointer in the class library's core, on the headless backend: the
// desktop's screens as the application lists them, forms made on a named one, full screen against
// maximised, and which pointer shows where.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Designs.h"
#include "Headless.h"

namespace {

// A desktop of two screens, the second larger and with a panel: maximised and full screen differ
// on it, and neither is the primary's size.
struct TwoScreens {
    std::unique_ptr<TApplication> App = std::make_unique<TApplication>();
    TwoScreens() {
        Headless::SetScreens({{1024, 768, 96, 16, "A", 0}, {1920, 1080, 96, 16, "B", 40}});
    }
    ~TwoScreens() { Headless::SetScreen({}); }
    std::unique_ptr<TForm> Shown() {
        auto form = std::make_unique<TForm>(SmallDesign());
        form->Show();
        Headless::Settle();
        return form;
    }
};

TEST(Screens, TheApplicationListsThemWithTheirNamesSizesAndThePrimary) {
    TwoScreens desk;
    const std::vector<TScreenInfo> screens = Application->Screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].Name, "A");
    EXPECT_TRUE(screens[0].Primary);
    EXPECT_EQ(screens[1].Name, "B");
    EXPECT_FALSE(screens[1].Primary);
    EXPECT_EQ(screens[1].Width, 1920);
    EXPECT_EQ(screens[1].Height, 1080);
}

// A named screen holds for the forms made after; an unknown name changes nothing; "" is the
// system's choice (the primary) again.
TEST(Screens, FormsOpenOnTheNamedScreenAndAnUnknownNameIsRefused) {
    TwoScreens desk;
    ASSERT_TRUE(Application->SetScreen("B"));
    const std::unique_ptr<TForm> onB = desk.Shown();
    EXPECT_FALSE(Application->SetScreen("C"));
    EXPECT_EQ(Application->Screen(), "B");
    const std::unique_ptr<TForm> alsoOnB = desk.Shown();
    ASSERT_TRUE(Application->SetScreen(""));
    const std::unique_ptr<TForm> onA = desk.Shown();
    EXPECT_EQ(onB->Screen().Name, "B");
    EXPECT_EQ(alsoOnB->Screen().Name, "B");
    EXPECT_EQ(onA->Screen().Name, "A");
    // Each maximises on its own screen.
    onB->SetWindowState(wsMaximized);
    onA->SetWindowState(wsMaximized);
    EXPECT_EQ(onB->ClientWidth(), 1920);
    EXPECT_EQ(onA->ClientWidth(), 1024);
}

// Full screen is the whole screen, the panel's rows included; maximised leaves them; back to
// normal, the designed size. The pixels shown follow each time.
TEST(Screens, FullScreenIsTheWholeScreenAndMaximisedLeavesThePanel) {
    TwoScreens desk;
    ASSERT_TRUE(Application->SetScreen("B"));
    const std::unique_ptr<TForm> form = desk.Shown();
    const struct { TWindowState State; int Width, Height; } steps[] = {
        {wsFullScreen, 1920, 1080}, {wsMaximized, 1920, 1040}, {wsFullScreen, 1920, 1080}, {wsNormal, 400, 300}};
    for (const auto& step : steps) {
        form->SetWindowState(step.State);
        EXPECT_EQ(form->WindowState(), step.State);
        EXPECT_EQ(form->ClientWidth(), step.Width) << step.State;
        EXPECT_EQ(form->ClientHeight(), step.Height) << step.State;
        const Headless::TImage shown = Headless::Shown(*form);
        EXPECT_EQ(shown.Width, step.Width) << step.State;
        EXPECT_EQ(shown.Height, step.Height) << step.State;
    }
}

// What was drawn before full screen does not come back, and what is drawn after shows at once
// in the far corner of the whole screen.
TEST(Screens, DrawingAfterFullScreenReachesTheWholeScreen) {
    TwoScreens desk;
    const std::unique_ptr<TForm> form = desk.Shown();
    TCanvas& c = form->Canvas();
    c.Pen.SetColor(clBlack);
    c.Brush.SetColor(clBlack);
    c.Rectangle(300, 200, 310, 210);
    form->SetWindowState(wsFullScreen);
    EXPECT_EQ(Headless::Shown(*form).At(305, 205), Headless::kButtonFace);
    c.Rectangle(1014, 758, 1024, 768);
    EXPECT_EQ(Headless::Shown(*form).At(1023, 767), 0u);
}

// crNone hides the pointer over the client area and the label, never over a visible button.
TEST(Cursor, HiddenOverTheClientAreaButNotOverTheButtons) {
    TwoScreens desk;
    const std::unique_ptr<TForm> form = desk.Shown();
    EXPECT_EQ(form->Cursor(), crDefault);
    TButton* a = form->Find<TButton>("A");
    TLabel* label = form->Find<TLabel>("Lbl");
    const auto inside = [&](TControl* c) { return std::pair{c->Left() + 1, c->Top() + 1}; };
    const struct { TCursor Form; TCursor Client, Button, Label; } cases[] = {
        {crNone, crNone, crDefault, crNone}, {crDefault, crDefault, crDefault, crDefault}};
    for (const auto& c : cases) {
        form->SetCursor(c.Form);
        EXPECT_EQ(form->Cursor(), c.Form);
        EXPECT_EQ(Headless::CursorAt(*form, 300, 250), c.Client);
        EXPECT_EQ(Headless::CursorAt(*form, inside(a).first, inside(a).second), c.Button);
        EXPECT_EQ(Headless::CursorAt(*form, inside(label).first, inside(label).second), c.Label);
    }
    // A hidden button is no longer there to show the pointer over.
    form->SetCursor(crNone);
    const auto [x, y] = inside(a);
    a->SetVisible(false);
    EXPECT_EQ(Headless::CursorAt(*form, x, y), crNone);
}

}  // namespace
