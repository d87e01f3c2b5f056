#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "KeyTable.h"
#include "TestForm.h"
#include "FormImpl.h"

using namespace testing_support;

namespace {

struct KeyLog {
    std::vector<unsigned char> Bytes;
    void Attach(TForm& Form) {
        Form.OnKeyPress = [this](TObject*, char& Key) { Bytes.push_back(static_cast<unsigned char>(Key)); };
    }
};

TEST(Form, DesignPlacesControlsAndCaptions) {
    ShownForm form;
    EXPECT_EQ(form->ClientWidth(), 400);
    EXPECT_EQ(form->ClientHeight(), 300);
    TButton* a = form.Button("A");
    EXPECT_EQ(a->Left(), 10);
    EXPECT_EQ(a->Top(), 40);
    EXPECT_EQ(a->Width(), 75);
    EXPECT_EQ(a->Height(), 25);
    EXPECT_EQ(a->Caption(), "A");
    EXPECT_EQ(form->Find<TLabel>("Lbl")->Caption(), "Label");
    EXPECT_EQ(form->FindComponent("Nothing"), nullptr);
}

// The controls follow the measured height of "0" in the form's font: the Japanese gothic
// measures 12 at the designed height and nothing moves; a face with a taller cell scales.
TEST(Form, ControlsScaleByTheMeasuredFontHeight) {
    const struct { const char* Face; int Measured; } cases[] = {{"IPAPGothic", 12}, {"DejaVu Sans", 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Face);
        ShownForm form(SmallDesign(c.Face));
        TButton* b = form.Button("C");
        EXPECT_EQ(b->Left(), MulDiv(200, c.Measured, 12));
        EXPECT_EQ(b->Top(), MulDiv(40, c.Measured, 12));
        EXPECT_EQ(b->Width(), MulDiv(275, c.Measured, 12) - MulDiv(200, c.Measured, 12));
        EXPECT_EQ(b->Height(), MulDiv(65, c.Measured, 12) - MulDiv(40, c.Measured, 12));
        EXPECT_EQ(form->ClientWidth(), 400);  // the window itself keeps its designed size
    }
}

TEST(Form, MulDivRoundsHalfAwayFromZero) {
    const struct { int A, N, D, R; } cases[] = {
        {104, 14, 12, 121}, {6, 1, 4, 2}, {-16, 14, 12, -19}, {-3, 1, 2, -2}, {3, 1, 2, 2}, {0, 5, 7, 0}};
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.A, c.N, c.D), c.R) << c.A << "*" << c.N << "/" << c.D;
}

TEST(Form, MaximiseReturnsWithTheNewSizeInPlace) {
    ShownForm form;
    form->SetWindowState(wsMaximized);
    const QSize screen = ScreenSize();
    EXPECT_EQ(form->WindowState(), wsMaximized);
    EXPECT_EQ(form->ClientWidth(), screen.width());
    EXPECT_EQ(form->ClientHeight(), screen.height());
    form->SetWindowState(wsMaximized);  // already maximised: nothing changes
    EXPECT_EQ(form->ClientWidth(), screen.width());
}

// A window that already covers all the room there is (a full-screen shell, a screen no larger
// than the window) cannot grow: maximising does not wait for a new size that will never come.
// Waiting would run the event loop, and the timer below with it.
TEST(Form, MaximisingAWindowThatCoversTheScreenDoesNotWait) {
    ShownForm form;
    QWidget* w = WidgetOf(*form);
    w->setGeometry(w->screen()->availableGeometry());
    Settle();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    form->SetWindowState(wsMaximized);
    EXPECT_FALSE(ran);
    EXPECT_EQ(form->WindowState(), wsMaximized);
    EXPECT_EQ(form->ClientWidth(), ScreenSize().width());
    Settle();
    EXPECT_TRUE(ran);
}

// Automatic scrolling: a control beyond the right edge brings a horizontal bar that takes its
// height off the client area; one below the bottom edge a vertical bar that takes its width.
TEST(Form, AControlBeyondAnEdgeBringsAScrollBarThatTakesItsRoom) {
    const struct {
        const char* Edge;
        int Left, Top;
        bool Across, Down;
    } cases[] = {
        {"right", 390, 40, true, false},
        {"bottom", 200, 290, false, true},
        {"both", 390, 290, true, true},
        {"inside", 200, 200, false, false},
        {"touching both edges", 325, 275, false, false},
    };
    const int barHeight = QScrollBar(Qt::Horizontal).sizeHint().height();
    const int barWidth = QScrollBar(Qt::Vertical).sizeHint().width();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edge);
        ShownForm form;
        ASSERT_EQ(form->ClientWidth(), 400);
        ASSERT_EQ(form->ClientHeight(), 300);
        TButton* b = form.Button("C");  // 75 x 25
        b->SetLeft(c.Left);
        b->SetTop(c.Top);
        EXPECT_EQ(form->ClientWidth(), 400 - (c.Down ? barWidth : 0));
        EXPECT_EQ(form->ClientHeight(), 300 - (c.Across ? barHeight : 0));
        // Back inside, or hidden: the bars go and the client area is whole again.
        b->SetLeft(200);
        b->SetTop(40);
        EXPECT_EQ(form->ClientWidth(), 400);
        EXPECT_EQ(form->ClientHeight(), 300);
        b->SetLeft(c.Left);
        b->SetTop(c.Top);
        b->SetVisible(false);
        EXPECT_EQ(form->ClientWidth(), 400);
        EXPECT_EQ(form->ClientHeight(), 300);
    }
}

