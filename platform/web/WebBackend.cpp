// The browser backend: the page is the window, its viewport the client area.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "WebPlatform.h"

namespace Platform {

namespace {

// A family list as CSS writes it: each name quoted, the browser's own fallbacks last.
std::string CssFamilies(const std::vector<std::string>& Families) {
    std::string css;
    for (const std::string& f : Families) {
        css += '"';
        for (const char c : f) {
            if (c == '"' || c == '\\') css += '\\';
            css += c;
        }
        css += "\", ";
    }
    return css + "\"MS PGothic\", \"Hiragino Kaku Gothic ProN\", \"Noto Sans CJK JP\", sans-serif";
}

std::string CssFont(const TFontSpec& Font) { return std::to_string(Font.PixelSize) + "px " + CssFamilies(Font.Families); }

class WebWindow final : public TWindowBackend {
public:
    explicit WebWindow(TFormImpl& Form) : FForm(Form) {
        // The page is the active window when the program starts on it: the start decides the
        // focus, and only coming back from another window or tab moves it.
        FForm.Active = true;
    }

    void SetTitle(const std::string&) override {}
    void Show() override { ShowDrawn(*FForm.Form); }
    void Close() override {
        if (FClosed || !FForm.CloseQuery()) return;
        FClosed = true;
        pv_close();
        FForm.Closed();
    }
    bool Visible() const override { return !FClosed; }
    TSize WindowSize() const override { return {std::max(0, pv_client_width()), std::max(0, pv_client_height())}; }
    void SetOuterSize(int, int) override {}  // the page is as large as the browser makes it
    TWindowState State() const override {
        // Leaving full screen (Esc) restores the page.
        if (FullOrMaximized(FState) && FFullScreen && !pv_full_screen()) return wsNormal;
        return FState;
    }
    // Full screen is the page's maximised state, and its full-screen state the same. The browser
    // grants it only to a click, before the handler runs (WebPage::AskFullScreenBeforeClick): by
    // the time a handler maximises, the page is in full screen or has been refused it, and the
    // client area is the viewport either way.
    void SetState(TWindowState Value) override {
        FFullScreen = FullOrMaximized(Value) && pv_full_screen();
        if (Value == wsNormal) pv_leave_full_screen();
        FState = Value;
        FForm.Resized();
    }
    void Update() override {}
    // On the canvas only: the page's buttons keep the browser's pointer.
    void SetCursor(TCursor Value) override { pv_set_cursor(Value == crNone); }
    TScreenInfo Screen() const override { return PageScreen(); }
    static TScreenInfo PageScreen() {
        TScreenInfo info;
        info.Width = pv_screen_width();
        info.Height = pv_screen_height();
        info.Platform = "web";
        info.Scale = pv_ratio();
        info.Primary = true;
        return info;
    }
    // A screen of more pixels per CSS pixel counts as a screen of more pixels per inch, so that
    // the form's font and with it the controls grow as on such a desktop.
    int PixelsPerInch() const override { return static_cast<int>(std::lround(96 * pv_ratio())); }

    uint32_t Pixel(TColor Color) const override {
        if (Color == clBtnFace) return kButtonFace;
        if (Color == clWindowText) return 0xFF000000;
        return 0xFF000000u | (static_cast<uint32_t>(Color) & 0xFFFFFFu);
    }
    void Present(const std::vector<Raster::TBox>& Boxes) override {
        for (const Raster::TBox& b : Boxes) FPending.AddBox(b);
    }
    // Puts what was presented since the last time on the canvas.
    void ShowPending() {
        const TPixels& p = FForm.Pixels;
        if (p.Width() != FCanvasWidth || p.Height() != FCanvasHeight) {
            FCanvasWidth = p.Width();
            FCanvasHeight = p.Height();
            pv_fit(FCanvasWidth, FCanvasHeight);
            FPending.Clear();
            FPending.AddBox({0, 0, FCanvasWidth, FCanvasHeight});
        }
        const Raster::TBox b = FPending.Bounds();
        FPending.Clear();
        const Raster::TBox c{std::max(b.Left, 0), std::max(b.Top, 0), std::min(b.Right, p.Width()),
                             std::min(b.Bottom, p.Height())};
        if (c.Empty() || p.Null() || !p.Bits()) return;
        pv_show(p.Bits(), p.Width(), p.Height(), c.Left, c.Top, c.Right - c.Left, c.Bottom - c.Top);
    }

