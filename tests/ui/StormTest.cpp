// A long random stream of input against a plain model of what the keys and buttons should do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

#include <map>
#include <memory>
#include <random>

#include "FigureGeometry.h"
#include "ProgramForm.h"

using namespace testing_support;

namespace {

// What the trial should be, from the user's actions alone.
struct Model {
    bool Adjusting = false;
    int Adjustment = 0;
    bool FormFocused = false;  // the figure holds the focus: the keys reach the trial
};

using Storm = ProgramForm;

void SendText(const QString& Text, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, bool AutoRepeat = false,
              int Key = 0) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text, AutoRepeat);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text, AutoRepeat);
    QCoreApplication::sendEvent(target, &release);
}

int Effect(QChar C) {
    if (C == QLatin1Char('n') || C == QLatin1Char('N')) return -1;
    if (C == QLatin1Char('m') || C == QLatin1Char('M')) return 1;
    return 0;
}

TEST_F(Storm, EveryEventLeavesTheTrialAndTheBarAsTheModelSays) {
    std::mt19937 random(20261215);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Model model;
    model.FormFocused = false;  // GO has the focus at the start
    std::map<int, QImage> barSeen;  // the bar's band as first seen at each adjustment
    int events = 0;
    bool figure = false;

    const QString strange[] = {QString::fromUtf8("あ"), QString::fromUtf8("ホ"), QString::fromUtf8("Ｎ"),
                               QString::fromUtf8("😀"), QString::fromUtf8("ñ"), QString::fromUtf8("ｍ")};

    for (int step = 0; step < 4000; ++step) {
        const int kind = pick(100);
        if (kind < 55) {
            // A typed character: a letter the trial knows, or any other byte value.
            const QChar c = pick(3) ? QLatin1Char("nNmM"[pick(4)]) : QChar(pick(256));
            if (c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) continue;
            SendText(QString(c));
            if (model.FormFocused && model.Adjusting) model.Adjustment += Effect(c);
        } else if (kind < 62) {
            // An auto-repeat burst.
            const QChar c = QLatin1Char("nm"[pick(2)]);
            const int n = 1 + pick(30);
            for (int i = 0; i < n; ++i) SendText(QString(c), Qt::NoModifier, i > 0);
            if (model.FormFocused && model.Adjusting) model.Adjustment += n * Effect(c);
        } else if (kind < 67) {
            // With Ctrl or Alt held a letter is a shortcut, not a character.
            const bool ctrl = pick(2);
            SendText(ctrl ? QString(QChar(0x0E)) : QStringLiteral("n"), ctrl ? Qt::ControlModifier : Qt::AltModifier,
                     false, Qt::Key_N);
        } else if (kind < 71) {
            SendText(strange[pick(6)]);
        } else if (kind < 73) {
            // An input method commits several characters at once: not typed keys.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("nnm"));
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : WidgetOf(*Form1);
            QCoreApplication::sendEvent(target, &commit);
        } else if (kind < 82) {
            if (!Form1->GOButton->Visible()) continue;
            Click(Form1->GOButton);
            model.Adjusting = true;
            model.FormFocused = true;
            figure = true;
            barSeen.clear();  // a new figure: the bar is drawn afresh
        } else if (kind < 90) {
            if (!Form1->ShowButton->Visible() || !Form1->ShowButton->Enabled()) continue;
            Click(Form1->ShowButton);
            model.Adjusting = false;
            model.FormFocused = true;
        } else if (kind < 95) {
            Press(pick(2) ? Qt::Key_Tab : Qt::Key_Backtab, pick(2) ? Qt::NoModifier : Qt::ShiftModifier);
            model.FormFocused = false;  // Exit at least can always take it
        } else {
            // Away to another window and back.
            QWidget other;
            other.show();
            other.activateWindow();
            Settle();
            WidgetOf(*Form1)->activateWindow();
            Settle();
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
                SendText(back < 0 ? QStringLiteral("n") : QStringLiteral("m"));
                model.Adjustment += back;
            }
            ASSERT_EQ(Trial.Adjustment, model.Adjustment);
        }
        if (!figure || std::abs(model.Adjustment) > Trial.HalfLength / 2) continue;

        // The bar on the screen has exactly the model's length, and its band is the same pixels
        // every time the bar has this length: no stray black or white from earlier strokes.
        const int w = FigureGeometry::BarWidth(Form1->ClientHeight());
        const QRect band(0, Trial.LowerY - w, Form1->ClientWidth(), 2 * w + 1);
        const QImage seen = Screen(*Form1, band);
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
