// The card calibration view on Qt's offscreen platform: screen S at scale 1 and T at scale 2
// (PVELMAR_TEST_SECOND_SCREEN_SCALE=2), the card read back from the view's own pixels.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <optional>

#include "CardCalibration.h"
#include "CardCalibrationView.h"

namespace {

QScreen* ScreenNamed(const char* Name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(Name)) return s;
    return nullptr;
}

const QRgb kCardColour = qRgb(0x2f, 0x5f, 0x9f);

// The longest run of the card's colour along one row or one column through the image's centre:
// the card's width or height in the screen's own pixels. Text never crosses the card's centre.
int CardRun(const QImage& Image, bool Across) {
    const int length = Across ? Image.width() : Image.height();
    int longest = 0, run = 0;
    for (int i = 0; i < length; ++i) {
        const QRgb px = Across ? Image.pixel(i, Image.height() / 2) : Image.pixel(Image.width() / 2, i);
        run = (px & 0xffffff) == (kCardColour & 0xffffff) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

QImage Grab(CardCalibrationView& View) { return View.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(CardCalibration, StartsFromTheRememberedCardElseTheMeasuredScreenElse96DpiTimesTheScale) {
    const struct {
        std::optional<double> Remembered;
        int WidthPx;
        std::optional<int> WidthMm;
        double Scale;
        double Expected;
    } cases[] = {
        {3.5, 1920, 520, 2, 3.5},
        {std::nullopt, 1920, 480, 2, 4.0},
        {std::nullopt, 1920, std::nullopt, 1, 96 / 25.4},
        {std::nullopt, 1920, 0, 1, 96 / 25.4},
        {std::nullopt, 3840, std::nullopt, 2, 192 / 25.4},
        {std::nullopt, 1920, std::nullopt, 1.25, 120 / 25.4},
        {0.0, 2560, 640, 1, 4.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StartingPixelsPerMm(c.Remembered, c.WidthPx, c.WidthMm, c.Scale), c.Expected);
}

// The card covers 85.60 × 53.98 mm at the given pixels per millimetre in the screen's own
// pixels, on a plain screen and on one whose pixels are half of Qt's unit.
TEST(CardCalibration, TheCardIsItsMillimetresInTheScreensOwnPixels) {
    const struct {
        const char* Screen;
        double Ratio;  // screen pixels to Qt's unit
        double PixelsPerMm;
        int Width, Height;  // screen pixels: 85.60 and 53.98 mm
    } cases[] = {
        {"S", 1, 96 / 25.4, 324, 204},
        {"S", 1, 4.0, 342, 216},
        {"T", 2, 7.5, 642, 405},
        {"T", 2, 96 / 25.4, 324, 204},
        // No narrower than a card on the coarsest screen the settings take back (0.5 px/mm).
        {"S", 1, 0.1, 43, 27},
    };
    for (const auto& c : cases) {
        QScreen* screen = ScreenNamed(c.Screen);
        ASSERT_NE(screen, nullptr) << c.Screen;
        CardCalibrationView view(*screen, c.PixelsPerMm);
        view.show();
        const QImage image = Grab(view);
        ASSERT_EQ(screen->devicePixelRatio(), c.Ratio) << c.Screen;
        EXPECT_EQ(image.width(), std::lround(screen->geometry().width() * c.Ratio)) << c.Screen;
        EXPECT_EQ(view.CardWidthPx(), c.Width);
        EXPECT_EQ(CardRun(image, true), c.Width) << c.Screen << " " << c.PixelsPerMm;
        EXPECT_EQ(CardRun(image, false), c.Height) << c.Screen << " " << c.PixelsPerMm;
    }
}

// Each key moves the card's width by one screen pixel, ten with Shift, on either screen; Return
// gives the pixels per millimetre of the width then shown.
TEST(CardCalibration, KeysChangeTheWidthByScreenPixelsAndReturnAcceptsIt) {
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Change;
    } presses[] = {
        {Qt::Key_Right, Qt::NoModifier, +1}, {Qt::Key_M, Qt::NoModifier, +1},  {Qt::Key_Left, Qt::NoModifier, -1},
        {Qt::Key_N, Qt::NoModifier, -1},     {Qt::Key_Right, Qt::ShiftModifier, +10},
        {Qt::Key_N, Qt::ShiftModifier, -10}, {Qt::Key_M, Qt::ShiftModifier, +10}, {Qt::Key_Space, Qt::NoModifier, 0},
    };
    for (const char* name : {"S", "T"}) {
        QScreen* screen = ScreenNamed(name);
        ASSERT_NE(screen, nullptr);
        CardCalibrationView view(*screen, 4.0);
        std::optional<std::optional<double>> done;
        view.OnDone = [&](std::optional<double> Result) { done = Result; };
        view.show();
        int width = CardRun(Grab(view), true);
        ASSERT_EQ(width, 342);
        for (const auto& p : presses) {
            QTest::keyClick(&view, p.Key, p.Modifiers);
            const int now = CardRun(Grab(view), true);
            EXPECT_EQ(now - width, p.Change) << name << " key " << p.Key;
            width = now;
        }
        EXPECT_FALSE(done.has_value());
        QTest::keyClick(&view, Qt::Key_Return);
        ASSERT_TRUE(done.has_value());
        ASSERT_TRUE(done->has_value());
        EXPECT_DOUBLE_EQ(**done, width / 85.60);
    }
}

bool HasEveryGlyph(const QString& Family, const QString& Text) {
    QFont font(Family);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return false;
    for (const char32_t c : Text.toUcs4())
        if (!QChar::isSpace(c) && !raw.supportsCharacter(c)) return false;
    return true;
}

// "85.60 × 53.98" in the Japanese lines was drawn in two faces: digits from a Japanese face, the
// rest from another. The whole text is now one face that has every character, where the system
// has such a face; the face it names is the one the text is drawn in.
TEST(CardCalibration, TheTextIsDrawnInOneFaceThatHasEveryCharacter) {
    const QString text = CardCalibrationView::Instruction() + QStringLiteral("0123456789 px=.:/m");
    bool anyHasAll = false;
    for (const QString& family : QFontDatabase::families()) anyHasAll = anyHasAll || HasEveryGlyph(family, text);
    if (!anyHasAll) GTEST_SKIP() << "no face on this system has every character of the instruction";
    CardCalibrationView view(*ScreenNamed("S"), 4.0);
    EXPECT_TRUE(HasEveryGlyph(view.TextFace(), text)) << view.TextFace().toStdString();
    EXPECT_TRUE(QFontDatabase::families().contains(view.TextFace())) << view.TextFace().toStdString();
    // A face that has them all is taken first when it is the preferred one.
    EXPECT_EQ(FaceWithEveryGlyph(view.TextFace(), text), view.TextFace());
    EXPECT_TRUE(HasEveryGlyph(FaceWithEveryGlyph(QStringLiteral("No Such Face"), text), text));
}

TEST(CardCalibration, EscapeOrClosingCancelsOnce) {
    for (const bool escape : {true, false}) {
        CardCalibrationView view(*ScreenNamed("S"), 4.0);
        int calls = 0;
        std::optional<double> result = 1;
        view.OnDone = [&](std::optional<double> Result) {
            ++calls;
            result = Result;
        };
        view.show();
        QTest::keyClick(&view, Qt::Key_Right);
        if (escape) QTest::keyClick(&view, Qt::Key_Escape);
        view.close();
        EXPECT_EQ(calls, 1) << escape;
        EXPECT_EQ(result, std::nullopt) << escape;
    }
}

}  // namespace
