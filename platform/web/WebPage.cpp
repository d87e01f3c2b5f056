// The bridge between the core and the page's script (platform.js, linked in front of the
// program): the calls out, and the events in. Every event ends by showing what it drew.
#include <emscripten.h>

#include "WebPage.h"
#include "WebPlatform.h"

// clang-format off
EM_JS(void, pv_init, (const char* Title), { WebPlatform.init(UTF8ToString(Title)); });
EM_JS(int, pv_client_width, (), { return WebPlatform.clientWidth(); });
EM_JS(int, pv_client_height, (), { return WebPlatform.clientHeight(); });
EM_JS(double, pv_ratio, (), { return WebPlatform.ratio(); });
EM_JS(int, pv_screen_width, (), { return Math.round(screen.width * WebPlatform.ratio()); });
EM_JS(int, pv_screen_height, (), { return Math.round(screen.height * WebPlatform.ratio()); });
EM_JS(void, pv_fit, (int Width, int Height), { WebPlatform.fit(Width, Height); });
EM_JS(void, pv_show, (const uint32_t* Pixels, int Width, int Height, int X, int Y, int W, int H), {
    WebPlatform.show(Pixels, Width, Height, X, Y, W, H);
});
EM_JS(void, pv_create, (int Id, int Label), { WebPlatform.create(Id, Label); });
EM_JS(void, pv_place, (int Id, int Left, int Top, int Width, int Height, int Visible, int Enabled), {
    WebPlatform.place(Id, Left, Top, Width, Height, Visible, Enabled);
});
EM_JS(void, pv_set_caption, (int Id, const char* Utf8), { WebPlatform.setCaption(Id, UTF8ToString(Utf8)); });
EM_JS(void, pv_set_font, (int Id, const char* Css, int Cell, int Colour), {
    WebPlatform.setFont(Id, UTF8ToString(Css), Cell, Colour);
});
EM_JS(void, pv_focus, (int Id), { WebPlatform.focus(Id); });
EM_JS(int, pv_focused, (), { return WebPlatform.focused(); });
EM_JS(void, pv_press, (int Id), { WebPlatform.press(Id); });
EM_JS(void, pv_full_screen_first, (int Id), { WebPlatform.controls.get(Id).fullScreenFirst = true; });
EM_JS(int, pv_full_screen, (), { return WebPlatform.fullScreen(); });
EM_JS(void, pv_leave_full_screen, (), { WebPlatform.leaveFullScreen(); });
EM_JS(void, pv_close, (), { WebPlatform.close(); });
EM_JS(void, pv_set_cursor, (int None), { WebPlatform.setCursor(None); });
EM_JS(void, pv_face_metrics, (const char* Families, double* Ascent, double* Descent), {
    const m = WebPlatform.faceMetrics(UTF8ToString(Families));
    HEAPF64[Ascent >> 3] = m.ascent;
    HEAPF64[Descent >> 3] = m.descent;
});
EM_JS(int, pv_text_width, (const char* Css, const char* Utf8), {
    return WebPlatform.textWidth(UTF8ToString(Css), UTF8ToString(Utf8));
});
EM_JS(void, pv_draw_text, (const char* Css, uint32_t Colour, const char* Utf8, uint32_t* Pixels, int Width,
                           int Height, int Left, int Top, int AreaWidth, int AreaHeight, int Baseline, int Margin), {
    WebPlatform.drawText(UTF8ToString(Css), Colour, UTF8ToString(Utf8), Pixels, Width, Height, Left, Top, AreaWidth,
                         AreaHeight, Baseline, Margin);
});
EM_JS(void, pv_error_box, (const char* Title, const char* Text), {
    WebPlatform.errorBox(UTF8ToString(Title), UTF8ToString(Text));
});
EM_JS(void, pv_ask, (const char* Title, const char* Text, const char* Answers, int Default), {
    WebPlatform.ask(UTF8ToString(Title), UTF8ToString(Text), UTF8ToString(Answers).split('\n'), Default);
});
// clang-format on

namespace {

TForm* MainForm() { return Application ? Application->MainForm() : nullptr; }

// Runs an event on the main form's core, then shows what it drew, also when its handler ended
// with an error.
template <class F>
void OnForm(F&& Event) {
    TForm* form = MainForm();
    if (!form) return;
    Event(form->Impl());
    Platform::ShowDrawn(*form);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void pvelmar_click(int Id) {
    OnForm([&](TFormImpl& f) { f.Click(Id); });
}

// A key pressed on the page (Platform::TKeyEvent; Modifiers: Platform::TModifier). Returns
// whether the core took it, so that the page does nothing more with it.
EMSCRIPTEN_KEEPALIVE int pvelmar_key(const char* Key, const char* Text, int Modifiers) {
    bool taken = false;
    OnForm([&](TFormImpl& f) { taken = f.Key({Key, Text, static_cast<unsigned>(Modifiers)}); });
    return taken;
}

// The page became the active window, or another window or tab did.
EMSCRIPTEN_KEEPALIVE void pvelmar_activated() {
    OnForm([](TFormImpl& f) { f.Activated(); });
}
EMSCRIPTEN_KEEPALIVE void pvelmar_deactivated() {
    OnForm([](TFormImpl& f) { f.Deactivated(); });
}

// The client area changed size: the browser starts the canvas afresh, which shows the
// background everywhere, and the controls follow a new device pixel ratio.
EMSCRIPTEN_KEEPALIVE void pvelmar_resized() {
    OnForm([](TFormImpl& f) {
        f.Resized();
        f.SystemRepaint({{0, 0, f.Pixels.Width(), f.Pixels.Height()}});
        f.Window->Present({{0, 0, f.Pixels.Width(), f.Pixels.Height()}});
        for (const TControlImpl* c : f.Controls) f.Place(*c);
    });
}

// The open question was answered with the answer of that index.
EMSCRIPTEN_KEEPALIVE void pvelmar_answered(int Answer) {
    Platform::Answered(Answer);
    if (TForm* form = MainForm()) Platform::ShowDrawn(*form);
}

}  // extern "C"

namespace WebPage {

void AskFullScreenBeforeClick(TButton& Button) { pv_full_screen_first(Button.Impl().Id); }

double DevicePixelRatio() { return pv_ratio(); }

int ViewportCssWidth() { return EM_ASM_INT({ return innerWidth; }); }
int ViewportCssHeight() { return EM_ASM_INT({ return innerHeight; }); }

}  // namespace WebPage
