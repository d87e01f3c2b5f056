// The form's window. Three rules decide what the subject sees, each in a section of its own:
//
// 1. The flush rule. The program draws from its handlers, not from a paint handler, and what it
//    draws must show at once, before the handler returns. So the core draws into the form's own
//    pixels and this window repaints just the part it drew, synchronously. Any other repaint is
//    the system's (a control hidden or moved, a resize, a button repainting itself): the drawing
//    is not kept, so that part shows the background, in the pixels too, so that a later flush
//    nearby cannot bring the old drawing back.
// 2. Expose tracking: which events are system repaints.
//    - On X11 the server keeps nothing of a window that was covered or minimised: an expose
//      means those pixels were lost. Qt would put its own copy back, but the program's drawing
//      is not kept, so an exposed part shows the background; only the window's first showing is
//      not a repaint, as nothing has been drawn yet. A resize repaints the whole window.
//    - On Wayland the compositor keeps the window's last buffer whatever it does: Qt sends an
//      expose on activation, focus and state changes, but nothing was lost, so no expose is a
//      system repaint. A resize repaints only the area it adds (the rest of the buffer stays).
//    - In both, a control hidden or moved repaints the part it leaves (a paint event Qt sends).
// 3. The maximise wait. The window manager answers a maximise (or full screen) asynchronously,
//    with the new size and then exposes of the new area, in pieces. A figure drawn before the
//    last of them would be partly wiped, so maximising returns only once the size is in place
//    and all the new area has been exposed; bounded, and with input held back, so that nothing
//    typed is lost and nothing runs in the middle of the GO handler.
//
// Keys (raw, whichever widget has the focus), clicks, activation, resizes, scroll bars and closing
// go to the core as they come; the core decides what a key does.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QExposeEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

#include "QtPlatform.h"

