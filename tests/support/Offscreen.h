// Test support: the platform under Qt's offscreen platform at a fixed screen size, and ways to
// read the form's pixels back and to drive it as a user would.
#pragma once

#include <QImage>
#include <QWidget>

#include <string>

#include "Forms.h"

namespace testing_support {

// Screen size of this test run (PVELMAR_TEST_SCREEN=WxH, default 1024x768).
QSize ScreenSize();

QWidget* WidgetOf(TControl* Control);
QWidget* WidgetOf(TForm& Form);

// The form's client area as it stands on the screen: what the platform has flushed, read back
// without asking the form to paint.
QImage Screen(TForm& Form);
// Only Part of it, in client coordinates.
QImage Screen(TForm& Form, const QRect& Part);

// Lets queued window-system and posted events run.
void Settle();

void Click(TControl* Control);
// One typed character to the widget that has the focus; Qt::Key for named keys.
void Type(char Ch);
void Press(int QtKey, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);

// Runs Action while answering the first modal box with Ok; returns its title and text, and
// whether it had the stop icon and one OK button.
struct BoxSeen {
    bool Shown = false;
    std::string Title, Text;
    bool StopIcon = false, OnlyOk = false;
};
BoxSeen AnswerBox(const std::function<void()>& Action);

}  // namespace testing_support
