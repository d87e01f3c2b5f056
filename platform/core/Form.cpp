// The form: its window, pixels, controls, focus and scrolling, the same on every platform.
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "Cp932.h"
#include "FormDesign.h"
#include "FormImpl.h"

using namespace Platform;

// ---- The form's own calls -------------------------------------------------------------------

TForm::TForm(const TFormDesign& Design) : FImpl(std::make_unique<TFormImpl>()) {
    FImpl->Form = this;
    FImpl->Color = Design.Color;
    OnActivate = Design.OnActivate;
    OnKeyPress = Design.OnKeyPress;
    OnCloseQuery = Design.OnCloseQuery;
    FCanvas = std::make_unique<TCanvas>(FImpl->Surface);

    // The window is made at its designed size first, so that the backend can tell the screen's
    // resolution it stands on; the design then follows that resolution and the font's measure.
    FImpl->Window = Backend().NewWindow(*FImpl, Design.Left, Design.Top, Design.Width, Design.Height,
                                        Application ? Application->Screen() : std::string());
    TWindowBackend& window = *FImpl->Window;
    window.SetTitle(Cp932::ToUtf8(Design.Caption));
    const TScaledDesign scaled = ScaleDesign(Design, window.PixelsPerInch(), [&window](const TFont& f) {
        return SpecOf(f, window).Cell;
    });
    if (scaled.Width != Design.Width || scaled.Height != Design.Height) {
        window.SetOuterSize(scaled.Width, scaled.Height);
    }
    FCanvas->Font = scaled.Font;
    FCanvas->Brush.SetColor(Design.Color);
    FImpl->EnsurePixels();
    MakeControls(*this, scaled, FControls, [&](TButton& b) {
        window.SetControlFont(b.Impl().Id, SpecOf(scaled.Font, window));
    });
}

TForm::~TForm() {
    FControls.clear();
    FImpl->Window.reset();
}

TCanvas& TForm::Canvas() { return *FCanvas; }
int TForm::ClientWidth() const { return FImpl->ClientWidth(); }
int TForm::ClientHeight() const { return FImpl->ClientHeight(); }
TWindowState TForm::WindowState() const { return FImpl->Window->State(); }
void TForm::SetWindowState(TWindowState Value) { FImpl->Window->SetState(Value); }
TCursor TForm::Cursor() const { return FImpl->Cursor; }
void TForm::SetCursor(TCursor Value) {
    if (Value == FImpl->Cursor) return;
    FImpl->Cursor = Value;
    FImpl->Window->SetCursor(Value);
}
void TForm::Update() { FImpl->Window->Update(); }
void TForm::Close() { FImpl->Window->Close(); }
void TForm::Show() {
    FImpl->Window->Show();
    FImpl->ControlsMoved();
}
TScreenInfo TForm::Screen() const { return FImpl->Window->Screen(); }
bool TForm::Focused() const { return FImpl->FormFocused(); }

TControl* TForm::FindComponent(const std::string& Name) const {
    for (const auto& c : FControls)
        if (c->Name() == Name) return c.get();
    return nullptr;
}

// ---- Pixels -------------------------------------------------------------------------------------

uint32_t TFormImpl::Background() const { return Window->Pixel(Color); }

bool TFormImpl::EnsurePixels(bool Keep) {
    // Pixels that could not be had are asked for again.
    const TSize size = Window->WindowSize();
    if (!Pixels.Null() && Pixels.Width() == size.Width && Pixels.Height() == size.Height) return true;
    TPixels fresh = TPixels::Make(size.Width, size.Height, Background());
    if (fresh.Null()) {
        Pixels = std::move(fresh);
        return false;
    }
    if (Keep && !Pixels.Null() && Pixels.Bits()) {
        const int w = std::min(Pixels.Width(), fresh.Width()), h = std::min(Pixels.Height(), fresh.Height());
        for (int y = 0; y < h; ++y)
            std::copy_n(Pixels.Bits() + static_cast<size_t>(y) * Pixels.Width(), w,
                        fresh.Bits() + static_cast<size_t>(y) * fresh.Width());
    }
    Pixels = std::move(fresh);
    return true;
}

void TFormImpl::Erase(const std::vector<Raster::TBox>& Boxes) {
    if (Pixels.Null() || !Pixels.Bits()) return;
    Raster::TDamage ignored;
    for (const Raster::TBox& b : Boxes) Raster::Fill(Pixels.Surface(), b, Background(), ignored);
}

Raster::TSurface TFormSurface::Draw() {
    if (!FForm.EnsurePixels()) {
        const TSize size = FForm.Window->WindowSize();
        throw std::runtime_error("Cannot draw: there is no memory for the window's pixels (" +
                                 std::to_string(size.Width) + " x " + std::to_string(size.Height) + ")");
    }
    return FForm.Pixels.Surface();
}

Platform::TWindowBackend& TFormSurface::Window() { return *FForm.Window; }
uint32_t TFormSurface::Pixel(TColor Color) { return FForm.Window->Pixel(Color); }

