// The Qt side of the class library: the widgets behind forms and controls. Only the platform's
// own sources and its tests include this.
#pragma once

#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

#include "Forms.h"

namespace Platform {

QString FromCp932(const std::string& Bytes);
std::string ToCp932(const QString& Text);
QColor ToQColor(TColor Color);
QFont ToQFont(const TFont& Font);
// The font a control shows its caption in: Font's screen pixels in Qt's units for a window whose
// screen pixels are Scale to one Qt unit.
QFont WidgetFont(const TFont& Font, int Scale);
// Screen pixels and Qt's units of a window Scale screen pixels to the unit: a rectangle in units
// covers every pixel of the pixel rectangle it came from.
QRect ToDevice(const QRect& Units, int Scale);
QRegion ToUnits(const QRegion& Pixels, int Scale);
// The nearest place in units, for controls.
QRect NearestUnits(const QRect& Pixels, int Scale);
// The cell height in Font (of "0" too, which the form's scaling measures): a positive height
// itself, else the face's own ascent plus descent at the font's size, unrounded, then rounded once.
int CellHeight(const TFont& Font);
// Cell top to baseline, on the same measure.
int Ascent(const TFont& Font);
// A form's pixels, RGB32, filled with Fill; a null image when the memory cannot be had. A large
// client area gets memory of its own in huge pages: a screen-sized copy is first touched by the
// first figure after GO, and in small pages that costs thousands of page faults (tens of
// milliseconds at 3840x2160) before it can show.
QImage NewPixels(const QSize& Size, const QColor& Fill);
// The most bytes NewPixels hands out; a larger request is refused as one the system cannot map
// would be. Only tests lower it, to see how a form meets a surface it cannot have.
extern size_t PixelsLimit;

class FormWidget;

}  // namespace Platform

// The form's client area and everything drawn on it. Drawing goes into Pixels and is shown
// at once by Flush; a repaint the desktop asks for on its own paints the background instead,
// in Pixels too, so that nothing drawn earlier can come back.
class TFormSurface {
public:
    explicit TFormSurface(Platform::FormWidget& Widget) : FWidget(Widget) {}
    QImage& Pixels();
    void Flush(const QRegion& Region);
    Platform::FormWidget& Widget() { return FWidget; }

private:
    Platform::FormWidget& FWidget;
};

struct TControlImpl {
    QWidget* Widget = nullptr;  // owned by the form's widget
    TForm* Owner = nullptr;
    // The bounds last set, in screen pixels: where a screen pixel is smaller than Qt's unit they
    // cannot all be placed exactly, and reading them back must give what was set.
    std::optional<QRect> Bounds;
};

struct TFormImpl {
    Platform::FormWidget* Widget = nullptr;
    std::unique_ptr<TFormSurface> Surface;
};

namespace Platform {

class ButtonWidget final : public QPushButton {
public:
    explicit ButtonWidget(QWidget* Parent) : QPushButton(Parent) {}

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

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

// Maximising returns once the new size is in place and all the new area has been exposed, so
// that the figure drawn next cannot be wiped by a late expose. Bounded in time.
class MaximizeWait {
public:
    void Begin(const QRect& Before, bool CountExposes);
    void Resized(const QRect& Now);
    void Exposed(const QRegion& Region, const QRect& Now);
    // Runs the event loop, input held back, until done or TimeoutMs has passed.
    void Wait(const QRect& Now, int TimeoutMs);
    bool SizeArrived() const { return FResized; }

private:
    bool Done(const QRect& Now) const;
    void Progress(const QRect& Now);

    bool FResized = false;
    bool FCountExposes = false;
    QRect FBefore;
    QRegion FExposed;
    QEventLoop* FLoop = nullptr;
};

// Automatic scrolling: a control that reaches beyond the client area's right or bottom edge
// gives the form a scroll bar on that side, which takes its room off the client area.
class AutoScroll {
public:
    explicit AutoScroll(FormWidget& Form);
    // Shows, hides and sizes the bars for where the controls now stand.
    void ControlsMoved();
    int ClientWidth() const;
    int ClientHeight() const;
    bool IsBar(const QWidget* Widget) const { return Widget == FHorizontal || Widget == FVertical; }

private:
    void ScrollTo(Qt::Orientation Axis, int Position);

    FormWidget& FForm;
    QScrollBar* FHorizontal;
    QScrollBar* FVertical;
    QPoint FScrolled;  // how far the client area is scrolled right and down
};

class FormWidget final : public QWidget {
public:
    // Outer: the window's place and outer size as designed.
    FormWidget(TForm& Form, const QRect& Outer);
    ~FormWidget() override;

    TForm& Form() { return FForm; }
    // Screen pixels to one of Qt's units in this window: 1 on X11, the output's scale on
    // Wayland. Everything the form sees (client size, controls, drawing) is in screen pixels.
    int Scale() const;
    // The whole window in screen pixels: the size its pixels have.
    QSize PixelSize() const { return size() * Scale(); }
    // The client area's pixels. Null when the memory for them could not be had.
    QImage& Pixels() { return FPixels; }
    // Asks once more for pixels that could not be had before (all background); false when they
    // still cannot be had.
    bool EnsurePixels();
    QColor Background() const { return FBackground; }

    // Shows the pixels in Region (screen pixels) now; the desktop has them when this returns.
    void Flush(const QRegion& Region);
    void Maximize();
    // Focus to the form window itself, no control holding it.
    void FocusForm();
    void FocusFirstTabStop();
    bool AnyWindowManager() const;
    // The client area in screen pixels: the window's, less the scroll bars that are shown.
    int ClientWidth() const { return FScroll.ClientWidth() * Scale(); }
    int ClientHeight() const { return FScroll.ClientHeight() * Scale(); }
    // A control moved, resized, shown or hidden.
    void ControlsMoved() { FScroll.ControlsMoved(); }
    // The pixels moved by Offset (in units) with the controls as the form scrolls; what comes
    // into view is the system's to paint.
    void ScrollPixels(const QPoint& Offset);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FitFrame();
    // Pixels becomes a buffer of Size holding the old pixels moved by Offset; what they do not
    // cover is background.
    void ReplacePixels(const QSize& Size, const QPoint& Offset);

    TForm& FForm;
    QImage FPixels;
    QColor FBackground;
    FlushRule FFlushRule;
    ExposeTracker FExposes;
    MaximizeWait FMaximizeWait;
    AutoScroll FScroll;
    QRect FOuter;            // until the frame is known and the client area follows from it
};

}  // namespace Platform