    void CreateControl(int Id, TControlClass Class) override { pv_create(Id, Class == TControlClass::Label); }
    void PlaceControl(int Id, int Left, int Top, int Width, int Height, bool Visible, bool Enabled) override {
        pv_place(Id, Left, Top, Width, Height, Visible, Enabled);
    }
    void SetCaption(int Id, const std::string& Utf8) override { pv_set_caption(Id, Utf8.c_str()); }
    void SetControlFont(int Id, const TFontSpec& Font) override {
        pv_set_font(Id, CssFont(Font).c_str(), Font.Cell, static_cast<int>(Pixel(Font.Color) & 0xFFFFFF));
    }
    void Focus(int Id) override { pv_focus(Id); }
    int Focused() const override { return pv_focused(); }
    void Press(int Id) override { pv_press(Id); }
    // The page shows no scroll bars of its own: the form is the viewport.
    int ScrollBarThickness(TAxis) const override { return 0; }
    void PlaceScrollBar(TAxis, bool, const Raster::TBox&, int, int, int) override {}

    TFaceMetrics FaceMetrics(const std::vector<std::string>& Families) override {
        TFaceMetrics m;
        pv_face_metrics(CssFamilies(Families).c_str(), &m.Ascent, &m.Descent);
        return m;
    }
    int DefaultPixelSize() const override { return static_cast<int>(std::lround(12 * pv_ratio())); }
    int TextWidth(const TFontSpec& Font, const std::string& Utf8) override {
        return pv_text_width(CssFont(Font).c_str(), Utf8.c_str());
    }
    void DrawText(const TFontSpec& Font, const Raster::TSurface& Into, int X, int Y, const std::string& Utf8) override {
        // The cells and the margin around them, the baseline within that.
        const int m = InkMargin(Font);
        const int width = TextWidth(Font, Utf8) + 2 * m;
        pv_draw_text(CssFont(Font).c_str(), Pixel(Font.Color), Utf8.c_str(), Into.Bits, Into.Width, Into.Height, X - m,
                     Y - Font.Ascent - m, width, Font.Cell + 2 * m, Font.Ascent + m, m);
    }

private:
    static bool FullOrMaximized(TWindowState State) { return State == wsMaximized || State == wsFullScreen; }

    TFormImpl& FForm;
    TWindowState FState = wsNormal;
    bool FFullScreen = false;
    bool FClosed = false;
    Raster::TDamage FPending;
    int FCanvasWidth = -1, FCanvasHeight = -1;
};

class WebApplication final : public TApplicationBackend {
public:
    void Initialize(int&, char**, const std::string& ProgramName) override {
        pv_init(ApplicationTitleFor(ProgramName).c_str());
    }
    // The browser runs the message loop: the page's events reach the form from now on.
    int Run() override {
        if (Application && Application->MainForm()) ShowDrawn(*Application->MainForm());
        return 0;
    }
    void Quit() override {}
    void ErrorBox(const std::string& Title, const std::string& Text) override { pv_error_box(Title.c_str(), Text.c_str()); }
    // The page's own modal box; its answer comes back as an event of its own (pvelmar_answered).
    void Ask(const std::string& Title, const std::string& Text, const std::vector<std::string>& Answers, int Default,
             std::function<void(int)> Answered) override {
        std::string lines;
        for (const std::string& a : Answers) lines += (lines.empty() ? "" : "\n") + a;
        FAnswered = std::move(Answered);
        pv_ask(Title.c_str(), Text.c_str(), lines.c_str(), Default);
    }
    void Answer(int Index) {
        if (auto answered = std::exchange(FAnswered, nullptr)) answered(Index);
    }
    // The browser shows the page on one screen, which it does not name.
    std::vector<TScreenInfo> Screens() override { return {WebWindow::PageScreen()}; }
    std::unique_ptr<TWindowBackend> NewWindow(TFormImpl& Form, int, int, int, int, const std::string&) override {
        return std::make_unique<WebWindow>(Form);
    }

private:
    std::function<void(int)> FAnswered;
};

WebApplication& TheApplication() {
    static WebApplication application;
    return application;
}

}  // namespace

void ShowDrawn(TForm& Form) { static_cast<WebWindow&>(*Form.Impl().Window).ShowPending(); }

void Answered(int Answer) { TheApplication().Answer(Answer); }

TApplicationBackend& Backend() { return TheApplication(); }

}  // namespace Platform
