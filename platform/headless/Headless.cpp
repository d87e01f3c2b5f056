// The headless backend: a window is a size, a state, a copy of what it presented and the
// controls' last places; events come from the test's own calls.
#include "Headless.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "FormImpl.h"

using namespace Platform;

namespace Headless {

namespace {

std::vector<TScreen> g_screens{TScreen{}};
std::vector<TErrorBox> g_boxes;
std::vector<TDrawnText> g_texts;
bool g_quit = false;
// The open question and where its answer goes.
std::optional<TQuestionBox> g_question;
std::function<void(int)> g_answered;
class TWindow;
void SettleAll();
// Every window that exists, oldest first.
std::vector<TWindow*> g_windows;

struct TNativeControl {
    TControlClass Class = TControlClass::Button;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = false, Enabled = true;
    std::string Caption;
    TFontSpec Font;
};

// One character's advance in the plain face: a third of the pixel size for single-byte
// characters, a whole one for the rest, near what a proportional Japanese gothic has.
int Advance(const TFontSpec& Font, char32_t Char) {
    return Char < 0x80 || (Char >= 0xFF61 && Char <= 0xFF9F) ? (Font.PixelSize + 2) / 3 : Font.PixelSize;
}

std::vector<char32_t> Decode(const std::string& Utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < Utf8.size();) {
        const auto lead = static_cast<unsigned char>(Utf8[i]);
        size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < n && i + k < Utf8.size(); ++k) c = (c << 6) | (Utf8[i + k] & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

TScreenInfo InfoOf(size_t Index) {
    const TScreen& s = g_screens[std::min(Index, g_screens.size() - 1)];
    TScreenInfo info;
    info.Name = s.Name;
    info.Platform = "headless";
    info.Scale = s.PixelsPerInch / 96.0;
    info.Width = s.Width;
    info.Height = s.Height;
    info.Primary = Index == 0;
    return info;
}

class TWindow final : public TWindowBackend {
public:
    TWindow(TFormImpl& Form, int Width, int Height, size_t ScreenIndex)
        : FForm(Form), FNormal{Width, Height}, FScreenIndex(ScreenIndex) {
        g_windows.push_back(this);
    }
    ~TWindow() override { std::erase(g_windows, this); }

    TFormImpl& Form() { return FForm; }
    std::map<int, TNativeControl> Controls;
    int FocusId = -1;
    bool Shown = false;
    std::string TitleText;
    TImage Screen_;
    TScrollBar Bars[2];

    void SetTitle(const std::string& Utf8) override { TitleText = Utf8; }
    // The desktop activates a window once the message loop runs after it was shown, after the
    // program's own start-up code: delivered by the loop (Run) or before the next scripted event.
    void Show() override {
        if (Shown) return;
        Shown = true;
        Repaint();
        PendingActivation = true;
    }
    void Deliver() {
        if (!PendingActivation || !Shown) return;
        PendingActivation = false;
        for (TWindow* other : g_windows)
            if (other != this && other->FForm.Active) other->FForm.Deactivated();
        FForm.Activated();
    }
    bool PendingActivation = false;
    void Close() override {
        if (!Shown || !FForm.CloseQuery()) return;
        Shown = false;
        FForm.Closed();
    }
    bool Visible() const override { return Shown; }
    TSize WindowSize() const override {
        const TScreen& s = On();
        if (FState == wsFullScreen) return {s.Width, s.Height};
        if (FState == wsMaximized) return {s.Width, std::max(0, s.Height - s.Panel)};
        return FNormal;
    }
    void SetOuterSize(int Width, int Height) override { Resize([&] { FNormal = {Width, Height}; }); }
    TWindowState State() const override { return FState; }
    void SetState(TWindowState Value) override {
        if (Value == FState) return;
        Resize([&] { FState = Value; });
    }
    void Update() override {}
    TScreenInfo Screen() const override {
        return InfoOf(FScreenIndex);
    }
    int PixelsPerInch() const override { return On().PixelsPerInch; }
    void SetCursor(TCursor Value) override { Cursor = Value; }
    TCursor Cursor = crDefault;

    uint32_t Pixel(TColor Color) const override {
        if (Color == clBtnFace) return 0xFF000000u | kButtonFace;
        if (Color == clWindowText) return 0xFF000000u;
        const auto c = static_cast<uint32_t>(Color);
        return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }

    void Present(const std::vector<Raster::TBox>& Boxes) override {
        if (!Shown) return;
        FitScreen();
        const TPixels& p = FForm.Pixels;
        if (p.Null() || !p.Bits()) return;
        for (const Raster::TBox& b : Boxes) {
            const int l = std::max(0, b.Left), t = std::max(0, b.Top);
            const int r = std::min({b.Right, p.Width(), Screen_.Width}), bo = std::min({b.Bottom, p.Height(), Screen_.Height});
            for (int y = t; y < bo && l < r; ++y)
                std::copy_n(p.Bits() + static_cast<size_t>(y) * p.Width() + l, r - l,
                            Screen_.Pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * Screen_.Width + l));
        }
    }

    void CreateControl(int Id, TControlClass Class) override { Controls[Id].Class = Class; }
    void PlaceControl(int Id, int Left, int Top, int Width, int Height, bool Visible, bool Enabled) override {
        TNativeControl& c = Controls[Id];
        c.Left = Left, c.Top = Top, c.Width = Width, c.Height = Height, c.Visible = Visible, c.Enabled = Enabled;
    }
    void SetCaption(int Id, const std::string& Utf8) override { Controls[Id].Caption = Utf8; }
    void SetControlFont(int Id, const TFontSpec& Font) override { Controls[Id].Font = Font; }

    // Hidden or disabled controls cannot take the focus.
    void Focus(int Id) override {
        if (Id != 0) {
            const TNativeControl& c = Controls[Id];
            if (!c.Visible || !c.Enabled) return;
        }
        FocusId = Id;
    }
    int Focused() const override { return FocusId; }
    void Press(int Id) override { FForm.Click(Id); }

    int ScrollBarThickness(TAxis) const override { return On().ScrollBar; }
    void PlaceScrollBar(TAxis Axis, bool Shown_, const Raster::TBox& Where, int Maximum, int Page, int Value) override {
        Bars[Axis == TAxis::Vertical] = {Shown_, Where, Maximum, Page, Value};
    }

    TFaceMetrics FaceMetrics(const std::vector<std::string>&) override { return {0.88, 0.12}; }
    int DefaultPixelSize() const override { return std::max(1, 12 * On().PixelsPerInch / 96); }
    int TextWidth(const TFontSpec& Font, const std::string& Utf8) override {
        int w = 0;
        for (char32_t c : Decode(Utf8)) w += Advance(Font, c);
        return w;
    }
    // The plain face: each character that is not a blank is a solid block in the font's colour,
    // from seven tenths of the ascent above the baseline down to it, one pixel short of its advance.
    void DrawText(const TFontSpec& Font, const Raster::TSurface& Into, int X, int Y, const std::string& Utf8) override {
        g_texts.push_back({X, Y, Utf8});
        Raster::TDamage ignored;
        const int top = Y - static_cast<int>(std::lround(Font.Ascent * 0.7));
        for (char32_t c : Decode(Utf8)) {
            const int a = Advance(Font, c);
            if (c != U' ' && c != 0x3000) Raster::Fill(Into, {X, top, X + std::max(1, a - 1), Y}, Pixel(Font.Color), ignored);
            X += a;
        }
    }

private:
    // The screen's copy follows the client area's size; a resize repaints the whole window.
    template <class F>
    void Resize(F&& Change) {
        const TSize before = WindowSize();
        Change();
        if (WindowSize() == before) return;
        FForm.Resized();
        Repaint();
    }
    void Repaint() {
        const TSize s = WindowSize();
        FForm.SystemRepaint({{0, 0, s.Width, s.Height}});
        FitScreen();
        Present({{0, 0, s.Width, s.Height}});
    }
    void FitScreen() {
        const TSize s = WindowSize();
        if (Screen_.Width == s.Width && Screen_.Height == s.Height) return;
        Screen_.Width = s.Width;
        Screen_.Height = s.Height;
        Screen_.Pixels.assign(static_cast<size_t>(s.Width) * s.Height, 0xFF000000u | kButtonFace);
    }

    // The screen the window was made on; the last one if the test has since left fewer.
    const TScreen& On() const { return g_screens[std::min(FScreenIndex, g_screens.size() - 1)]; }

    TFormImpl& FForm;
    TSize FNormal;
    size_t FScreenIndex;
    TWindowState FState = wsNormal;
};

class TApp final : public TApplicationBackend {
public:
    void Initialize(int&, char**, const std::string&) override {}
    int Run() override {
        SettleAll();
        return 0;
    }
    void Quit() override { g_quit = true; }
    void ErrorBox(const std::string& Title, const std::string& Text) override { g_boxes.push_back({Title, Text}); }
    // The box stays open until the test answers it: by then the handler that asked has returned.
    void Ask(const std::string& Title, const std::string& Text, const std::vector<std::string>& Answers, int Default,
             std::function<void(int)> Answered) override {
        g_question = TQuestionBox{Title, Text, Answers, Default};
        g_answered = std::move(Answered);
    }
    std::vector<TScreenInfo> Screens() override {
        std::vector<TScreenInfo> all;
        for (size_t i = 0; i < g_screens.size(); ++i) all.push_back(InfoOf(i));
        return all;
    }
    std::unique_ptr<TWindowBackend> NewWindow(TFormImpl& Form, int, int, int Width, int Height,
                                              const std::string& Screen) override {
        size_t index = 0;
        while (index < g_screens.size() && !Screen.empty() && g_screens[index].Name != Screen) ++index;
        return std::make_unique<TWindow>(Form, Width, Height, index < g_screens.size() ? index : 0);
    }
};

TApp& App() {
    static TApp app;
    return app;
}

TWindow& WindowOf(TForm& Form) { return static_cast<TWindow&>(*Form.Impl().Window); }

// The window whose focus the keyboard reaches: the last shown one.
TWindow* Active() {
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it) {
        TWindow* w = *it;
        if (w->Shown) return w;
    }
    return nullptr;
}

}  // namespace

