#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QWindow>

#include <random>

#include "TestForm.h"

using namespace testing_support;

namespace {

bool Black(const QImage& Img, int X, int Y) { return (Img.pixel(X, Y) & 0xFFFFFF) == 0; }
bool White(const QImage& Img, int X, int Y) { return (Img.pixel(X, Y) & 0xFFFFFF) == 0xFFFFFF; }

int CountBlack(const QImage& Img, QRect R) {
    int n = 0;
    R &= Img.rect();
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x) n += Black(Img, x, y);
    return n;
}

// Paints the client area white, as the figure does first.
void ClearWhite(TForm& Form) {
    TCanvas& c = Form.Canvas();
    c.Pen.SetColor(clWhite);
    c.Brush.SetColor(clWhite);
    c.Rectangle(0, 0, Form.ClientWidth(), Form.ClientHeight());
}

void Line(TCanvas& C, TColor Color, int X1, int Y1, int X2, int Y2) {
    C.Pen.SetColor(Color);
    C.MoveTo(X1, Y1);
    C.LineTo(X2, Y2);
}

TEST(Canvas, DrawingShowsAtOnceWithoutTheEventLoop) {
    ShownForm form(BareDesign());
    ClearWhite(*form);
    TCanvas& c = form->Canvas();
    c.Pen.SetWidth(1);
    Line(c, clBlack, 20, 100, 200, 100);
    // No events processed since the call: the pixels must already be on the screen.
    const QImage img = Screen(*form);
    EXPECT_TRUE(White(img, 5, 5));
    EXPECT_TRUE(White(img, form->ClientWidth() - 1, form->ClientHeight() - 1));
    for (int x = 20; x <= 200; ++x) ASSERT_TRUE(Black(img, x, 100)) << x;
    EXPECT_EQ(CountBlack(img, img.rect()), 181);
}

TEST(Canvas, ThinPensDrawOnePixelAndNegativeWidthIsIgnored) {
    ShownForm form(BareDesign());
    for (int width : {0, 1}) {
        ClearWhite(*form);
        TCanvas& c = form->Canvas();
        c.Pen.SetWidth(width);
        Line(c, clBlack, 30, 50, 130, 150);  // a diagonal: exactly one pixel per row
        const QImage img = Screen(*form);
        EXPECT_EQ(CountBlack(img, img.rect()), 101) << "width " << width;
        for (int i = 0; i <= 100; ++i) ASSERT_TRUE(Black(img, 30 + i, 50 + i)) << i;
    }
    TPen pen;
    pen.SetWidth(7);
    pen.SetWidth(-3);
    EXPECT_EQ(pen.Width(), 7);
}

TEST(Canvas, WideLinesHaveRoundEnds) {
    ShownForm form(BareDesign());
    ClearWhite(*form);
    TCanvas& c = form->Canvas();
    c.Pen.SetWidth(20);
    Line(c, clBlack, 100, 150, 300, 150);
    const QImage img = Screen(*form);
    // The caps reach about half the width beyond each end on the centre row...
    EXPECT_TRUE(Black(img, 91, 150));
    EXPECT_TRUE(Black(img, 309, 150));
    EXPECT_FALSE(Black(img, 88, 150));
    EXPECT_FALSE(Black(img, 312, 150));
    // ...and are round: the corners of the square a flat cap would fill stay white.
    EXPECT_FALSE(Black(img, 91, 141));
    EXPECT_FALSE(Black(img, 309, 159));
    EXPECT_TRUE(Black(img, 200, 141));
    EXPECT_TRUE(Black(img, 200, 159));
}

// Whatever the bar does, white over black with the same pen must leave nothing behind.
TEST(Canvas, WhiteOverBlackWithTheSamePenLeavesNoBlack) {
    ShownForm form(BareDesign());
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> x(-50, 450), width(0, 40), y(0, 299);
    for (int round = 0; round < 300; ++round) {
        ClearWhite(*form);
        TCanvas& c = form->Canvas();
        c.Pen.SetWidth(width(random));
        const int x1 = x(random), x2 = round % 10 == 0 ? x1 : x(random), y1 = y(random);
        const int y2 = round % 3 == 0 ? y(random) : y1;  // mostly horizontal, like the bars
        Line(c, clBlack, x1, y1, x2, y2);
        Line(c, clWhite, x1, y1, x2, y2);
        const QImage img = Screen(*form);
        ASSERT_EQ(CountBlack(img, img.rect()), 0)
            << "width " << c.Pen.Width() << " from " << x1 << "," << y1 << " to " << x2 << "," << y2;
    }
}

