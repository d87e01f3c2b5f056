// The Qt backend: the form's window and its native buttons and labels, text measured and drawn by
// Qt, and Qt's events handed to the core. Only the backend's own sources and its tests include
// this.
#pragma once

#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QString>
#include <QWidget>

class QScreen;

#include <map>
#include <optional>
#include <string>

#include "Backend.h"
#include "FormImpl.h"

namespace Platform {

QColor ToQColor(TColor Color);
QFont ToQFont(const TFontSpec& Font);
// The font a control shows its caption in: Font's screen pixels in Qt's units for a window whose
// screen pixels are Scale to one Qt unit.
QFont WidgetFont(const TFontSpec& Font, int Scale);
// A face's own ascent and descent per pixel of glyph size, from its horizontal header.
TFaceMetrics QtFaceMetrics(const std::vector<std::string>& Families);
// Screen pixels and Qt's units of a window Scale screen pixels to the unit: a rectangle in units
// covers every pixel of the pixel rectangle it came from.
QRect ToDevice(const QRect& Units, int Scale);
QRegion ToUnits(const QRegion& Pixels, int Scale);
// The nearest place in units, for controls.
QRect NearestUnits(const QRect& Pixels, int Scale);

class FormWidget;

// What the program reports of a screen: its name, pixels, millimetres where measured, primary.
TScreenInfo ScreenInfoOf(const QScreen& Screen);
// The screen of that name; null when there is none.
QScreen* ScreenNamed(const std::string& Name);

// The three rules of the form's window (FormWidget.cpp says why each exists).

// Drawing shows at once: the canvas draws into the form's pixels and repaints just that part,
// synchronously. Every other repaint is the system's own and paints the background.
class FlushRule {
public:
    // Repaints Region of Widget now, as the program's own drawing.
    void Flush(QWidget& Widget, const QRegion& Region);
    // The part of a repaint under way that the system asked for, not a flush.
    QRegion SystemPart(const QRegion& Painted) const { return Painted - FFlushing; }

private:
    QRegion FFlushing;
};

// Uncovering or restoring the window is a system repaint of what comes back into view; the
// window's first showing is not, since nothing has been drawn yet.
class ExposeTracker {
public:
    // The part of Window to repaint as the system's for an expose of Region.
    QRegion ToRepaint(const QRegion& Region, const QRect& Window);

private:
    bool FShownBefore = false;
};

// Maximising (and going full screen) returns once the new size is in place and all the new area
// has been exposed, so that the figure drawn next cannot be wiped by a late expose. Qt on Wayland
// asks a window that went into or out of full screen (its decorations gone or back) for an update
// a frame after the new size, which repaints all of a widget: that too must have come. Bounded in
// time.
class MaximizeWait {
public:
    // Resizes to the size Passing do not count: a window manager taking a window out of full
    // screen into maximised may first restore its normal size.
    void Begin(const QRect& Before, bool CountExposes, bool AwaitUpdate = false, QSize Passing = QSize());
    void Resized(const QRect& Now);
    // The window's update request, once the new size is in place.
    void Updated(const QRect& Now);
    void Exposed(const QRegion& Region, const QRect& Now);
    // Runs the event loop, input held back, until done or TimeoutMs has passed.
    void Wait(const QRect& Now, int TimeoutMs);
    bool SizeArrived() const { return FResized; }

private:
    bool Done(const QRect& Now) const;
    void Progress(const QRect& Now);

    bool FResized = false;
    bool FCountExposes = false;
    bool FAwaitUpdate = false;
    bool FUpdated = false;
    QSize FPassing;
    QRect FBefore;
    QRegion FExposed;
    QEventLoop* FLoop = nullptr;
};

// The form's window: a QWidget showing the core's pixels, with the native controls as children.
class FormWidget final : public QWidget, public TWindowBackend {
public:
    // Outer: the window's place and outer size as designed, in screen pixels, counted from the
    // corner of On (the system's choice when null), the screen it opens, maximises and goes full
    // screen on.
    FormWidget(TFormImpl& Form, const QRect& Outer, QScreen* On = nullptr);
    ~FormWidget() override;

