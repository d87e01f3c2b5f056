// The form's window. Three rules decide what the subject sees, each in a section of its own:
//
// 1. The flush rule. The program draws from its handlers, not from a paint handler, and what it
//    draws must show at once, before the handler returns. So the canvas draws into the form's
//    own pixels and repaints just the part it drew, synchronously. Any other repaint is the
//    system's (a control hidden or moved, a resize, a button repainting itself): the drawing is
//    not kept, so that part shows the background, in the pixels too, so that a later flush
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
// 3. The maximise wait. The window manager answers a maximise asynchronously, with the new
//    size and then exposes of the new area, in pieces. A figure drawn before the last of them
//    would be partly wiped, so maximising returns only once the size is in place and all the
//    new area has been exposed; bounded, and with input held back, so that nothing typed is
//    lost and nothing runs in the middle of the GO handler.
//
// Automatic scrolling comes last: controls placed beyond the client area bring scroll bars.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QExposeEvent>
#include <QFocusEvent>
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

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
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

FormWidget::FormWidget(TForm& Form, const QRect& Outer)
    : FForm(Form), FBackground(ToQColor(clBtnFace)), FScroll(*this) {
    // Everything in the client area comes from Pixels; Qt must not fill anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Not a tab stop and not focused by clicking, but the focus can be put on it.
    setFocusPolicy(Qt::NoFocus);
    // What a resize keeps on Wayland stays; see the expose rules above.
    if (OnWayland()) setAttribute(Qt::WA_StaticContents);
    // Placed before the native window exists, the designed place is the frame's, not the
    // client area's; the client size follows once the frame is known.
    FOuter = NearestUnits(Outer, Scale());
    move(FOuter.topLeft());
    resize(FOuter.size());
    create();
    windowHandle()->installEventFilter(this);
    EnsurePixels();
}

FormWidget::~FormWidget() = default;

void FormWidget::ReplacePixels(const QSize& Size, const QPoint& Offset) {
    QImage pixels = NewPixels(Size, FBackground);
    if (!pixels.isNull() && !FPixels.isNull()) QPainter(&pixels).drawImage(Offset, FPixels);
    FPixels = std::move(pixels);
}

bool FormWidget::EnsurePixels() {
    // Pixels that could not be had are asked for again; pixels of another size come from a
    // scale that changed while the size in units stayed (the window moved to a screen of another
    // scale): nothing drawn at the old scale can be kept, so they start again as background.
    const QSize pixels = PixelSize();
    if (FPixels.size() != pixels) FPixels = NewPixels(pixels, FBackground);
    return !FPixels.isNull() || pixels.isEmpty();
}

// ---- 1. The flush rule ------------------------------------------------------------------------

void FlushRule::Flush(QWidget& Widget, const QRegion& Region) {
    FFlushing = Region;
    Widget.repaint(Region);
    FFlushing = QRegion();
}

void FormWidget::Flush(const QRegion& Region) {
    const QRegion r = ToUnits(Region, Scale()) & rect();
    if (r.isEmpty() || !isVisible()) return;
    FFlushRule.Flush(*this, r);
}