TEST(Canvas, FarOffEndsDrawTheVisiblePartExactly) {
    ShownForm form(BareDesign());
    ClearWhite(*form);
    TCanvas& c = form->Canvas();
    c.Pen.SetWidth(9);
    Line(c, clBlack, -2000000000, 120, 2000000000, 120);
    QImage img = Screen(*form);
    for (int x = 0; x < form->ClientWidth(); ++x) ASSERT_TRUE(Black(img, x, 120) && Black(img, x, 116)) << x;
    EXPECT_FALSE(Black(img, 10, 110));
    Line(c, clWhite, -2000000000, 120, 2000000000, 120);
    img = Screen(*form);
    EXPECT_EQ(CountBlack(img, img.rect()), 0);
}

TEST(Canvas, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    ShownForm form(BareDesign());
    ClearWhite(*form);
    TCanvas& c = form->Canvas();
    c.Pen.SetWidth(1);
    c.Pen.SetColor(clBlack);
    c.Brush.SetColor(0x0000FF);  // red, as 0x00BBGGRR
    c.Rectangle(50, 60, 150, 110);
    const QImage img = Screen(*form);
    EXPECT_TRUE(Black(img, 50, 60));
    EXPECT_TRUE(Black(img, 149, 109));  // right and bottom edges are the last inside pixels
    EXPECT_TRUE(White(img, 150, 110));
    EXPECT_TRUE(White(img, 150, 80));
    EXPECT_EQ(QColor(img.pixel(100, 85)), QColor(255, 0, 0));
}

TEST(Canvas, ADrawingSurvivesOnlyUntilTheDesktopRepaintsThatPart) {
    ShownForm form;
    ClearWhite(*form);
    TCanvas& c = form->Canvas();
    c.Pen.SetWidth(30);
    Line(c, clBlack, 0, 52, 399, 52);  // under the buttons' row
    const QColor face = WidgetOf(*form)->palette().color(QPalette::Button);

    // A control hidden: where it stood shows the background, the rest of the drawing stays.
    TButton* b = form.Button("B");
    b->SetVisible(false);
    form->Update();
    QImage img = Screen(*form);
    EXPECT_EQ(QColor(img.pixel(130, 52)), face);
    EXPECT_TRUE(Black(img, 300, 60));

    // A control moved: its old place too.
    form.Button("C")->SetLeft(300);
    form->Update();
    img = Screen(*form);
    EXPECT_EQ(QColor(img.pixel(230, 52)), face);

    // The window uncovered or restored: the exposed part only.
    QExposeEvent expose(QRegion(0, 0, 60, 300));
    QCoreApplication::sendEvent(WidgetOf(*form)->windowHandle(), &expose);
    img = Screen(*form);
    EXPECT_EQ(QColor(img.pixel(5, 70)), face);
    EXPECT_TRUE(White(img, 150, 200));

    // Drawing next to an erased part does not bring the old drawing back.
    c.Pen.SetWidth(1);
    Line(c, clBlack, 0, 250, 399, 250);
    img = Screen(*form);
    EXPECT_EQ(QColor(img.pixel(130, 52)), face);
    EXPECT_EQ(QColor(img.pixel(5, 70)), face);
}

TEST(Canvas, UpdateCarriesOutPendingRepaintsAtOnce) {
    ShownForm form;
    ClearWhite(*form);
    form.Button("A")->SetVisible(false);
    // Before Update the place still shows the white drawing; Update paints it without the loop.
    const QColor face = WidgetOf(*form)->palette().color(QPalette::Button);
    form->Update();
    EXPECT_EQ(QColor(Screen(*form).pixel(15, 45)), face);
}

TEST(Canvas, ResizeShowsTheBackgroundEverywhere) {
    ShownForm form(BareDesign());
    ClearWhite(*form);
    WidgetOf(*form)->resize(420, 310);
    Settle();
    const QImage img = Screen(*form);
    const QColor face = WidgetOf(*form)->palette().color(QPalette::Button);
    EXPECT_EQ(QColor(img.pixel(300, 200)), face);
    EXPECT_EQ(QColor(img.pixel(410, 305)), face);
}

}  // namespace