namespace {
void SettleAll() {
    for (TWindow* w : std::vector<TWindow*>(g_windows)) w->Deliver();
}
}  // namespace

void Settle() { SettleAll(); }

void SetScreens(const std::vector<TScreen>& Screens) { g_screens = Screens.empty() ? std::vector<TScreen>{TScreen{}} : Screens; }
void SetScreen(const TScreen& S) { SetScreens({S}); }
const TScreen& Screen() { return g_screens.front(); }

// Outside the image: 0, not a colour any pixel has (they all carry the top byte).
TImage TImage::Copy(int X, int Y, int W, int H) const {
    TImage out;
    out.Width = std::max(0, W);
    out.Height = std::max(0, H);
    out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height, 0);
    const int left = std::max(0, X), right = std::min(Width, X + out.Width);
    for (int y = std::max(0, Y); y < std::min(Height, Y + out.Height) && left < right; ++y)
        std::copy_n(Pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * Width + left), right - left,
                    out.Pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y - Y) * out.Width + (left - X)));
    return out;
}

// Only the client area: what scroll bars cover is not the form's.
TImage Shown(TForm& Form) { return WindowOf(Form).Screen_.Copy(0, 0, Form.ClientWidth(), Form.ClientHeight()); }

void Click(TControl* Control) {
    Settle();
    if (g_question) return;  // the box is modal
    TWindow& w = WindowOf(*Control->Impl().Owner);
    TControlImpl& c = Control->Impl();
    if (!c.Visible || !c.Enabled || !w.Shown) return;
    if (c.Class == TControlClass::Button) w.Focus(c.Id);
    w.Form().Click(c.Id);
}