// A bar's room can push another control beyond the other edge: both bars then show.
TEST(Form, OneScrollBarsRoomCanBringTheOther) {
    const int barWidth = QScrollBar(Qt::Vertical).sizeHint().width();
    const int barHeight = QScrollBar(Qt::Horizontal).sizeHint().height();
    ShownForm form;
    form.Button("A")->SetLeft(400 - 75 - barWidth / 2);  // fits only while no vertical bar shows
    form.Button("C")->SetTop(290);                          // below the bottom: a vertical bar
    EXPECT_EQ(form->ClientWidth(), 400 - barWidth);
    EXPECT_EQ(form->ClientHeight(), 300 - barHeight);
}

TEST(Form, HidingOrDisablingTheFocusedControlFocusesTheForm) {
    for (bool hide : {true, false}) {
        ShownForm form;
        TButton* b = form.Button("B");
        b->SetFocus();
        ASSERT_TRUE(b->Focused());
        if (hide) b->SetVisible(false);
        else b->SetEnabled(false);
        EXPECT_TRUE(form->Focused()) << (hide ? "hidden" : "disabled");
    }
}

TEST(Form, ActivatedAgainTheFocusGoesToTheFirstTabStop) {
    ShownForm form;
    form.Button("B")->SetVisible(false);  // B held the focus: now the form has it
    ASSERT_TRUE(form->Focused());
    QWidget other;
    other.show();
    other.activateWindow();
    Settle();
    WidgetOf(*form)->activateWindow();
    Settle();
    EXPECT_TRUE(form.Button("A")->Focused());
}

// The table every backend runs, as real key events: each key as X11 reports it, with the text
// it types (Ctrl+A types the control character, Shift+Tab is Backtab), and the input method's
// text as its commit.
TEST(Form, TheTableOfKeys) {
    for (const TKeyCase& c : KeyCases()) {
        SCOPED_TRACE(c.Case);
        ShownForm form;
        KeyLog log;
        log.Attach(*form);
        std::string clicked;
        for (const char* name : {"A", "B", "C"}) form.Button(name)->OnClick = [&clicked, name](TObject*) { clicked = name; };
        if (c.Focus == "form") form->Impl().FocusForm();
        else form.Button(c.Focus)->SetFocus();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        bool taken = true;
        if (!c.Ime.empty()) {
            QInputMethodEvent composed;
            composed.setCommitString(QString::fromStdString(c.Ime));
            QCoreApplication::sendEvent(focused, &composed);
        } else {
            Qt::KeyboardModifiers held;
            if (c.Held & Platform::kShift) held |= Qt::ShiftModifier;
            if (c.Held & Platform::kControl) held |= Qt::ControlModifier;
            if (c.Held & Platform::kAlt) held |= Qt::AltModifier;
            int key = 0;
            QString text;
            if (c.Key.size() == 1 && std::isalpha(static_cast<unsigned char>(c.Key[0]))) {
                key = Qt::Key_A + (std::toupper(static_cast<unsigned char>(c.Key[0])) - 'A');
                text = QString::fromStdString(c.Key);
                if (c.Held & Platform::kControl) text = QChar(key - Qt::Key_A + 1);
            } else {
                const struct { const char* Name; int Key; const char* Text; } named[] = {
                    {" ", Qt::Key_Space, " "},          {"Enter", Qt::Key_Return, "\r"},  {"Escape", Qt::Key_Escape, "\x1b"},
                    {"Backspace", Qt::Key_Backspace, "\b"}, {"ArrowLeft", Qt::Key_Left, ""}, {"Tab", Qt::Key_Tab, "\t"}};
                for (const auto& n : named)
                    if (c.Key == n.Name) key = n.Key, text = QString::fromLatin1(n.Text);
                ASSERT_NE(key, 0) << "no Qt key for " << c.Key;
                if (key == Qt::Key_Tab && (c.Held & Platform::kShift)) key = Qt::Key_Backtab, text.clear();
            }
            QKeyEvent press(QEvent::KeyPress, key, held, text);
            QCoreApplication::sendEvent(focused, &press);
            taken = press.isAccepted();
        }
        EXPECT_EQ(log.Bytes, c.Bytes);
        EXPECT_EQ(clicked, c.Clicked);
        // On a button the key is spent either way: only the form's own keys tell.
        if (c.Focus == "form" && c.Ime.empty()) EXPECT_EQ(taken, c.Taken);
        if (c.After == "form") EXPECT_TRUE(form->Focused());
        else EXPECT_TRUE(form.Button(c.After)->Focused());
    }
}

