#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FormDesign.h"
#include "WebPlatform.h"

using namespace Platform;

TApplication* Application = nullptr;

TForm::TForm(const TFormDesign& Design) : FImpl(std::make_unique<TFormImpl>()) {
    FCanvas = std::make_unique<TCanvas>(FImpl->Surface);
    OnActivate = Design.OnActivate;
    OnKeyPress = Design.OnKeyPress;

    // The page is the window: its viewport is the client area, in the normal state and
    // maximised alike. A screen of more pixels per CSS pixel counts as a screen of more pixels
    // per inch, so the form's font and with it the controls grow as on such a desktop.
    const int ppi = static_cast<int>(std::lround(96 * pv_ratio()));
    const TScaledDesign scaled = ScaleDesign(Design, ppi, [](const TFont& f) { return CellHeight(f); });
    const TFont& font = scaled.Font;
    FCanvas->Font = font;
    FCanvas->Brush.SetColor(Design.Color);

    MakeControls(*this, scaled, FControls, [&](TButton& b) {
        pv_set_font(b.Impl().Id, font.Name().data(), static_cast<int>(font.Name().size()), font.Height(), -1);
    });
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

struct TApplication::Impl {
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

// The browser runs the message loop: this shows the main form, runs its activation once and
// returns; the page's events reach the form from then on.
int TApplication::Run() {
    if (!FMainForm) return 0;
    FMainForm->Show();
    ActivateMainFormOnce();
    FMainForm->Show();
    return 0;
}

void TApplication::Terminate() {
    if (FMainForm) FMainForm->Close();
}

void TApplication::ShowException(std::exception_ptr Error) {
    const std::string text = ErrorBoxTextOf(Error);
    pv_error_box(FTitle.data(), static_cast<int>(FTitle.size()), text.data(), static_cast<int>(text.size()));
}