namespace Platform {

namespace {
// How long the maximise waits for the window manager's answer before it sizes the window
// itself; openbox answers within a few milliseconds.
constexpr int kWindowManagerWaitMs = 1000;
// How long a window uncovered by the program's own box waits for the exposes of what it
// uncovers; a compositing desktop keeps the window's pixels and sends none.
constexpr int kUncoverWaitMs = 300;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// A key as the core takes it: named as a web page names it, with the text Qt composed.
TKeyEvent KeyEventOf(const QKeyEvent& Event) {
    TKeyEvent key;
    const Qt::KeyboardModifiers m = Event.modifiers();
    if (m & Qt::ShiftModifier) key.Modifiers |= kShift;
    if (m & Qt::ControlModifier) key.Modifiers |= kControl;
    if (m & Qt::AltModifier) key.Modifiers |= kAlt;
    if (m & Qt::MetaModifier) key.Modifiers |= kMeta;
    key.Text = Event.text().toStdString();
    const int k = Event.key();
    switch (k) {
        case Qt::Key_Tab: key.Key = "Tab"; break;
        case Qt::Key_Backtab:
            key.Key = "Tab";
            key.Modifiers |= kShift;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key.Key = "Enter"; break;
        case Qt::Key_Escape: key.Key = "Escape"; break;
        case Qt::Key_Backspace: key.Key = "Backspace"; break;
        case Qt::Key_Delete: key.Key = "Delete"; break;
        case Qt::Key_Space: key.Key = " "; break;
        case Qt::Key_Left: key.Key = "ArrowLeft"; break;
        case Qt::Key_Right: key.Key = "ArrowRight"; break;
        case Qt::Key_Up: key.Key = "ArrowUp"; break;
        case Qt::Key_Down: key.Key = "ArrowDown"; break;
        default:
            // With Ctrl held the system types a control character: the key is still its letter.
            if (k >= Qt::Key_A && k <= Qt::Key_Z) key.Key = std::string(1, static_cast<char>('a' + (k - Qt::Key_A)));
            else if (!key.Text.empty() && static_cast<unsigned char>(key.Text[0]) >= 0x20) key.Key = key.Text;
            else key.Key = "Unidentified";
    }
    return key;
}

std::vector<Raster::TBox> BoxesOf(const QRegion& Region) {
    std::vector<Raster::TBox> boxes;
    for (const QRect& r : Region) boxes.push_back({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    return boxes;
}
}  // namespace

QRect ToDevice(const QRect& Units, int Scale) {
    return Scale == 1 ? Units : QRect(Units.topLeft() * Scale, Units.size() * Scale);
}

QRegion ToUnits(const QRegion& Pixels, int Scale) {
    if (Scale == 1) return Pixels;
    const auto down = [Scale](int v) { return v >= 0 ? v / Scale : -((-v + Scale - 1) / Scale); };
    QRegion units;
    for (const QRect& r : Pixels) {
        const QPoint a(down(r.left()), down(r.top()));
        const QPoint b(down(r.right()), down(r.bottom()));
        units += QRect(a, b);
    }
    return units;
}

QRect NearestUnits(const QRect& Pixels, int Scale) {
    if (Scale == 1) return Pixels;
    // The edges, not the place and the size apart: both rounded up would make a control that
    // ends at the client area's edge reach past it.
    const auto nearest = [Scale](long long v) { return static_cast<int>(std::llround(static_cast<double>(v) / Scale)); };
    const int left = nearest(Pixels.x()), top = nearest(Pixels.y());
    return QRect(left, top, nearest(static_cast<long long>(Pixels.x()) + Pixels.width()) - left,
                 nearest(static_cast<long long>(Pixels.y()) + Pixels.height()) - top);
}

int FormWidget::Scale() const { return std::max(1, static_cast<int>(std::lround(devicePixelRatioF()))); }

FormWidget::FormWidget(TFormImpl& Form, const QRect& Outer, QScreen* On)
    : FForm(Form),
      FBackground(ToQColor(clBtnFace)),
      FHorizontal(new QScrollBar(Qt::Horizontal, this)),
      FVertical(new QScrollBar(Qt::Vertical, this)) {
    // Everything in the client area comes from the pixels; Qt must not fill anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Not a tab stop and not focused by clicking, but the focus can be put on it.
    setFocusPolicy(Qt::NoFocus);
    // What a resize keeps on Wayland stays; see the expose rules above.
    if (OnWayland()) setAttribute(Qt::WA_StaticContents);
    for (QScrollBar* bar : {FHorizontal, FVertical}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar](int Value) {
            if (FPlacingBars) return;
            FForm.Scrolled(bar->orientation() == Qt::Horizontal ? TAxis::Horizontal : TAxis::Vertical, Value * Scale());
        });
    }
    // On the chosen screen before anything is measured: its scale decides the window's units.
    if (On) {
        FHome = On->name();
        setScreen(On);
    }
    // Placed before the native window exists, the designed place is the frame's, not the
    // client area's; the client size follows once the frame is known.
    FOuter = NearestUnits(Outer, Scale());
    if (On) FOuter.translate(On->geometry().topLeft());
    move(FOuter.topLeft());
    resize(FOuter.size());
    create();
    windowHandle()->installEventFilter(this);
}

FormWidget::~FormWidget() = default;

void FormWidget::SetTitle(const std::string& Utf8) { setWindowTitle(QString::fromStdString(Utf8)); }

void FormWidget::SetOuterSize(int Width, int Height) {
    const QRect outer = NearestUnits(QRect(FOuter.isEmpty() ? pos() : FOuter.topLeft(), QSize(Width, Height)), Scale());
    if (!FOuter.isEmpty()) FOuter = QRect(FOuter.topLeft(), outer.size());
    resize(outer.size());
}

QImage FormWidget::Pixels() const {
    const TPixels& p = FForm.Pixels;
    if (p.Null() || !p.Bits()) return QImage();
    return QImage(reinterpret_cast<uchar*>(p.Bits()), p.Width(), p.Height(), static_cast<qsizetype>(p.Width()) * 4,
                  QImage::Format_RGB32);
}

TWindowState FormWidget::State() const {
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized) return wsMinimized;
    if (s & Qt::WindowFullScreen) return wsFullScreen;
    if (s & Qt::WindowMaximized) return wsMaximized;
    return wsNormal;
}

void FormWidget::SetState(TWindowState Value) {
    switch (Value) {
        case wsMaximized: Enlarge(Qt::WindowMaximized); break;
        case wsFullScreen: Enlarge(Qt::WindowFullScreen); break;
        case wsMinimized: setWindowState(windowState() | Qt::WindowMinimized); break;
        case wsNormal:
            FFullScreenAsked = false;
            setWindowState(Qt::WindowNoState);
            break;
    }
}

void FormWidget::Update() { QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest); }

int FormWidget::PixelsPerInch() const {
    // Pixels per inch of the screen's own pixels: Qt's logical resolution counts its units.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return static_cast<int>(std::lround(s->logicalDotsPerInchY() * Scale()));
}

// ---- 1. The flush rule ------------------------------------------------------------------------

void FlushRule::Flush(QWidget& Widget, const QRegion& Region) {
    FFlushing = Region;
    Widget.repaint(Region);
    FFlushing = QRegion();
}