// The keypad's Enter is Enter to the core, as Return is.
TEST(Form, TheKeypadsEnterPressesTheFocusedButton) {
    ShownForm form;
    int clicks = 0;
    form.Button("A")->OnClick = [&](TObject*) { ++clicks; };
    form.Button("A")->SetFocus();
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 1);
}

TEST(Form, AClickFocusesTheButtonBeforeItsHandlerRuns) {
    ShownForm form;
    bool focusedInHandler = false;
    TButton* c = form.Button("C");
    c->OnClick = [&](TObject* Sender) { focusedInHandler = static_cast<TButton*>(Sender)->Focused(); };
    form.Button("B")->SetFocus();
    Click(c);
    EXPECT_TRUE(focusedInHandler);
}

TEST(Form, AnExceptionEndsTheHandlerAndIsShownInTheErrorBox) {
    ShownForm form;
    int reached = 0, clicks = 0;
    form.Button("A")->OnClick = [&](TObject*) {
        ++clicks;
        if (clicks == 1) throw std::runtime_error("Canvas does not allow drawing");
        ++reached;
    };
    const BoxSeen box = AnswerBox([&] { Click(form.Button("A")); });
    EXPECT_TRUE(box.Shown);
    EXPECT_EQ(box.Text, "Canvas does not allow drawing.");
    EXPECT_EQ(box.Title, Application->Title());
    EXPECT_TRUE(box.StopIcon);
    EXPECT_TRUE(box.OnlyOk);
    EXPECT_EQ(reached, 0);
    // The program goes on: the next click runs the handler to its end.
    Click(form.Button("A"));
    EXPECT_EQ(reached, 1);
}

TEST(Form, ErrorBoxTextAndTitle) {
    const struct { const char* In; const char* Out; } texts[] = {
        {"Out of memory", "Out of memory."}, {"Done.", "Done."}, {"Really!", "Really!"}, {"x-", "x-"},
        {"", ""}, {"(1)", "(1)"}, {"[1]", "[1]."}, {"\x83\x47\x83\x89\x81\x5b", "\x83\x47\x83\x89\x81\x5b."}};
    for (const auto& t : texts) EXPECT_EQ(TApplication::ErrorBoxText(t.In), t.Out) << t.In;
    const struct { const char* Argv0; const char* Title; } titles[] = {
        {"/usr/local/bin/PVelmar", "Pvelmar"}, {"./PVELMAR.exe", "Pvelmar"}, {"pv.test.bin", "pv"}, {"X", "X"}};
    for (const auto& t : titles) EXPECT_EQ(ApplicationTitleFor(t.Argv0), t.Title) << t.Argv0;
}

// A question is a modal box with the application's title and the answers in the program's order;
// it comes once the asking handler has returned, and Return, Space and Escape choose the default
// answer (here the second, so that the first button is not taken for it).
TEST(Form, AQuestionComesAfterItsHandlerAndItsKeysChooseTheDefault) {
    for (const int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        ShownForm form;
        bool handlerReturned = false, answeredAfter = false;
        int answer = -1;
        QStringList captions;
        QString title;
        form.Button("A")->OnClick = [&](TObject*) {
            Application->Ask({"Go on?", {"Stop", "Go on"}, 1}, [&](int Answer) {
                answer = Answer;
                answeredAfter = handlerReturned;
            });
            handlerReturned = true;
        };
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            poll.stop();
            title = box->windowTitle();
            for (QAbstractButton* b : box->buttons()) captions << b->text();
            QWidget* focused = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(focused, static_cast<Qt::Key>(key));
        });
        poll.start();
        Click(form.Button("A"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer >= 0; }, 30000)) << "no answer to the question";
        poll.stop();
        EXPECT_EQ(answer, 1);
        EXPECT_TRUE(answeredAfter);
        EXPECT_EQ(title.toStdString(), Application->Title());
        captions.sort();  // the box lays its buttons out itself; both must be there
        EXPECT_EQ(captions, (QStringList{"Go on", "Stop"}));
    }
}

// Closing (the program's Close, the close box) asks the form first; refused, the window stays.
TEST(Form, CloseQueryCanKeepTheWindowOpen) {
    ShownForm form;
    bool allow = false;
    int asked = 0;
    form->OnCloseQuery = [&](TObject*, bool& CanClose) {
        ++asked;
        CanClose = allow;
    };
    form->Close();
    Settle();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(WidgetOf(*form)->isVisible());
    WidgetOf(*form)->close();  // as the close box does
    Settle();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(WidgetOf(*form)->isVisible());
    allow = true;
    form->Close();
    Settle();
    EXPECT_FALSE(WidgetOf(*form)->isVisible());
}

}  // namespace