void TFormSurface::Flush(const Raster::TDamage& Damage) {
    if (Damage.Boxes().empty()) return;
    FForm.Window->Present(Damage.Boxes());
}

// ---- Automatic scrolling --------------------------------------------------------------------------

int TFormImpl::ClientWidth() const {
    return std::max(0, Window->WindowSize().Width - (VerticalBar ? Window->ScrollBarThickness(TAxis::Vertical) : 0));
}

int TFormImpl::ClientHeight() const {
    return std::max(0,
                    Window->WindowSize().Height - (HorizontalBar ? Window->ScrollBarThickness(TAxis::Horizontal) : 0));
}

// A control that reaches beyond the client area's right or bottom edge gives the form a scroll
// bar on that side, which takes its room off the client area.
void TFormImpl::ControlsMoved() {
    // How far the controls reach, measured from the unscrolled origin.
    long long reachX = 0, reachY = 0;
    for (const TControlImpl* c : Controls) {
        if (!c->Visible) continue;
        reachX = std::max(reachX, static_cast<long long>(c->Left) + c->Width + ScrolledX);
        reachY = std::max(reachY, static_cast<long long>(c->Top) + c->Height + ScrolledY);
    }
    const TSize size = Window->WindowSize();
    const int barHeight = Window->ScrollBarThickness(TAxis::Horizontal);
    const int barWidth = Window->ScrollBarThickness(TAxis::Vertical);
    // Each bar takes room from the other side's client area, which can make the other bar
    // needed too: settle both together.
    bool horizontal = false, vertical = false;
    if (barHeight > 0 || barWidth > 0) {
        for (int pass = 0; pass < 2; ++pass) {
            const int clientWidth = size.Width - (vertical ? barWidth : 0);
            const int clientHeight = size.Height - (horizontal ? barHeight : 0);
            horizontal = barHeight > 0 && (reachX > clientWidth || ScrolledX > 0);
            vertical = barWidth > 0 && (reachY > clientHeight || ScrolledY > 0);
        }
    }
    HorizontalBar = horizontal;
    VerticalBar = vertical;
    const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
    const auto beyond = [](long long Reach, int Client, int Scrolled) {
        return static_cast<int>(std::clamp<long long>(std::max<long long>(Reach - Client, Scrolled), 0, 1 << 30));
    };
    Window->PlaceScrollBar(TAxis::Horizontal, horizontal, {0, size.Height - barHeight, clientWidth, size.Height},
                           beyond(reachX, clientWidth, ScrolledX), std::max(1, clientWidth), ScrolledX);
    Window->PlaceScrollBar(TAxis::Vertical, vertical, {size.Width - barWidth, 0, size.Width, clientHeight},
                           beyond(reachY, clientHeight, ScrolledY), std::max(1, clientHeight), ScrolledY);
}

// The controls and the pixels move together; what comes into view is the system's to paint.
void TFormImpl::Scrolled(TAxis Axis, int Value) {
    const int dx = Axis == TAxis::Horizontal ? ScrolledX - Value : 0;
    const int dy = Axis == TAxis::Vertical ? ScrolledY - Value : 0;
    if (dx == 0 && dy == 0) return;
    (Axis == TAxis::Horizontal ? ScrolledX : ScrolledY) = Value;
    const auto moved = [](int v, int d) { return static_cast<int>(std::clamp<long long>(static_cast<long long>(v) + d, INT_MIN, INT_MAX)); };
    for (TControlImpl* c : Controls) {
        c->Left = moved(c->Left, dx);
        c->Top = moved(c->Top, dy);
        Place(*c);
    }
    if (!Pixels.Null() && Pixels.Bits()) {
        TPixels moved = TPixels::Make(Pixels.Width(), Pixels.Height(), Background());
        if (!moved.Null()) {
            for (int y = 0; y < Pixels.Height(); ++y) {
                const int from = y - dy;
                if (from < 0 || from >= Pixels.Height()) continue;
                for (int x = 0; x < Pixels.Width(); ++x) {
                    const int fx = x - dx;
                    if (fx >= 0 && fx < Pixels.Width())
                        moved.Bits()[static_cast<size_t>(y) * Pixels.Width() + x] =
                            Pixels.Bits()[static_cast<size_t>(from) * Pixels.Width() + fx];
                }
            }
            Pixels = std::move(moved);
        }
    }
    Window->Present({{0, 0, Pixels.Width(), Pixels.Height()}});
}

// ---- Controls -------------------------------------------------------------------------------------

void TFormImpl::Place(const TControlImpl& C) {
    Window->PlaceControl(C.Id, C.Left, C.Top, C.Width, C.Height, C.Visible, C.Enabled);
}

void TFormImpl::RepaintUnder(const TControlImpl& C) {
    if (!C.Visible) return;
    const auto edge = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    const Raster::TBox box{C.Left, C.Top, edge(static_cast<long long>(C.Left) + C.Width),
                           edge(static_cast<long long>(C.Top) + C.Height)};
    if (box.Empty() || Pixels.Null() || !Pixels.Bits()) return;
    Erase({box});
    Window->Present({box});
}

// ---- Focus ------------------------------------------------------------------------------------------