    TFormImpl& Core() { return FForm; }
    // Screen pixels to one of Qt's units in this window: 1 on X11, the output's scale on
    // Wayland. Everything the core sees (client size, controls, drawing) is in screen pixels.
    int Scale() const;
    // The whole window in screen pixels: the size its pixels have.
    QSize PixelSize() const { return size() * Scale(); }
    // The core's pixels as an image (no copy); null when there are none.
    QImage Pixels() const;
    QWidget* ControlWidget(int Id) const;
    bool AnyWindowManager() const;
    // A window of the program's own that stood over this one at Global (screen coordinates) has
    // gone: returns once the system has repainted what it uncovered (X11 sends exposes for it),
    // so that what the program draws next is not wiped by them. Bounded in time.
    void AwaitUncovered(const QRect& Global);

    // ---- TWindowBackend
    void SetTitle(const std::string& Utf8) override;
    void Show() override { show(); }
    void Close() override { close(); }
    bool Visible() const override { return isVisible(); }
    TSize WindowSize() const override { return {PixelSize().width(), PixelSize().height()}; }
    void SetOuterSize(int Width, int Height) override;
    TWindowState State() const override;
    void SetState(TWindowState Value) override;
    void SetCursor(TCursor Value) override;
    void Update() override;
    TScreenInfo Screen() const override;
    int PixelsPerInch() const override;
    uint32_t Pixel(TColor Color) const override { return ToQColor(Color).rgb(); }
    void Present(const std::vector<Raster::TBox>& Boxes) override;
    void CreateControl(int Id, TControlClass Class) override;
    void PlaceControl(int Id, int Left, int Top, int Width, int Height, bool Visible, bool Enabled) override;
    void SetCaption(int Id, const std::string& Utf8) override;
    void SetControlFont(int Id, const TFontSpec& Font) override;
    void Focus(int Id) override;
    int Focused() const override;
    void Press(int Id) override;
    int ScrollBarThickness(TAxis Axis) const override;
    void PlaceScrollBar(TAxis Axis, bool Shown, const Raster::TBox& Where, int Maximum, int Page, int Value) override;
    TFaceMetrics FaceMetrics(const std::vector<std::string>& Families) override { return QtFaceMetrics(Families); }
    int DefaultPixelSize() const override;
    int TextWidth(const TFontSpec& Font, const std::string& Utf8) override;
    void DrawText(const TFontSpec& Font, const Raster::TSurface& Into, int X, int Y, const std::string& Utf8) override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Maximised or full screen, on the window's chosen screen.
    void Enlarge(Qt::WindowState Wanted);
    // A control that keeps the arrow while the pointer is hidden over the form, or follows the
    // form again.
    static void KeepArrow(QWidget* Control, bool PointerHidden);
    // The window's pointer from the child under it now, not the one Qt saw there last.
    void SettlePointer();
    // The screen the window was asked to stand on, if it is still there; else the window's own.
    QScreen* Home() const;
    void FitFrame();
    // A key pressed on the window or one of its controls, to the core; whether it took it.
    bool KeyToCore(const QKeyEvent& Event);
    QScrollBar* Bar(TAxis Axis) const { return Axis == TAxis::Horizontal ? FHorizontal : FVertical; }

    TFormImpl& FForm;
    QColor FBackground;
    FlushRule FFlushRule;
    ExposeTracker FExposes;
    MaximizeWait FMaximizeWait;
    QScrollBar* FHorizontal;
    QScrollBar* FVertical;
    bool FPlacingBars = false;
    QRect FOuter;  // until the frame is known and the client area follows from it
    QString FHome;  // the name of the screen the window was asked to stand on; "" for none
    bool FPointerHidden = false;
    QRegion FUncovering;  // what AwaitUncovered still waits to see exposed
    QEventLoop* FUncoverLoop = nullptr;
    bool FFullScreenAsked = false;  // the program put the window in full screen, not a shell
    std::map<int, QWidget*> FControls;
};

}  // namespace Platform