void FormWidget::Present(const std::vector<Raster::TBox>& Boxes) {
    QRegion region;
    for (const Raster::TBox& b : Boxes)
        if (!b.Empty()) region += QRect(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
    const QRegion r = ToUnits(region, Scale()) & rect();
    if (r.isEmpty() || !isVisible()) return;
    FFlushRule.Flush(*this, r);
}

void FormWidget::paintEvent(QPaintEvent* Event) {
    FForm.EnsurePixels();
    const QRegion system = FFlushRule.SystemPart(Event->region());
    QPainter p(this);
    const QImage pixels = Pixels();
    if (pixels.isNull()) {
        // No pixels to show (their memory could not be had): the background, as in any system
        // repaint; the canvas refuses to draw until there are pixels again.
        for (const QRect& r : Event->region()) p.fillRect(r, FBackground);
        return;
    }
    const int scale = Scale();
    if (!system.isEmpty()) {
        QRegion device;
        for (const QRect& r : system) device += ToDevice(r, scale);
        FForm.SystemRepaint(BoxesOf(device));
    }
    for (const QRect& r : Event->region()) {
        // One pixel of the copy to one pixel of the screen, at any scale.
        if (scale == 1) p.drawImage(r.topLeft(), pixels, r);
        else p.drawImage(QRectF(r), pixels, QRectF(ToDevice(r, scale)));
    }
}

// ---- 2. Expose tracking -----------------------------------------------------------------------

QRegion ExposeTracker::ToRepaint(const QRegion& Region, const QRect& Window) {
    const bool again = FShownBefore;
    FShownBefore = true;
    if (!again || OnWayland()) return QRegion();
    return Region.isEmpty() ? QRegion(Window) : Region;
}

bool FormWidget::eventFilter(QObject* Watched, QEvent* Event) {
    // A control's keys are the core's too: what it does not take, the control does not get.
    if (Watched != windowHandle() && Event->type() == QEvent::KeyPress) {
        KeyToCore(*static_cast<QKeyEvent*>(Event));
        return true;
    }
    if (Watched == windowHandle() && Event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const QRegion region = static_cast<QExposeEvent*>(Event)->region();
        QT_WARNING_POP
        if (const QRegion again = FExposes.ToRepaint(region, rect()); !again.isEmpty()) repaint(again);
        FitFrame();
        FMaximizeWait.Exposed(region, rect());
        FUncovering -= region.isEmpty() ? QRegion(rect()) : region;
        if (FUncoverLoop && FUncovering.isEmpty()) FUncoverLoop->quit();
    }
    // Quitting the wait here lets this update (and its repaint) run first.
    if (Watched == windowHandle() && Event->type() == QEvent::UpdateRequest) FMaximizeWait.Updated(rect());
    return QWidget::eventFilter(Watched, Event);
}

void FormWidget::AwaitUncovered(const QRect& Global) {
    // A Wayland compositor keeps the window's buffer: nothing is lost, and no expose comes.
    if (!OnX11() || !isVisible() || isMinimized()) return;
    FUncovering = QRegion(QRect(mapFromGlobal(Global.topLeft()), Global.size())) & rect();
    if (FUncovering.isEmpty()) return;
    QEventLoop loop;
    QTimer::singleShot(kUncoverWaitMs, &loop, &QEventLoop::quit);
    FUncoverLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    FUncoverLoop = nullptr;
    FUncovering = QRegion();
}

// The frame is known only once the window manager has framed the window.
void FormWidget::FitFrame() {
    if (FOuter.isEmpty()) return;
    const QMargins m = windowHandle()->frameMargins();
    if (m.isNull()) return;
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        resize(FOuter.width() - m.left() - m.right(), FOuter.height() - m.top() - m.bottom());
    }
    FOuter = QRect();
}

// ---- 3. The maximise wait ---------------------------------------------------------------------

void MaximizeWait::Begin(const QRect& Before, bool CountExposes, bool AwaitUpdate, QSize Passing) {
    FResized = false;
    FPassing = Passing;
    FCountExposes = CountExposes;
    FAwaitUpdate = AwaitUpdate;
    FUpdated = false;
    FBefore = Before;
    FExposed = QRegion();
}

void MaximizeWait::Resized(const QRect& Now) {
    if (Now.size() == FPassing) return;
    FResized = true;
    Progress(Now);
}

void MaximizeWait::Updated(const QRect& Now) {
    if (!FResized) return;
    FUpdated = true;
    Progress(Now);
}

void MaximizeWait::Exposed(const QRegion& Region, const QRect& Now) {
    FExposed += Region;
    Progress(Now);
}

