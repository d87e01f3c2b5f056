// The core's side of a form and its controls: the state every backend shares, and the entry
// points through which a backend hands the window system's events to the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "Forms.h"
#include "Raster.h"

namespace Platform {

// The client area's pixels in the backend's pixel format. A large area gets memory of its own in
// huge pages: a screen-sized copy is first touched by the first figure after GO, and in small
// pages that costs thousands of page faults (tens of milliseconds at 3840x2160) before it shows.
class TPixels {
public:
    TPixels() = default;
    ~TPixels();
    TPixels(TPixels&& Other) noexcept;
    TPixels& operator=(TPixels&& Other) noexcept;
    TPixels(const TPixels&) = delete;
    TPixels& operator=(const TPixels&) = delete;

    // Width x Height pixels filled with Fill; a null buffer when the memory cannot be had.
    static TPixels Make(int Width, int Height, uint32_t Fill);

    bool Null() const { return !FBits && FWidth > 0 && FHeight > 0; }
    uint32_t* Bits() const { return FBits; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    Raster::TSurface Surface() const { return {FBits, FWidth, FHeight, FWidth}; }

private:
    void Release();

    uint32_t* FBits = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    void* FMapping = nullptr;  // the huge-page mapping, or null for ordinary memory
    size_t FMappingLength = 0;
};

// The most bytes TPixels hands out; a larger request is refused as one the system cannot map
// would be. Only tests lower it, to see how a form meets a surface it cannot have.
extern size_t PixelsLimit;

}  // namespace Platform

struct TControlImpl {
    int Id = 0;
    TForm* Owner = nullptr;
    TControlClass Class = TControlClass::Button;
    int Left = 0, Top = 0, Width = 0, Height = 0;  // device pixels, where it stands now
    bool Visible = true;
    bool Enabled = true;
    std::string Caption;  // code page 932
    TControl* Control = nullptr;
};

// The form's client area. Drawing goes into its pixels and is shown at once (Flush); a repaint
// the system does on its own paints the background instead, in the pixels too, so that nothing
// drawn earlier can come back.
class TFormSurface {
public:
    explicit TFormSurface(TFormImpl& Form) : FForm(Form) {}
    // The pixels at the window's size as it stands, for drawing. Throws when their memory cannot
    // be had: drawing into nothing would look like success.
    Raster::TSurface Draw();
    // Shows what the drawing calls changed, now.
    void Flush(const Raster::TDamage& Damage);
    Platform::TWindowBackend& Window();
    uint32_t Pixel(TColor Color);

private:
    TFormImpl& FForm;
};

struct TFormImpl {
    TForm* Form = nullptr;
    TColor Color = clBtnFace;  // the window's own background
    TCursor Cursor = crDefault;
    std::unique_ptr<Platform::TWindowBackend> Window;
    Platform::TPixels Pixels;
    TFormSurface Surface{*this};
    std::vector<TControlImpl*> Controls;  // in the order they were made
    int NextId = 1;
    // Automatic scrolling: how far the client area is scrolled right and down, and the bars.
    int ScrolledX = 0, ScrolledY = 0;
    bool HorizontalBar = false, VerticalBar = false;

    // ---- What the core does for the form's own calls
    // Pixels of the window's size; false when they cannot be had. Through a resize (Keep) the old
    // ones stay at the top-left; pixels of another size without one come from a scale that
    // changed (the window moved to another screen): nothing drawn at the old scale can stay.
    bool EnsurePixels(bool Keep = false);
    uint32_t Background() const;
    // Background into Boxes of the pixels (not shown: the caller shows them).
    void Erase(const std::vector<Raster::TBox>& Boxes);
    int ClientWidth() const;
    int ClientHeight() const;
    // Shows, hides and sizes the scroll bars for where the controls now stand.
    void ControlsMoved();
    // Where a control stood, the system repaints with the background.
    void RepaintUnder(const TControlImpl& Control);
    void Place(const TControlImpl& Control);
    // The form window itself takes the keyboard focus, no control holding it.
    void FocusForm();
    TControlImpl* FocusedControl() const;
    bool FormFocused() const;
    // The buttons that Tab visits, in tab order.
    std::vector<TButton*> TabStops() const;

    // Whether the window is the active one, as the core last heard (Activated, Deactivated).
    bool Active = false;

    // ---- Events a backend hands in. Each returns whether the core took it.
    // A key pressed while the window is active, as the window system reported it. The core alone
    // decides what it does: Tab and Shift+Tab move among the tab stops; Return and Space press a
    // focused button; with the form itself focused, its byte (or the bytes of the text it typed)
    // reaches OnKeyPress; shortcuts (Alt or Meta held) are left to the system. False when the
    // window system may still do with the key what it does (Ctrl with a letter, heard by the
    // form, stays the system's shortcut too).
    bool Key(const Platform::TKeyEvent& Event);
    // Tab or Shift+Tab: the next or previous tab stop, round and round.
    void Tab(bool Backwards);
    void Click(int Id);
    // The window became the active one. The first time, or again after another window was, the
    // first tab stop takes the focus, so that a key typed by whoever switched back cannot move the
    // bar unseen; an activation with no deactivation before it (a state change) leaves the focus.
    void Activated();
    // Another window became the active one.
    void Deactivated();
    // The window's size changed: pixels follow, the controls' scroll bars are settled again.
    void Resized();
    // The system repaints Boxes on its own: they show the background.
    void SystemRepaint(const std::vector<Raster::TBox>& Boxes);
    // A scroll bar moved to Value (device pixels scrolled).
    void Scrolled(Platform::TAxis Axis, int Value);
    // The window is about to close (by Close, the close box or the desktop): false keeps it open.
    bool CloseQuery();
    // The window was closed.
    void Closed();
};

namespace Platform {

// The font rule: a positive height is the cell height in pixels (the glyphs get the largest whole
// pixel size whose ascent and descent, rounded, fit in it), a negative one the glyphs' pixel size,
// 0 the desktop's default size; the baseline sits at the face's own proportion.
TFontSpec SpecOf(const TFont& Font, TWindowBackend& Window);
// The families a face name stands for: the face itself, then a proportional Japanese gothic.
std::vector<std::string> FamiliesOf(const std::string& Cp932Name);

// Code page 932's one byte for each character of Utf8 that has one, in order; a character that
// needs two bytes (or none) gives nothing, as its second byte could otherwise pass for a letter.
std::vector<char> KeyBytes(const std::string& Utf8);

}  // namespace Platform
