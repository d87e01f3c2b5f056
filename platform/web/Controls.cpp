/*
 * Backs each button and label in the browser with a TControlImpl whose fields hold the control's
 * state, mirrored to the page through pv_ calls that carry the control's Id. Setters release focus
 * and erase the old area when needed, store the new values, then send them with Reflect. A label's
 * width and height are read back from the page after its caption or font changes.
 */
#include <emscripten.h>

#include "WebPlatform.h"

using namespace Platform;

namespace {

// Ids start at 1, so none collides with -1, which pv_focused reports for the form itself.
int NextId = 1;

void Reflect(const TControlImpl& I) {
    // A label sends -1 in place of its stored width, which was itself read back from the page.
    pv_place(I.Id, I.Left, I.Top, I.Label ? -1 : I.Width, I.Height, I.Visible, I.Enabled);
}

// Left to itself the browser would drop the focus to the page; the program wants it on the form,
// where typed characters reach the form's key handler.
void ReleaseFocus(const TControlImpl& I) {
    if (pv_focused() == I.Id) pv_focus_form();
}

// Where a control stood or stands, the system repaints the client area with the background, as
// the desktop does when a control is hidden or moved.
void RepaintUnder(const TControlImpl& I) {
    // This has to run before the fields change, because afterwards the old rectangle is lost. For
    // example, moving a 50×20 control from (10,10) erases the area from (10,10) to (60,30).
    I.Owner->Impl().Surface.Erase({I.Left, I.Top, I.Left + I.Width, I.Top + I.Height});
}

std::unique_ptr<TControlImpl> MakeImpl(TForm& Owner, bool Label) {
    auto impl = std::make_unique<TControlImpl>();
    impl->Id = NextId++;
    impl->Owner = &Owner;
    impl->Label = Label;
    return impl;
}

}  // namespace

TControl::TControl(TForm& Owner, std::string Name, std::unique_ptr<TControlImpl> Impl)
    : FName(std::move(Name)), FImpl(std::move(Impl)) {
    FImpl->Owner = &Owner;
}

TControl::~TControl() = default;

int TControl::Left() const { return FImpl->Left; }
int TControl::Top() const { return FImpl->Top; }
int TControl::Width() const { return FImpl->Width; }
int TControl::Height() const { return FImpl->Height; }
void TControl::SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
void TControl::SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TControlImpl& i = *FImpl;
    const bool moved = i.Left != ALeft || i.Top != ATop || i.Width != AWidth || i.Height != AHeight;
    // Nothing is erased unless a visible control actually changes, but Reflect runs every time.
    if (moved && i.Visible) RepaintUnder(i);
    i.Left = ALeft;
    i.Top = ATop;
    i.Width = AWidth;
    i.Height = AHeight;
    Reflect(i);
}

bool TControl::Visible() const { return FImpl->Visible; }
bool TControl::Enabled() const { return FImpl->Enabled; }

void TControl::SetVisible(bool Value) {
    TControlImpl& i = *FImpl;
    // Focus goes to the form before the control is hidden or disabled, so the browser never drops
    // it to the page.
    if (!Value) ReleaseFocus(i);
    if (i.Visible && !Value) RepaintUnder(i);
    i.Visible = Value;
    Reflect(i);
}

void TControl::SetEnabled(bool Value) {
    if (!Value) ReleaseFocus(*FImpl);
    FImpl->Enabled = Value;
    Reflect(*FImpl);
}

std::string TControl::Caption() const { return FImpl->Caption; }

void TControl::SetCaption(const std::string& Value) {
    TControlImpl& i = *FImpl;
    i.Caption = Value;
    pv_set_caption(i.Id, Value.data(), static_cast<int>(Value.size()));
    if (i.Label) {
        // A label sizes itself to its caption.
        i.Width = pv_natural_width(i.Id);
        i.Height = pv_natural_height(i.Id);
    }
}

TButton::TButton(TForm& Owner, std::string Name) : TControl(Owner, std::move(Name), MakeImpl(Owner, false)) {
    // The second argument is 0 for a button and 1 for a label.
    pv_create(Impl().Id, 0, -1);
}

void TButton::SetFocus() { pv_focus_control(Impl().Id); }

bool TButton::Focused() const { return pv_focused() == Impl().Id; }

void TButton::SetTabOrder(int Value) {
    FTabOrder = Value;
    // The tab order is set directly on the page's control object, keyed by the same Id.
    EM_ASM({ WebPlatform.controls.get($0).tabOrder = $1; }, Impl().Id, Value);
}

TLabel::TLabel(TForm& Owner, std::string Name) : TControl(Owner, std::move(Name), MakeImpl(Owner, true)) {
    pv_create(Impl().Id, 1, -1);
}

void TLabel::SetFont(const TFont& Value) {
    FFont = Value;
    pv_set_font(Impl().Id, Value.Name().data(), static_cast<int>(Value.Name().size()), Value.Height(),
                static_cast<int>(PixelOf(Value.Color()) & 0xFFFFFF));
    Impl().Width = pv_natural_width(Impl().Id);
    Impl().Height = pv_natural_height(Impl().Id);
}