// What was already on the screen keeps its pixels and is not exposed again: only the new area
// must have come. Exposes are counted only where the window system sends them for new area (X11).
bool MaximizeWait::Done(const QRect& Now) const {
    return FResized && (!FCountExposes || (QRegion(Now) - FBefore - FExposed).isEmpty()) && (!FAwaitUpdate || FUpdated);
}

void MaximizeWait::Progress(const QRect& Now) {
    if (FLoop && Done(Now)) FLoop->quit();
}

void MaximizeWait::Wait(const QRect& Now, int TimeoutMs) {
    if (Done(Now)) return;
    QEventLoop loop;
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    FLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    FLoop = nullptr;
}

void FormWidget::resizeEvent(QResizeEvent*) {
    FForm.Resized();
    FMaximizeWait.Resized(rect());
}

bool FormWidget::AnyWindowManager() const {
    if (!OnX11()) return true;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return true;
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    const xcb_atom_t check = atom->atom;
    free(atom);
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* prop =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = prop && xcb_get_property_value_length(prop) >= 4;
    free(prop);
    return present;
}

QScreen* FormWidget::Home() const {
    QScreen* home = FHome.isEmpty() ? nullptr : ScreenNamed(FHome.toStdString());
    return home ? home : screen();
}

void FormWidget::Enlarge(Qt::WindowState Wanted) {
    const bool full = Wanted == Qt::WindowFullScreen;
    const Qt::WindowStates now = windowState();
    // The program's own full screen steps down to maximised; a full-screen shell's stays.
    const bool stepDown = !full && FFullScreenAsked && (now & Qt::WindowFullScreen);
    if ((now & Wanted) && !stepDown) return;
    Qt::WindowStates dropped = Qt::WindowMinimized;
    if (stepDown) dropped |= Qt::WindowFullScreen;
    Qt::WindowStates wanted = (now & ~dropped) | Wanted;
    // Weston answers a maximise and an end of full screen asked for together with a size of
    // nothing, and then ends the program for not taking it: on Wayland a full-screen window is
    // maximised underneath, so that stepping down is the end of full screen alone.
    if (full && OnWayland()) wanted |= Qt::WindowMaximized;
    QScreen* home = Home();
    // A Wayland compositor puts windows where it likes and maximises them where they stand; of
    // the requests only full screen names an output. Where the compositor put the window, Qt
    // learns only from an event that comes when it comes (late, on a busy machine), so a window
    // on a screen the program named among several goes full screen there instead of maximising:
    // the figure is on the screen asked for, without a title bar. (Weston, asked to maximise a
    // window it had made full screen elsewhere, takes it back to the screen it came from.)
    if (!full && OnWayland() && isVisible() && !FHome.isEmpty() && QGuiApplication::screens().size() > 1 &&
        !(now & Qt::WindowFullScreen)) {
        Enlarge(Qt::WindowFullScreen);
        return;
    }
    if (full) FFullScreenAsked = true;
    if (stepDown) FFullScreenAsked = false;
    // On Wayland only a full-screen request names an output, and Qt names the window's screen:
    // the one the program chose, wherever the compositor put the window.
    if (home != windowHandle()->screen()) windowHandle()->setScreen(home);
    if (!isVisible()) {
        setWindowState(wanted);
        return;
    }
    const bool managed = AnyWindowManager();
    const QRect room = full ? home->geometry() : home->availableGeometry();
    // Without a window manager Qt does not keep the state once the window has been sized by
    // hand: a window that fills the room already is in it.
    if (!managed && geometry() == room) return;
    // A window that already covers all the room there is cannot grow, and no new size would
    // ever come: no wait. Maximising: a full-screen shell's window, a screen no larger than the
    // window; full screen: a client area of the screen's size.
    const bool covers = full ? size() == room.size()
                             : !stepDown && ((now & Qt::WindowFullScreen) || frameGeometry().contains(room));
    if (covers) {
        setWindowState(wanted);
        return;
    }
    // Openbox takes a window out of full screen to its normal size first, then maximises it.
    FMaximizeWait.Begin(rect(), OnX11(), OnWayland() && (full || stepDown),
                        stepDown ? normalGeometry().size() : QSize());
    setWindowState(wanted);
    // Nobody else will size the window: take the room.
    if (!managed) setGeometry(room);
    FMaximizeWait.Wait(rect(), managed ? kWindowManagerWaitMs : kWindowManagerWaitMs / 4);
    if (!FMaximizeWait.SizeArrived() && managed) setGeometry(room);
}

