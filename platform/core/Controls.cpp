// Buttons and labels: where they stand, what they show, and what hiding one does to the focus.
#include "Cp932.h"
#include "FormImpl.h"

using namespace Platform;

namespace {

TFormImpl& FormOf(const TControlImpl& C) { return C.Owner->Impl(); }

// Left to itself a toolkit would pass the focus on to the next control in tab order, or drop it;
// the program wants it on the form, where typed characters reach the form's key handler.
void ReleaseFocus(TControlImpl& C) {
    if (FormOf(C).FocusedControl() == &C) FormOf(C).FocusForm();
}

}  // namespace

TControl::TControl(TForm& Owner, std::string Name, int Class)
    : FName(std::move(Name)), FImpl(std::make_unique<TControlImpl>()) {
    TFormImpl& form = Owner.Impl();
    FImpl->Id = form.NextId++;
    FImpl->Owner = &Owner;
    FImpl->Class = static_cast<TControlClass>(Class);
    FImpl->Control = this;
    form.Window->CreateControl(FImpl->Id, FImpl->Class);
    form.Controls.push_back(FImpl.get());
}

TControl::~TControl() {
    TFormImpl& form = FormOf(*FImpl);
    std::erase(form.Controls, FImpl.get());
}

int TControl::Left() const { return FImpl->Left; }
int TControl::Top() const { return FImpl->Top; }
int TControl::Width() const { return FImpl->Width; }
int TControl::Height() const { return FImpl->Height; }
void TControl::SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
void TControl::SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TControlImpl& c = *FImpl;
    if (c.Left == ALeft && c.Top == ATop && c.Width == AWidth && c.Height == AHeight) return;
    // The system repaints where a control stood, as it does when one moves.
    FormOf(c).RepaintUnder(c);
    c.Left = ALeft;
    c.Top = ATop;
    c.Width = AWidth;
    c.Height = AHeight;
    FormOf(c).Place(c);
    FormOf(c).ControlsMoved();
}

bool TControl::Visible() const { return FImpl->Visible; }
bool TControl::Enabled() const { return FImpl->Enabled; }

void TControl::SetVisible(bool Value) {
    TControlImpl& c = *FImpl;
    if (c.Visible == Value) return;
    if (!Value) {
        ReleaseFocus(c);
        FormOf(c).RepaintUnder(c);
    }
    c.Visible = Value;
    FormOf(c).Place(c);
    FormOf(c).ControlsMoved();
}

void TControl::SetEnabled(bool Value) {
    TControlImpl& c = *FImpl;
    if (c.Enabled == Value) return;
    if (!Value) ReleaseFocus(c);
    c.Enabled = Value;
    FormOf(c).Place(c);
}

std::string TControl::Caption() const { return FImpl->Caption; }

void TControl::SetCaption(const std::string& Value) {
    FImpl->Caption = Value;
    FormOf(*FImpl).Window->SetCaption(FImpl->Id, Cp932::ToUtf8(Value));
}

TButton::TButton(TForm& Owner, std::string Name)
    : TControl(Owner, std::move(Name), static_cast<int>(TControlClass::Button)) {}

void TButton::SetFocus() {
    if (Visible() && Enabled()) FormOf(Impl()).Window->Focus(Impl().Id);
}

bool TButton::Focused() const { return FormOf(Impl()).FocusedControl() == &Impl(); }

void TButton::SetTabOrder(int Value) { FTabOrder = Value; }

TLabel::TLabel(TForm& Owner, std::string Name)
    : TControl(Owner, std::move(Name), static_cast<int>(TControlClass::Label)) {}

void TLabel::SetFont(const TFont& Value) {
    FFont = Value;
    FitToCaption();
}

// A label sizes itself to its caption in its own font: the caption's width, one cell high.
void TLabel::FitToCaption() {
    TFormImpl& form = FormOf(Impl());
    const TFontSpec settled = SpecOf(FFont, *form.Window);
    form.Window->SetControlFont(Impl().Id, settled);
    const int width = form.Window->TextWidth(settled, Cp932::ToUtf8(Caption()));
    SetBounds(Left(), Top(), width, settled.Cell);
}

void TLabel::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    FitToCaption();
}
