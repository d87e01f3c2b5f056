// The class library without a window system: pixels in memory, events scripted. Tests make a
// screen, make forms on it and drive them as a user would; nothing here needs a display, Qt or
// any installed font (text is drawn in a plain face of its own with fixed proportions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Backend.h"
#include "Forms.h"

namespace Headless {

// A screen of the headless desktop. Pixels per inch other than 96 scale designs as a desktop at
// that resolution would.
struct TScreen {
    int Width = 1024;
    int Height = 768;
    int PixelsPerInch = 96;
    int ScrollBar = 16;  // a scroll bar's thickness
    std::string Name{};  // as a system names its screens; "" for one that names none
    int Panel = 0;       // rows a desktop panel keeps at the top: a maximised window has the rest
};
// The desktop's screens, the first the primary one. Forms open on the primary one unless the
// application chose another by name; a window stays on the screen it was made on.
void SetScreens(const std::vector<TScreen>& Screens);
// One screen alone.
void SetScreen(const TScreen& Screen);
const TScreen& Screen();  // the primary one

// Pixels as 0xRRGGBB (the top byte set); the button face of the headless desktop is light grey.
inline constexpr uint32_t kButtonFace = 0xF0F0F0;

struct TImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int X, int Y) const { return Pixels[static_cast<size_t>(Y) * Width + X] & 0xFFFFFF; }
    bool Valid(int X, int Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height; }
    TImage Copy(int X, int Y, int W, int H) const;
    bool operator==(const TImage&) const = default;
};

// What the screen shows of the form's client area: only what the form has presented, so that
// drawing that never reached the screen shows as missing.
TImage Shown(TForm& Form);

// Lets the desktop's queued events run: a window shown gets activated.
void Settle();

// A click with the mouse: the button takes the focus, then its handler runs.
void Click(TControl* Control);
// A key pressed in the active window, handed to the core as the window system reports it.
void Key(const Platform::TKeyEvent& Event);
// Text an input method composed, with no key of its own.
void Compose(const std::string& Utf8);
// Characters typed, each as the key that types it ("\r" Return, "\x1b" Escape, "\b" Backspace,
// "\t" Tab): the form's key handler gets them when the form itself has the focus; Space or
// Return press a focused button.
void Type(const std::string& Utf8);
// Alt held while typing.
void TypeCommand(const std::string& Utf8);
void Tab(bool Backwards = false);
// Another window was active and this one becomes active again.
void Reactivate(TForm& Form);
// The desktop repaints part of the window on its own (uncovered, restored).
void Uncover(TForm& Form, int Left, int Top, int Width, int Height);
// The user drags a scroll bar.
void Scroll(TForm& Form, Platform::TAxis Axis, int Value);

struct TScrollBar {
    bool Shown = false;
    Raster::TBox Where;
    int Maximum = 0, Page = 0, Value = 0;
};
TScrollBar ScrollBar(TForm& Form, Platform::TAxis Axis);

bool Visible(TForm& Form);
// The pointer the desktop shows at X, Y of the form's client area.
TCursor CursorAt(TForm& Form, int X, int Y);
std::string Title(TForm& Form);
// The font a control was given, and its caption as the window shows it (UTF-8).
Platform::TFontSpec ControlFont(TControl* Control);
std::string ShownCaption(TControl* Control);

// Error boxes shown since the last call, oldest first.
struct TErrorBox {
    std::string Title, Text;  // UTF-8
};
std::vector<TErrorBox> TakeErrorBoxes();

// The close box (or Alt+F4): the form is asked whether it may close, as for Close.
void CloseBox(TForm& Form);

// The question the application asks now (TApplication::Ask), UTF-8; none when no box is open.
// While one is open, clicks and keys reach only it: Return, Space and Escape choose its default
// answer.
struct TQuestionBox {
    std::string Title, Text;
    std::vector<std::string> Answers;
    int Default = 0;
};
std::optional<TQuestionBox> Question();
// A click on the open box's answer Index: the box closes and the program hears the answer.
void Answer(int Index);

// Texts drawn on forms' canvases since the last call, oldest first: the point the text was
// drawn at, and the text in UTF-8.
struct TDrawnText {
    int X = 0, Y = 0;
    std::string Text;
};
std::vector<TDrawnText> TakeDrawnTexts();

// Whether the application's message loop was asked to end.
bool QuitAsked();
void ResetQuit();

}  // namespace Headless
