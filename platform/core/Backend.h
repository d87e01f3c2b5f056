// What the class library asks of a window system, and nothing more. Every rule of the library
// (the form's pixels and what repaints them, the canvas, focus and tab order, which typed
// characters reach the form and as which byte, the font height rule, where controls stand,
// scaling at creation, automatic scrolling) lives once in the portable core (platform/core/).
// A backend only translates between the core and one window system:
//
//   - shows the form's pixels:              Present
//   - places native buttons and labels:     CreateControl, PlaceControl, SetCaption, SetControlFont
//   - measures and draws text:              FaceMetrics, TextWidth, DrawText
//   - moves the keyboard focus:             Focus, Focused
//   - presses a button the keyboard chose:  Press
//   - runs the window:                      Show, Close, State, SetState, Update, WindowSize
//   - asks the user a question:             TApplicationBackend::Ask
//   - shows or hides the pointer:           SetCursor
//   - reports the screens:                  Screen, PixelsPerInch, Screens
//   - shows scroll bars where told:         ScrollBarThickness, PlaceScrollBar
//   - and hands raw events to the core:     TFormImpl::Key, Click, Activated, Deactivated, Resized,
//                                           SystemRepaint, Scrolled, CloseQuery, Closed
//                                           (FormImpl.h)
//
// Keys cross raw (TKeyEvent): which key, the text it typed and the modifiers held, whatever the
// focus; the core decides which of them are Tab, which press a button and which reach the form.
//
// Everything is in the window's own device pixels; a backend whose toolkit counts in larger
// units converts at its edge. Texts cross as UTF-8: code page 932 stays inside the core.
// Three backends: qt/ (the desktop), web/ (the browser page), headless/ (tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "Raster.h"

struct TFormImpl;

namespace Platform {

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// A face's ascent and descent per pixel of glyph size, as the face itself was designed.
struct TFaceMetrics {
    double Ascent = 0.88;
    double Descent = 0.12;
};

// A font as the core settled it: the families to try in order, the glyphs' pixel size, the
// cell's height and the cell top to baseline, all in device pixels.
struct TFontSpec {
    std::vector<std::string> Families;  // UTF-8
    int PixelSize = 0;
    int Cell = 0;
    int Ascent = 0;
    TColor Color = clWindowText;
    bool operator==(const TFontSpec&) const = default;
};

// How far glyphs may reach past their cells: a face's design metrics need not hold all its ink
// (IPAPGothic's descenders go a third below its descent), and text is not clipped to its cells.
inline int InkMargin(const TFontSpec& Font) { return 2 + Font.PixelSize / 4; }

enum class TAxis { Horizontal, Vertical };

// The modifier keys held with a key (TKeyEvent::Modifiers).
enum TModifier : unsigned { kShift = 1, kControl = 2, kAlt = 4, kMeta = 8 };

// A key as the window system reports it. Key names it as a web page's KeyboardEvent.key does:
// "Tab", "Enter" (Return and the keypad's Enter), "Escape", "Backspace", "Delete", "ArrowLeft" and
// the other arrows; for a key that types a character that character (" " for Space; "a" or "A"
// for A with Ctrl held too); any other key's name ("F1", "Unidentified") means nothing to the
// core; "" for text an input method composed. Text is what the key typed as the system composed
// it (UTF-8), "" where the system gives none.
struct TKeyEvent {
    std::string Key;
    std::string Text;
    unsigned Modifiers = 0;
};

class TWindowBackend {
public:
    virtual ~TWindowBackend() = default;