void Key(const TKeyEvent& Event) {
    Settle();
    if (g_question) {
        // The box's own keys choose its default answer; nothing else gets past it.
        if (!(Event.Modifiers & (kAlt | kMeta)) && (Event.Key == "Enter" || Event.Key == " " || Event.Key == "Escape"))
            Answer(g_question->Default);
        return;
    }
    if (TWindow* w = Active()) w->Form().Key(Event);
}

void Compose(const std::string& Utf8) { Key({"", Utf8, 0}); }

namespace {
// The key that types a character, as a keyboard reports it.
TKeyEvent KeyOf(char32_t Ch, const std::string& Utf8, unsigned Modifiers) {
    switch (Ch) {
        case U'\r': return {"Enter", "\r", Modifiers};
        case U'\x1b': return {"Escape", "\x1b", Modifiers};
        case U'\b': return {"Backspace", "\b", Modifiers};
        case U'\t': return {"Tab", "\t", Modifiers};
        case U'\x7f': return {"Delete", "\x7f", Modifiers};
        default: return {Utf8, Utf8, Modifiers};
    }
}

void TypeInto(const std::string& Utf8, unsigned Modifiers) {
    for (char32_t ch : Decode(Utf8)) {
        std::string one;
        if (ch < 0x80) one = std::string(1, static_cast<char>(ch));
        else {
            // Back to UTF-8, one character at a time, as a keyboard delivers them.
            char buf[5] = {};
            if (ch < 0x800) {
                buf[0] = static_cast<char>(0xC0 | (ch >> 6)), buf[1] = static_cast<char>(0x80 | (ch & 0x3F));
            } else if (ch < 0x10000) {
                buf[0] = static_cast<char>(0xE0 | (ch >> 12)), buf[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                buf[2] = static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                buf[0] = static_cast<char>(0xF0 | (ch >> 18)), buf[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F)),
                buf[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F)), buf[3] = static_cast<char>(0x80 | (ch & 0x3F));
            }
            one = buf;
        }
        Key(KeyOf(ch, one, Modifiers));
    }
}
}  // namespace

