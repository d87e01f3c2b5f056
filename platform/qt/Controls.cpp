#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>

#include "QtPlatform.h"

using namespace Platform;

TControl::TControl(TForm& Owner, std::string Name, std::unique_ptr<TControlImpl> Impl)
    : FName(std::move(Name)), FImpl(std::move(Impl)) {
    FImpl->Owner = &Owner;
}

TControl::~TControl() = default;

namespace {

int ScaleOf(const TControlImpl& Impl) { return Impl.Owner->Impl().Widget->Scale(); }

// In screen pixels: what was set, as long as the control still stands where that put it (the
// form's scrolling moves controls too).
QRect Bounds(const TControlImpl& Impl) {
    const int scale = ScaleOf(Impl);
    const QRect units = Impl.Widget->geometry();
    if (Impl.Bounds && NearestUnits(*Impl.Bounds, scale) == units) return *Impl.Bounds;
    return ToDevice(units, scale);
}

}  // namespace

int TControl::Left() const { return Bounds(*FImpl).x(); }
int TControl::Top() const { return Bounds(*FImpl).y(); }
int TControl::Width() const { return Bounds(*FImpl).width(); }
int TControl::Height() const { return Bounds(*FImpl).height(); }
void TControl::SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
void TControl::SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FImpl->Bounds = QRect(ALeft, ATop, AWidth, AHeight);
    FImpl->Widget->setGeometry(NearestUnits(*FImpl->Bounds, ScaleOf(*FImpl)));
    FImpl->Owner->Impl().Widget->ControlsMoved();
}

bool TControl::Visible() const { return !FImpl->Widget->isHidden(); }
bool TControl::Enabled() const { return FImpl->Widget->isEnabled(); }

namespace {

// Left to itself Qt would pass the focus on to the next control in tab order; the program
// wants it on the form, where typed characters reach the form's key handler.
void ReleaseFocus(TControlImpl& Impl) {
    QWidget* w = Impl.Widget;
    if (w->window()->focusWidget() == w || w->hasFocus()) Impl.Owner->Impl().Widget->FocusForm();
}

}  // namespace

void TControl::SetVisible(bool Value) {
    if (!Value) ReleaseFocus(*FImpl);
    FImpl->Widget->setVisible(Value);
    FImpl->Owner->Impl().Widget->ControlsMoved();
}

void TControl::SetEnabled(bool Value) {
    if (!Value) ReleaseFocus(*FImpl);
    FImpl->Widget->setEnabled(Value);
}

std::string TControl::Caption() const {
    if (auto* b = qobject_cast<QAbstractButton*>(FImpl->Widget)) return ToCp932(b->text());
    if (auto* l = qobject_cast<QLabel*>(FImpl->Widget)) return ToCp932(l->text());
    return {};
}

void TControl::SetCaption(const std::string& Value) {
    if (auto* b = qobject_cast<QAbstractButton*>(FImpl->Widget)) b->setText(FromCp932(Value));
    if (auto* l = qobject_cast<QLabel*>(FImpl->Widget)) {
        l->setText(FromCp932(Value));
        l->adjustSize();
    }
}

namespace {

std::unique_ptr<TControlImpl> MakeButton(TForm& Owner) {
    auto impl = std::make_unique<TControlImpl>();
    auto* b = new ButtonWidget(Owner.Impl().Widget);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    impl->Widget = b;
    return impl;
}

std::unique_ptr<TControlImpl> MakeLabel(TForm& Owner) {
    auto impl = std::make_unique<TControlImpl>();
    auto* l = new QLabel(Owner.Impl().Widget);
    l->setTextFormat(Qt::PlainText);
    l->setContentsMargins(0, 0, 0, 0);
    impl->Widget = l;
    return impl;
}

}  // namespace

TButton::TButton(TForm& Owner, std::string Name) : TControl(Owner, std::move(Name), MakeButton(Owner)) {
    QObject::connect(static_cast<QPushButton*>(Impl().Widget), &QPushButton::clicked, [this] {
        if (OnClick) Application->Guard([this] { OnClick(this); });
    });
}

void TButton::SetFocus() { Impl().Widget->setFocus(Qt::OtherFocusReason); }

bool TButton::Focused() const { return Impl().Widget->hasFocus(); }

void TButton::SetTabOrder(int Value) { FTabOrder = Value; }

TLabel::TLabel(TForm& Owner, std::string Name) : TControl(Owner, std::move(Name), MakeLabel(Owner)) {}

void TLabel::SetFont(const TFont& Value) {
    FFont = Value;
    auto* l = static_cast<QLabel*>(Impl().Widget);
    l->setFont(WidgetFont(Value, ScaleOf(Impl())));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, ToQColor(Value.Color()));
    l->setPalette(pal);
    l->adjustSize();
}

void ButtonWidget::keyPressEvent(QKeyEvent* Event) {
    // Enter clicks the focused button, as Space does.
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
        (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(Event);
}