    // ---- The window
    virtual void SetTitle(const std::string& Utf8) = 0;
    virtual void Show() = 0;
    // Hides the window once the core allows it (TFormImpl::CloseQuery); the backend then tells
    // the core (TFormImpl::Closed).
    virtual void Close() = 0;
    virtual bool Visible() const = 0;
    // The whole client area, scroll bars included.
    virtual TSize WindowSize() const = 0;
    // The window's outer size, as a design scaled for the screen asks.
    virtual void SetOuterSize(int Width, int Height) = 0;
    virtual TWindowState State() const = 0;
    // Maximising and going full screen return once the new size is in place (the backend calls
    // TFormImpl::Resized on the way) and the desktop has repainted.
    virtual void SetState(TWindowState Value) = 0;
    // crNone hides the pointer over the client area and its labels, never over the buttons and
    // scroll bars.
    virtual void SetCursor(TCursor Value) = 0;
    // Carries out the system repaints that are pending, now.
    virtual void Update() = 0;
    virtual TScreenInfo Screen() const = 0;
    // Of the window's device pixels.
    virtual int PixelsPerInch() const = 0;

    // ---- Pixels
    // The pixel value of a colour in this backend's pixel format.
    virtual uint32_t Pixel(TColor Color) const = 0;
    // Shows these parts of the core's pixels (TFormImpl::Pixels); drawn pixels show once the
    // event that drew them has been handled at the latest, the desktop's at once.
    virtual void Present(const std::vector<Raster::TBox>& Boxes) = 0;

    // ---- Controls, by the core's id (1, 2, ...)
    virtual void CreateControl(int Id, TControlClass Class) = 0;
    virtual void PlaceControl(int Id, int Left, int Top, int Width, int Height, bool Visible, bool Enabled) = 0;
    virtual void SetCaption(int Id, const std::string& Utf8) = 0;
    virtual void SetControlFont(int Id, const TFontSpec& Font) = 0;

    // ---- Focus: 0 is the form window itself, -1 anything else (another window, nothing)
    virtual void Focus(int Id) = 0;
    virtual int Focused() const = 0;
    // The core pressed button Id for a key (Return, Space): the backend clicks it as a click with
    // the mouse would, the page asking for full screen first where the button wants it.
    virtual void Press(int Id) = 0;

    // ---- Scroll bars: the thickness of a bar across the given axis' direction (0: none)
    virtual int ScrollBarThickness(TAxis Axis) const = 0;
    virtual void PlaceScrollBar(TAxis Axis, bool Shown, const Raster::TBox& Where, int Maximum, int Page,
                                int Value) = 0;

    // ---- Text
    virtual TFaceMetrics FaceMetrics(const std::vector<std::string>& Families) = 0;
    // The glyph size of a font whose height is 0, the desktop's default.
    virtual int DefaultPixelSize() const = 0;
    virtual int TextWidth(const TFontSpec& Font, const std::string& Utf8) = 0;
    // Draws the glyphs with their baseline at Y into Into, up to InkMargin past their cells; the
    // cells are already filled.
    virtual void DrawText(const TFontSpec& Font, const Raster::TSurface& Into, int X, int Y, const std::string& Utf8) = 0;
};

// The application's side: start-up, the message loop, the error box, new windows.
class TApplicationBackend {
public:
    virtual ~TApplicationBackend() = default;
    virtual void Initialize(int& argc, char** argv, const std::string& ProgramName) = 0;
    virtual int Run() = 0;
    virtual void Quit() = 0;
    // The application object is going: its forms are gone, the toolkit may go too.
    virtual void Shutdown() {}
    virtual void ErrorBox(const std::string& TitleUtf8, const std::string& TextUtf8) = 0;
    // A modal question over the main form (TApplication::Ask): Answered is called with the index
    // of the answer, once, after the handler that asked has returned.
    virtual void Ask(const std::string& TitleUtf8, const std::string& TextUtf8,
                     const std::vector<std::string>& AnswersUtf8, int Default, std::function<void(int)> Answered) = 0;
    // Every screen there is, after Initialize; Name "" where the system names none.
    virtual std::vector<TScreenInfo> Screens() = 0;
    // The native window of a new form, its outer size as given (device pixels), on the screen
    // named Screen, one that Screens lists ("" for the system's choice); its place is counted
    // from that screen's top-left corner.
    virtual std::unique_ptr<TWindowBackend> NewWindow(TFormImpl& Form, int Left, int Top, int Width, int Height,
                                                      const std::string& Screen) = 0;
};

// The backend linked into the program: each backend library defines it once.
TApplicationBackend& Backend();

}  // namespace Platform
