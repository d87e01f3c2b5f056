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

#include <string>

#include "Forms.h"

namespace Platform {

QString FromCp932(const std::string& Bytes);
std::string ToCp932(const QString& Text);
QColor ToQColor(TColor Color);
QFont ToQFont(const TFont& Font);
// The cell height in Font (of "0" too, which the form's scaling measures): the face's own
// ascent plus descent at the font's size, unrounded, then rounded once.
int CellHeight(const QFont& Font);
// Cell top to baseline, on the same measure.
int Ascent(const QFont& Font);
// A form's pixels, RGB32, filled with Fill. A large client area gets memory of its own in huge
// pages: a screen-sized copy is first touched by the first figure after GO, and in small pages
// that costs thousands of page faults (tens of milliseconds at 3840x2160) before it can show.
QImage NewPixels(const QSize& Size, const QColor& Fill);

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

class FormWidget final : public QWidget {
public:
    // Outer: the window's place and outer size as designed.
    FormWidget(TForm& Form, const QRect& Outer);
    ~FormWidget() override;

    TForm& Form() { return FForm; }
    QImage& Pixels() { return FPixels; }
    QColor Background() const { return FBackground; }

    // Shows the pixels in Region now; the desktop has them when this returns.
    void Flush(const QRegion& Region);
    void Maximize();
    // Focus to the form window itself, no control holding it.
    void FocusForm();
    void FocusFirstTabStop();
    bool AnyWindowManager() const;
    // The client area's height: the window's, less the scroll bar when one is shown.
    int ClientHeight() const;
    // A control moved, resized, shown or hidden: a control that reaches beyond the right edge
    // gives the form a horizontal scroll bar, whose height comes off the client area.
    void ControlsMoved();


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
    void ScrollTo(int Position);
    // Pixels becomes a buffer of Size holding the old pixels moved Dx to the right; what they
    // do not cover is background.
    void ReplacePixels(const QSize& Size, int Dx);
    bool MaximizeDone() const;
    void MaximizeProgress();

    TForm& FForm;
    QImage FPixels;
    QColor FBackground;
    QRegion FFlushing;       // the part of the paint under way that shows our own drawing
    bool FExposed = false;   // the window has been on the screen before
    bool FResized = false;   // set by each resize, for the maximise wait
    QRegion FExposedSinceMaximize;
    QRect FRectBeforeMaximize;
    QScrollBar* FScrollBar = nullptr;
    int FScrolled = 0;  // how far the client area is scrolled to the right
    QEventLoop* FMaximizeWait = nullptr;
    QRect FOuter;            // until the frame is known and the client area follows from it
};

}  // namespace Platform
