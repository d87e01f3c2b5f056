#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainterPath>
#include <QRawFont>

#include <string>
#include <vector>

#include "Cp932.h"
#include "TestForm.h"
#include "qt/QtPlatform.h"

using namespace testing_support;

namespace {

// 47 bytes of code page 932: キーＮ --> 短くなる;  キーＭ --> 長くなる and six spaces.
const std::string kInstruction =
    "\x83\x4c\x81\x5b\x82\x6d\x20\x2d\x2d\x3e\x20\x92\x5a\x82\xad\x82\xc8\x82\xe9\x3b\x20\x20"
    "\x83\x4c\x81\x5b\x82\x6c\x20\x2d\x2d\x3e\x20\x92\xb7\x82\xad\x82\xc8\x82\xe9\x20\x20\x20\x20\x20\x20";

TEST(Cp932, ConvertsBothWays) {
    const struct { std::string Bytes, Utf8; } cases[] = {
        {"abc", "abc"},
        {kInstruction, "キーＮ --> 短くなる;  キーＭ --> 長くなる      "},
        {"\xb1", "ｱ"},
        {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "ＭＳ Ｐゴシック"},
        {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932::ToUtf8(c.Bytes), c.Utf8);
        EXPECT_EQ(Cp932::FromUtf8(c.Utf8), c.Bytes);
    }
    EXPECT_EQ(kInstruction.size(), 47u);
}

TEST(Cp932, BrokenInputIsReplacedNotDropped) {
    EXPECT_EQ(Cp932::ToUtf8("a\x83"), "a\xEF\xBF\xBD");      // a lead byte cut short
    EXPECT_EQ(Cp932::ToUtf8("\xa0z"), "\xEF\xBF\xBDz");       // not a character
    EXPECT_EQ(Cp932::FromUtf8("x\xF0\x9F\x98\x80y"), "x?y");  // outside the code page
    EXPECT_EQ(Cp932::FromUtf8("\xC3"), "?");                  // a UTF-8 sequence cut short
    EXPECT_EQ(Cp932::FromUtf8("\xE3\x81"), "?");
}

TEST(Fonts, TheJapaneseGothicStandsInForTheDesignedFace) {
    TFont f;
    f.SetName("\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");
    f.SetHeight(-12);
    ShownForm form(BareDesign());
    const Platform::TFontSpec settled = Platform::SpecOf(f, *form->Impl().Window);
    EXPECT_EQ(QFontInfo(Platform::ToQFont(settled)).family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(settled.Cell, 12);
}

// The height of a font shows in the cells TextOut fills: positive is the cell, negative the
// character, zero the desktop's default.
TEST(Fonts, HeightRuleShowsInTheFilledCells) {
    ShownForm form(BareDesign());
    const struct { const char* Face; int Height; int Cell; } cases[] = {
        {"IPAPGothic", 23, 23}, {"IPAPGothic", -23, 23}, {"DejaVu Sans", 28, 28}, {"DejaVu Sans", -24, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Face << " " << c.Height);
        TCanvas& canvas = form->Canvas();
        canvas.Brush.SetColor(clBlack);
        canvas.Pen.SetColor(clBlack);
        canvas.Rectangle(0, 0, 500, 300);
        canvas.Font.SetName(c.Face);
        canvas.Font.SetHeight(c.Height);
        canvas.Brush.SetColor(clWhite);
        canvas.TextOut(20, 30, "  ");  // blanks: the cells alone
        const QImage img = Screen(*form);
        int top = -1, bottom = -1;
        for (int y = 0; y < 300; ++y)
            if ((img.pixel(22, y) & 0xFFFFFF) == 0xFFFFFF) {
                if (top < 0) top = y;
                bottom = y;
            }
        EXPECT_EQ(top, 30);
        EXPECT_EQ(bottom - top + 1, c.Cell);
        int right = 20;
        while ((img.pixel(right, 35) & 0xFFFFFF) == 0xFFFFFF) ++right;
        EXPECT_EQ(right - 20, canvas.TextWidth("  "));
    }
    TCanvas& canvas = form->Canvas();
    canvas.Font.SetHeight(0);
    EXPECT_GT(canvas.TextWidth("0"), 0);
}

// Whether Face draws a blank itself, as a blank: a glyph of its own for ' ', advancing and
// without ink. The cells below are read from blanks, which only such a face leaves as bare
// cells. TeX's symbol faces (fonts-lyx) put a symbol where the blank is (esint10, stmary10,
// wasy10: its ink covers the cell) or a glyph of no width (cmex10, cmsy10: no cell to see), and
// a face without the glyph has it drawn by another face.
bool DrawsBlanksItself(const QString& Face) {
    QFont font(Face);
    font.setPixelSize(100);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return false;
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral(" "));
    if (glyphs.size() != 1 || glyphs[0] == 0) return false;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    return advances.size() == 1 && advances[0].x() > 0 && raw.pathForGlyph(glyphs[0]).isEmpty();
}

// A positive height is the cell TextOut fills, to the pixel, whatever face draws it: every
// installed face that draws blanks itself, the designed face (missing here, so a stand-in
// draws it) and a face that does not exist at all, over the heights a figure's text can have
// on today's screens.
TEST(Fonts, APositiveHeightIsTheCellForEveryFace) {
    ShownForm form(BareDesign());
    TCanvas& canvas = form->Canvas();
    QStringList faces = QFontDatabase::families();
    ASSERT_TRUE(faces.contains(QStringLiteral("IPAPGothic")));
    // The stand-in every form falls back to is always among the faces checked.
    ASSERT_TRUE(DrawsBlanksItself(QStringLiteral("IPAPGothic")));
    std::vector<std::string> names;
    for (const QString& face : faces)
        if (DrawsBlanksItself(face)) names.push_back(Cp932::FromUtf8(face.toStdString()));
    names.push_back("\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");  // ＭＳ Ｐゴシック
    names.push_back("No Such Face");
    for (const std::string& name : names) {
        canvas.Font.SetName(name);
        int checked = 0;
        for (int height = 1; height <= 80; ++height) {
            SCOPED_TRACE(testing::Message() << Cp932::ToUtf8(name) << " at " << height);
            canvas.Brush.SetColor(clBlack);
            canvas.Pen.SetColor(clBlack);
            canvas.Rectangle(0, 0, 40, 100);
            canvas.Font.SetHeight(height);
            canvas.Brush.SetColor(clWhite);
            // Blanks: the cells alone. At the smallest sizes a face may give them no width, and
            // then there is no cell to see.
            const std::string blanks(8, ' ');
            if (canvas.TextWidth(blanks) == 0) continue;
            canvas.TextOut(5, 5, blanks);
            const QImage img = Screen(*form, QRect(0, 0, 40, 100));
            int top = -1, bottom = -1;
            for (int y = 0; y < img.height(); ++y)
                if ((img.pixel(5, y) & 0xFFFFFF) == 0xFFFFFF) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            ASSERT_EQ(top, 5);
            ASSERT_EQ(bottom - top + 1, height);
            ++checked;
        }
        EXPECT_GE(checked, 75) << Cp932::ToUtf8(name);
    }
}

TEST(Fonts, TextOutDrawsInTheFontColourOnBrushColouredCells) {
    ShownForm form(BareDesign());
    TCanvas& canvas = form->Canvas();
    canvas.Font.SetName("IPAPGothic");
    canvas.Font.SetHeight(23);
    canvas.Font.SetColor(clBlack);
    canvas.Brush.SetColor(clWhite);
    EXPECT_EQ(canvas.TextWidth(kInstruction), 422);
    canvas.TextOut(10, 100, kInstruction);
    const QImage img = Screen(*form);
    int dark = 0, other = 0;
    for (int y = 100; y < 123; ++y)
        for (int x = 10; x < 432; ++x) {
            const QRgb p = img.pixel(x, y) & 0xFFFFFF;
            if (qGray(p) < 64) ++dark;
            else if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) ++other;
        }
    EXPECT_GT(dark, 400);  // the glyphs
    EXPECT_EQ(other, 0);   // nothing but grey levels between black text and white cells
    EXPECT_EQ(img.pixel(431, 122) & 0xFFFFFF, 0xFFFFFFu);  // the trailing spaces' cells
    EXPECT_NE(img.pixel(10, 123) & 0xFFFFFF, 0xFFFFFFu);   // below the cells: not filled
}

}  // namespace
