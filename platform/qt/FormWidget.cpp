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

#include "QtPlatform.h"

namespace Platform {

namespace {
// How long the maximise waits for the window manager's answer before it sizes the window
// itself; openbox answers within a few milliseconds.
constexpr int kWindowManagerWaitMs = 1000;
}  // namespace

FormWidget::FormWidget(TForm& Form, const QRect& Outer) : FForm(Form), FBackground(ToQColor(clBtnFace)) {
    // Everything in the client area comes from Pixels; Qt must not fill anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Not a tab stop and not focused by clicking, but the focus can be put on it.
    setFocusPolicy(Qt::NoFocus);
    // Placed before the native window exists, the designed place is the frame's, not the
    // client area's; the client size follows once the frame is known.
    FOuter = Outer;
    move(Outer.topLeft());
    resize(Outer.size());
    create();
    windowHandle()->installEventFilter(this);
    FPixels = NewPixels(size(), FBackground);
    FScrollBar = new QScrollBar(Qt::Horizontal, this);
    FScrollBar->setFocusPolicy(Qt::NoFocus);
    FScrollBar->hide();
    connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int Value) { ScrollTo(Value); });
}

int FormWidget::ClientHeight() const {
    return std::max(0, height() - (FScrollBar && !FScrollBar->isHidden() ? FScrollBar->height() : 0));
}

void FormWidget::ControlsMoved() {
    if (!FScrollBar) return;
    int right = 0;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != FScrollBar && !child->isHidden()) right = std::max(right, child->geometry().right() + 1);
    const int beyond = right + FScrolled - width();
    if (beyond <= 0 && FScrolled == 0) {
        FScrollBar->hide();
        return;
    }
    const int h = FScrollBar->sizeHint().height();
    FScrollBar->setGeometry(0, height() - h, width(), h);
    FScrollBar->setRange(0, std::max(beyond, FScrolled));
    FScrollBar->setPageStep(width());
    FScrollBar->show();
}

// The controls and the pixels move together; what comes into view is the desktop's to paint.
void FormWidget::ScrollTo(int Position) {
    const int dx = FScrolled - Position;
    if (dx == 0) return;
    FScrolled = Position;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != FScrollBar) child->move(child->x() + dx, child->y());
    ReplacePixels(FPixels.size(), dx);
    Flush(rect());
}

void FormWidget::ReplacePixels(const QSize& Size, int Dx) {
    QImage pixels = NewPixels(Size, FBackground);
    QPainter(&pixels).drawImage(Dx, 0, FPixels);
    FPixels = std::move(pixels);
}

FormWidget::~FormWidget() = default;

void FormWidget::Flush(const QRegion& Region) {
    const QRegion r = Region & rect();
    if (r.isEmpty() || !isVisible()) return;
    FFlushing = r;
    repaint(r);
    FFlushing = QRegion();
}

void FormWidget::paintEvent(QPaintEvent* Event) {
    // What we did not ask for is the desktop's repaint: it gets the background, and so does
    // Pixels, so that a later flush nearby cannot bring the old drawing back.
    const QRegion desktop = Event->region() - FFlushing;
    if (!desktop.isEmpty()) {
        QPainter erase(&FPixels);
        for (const QRect& r : desktop) erase.fillRect(r, FBackground);
    }
    QPainter p(this);
    for (const QRect& r : Event->region()) p.drawImage(r.topLeft(), FPixels, r);
}

void FormWidget::resizeEvent(QResizeEvent*) {
    if (FPixels.size() != size()) ReplacePixels(size(), 0);
    FResized = true;
    ControlsMoved();
    MaximizeProgress();
}

bool FormWidget::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == windowHandle() && Event->type() == QEvent::Expose) {
        auto* expose = static_cast<QExposeEvent*>(Event);
        if (windowHandle()->isExposed()) {
            // Qt would put its own copy of the pixels back; the program's drawing is not kept,
            // so an uncovered or restored part shows the background.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            const QRegion region = expose->region();
            QT_WARNING_POP
            if (FExposed) repaint(region.isEmpty() ? QRegion(rect()) : region);
            FExposed = true;
            FitFrame();
            FExposedSinceMaximize += region;
            MaximizeProgress();
        }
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

bool FormWidget::AnyWindowManager() const {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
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
    // Without a window manager Qt does not keep the maximised state once the window has been
    // sized by hand: a window that fills the available area already is maximised.
    if (!managed && geometry() == screen()->availableGeometry()) return;
    FResized = false;
    FExposedSinceMaximize = QRegion();
    FRectBeforeMaximize = rect();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    if (!managed) {
        // Nobody else will size the window: take the screen's available area.
        setGeometry(screen()->availableGeometry());
    }
    // Wait, bounded, for the new size and for the X server to have exposed all that is new
    // (what was already on the screen keeps its pixels and is not exposed again). A window
    // manager may expose in pieces, before or after the resize; an expose that came after the
    // figure would wipe part of it. Input stays queued meanwhile: no key or
    // click is lost, and none runs in the middle of this handler.
    if (!MaximizeDone()) {
        QEventLoop loop;
        QTimer::singleShot(managed ? kWindowManagerWaitMs : kWindowManagerWaitMs / 4, &loop, &QEventLoop::quit);
        FMaximizeWait = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        FMaximizeWait = nullptr;
    }
    if (!FResized && managed) setGeometry(screen()->availableGeometry());
}

bool FormWidget::MaximizeDone() const {
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return FResized && (!onX11 || (QRegion(rect()) - FRectBeforeMaximize - FExposedSinceMaximize).isEmpty());
}

void FormWidget::MaximizeProgress() {
    if (FMaximizeWait && MaximizeDone()) FMaximizeWait->quit();
}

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
    // Coming back to the window while the form itself held the focus: the focus goes to the
    // first control that can take it, as it does on the desktop the program was made for.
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

}  // namespace Platform