void TFormImpl::FocusForm() { Window->Focus(0); }

TControlImpl* TFormImpl::FocusedControl() const {
    const int id = Window->Focused();
    for (TControlImpl* c : Controls)
        if (c->Id == id) return c;
    return nullptr;
}

bool TFormImpl::FormFocused() const { return Window->Focused() == 0; }

std::vector<TButton*> TFormImpl::TabStops() const {
    std::vector<TButton*> stops;
    for (TControlImpl* c : Controls) {
        auto* b = dynamic_cast<TButton*>(c->Control);
        if (b && b->TabOrder() >= 0 && c->Visible && c->Enabled) stops.push_back(b);
    }
    std::stable_sort(stops.begin(), stops.end(), [](TButton* a, TButton* b) { return a->TabOrder() < b->TabOrder(); });
    return stops;
}

void TFormImpl::Tab(bool Backwards) {
    const std::vector<TButton*> stops = TabStops();
    if (stops.empty()) return;
    const TControlImpl* focused = FocusedControl();
    const auto at = std::find_if(stops.begin(), stops.end(), [&](TButton* b) { return &b->Impl() == focused; });
    const size_t n = stops.size();
    size_t next;
    if (at == stops.end()) next = Backwards ? n - 1 : 0;
    else next = (static_cast<size_t>(at - stops.begin()) + (Backwards ? n - 1 : 1)) % n;
    stops[next]->SetFocus();
}

void TFormImpl::Activated() {
    const bool again = !Active;
    Active = true;
    if (!again) return;
    const std::vector<TButton*> stops = TabStops();
    if (!stops.empty()) stops.front()->SetFocus();
}
void TFormImpl::Deactivated() { Active = false; }

namespace {

// The byte a key that types no text gives the form, 0 for none.
char NamedKeyByte(const std::string& Key) {
    if (Key == "Enter") return '\r';
    if (Key == "Escape") return '\x1b';
    if (Key == "Backspace") return '\b';
    if (Key == "Delete") return '\x7f';
    return 0;
}

// Whether Utf8 is exactly one character.
bool OneCharacter(const std::string& Utf8) {
    if (Utf8.empty()) return false;
    size_t n = 1;
    while (n < Utf8.size() && (static_cast<unsigned char>(Utf8[n]) & 0xC0) == 0x80) ++n;
    return n == Utf8.size();
}

}  // namespace

bool TFormImpl::Key(const Platform::TKeyEvent& Event) {
    using namespace Platform;
    // Alt and Meta make a key a shortcut of the desktop's or the browser's, never the form's.
    if (Event.Modifiers & (kAlt | kMeta)) return false;
    const bool control = Event.Modifiers & kControl;
    // Ctrl+Tab belongs to the system (the browser's next tab).
    if (Event.Key == "Tab") {
        if (control) return false;
        Tab(Event.Modifiers & kShift);
        return true;
    }
    if (const TControlImpl* focused = FocusedControl()) {
        // Return and Space press the focused button, as desktops do; nothing else typed on a
        // control is the form's.
        if (control || focused->Class != TControlClass::Button || (Event.Key != "Enter" && Event.Key != " "))
            return false;
        Window->Press(focused->Id);
        return true;
    }
    if (!FormFocused() || !Form->OnKeyPress) return false;
    std::vector<char> bytes;
    if (const char named = NamedKeyByte(Event.Key)) {
        bytes.push_back(named);
    } else if (control) {
        // Ctrl with a letter is that letter's control character, as a terminal types it; the
        // form hears it, and the system's shortcut (a page's reload, say) still works. Ctrl with
        // anything else types nothing.
        const char c = Event.Key.size() == 1 ? Event.Key[0] : 0;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        char key = static_cast<char>(c & 0x1F);
        Application->Guard([&] { Form->OnKeyPress(Form, key); });
        return false;
    } else {
        // The text the system composed; a page reports a key's character as its name alone.
        const std::string& text = !Event.Text.empty() ? Event.Text : OneCharacter(Event.Key) ? Event.Key : Event.Text;
        if (text.empty()) return false;
        bytes = KeyBytes(text);
    }
    for (char byte : bytes) {
        char key = byte;
        Application->Guard([&] { Form->OnKeyPress(Form, key); });
    }
    return true;
}
void TFormImpl::Click(int Id) {
    for (TControlImpl* c : Controls) {
        if (c->Id != Id) continue;
        if (!c->Visible || !c->Enabled || !c->Control->OnClick) return;
        TControl* control = c->Control;
        Application->Guard([control] { control->OnClick(control); });
        return;
    }
}

void TFormImpl::Resized() {
    EnsurePixels(true);
    ControlsMoved();
}

void TFormImpl::SystemRepaint(const std::vector<Raster::TBox>& Boxes) { Erase(Boxes); }

bool TFormImpl::CloseQuery() {
    bool canClose = true;
    if (Form->OnCloseQuery) Application->Guard([&] { Form->OnCloseQuery(Form, canClose); });
    return canClose;
}

void TFormImpl::Closed() {
    if (Application && Application->MainForm() == Form) Backend().Quit();
}