void Type(const std::string& Utf8) { TypeInto(Utf8, 0); }
void TypeCommand(const std::string& Utf8) { TypeInto(Utf8, kAlt); }

void Tab(bool Backwards) { Key({"Tab", "\t", Backwards ? kShift : 0u}); }

void CloseBox(TForm& Form) {
    Settle();
    if (g_question) return;
    WindowOf(Form).Close();
}

std::optional<TQuestionBox> Question() { return g_question; }

void Answer(int Index) {
    if (!g_question || Index < 0 || Index >= static_cast<int>(g_question->Answers.size())) return;
    g_question.reset();
    std::exchange(g_answered, nullptr)(Index);
}

void Reactivate(TForm& Form) {
    Settle();
    Form.Impl().Deactivated();
    Form.Impl().Activated();
}

void Uncover(TForm& Form, int Left, int Top, int Width, int Height) {
    const Raster::TBox box{Left, Top, Left + Width, Top + Height};
    Form.Impl().SystemRepaint({box});
    WindowOf(Form).Present({box});
}

void Scroll(TForm& Form, TAxis Axis, int Value) { Form.Impl().Scrolled(Axis, Value); }

TScrollBar ScrollBar(TForm& Form, TAxis Axis) { return WindowOf(Form).Bars[Axis == TAxis::Vertical]; }

bool Visible(TForm& Form) { return WindowOf(Form).Shown; }

// The form's pointer over its client area; a visible button shows the desktop's own.
TCursor CursorAt(TForm& Form, int X, int Y) {
    for (const TControlImpl* c : Form.Impl().Controls)
        if (c->Visible && c->Class == TControlClass::Button && X >= c->Left && Y >= c->Top && X - c->Left < c->Width && Y - c->Top < c->Height) return crDefault;
    return WindowOf(Form).Cursor;
}
std::string Title(TForm& Form) { return WindowOf(Form).TitleText; }
TFontSpec ControlFont(TControl* Control) {
    return WindowOf(*Control->Impl().Owner).Controls[Control->Impl().Id].Font;
}
std::string ShownCaption(TControl* Control) {
    return WindowOf(*Control->Impl().Owner).Controls[Control->Impl().Id].Caption;
}

std::vector<TErrorBox> TakeErrorBoxes() { return std::exchange(g_boxes, {}); }
std::vector<TDrawnText> TakeDrawnTexts() { return std::exchange(g_texts, {}); }
bool QuitAsked() { return g_quit; }
void ResetQuit() {
    g_quit = false;
    g_question.reset();
    g_answered = nullptr;
}

}  // namespace Headless

namespace Platform {
TApplicationBackend& Backend() { return Headless::App(); }
}  // namespace Platform