// Labels are part of the figure's ground and hide the pointer with it; buttons and scroll bars
// are what the subject clicks, and a child shows its parent's pointer unless given its own.
void FormWidget::SetCursor(TCursor Value) {
    const bool hidden = Value == crNone;
    if (hidden) setCursor(Qt::BlankCursor);
    else unsetCursor();
    FPointerHidden = hidden;
    for (const auto& [id, w] : FControls)
        if (qobject_cast<QAbstractButton*>(w)) KeepArrow(w, hidden);
    KeepArrow(FHorizontal, hidden);
    KeepArrow(FVertical, hidden);
    SettlePointer();
}

// Qt gives the window the pointer of the child it last saw under the pointer, and learns of
// another only when the pointer moves. A button clicked with the mouse and hidden by its own
// click (GO) is still that child, so the arrow it keeps would stay over the figure until the
// subject moved the mouse. What the window shows is settled from what is under the pointer now.
void FormWidget::SettlePointer() {
    QWindow* window = windowHandle();
    if (!window || !isVisible()) return;
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (!rect().contains(at)) return;
    const QWidget* under = childAt(at);
    window->setCursor((under ? under : this)->cursor());
}

void FormWidget::KeepArrow(QWidget* Control, bool PointerHidden) {
    if (PointerHidden) Control->setCursor(Qt::ArrowCursor);
    else Control->unsetCursor();
}

// ---- Focus, keys and closing ------------------------------------------------------------------

void FormWidget::Focus(int Id) {
    if (Id == 0) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget* w = ControlWidget(Id)) w->setFocus(Qt::OtherFocusReason);
}

// The window's focus widget, active or not: where the focus is, or will be when the window is
// active again.
int FormWidget::Focused() const {
    const QWidget* focused = focusWidget();
    if (focused == this) return 0;
    for (const auto& [id, w] : FControls)
        if (w == focused) return id;
    return -1;
}

void FormWidget::Press(int Id) {
    if (auto* b = qobject_cast<QAbstractButton*>(ControlWidget(Id))) b->click();
}

bool FormWidget::KeyToCore(const QKeyEvent& Event) { return FForm.Key(KeyEventOf(Event)); }

bool FormWidget::event(QEvent* Event) {
    // Qt would take Tab for its own focus chain first: every key goes to the core as it is.
    if (Event->type() == QEvent::KeyPress) {
        if (!KeyToCore(*static_cast<QKeyEvent*>(Event))) Event->ignore();
        return true;
    }
    const bool handled = QWidget::event(Event);
    if (Event->type() == QEvent::WindowDeactivate) FForm.Deactivated();
    if (Event->type() == QEvent::WindowActivate) {
        FForm.Activated();
        // The focused button shows its focus frame from the start, not only after Tab: the
        // subject can see that Return or Space starts the trial.
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget(); focused && focused != this) focused->update();
    }
    return handled;
}

// Text an input method composed, with no key of its own.
void FormWidget::inputMethodEvent(QInputMethodEvent* Event) {
    if (!Event->commitString().isEmpty()) FForm.Key({"", Event->commitString().toStdString(), 0});
    Event->accept();
}

// Qt moving the focus on its own (not by a key, which the core has): the core's tab order.
bool FormWidget::focusNextPrevChild(bool Next) {
    FForm.Tab(!Next);
    return true;
}

void FormWidget::closeEvent(QCloseEvent* Event) {
    if (!FForm.CloseQuery()) {
        Event->ignore();
        return;
    }
    Event->accept();
    FForm.Closed();
}

// ---- Scroll bars --------------------------------------------------------------------------------

int FormWidget::ScrollBarThickness(TAxis Axis) const {
    return (Axis == TAxis::Horizontal ? FHorizontal->sizeHint().height() : FVertical->sizeHint().width()) * Scale();
}

void FormWidget::PlaceScrollBar(TAxis Axis, bool Shown, const Raster::TBox& Where, int Maximum, int Page, int Value) {
    QScrollBar* bar = Bar(Axis);
    if (!Shown) {
        bar->hide();
        return;
    }
    const int scale = Scale();
    FPlacingBars = true;
    bar->setGeometry(NearestUnits(QRect(Where.Left, Where.Top, Where.Right - Where.Left, Where.Bottom - Where.Top), scale));
    // Up, so that the last pixel beyond the edge can be scrolled into view.
    bar->setRange(0, (Maximum + scale - 1) / scale);
    bar->setPageStep(std::max(1, Page / scale));
    bar->setValue(Value / scale);
    FPlacingBars = false;
    bar->show();
}

}  // namespace Platform