void FormWidget::paintEvent(QPaintEvent* Event) {
    EnsurePixels();
    const QRegion system = FFlushRule.SystemPart(Event->region());
    QPainter p(this);
    if (FPixels.isNull()) {
        // No pixels to show (their memory could not be had): the background, as in any system
        // repaint; the canvas refuses to draw until there are pixels again.
        for (const QRect& r : Event->region()) p.fillRect(r, FBackground);
        return;
    }
    const int scale = Scale();
    if (!system.isEmpty()) {
        QPainter erase(&FPixels);
        for (const QRect& r : system) erase.fillRect(ToDevice(r, scale), FBackground);
    }
    for (const QRect& r : Event->region()) {
        // One pixel of the copy to one pixel of the screen, at any scale.
        if (scale == 1) p.drawImage(r.topLeft(), FPixels, r);
        else p.drawImage(QRectF(r), FPixels, QRectF(ToDevice(r, scale)));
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
    if (Watched == windowHandle() && Event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const QRegion region = static_cast<QExposeEvent*>(Event)->region();
        QT_WARNING_POP
        if (const QRegion again = FExposes.ToRepaint(region, rect()); !again.isEmpty()) repaint(again);
        FitFrame();
        FMaximizeWait.Exposed(region, rect());
    }
    return QWidget::eventFilter(Watched, Event);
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

void MaximizeWait::Begin(const QRect& Before, bool CountExposes) {
    FResized = false;
    FCountExposes = CountExposes;
    FBefore = Before;
    FExposed = QRegion();
}

void MaximizeWait::Resized(const QRect& Now) {
    FResized = true;
    Progress(Now);
}

void MaximizeWait::Exposed(const QRegion& Region, const QRect& Now) {
    FExposed += Region;
    Progress(Now);
}

// What was already on the screen keeps its pixels and is not exposed again: only the new area
// must have come. Exposes are counted only where the window system sends them for new area (X11).
bool MaximizeWait::Done(const QRect& Now) const {
    return FResized && (!FCountExposes || (QRegion(Now) - FBefore - FExposed).isEmpty());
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
    if (FPixels.size() != PixelSize()) ReplacePixels(PixelSize(), QPoint());
    ControlsMoved();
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

void FormWidget::Maximize() {
    if (windowState() & Qt::WindowMaximized) return;
    if (!isVisible()) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const bool managed = AnyWindowManager();
    const QRect available = screen()->availableGeometry();
    // Without a window manager Qt does not keep the maximised state once the window has been
    // sized by hand: a window that fills the available area already is maximised.
    if (!managed && geometry() == available) return;
    // A window that already covers all the room there is (a full-screen shell, a screen no
    // larger than the window) cannot grow, and no new size would ever come: no wait.
    if ((windowState() & Qt::WindowFullScreen) || frameGeometry().contains(available)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    FMaximizeWait.Begin(rect(), OnX11());
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    // Nobody else will size the window: take the screen's available area.
    if (!managed) setGeometry(screen()->availableGeometry());
    FMaximizeWait.Wait(rect(), managed ? kWindowManagerWaitMs : kWindowManagerWaitMs / 4);
    if (!FMaximizeWait.SizeArrived() && managed) setGeometry(screen()->availableGeometry());
}

// ---- Focus and keys ---------------------------------------------------------------------------

void FormWidget::FocusForm() { setFocus(Qt::OtherFocusReason); }

void FormWidget::FocusFirstTabStop() {
    const TButton* first = nullptr;
    for (const auto& c : FForm.Controls()) {
        const auto* b = dynamic_cast<const TButton*>(c.get());
        if (b && b->TabOrder() >= 0 && b->Visible() && b->Enabled() && (!first || b->TabOrder() < first->TabOrder()))
            first = b;
    }
    if (first) first->Impl().Widget->setFocus(Qt::ActiveWindowFocusReason);
}

bool FormWidget::event(QEvent* Event) {
    const bool handled = QWidget::event(Event);
    if (Event->type() == QEvent::WindowActivate) {
        // The focused button shows its focus frame from the start, not only after Tab: the
        // subject can see that Return or Space starts the trial.
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget(); focused && focused != this) focused->update();
    }
    return handled;
}

void FormWidget::focusInEvent(QFocusEvent* Event) {
    // The form window itself holds the focus only while a trial is adjusted. When the window is
    // activated again (from another program, or restored) the focus goes to the first control
    // in tab order that can take it, so that a key typed by whoever switched back cannot move
    // the bar unseen; Show hands the focus back to the form.
    if (Event->reason() == Qt::ActiveWindowFocusReason) FocusFirstTabStop();
    QWidget::focusInEvent(Event);
}

void FormWidget::keyPressEvent(QKeyEvent* Event) {
    // Characters typed on a focused control arrive here too; they are not the form's.
    if (!hasFocus() || !FForm.OnKeyPress || (Event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        Event->ignore();
        return;
    }
    // One byte per character. A character that needs two bytes in code page 932 does not
    // arrive at all: its second byte could otherwise pass for a letter.
    const QString text = Event->text();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const std::string bytes = ToCp932(text.mid(i, n));
        i += n;
        if (bytes.size() != 1 || (bytes[0] == '?' && text[i - n] != QLatin1Char('?'))) continue;
        char key = bytes[0];
        Application->Guard([&] { FForm.OnKeyPress(&FForm, key); });
    }
}

void FormWidget::closeEvent(QCloseEvent* Event) {
    Event->accept();
    if (Application->MainForm() == &FForm) QCoreApplication::quit();
}

// ---- Automatic scrolling ----------------------------------------------------------------------

AutoScroll::AutoScroll(FormWidget& Form)
    : FForm(Form), FHorizontal(new QScrollBar(Qt::Horizontal, &Form)), FVertical(new QScrollBar(Qt::Vertical, &Form)) {
    for (QScrollBar* bar : {FHorizontal, FVertical}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        QObject::connect(bar, &QScrollBar::valueChanged, &Form,
                         [this, bar](int Value) { ScrollTo(bar->orientation(), Value); });
    }
}

int AutoScroll::ClientWidth() const {
    return std::max(0, FForm.width() - (FVertical->isHidden() ? 0 : FVertical->width()));
}

int AutoScroll::ClientHeight() const {
    return std::max(0, FForm.height() - (FHorizontal->isHidden() ? 0 : FHorizontal->height()));
}

void AutoScroll::ControlsMoved() {
    // How far the controls reach, measured from the unscrolled origin.
    QPoint reach(0, 0);
    for (QWidget* child : FForm.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (IsBar(child) || child->isHidden()) continue;
        reach.setX(std::max(reach.x(), child->geometry().right() + 1 + FScrolled.x()));
        reach.setY(std::max(reach.y(), child->geometry().bottom() + 1 + FScrolled.y()));
    }
    // Each bar takes room from the other side's client area, which can make the other bar
    // needed too: settle both together.
    const int barHeight = FHorizontal->sizeHint().height(), barWidth = FVertical->sizeHint().width();
    bool horizontal = false, vertical = false;
    for (int pass = 0; pass < 2; ++pass) {
        const int clientWidth = FForm.width() - (vertical ? barWidth : 0);
        const int clientHeight = FForm.height() - (horizontal ? barHeight : 0);
        horizontal = reach.x() > clientWidth || FScrolled.x() > 0;
        vertical = reach.y() > clientHeight || FScrolled.y() > 0;
    }
    const int clientWidth = std::max(0, FForm.width() - (vertical ? barWidth : 0));
    const int clientHeight = std::max(0, FForm.height() - (horizontal ? barHeight : 0));
    const auto place = [](QScrollBar* Bar, bool Shown, const QRect& Where, int Beyond, int Scrolled, int Page) {
        if (!Shown) {
            Bar->hide();
            return;
        }
        Bar->setGeometry(Where);
        Bar->setRange(0, std::max(Beyond, Scrolled));
        Bar->setPageStep(std::max(1, Page));
        Bar->show();
    };
    place(FHorizontal, horizontal, QRect(0, FForm.height() - barHeight, clientWidth, barHeight),
          reach.x() - clientWidth, FScrolled.x(), clientWidth);
    place(FVertical, vertical, QRect(FForm.width() - barWidth, 0, barWidth, clientHeight), reach.y() - clientHeight,
          FScrolled.y(), clientHeight);
}

// The controls and the pixels move together; what comes into view is the system's to paint.
void AutoScroll::ScrollTo(Qt::Orientation Axis, int Position) {
    const QPoint before = FScrolled;
    (Axis == Qt::Horizontal ? FScrolled.rx() : FScrolled.ry()) = Position;
    const QPoint offset = before - FScrolled;
    if (offset.isNull()) return;
    for (QWidget* child : FForm.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!IsBar(child)) child->move(child->pos() + offset);
    FForm.ScrollPixels(offset);
}

void FormWidget::ScrollPixels(const QPoint& Offset) {
    ReplacePixels(PixelSize(), Offset * Scale());
    Flush(QRect(QPoint(), PixelSize()));
}

}  // namespace Platform
