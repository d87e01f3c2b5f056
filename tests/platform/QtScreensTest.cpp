// The Qt backend on Qt's offscreen platform with two named screens side by side, S and T: the
// screens as the application lists them, a form made on the named one, full screen there, and
// the pointer's shapes on the form and its controls. Run with the second screen (see the CMake
// file).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <memory>

#include "TestForm.h"
#include "qt/QtPlatform.h"

using namespace testing_support;

namespace {

// The application's screen goes back to the system's choice after each test.
struct OnScreen {
    explicit OnScreen(const std::string& Name) { EXPECT_TRUE(Application->SetScreen(Name)); }
    ~OnScreen() { Application->SetScreen(""); }
};

TEST(QtScreens, ListedByNameWithTheirPixelsAndThePrimary) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const std::vector<TScreenInfo> screens = Application->Screens();
    ASSERT_EQ(screens.size(), 2u);
    const QSize size = ScreenSize();
    const struct { const char* Name; bool Primary; } expected[] = {{"S", true}, {"T", false}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(screens[i].Name, expected[i].Name);
        EXPECT_EQ(screens[i].Primary, expected[i].Primary) << i;
        EXPECT_EQ(screens[i].Width, size.width()) << i;
        EXPECT_EQ(screens[i].Height, size.height()) << i;
    }
    EXPECT_FALSE(Application->SetScreen("U"));
    EXPECT_EQ(Application->Screen(), "");
}

// Made on T, the window stands on T from the start, its designed place counted from T's corner,
// and maximises and goes full screen there.
TEST(QtScreens, AFormMadeOnTheNamedScreenStaysThere) {
    OnScreen t("T");
    ShownForm form;
    QWidget* w = WidgetOf(*form);
    QScreen* second = QGuiApplication::screens().at(1);
    EXPECT_EQ(w->screen(), second);
    EXPECT_EQ(w->geometry().topLeft(), second->geometry().topLeft());
    EXPECT_EQ(form->Screen().Name, "T");
    const struct { TWindowState State; QRect Room; } steps[] = {
        {wsMaximized, second->availableGeometry()}, {wsFullScreen, second->geometry()}};
    for (const auto& step : steps) {
        form->SetWindowState(step.State);
        EXPECT_EQ(form->WindowState(), step.State);
        EXPECT_EQ(w->screen(), second);
        EXPECT_EQ(w->geometry(), step.Room) << step.State;
        EXPECT_EQ(form->ClientWidth(), step.Room.width()) << step.State;
        EXPECT_EQ(form->ClientHeight(), step.Room.height()) << step.State;
    }
}

// From full screen the program can step down to maximised (the state is left, not kept under
// it), and back to normal at the designed size.
TEST(QtScreens, FullScreenStepsDownToMaximisedAndNormal) {
    ShownForm form;
    form->SetWindowState(wsFullScreen);
    ASSERT_EQ(form->WindowState(), wsFullScreen);
    form->SetWindowState(wsMaximized);
    EXPECT_EQ(form->WindowState(), wsMaximized);
    EXPECT_FALSE(WidgetOf(*form)->windowState() & Qt::WindowFullScreen);
    form->SetWindowState(wsNormal);
    EXPECT_EQ(form->WindowState(), wsNormal);
    EXPECT_EQ(form->ClientWidth(), 400);
    EXPECT_EQ(form->ClientHeight(), 300);
}

// Drawing right after full screen reaches the whole screen and shows at once.
TEST(QtScreens, DrawingAfterFullScreenShowsOverTheWholeScreen) {
    ShownForm form;
    form->SetWindowState(wsFullScreen);
    const QSize size = ScreenSize();
    TCanvas& c = form->Canvas();
    c.Pen.SetColor(clBlack);
    c.Brush.SetColor(clBlack);
    c.Rectangle(size.width() - 10, size.height() - 10, size.width(), size.height());
    const QImage shown = Screen(*form, QRect(size.width() - 5, size.height() - 5, 1, 1));
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0u);
}

// Hidden over the form and its label; the buttons and scroll bars keep the arrow, as a child
// would otherwise show its parent's pointer. crDefault gives the desktop's pointer back everywhere.
TEST(QtScreens, TheHiddenPointerLeavesTheButtonsTheArrow) {
    ShownForm form;
    form.Button("C")->SetLeft(450);  // beyond the edge: a horizontal scroll bar
    QWidget* w = WidgetOf(*form);
    QWidget* button = WidgetOf(form.Button("A"));
    QWidget* label = WidgetOf(form->Find<TLabel>("Lbl"));
    QWidget* bar = nullptr;
    for (auto* b : w->findChildren<QScrollBar*>())
        if (b->isVisible()) bar = b;
    ASSERT_NE(bar, nullptr);
    form->SetCursor(crNone);
    EXPECT_EQ(w->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(label->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(button->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
    form->SetCursor(crDefault);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    // The children follow the form again rather than keep a pointer of their own.
    for (QWidget* x : {label, button, bar}) {
        EXPECT_FALSE(x->testAttribute(Qt::WA_SetCursor)) << x->metaObject()->className();
        EXPECT_EQ(x->cursor().shape(), Qt::ArrowCursor);
    }
}

}  // namespace
