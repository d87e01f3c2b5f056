#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WebPlatform.h"

using namespace Platform;

TApplication* Application = nullptr;

int MulDiv(int A, int Numerator, int Denominator) {
    const long long p = static_cast<long long>(A) * Numerator;
    const long long d = Denominator;
    const long long q = (p >= 0 ? p + d / 2 : p - d / 2) / d;
    return static_cast<int>(q);
}

namespace {

TFont FontFrom(const TFontDesign& Design) {
    TFont f;
    f.SetName(Design.Name);
    f.SetHeight(Design.Height);
    f.SetColor(Design.Color);
    f.SetCharset(Design.Charset);
    return f;
}

}  // namespace

TForm::TForm(const TFormDesign& Design) : FImpl(std::make_unique<TFormImpl>()) {
    FCanvas = std::make_unique<TCanvas>(FImpl->Surface);
    OnActivate = Design.OnActivate;
    OnKeyPress = Design.OnKeyPress;

    // The page is the window: its viewport is the client area, in the normal state and
    // maximised alike. A screen of more pixels per CSS pixel counts as a screen of more pixels
    // per inch, so the form's font and with it the controls grow as on such a desktop.
    TFont font = FontFrom(Design.Font);
    const int ppi = static_cast<int>(std::lround(96 * pv_ratio()));
    if (ppi != Design.PixelsPerInch) font.SetHeight(MulDiv(font.Height(), ppi, Design.PixelsPerInch));
    FCanvas->Font = font;
    FCanvas->Brush.SetColor(Design.Color);
    const int measured = CellHeight(font);
    const bool scale = measured != Design.TextHeight;
    auto scaled = [&](int v) { return scale ? MulDiv(v, measured, Design.TextHeight) : v; };

    for (const TControlDesign& c : Design.Controls) {
        std::unique_ptr<TControl> control;
        if (c.Class == TControlClass::Button) {
            auto b = std::make_unique<TButton>(*this, c.Name);
            b->SetTabOrder(c.TabOrder);
            pv_set_font(b->Impl().Id, font.Name().data(), static_cast<int>(font.Name().size()), font.Height(), -1);
            control = std::move(b);
        } else {
            auto l = std::make_unique<TLabel>(*this, c.Name);
            TFont lf = c.Font ? FontFrom(*c.Font) : font;
            if (c.Font) lf.SetHeight(scaled(lf.Height()));
            l->SetFont(lf);
            control = std::move(l);
        }
        const int left = scaled(c.Left), top = scaled(c.Top);
        control->SetBounds(left, top, scaled(c.Left + c.Width) - left, scaled(c.Top + c.Height) - top);
        control->SetCaption(c.Caption);
        control->OnClick = c.OnClick;
        FControls.push_back(std::move(control));
    }
}

TForm::~TForm() { FControls.clear(); }

TCanvas& TForm::Canvas() { return *FCanvas; }
int TForm::ClientWidth() const { return std::max(0, pv_client_width()); }
int TForm::ClientHeight() const { return std::max(0, pv_client_height()); }

TWindowState TForm::WindowState() const {
    // Leaving full screen (Esc) restores the page.
    if (FImpl->State == wsMaximized && FImpl->FullScreen && !pv_full_screen()) return wsNormal;
    return FImpl->State;
}

// Full screen is the page's maximised state. The browser grants it only to a click, before the
// handler runs (WebPage::AskFullScreenBeforeClick): by the time a handler maximises, the page is
// in full screen or has been refused it, and the client area is the viewport either way.
void TForm::SetWindowState(TWindowState Value) {
    FImpl->FullScreen = Value == wsMaximized && pv_full_screen();
    if (Value == wsNormal) pv_leave_full_screen();
    FImpl->State = Value;
}

void TForm::Update() { FImpl->Surface.Show(); }
void TForm::Close() { pv_close(); }
void TForm::Show() { FImpl->Surface.Show(); }

TScreenInfo TForm::Screen() const {
    TScreenInfo info;
    info.Width = pv_screen_width();
    info.Height = pv_screen_height();
    info.Platform = "web";
    info.Scale = pv_ratio();
    return info;
}

bool TForm::Focused() const { return pv_focused() == -1; }

TControl* TForm::FindComponent(const std::string& Name) const {
    for (const auto& c : FControls)
        if (c->Name() == Name) return c.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

std::string ProgramFileName(const std::string& Argv0) {
    const size_t slash = Argv0.find_last_of('/');
    return slash == std::string::npos ? Argv0 : Argv0.substr(slash + 1);
}

std::string ApplicationTitleFor(const std::string& Argv0) {
    std::string name = ProgramFileName(Argv0);
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

std::string TApplication::ErrorBoxText(const std::string& Message) {
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + ".";
    return Message;
}

struct TApplication::Impl {
    bool Activated = false;
};

TApplication::TApplication() : FImpl(std::make_unique<Impl>()) { Application = this; }

TApplication::~TApplication() {
    FForms.clear();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize(int& argc, char** argv) {
    FTitle = ApplicationTitleFor(argc > 0 ? argv[0] : "PVelmar");
    pv_init(FTitle.c_str());
}

void TApplication::AddForm(std::unique_ptr<TForm> Form) {
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

// The browser runs the message loop: this shows the main form, runs its activation once and
// returns; the page's events reach the form from then on.
int TApplication::Run() {
    if (!FMainForm) return 0;
    FMainForm->Show();
    if (!FImpl->Activated) {
        FImpl->Activated = true;
        if (FMainForm->OnActivate) Guard([this] { FMainForm->OnActivate(FMainForm); });
    }
    FMainForm->Show();
    return 0;
}

void TApplication::Terminate() {
    if (FMainForm) FMainForm->Close();
}

void TApplication::ShowException(std::exception_ptr Error) {
    std::string message;
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    const std::string text = ErrorBoxText(message);
    pv_error_box(FTitle.data(), static_cast<int>(FTitle.size()), text.data(), static_cast<int>(text.size()));
}
