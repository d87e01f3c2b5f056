// A form on a screen whose pixels are smaller than Qt's unit (a Wayland output at scale 2): the
// form counts in the screen's pixels, places controls exactly, and keeps drawing to the whole
// client area when it moves to such a screen. Run with a second screen of scale 2 (see the
// CMake file).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "TestForm.h"
#include "qt/QtPlatform.h"

using namespace testing_support;

namespace {

// The form moved onto the second screen, whose pixels are two to Qt's unit.
void MoveToScaledScreen(ShownForm& Form) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* scaled = QGuiApplication::screens().at(1);
    ASSERT_EQ(scaled->devicePixelRatio(), 2.0);
    QWidget* w = WidgetOf(*Form);
    w->move(scaled->geometry().topLeft() + QPoint(10, 10));
    Settle();
    ASSERT_EQ(w->screen(), scaled);
}

TEST(Scaled, MovedToAScaledScreenTheFormCountsAndDrawsInItsPixels) {
    ShownForm form;
    const int unitsWide = WidgetOf(*form)->width();
    ASSERT_EQ(form->ClientWidth(), unitsWide);
    MoveToScaledScreen(form);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(form->ClientWidth(), 2 * unitsWide);
    // The whole client area takes the drawing, its far corner included.
    TCanvas& c = form->Canvas();
    c.Pen.SetColor(clWhite);
    c.Brush.SetColor(clWhite);
    c.Rectangle(0, 0, form->ClientWidth(), form->ClientHeight());
    c.Pen.SetColor(clBlack);
    c.MoveTo(form->ClientWidth() - 1, 0);
    c.LineTo(form->ClientWidth() - 1, form->ClientHeight() - 1);
    // The offscreen platform's grab is in Qt's units, so the form's own pixels are read: the ones
    // that go to the screen one for one.
    const QImage img = static_cast<Platform::FormWidget*>(WidgetOf(*form))->Pixels();
    ASSERT_EQ(img.size(), QSize(form->ClientWidth(), form->ClientHeight()));
    EXPECT_EQ(img.pixel(form->ClientWidth() - 2, form->ClientHeight() - 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(form->ClientWidth() - 1, form->ClientHeight() / 2) & 0xFFFFFF, 0u);
}

TEST(Scaled, ControlsStandExactlyWhereTheyAreSetAndAtTheEdgeBringNoScrollBar) {
    ShownForm form;
    MoveToScaledScreen(form);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const int width = form->ClientWidth(), height = form->ClientHeight();
    TButton* b = form.Button("C");
    // Odd places and sizes cannot all be whole units; they read back as set all the same.
    b->SetBounds(width - 75, 41, 75, 25);
    EXPECT_EQ(b->Left(), width - 75);
    EXPECT_EQ(b->Top(), 41);
    EXPECT_EQ(b->Width(), 75);
    EXPECT_EQ(b->Height(), 25);
    // Ending exactly at the right edge is not beyond it.
    EXPECT_EQ(form->ClientHeight(), height);
    EXPECT_EQ(form->ClientWidth(), width);
    b->SetLeft(width - 73);
    EXPECT_LT(form->ClientHeight(), height);
}

// Made on the scaled screen by name, the form counts in its pixels from the start: the design's
// size is its units, twice as many pixels.
TEST(Scaled, MadeOnTheScaledScreenByNameTheFormCountsInItsPixels) {
    ASSERT_TRUE(Application->SetScreen("T"));
    ShownForm form;
    Application->SetScreen("");
    EXPECT_EQ(WidgetOf(*form)->screen(), QGuiApplication::screens().at(1));
    EXPECT_EQ(form->ClientWidth(), 2 * WidgetOf(*form)->width());
    EXPECT_EQ(form->Screen().Name, "T");
}

}  // namespace
