// The bridge between the program and the page's script (platform.js, linked in front of the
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
EM_JS(void, pv_create, (int Id, int Label, int TabOrder), { WebPlatform.create(Id, Label, TabOrder); });
EM_JS(void, pv_place, (int Id, int Left, int Top, int Width, int Height, int Visible, int Enabled), {
    WebPlatform.place(Id, Left, Top, Width, Height, Visible, Enabled);
});
EM_JS(void, pv_set_caption, (int Id, const char* Text, int Size), { WebPlatform.setCaption(Id, Text, Size); });
EM_JS(void, pv_set_font, (int Id, const char* Name, int NameSize, int Height, int Colour), {
    WebPlatform.setFont(Id, Name, NameSize, Height, Colour);
});
EM_JS(int, pv_natural_width, (int Id), { return WebPlatform.naturalWidth(Id); });
EM_JS(int, pv_natural_height, (int Id), { return WebPlatform.naturalHeight(Id); });
EM_JS(void, pv_focus_form, (), { WebPlatform.focusForm(); });
EM_JS(void, pv_focus_control, (int Id), { WebPlatform.focusControl(Id); });
EM_JS(int, pv_focused, (), { return WebPlatform.focused(); });
EM_JS(void, pv_full_screen_first, (int Id), { WebPlatform.controls.get(Id).fullScreenFirst = true; });
EM_JS(int, pv_full_screen, (), { return WebPlatform.fullScreen(); });
EM_JS(void, pv_leave_full_screen, (), { WebPlatform.leaveFullScreen(); });
EM_JS(void, pv_close, (), { WebPlatform.close(); });
EM_JS(int, pv_cell_height, (const char* Name, int NameSize, int Height), {
    return WebPlatform.cellHeight(Name, NameSize, Height);
});
EM_JS(int, pv_ascent, (const char* Name, int NameSize, int Height), {
    return WebPlatform.ascent(Name, NameSize, Height);
});
EM_JS(int, pv_text_width, (const char* Name, int NameSize, int Height, const char* Text, int TextSize), {
    return WebPlatform.textWidth(Name, NameSize, Height, Text, TextSize);
});
EM_JS(int, pv_text_out, (const char* Name, int NameSize, int Height, uint32_t Colour, uint32_t Brush,
                         const char* Text, int TextSize, uint32_t* Pixels, int Width, int PixelsHeight, int X, int Y), {
    return WebPlatform.textOut(Name, NameSize, Height, Colour, Brush, Text, TextSize, Pixels, Width, PixelsHeight, X, Y);
});
EM_JS(void, pv_error_box, (const char* Title, int TitleSize, const char* Text, int TextSize), {
    WebPlatform.errorBox(Title, TitleSize, Text, TextSize);
});
// clang-format on

namespace {

TForm* MainForm() { return Application ? Application->MainForm() : nullptr; }

// What the event drew goes on the canvas now, also when its handler ended with an error.
void ShowDrawn() {
    if (TForm* form = MainForm()) form->Impl().Surface.Show();
}

TControl* ControlById(int Id) {
    TForm* form = MainForm();
    if (!form) return nullptr;
    for (const auto& c : form->Controls())
        if (c->Impl().Id == Id) return c.get();
    return nullptr;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void pvelmar_click(int Id) {
    if (TControl* c = ControlById(Id); c && c->Visible() && c->Enabled() && c->OnClick)
        Application->Guard([c] { c->OnClick(c); });
    ShowDrawn();
}

EMSCRIPTEN_KEEPALIVE void pvelmar_key(int Byte) {
    TForm* form = MainForm();
    if (form && form->OnKeyPress && form->Focused()) {
        char key = static_cast<char>(Byte);
        Application->Guard([&] { form->OnKeyPress(form, key); });
    }
    ShowDrawn();
}

// The client area changed size: the pixels start afresh with the background, and the controls
// follow a new device pixel ratio.
EMSCRIPTEN_KEEPALIVE void pvelmar_resized() {
    TForm* form = MainForm();
    if (!form) return;
    form->Impl().Surface.Pixels();
    for (const auto& c : form->Controls()) c->SetBounds(c->Left(), c->Top(), c->Width(), c->Height());
    ShowDrawn();
}

}  // extern "C"

namespace WebPage {

void AskFullScreenBeforeClick(TButton& Button) { pv_full_screen_first(Button.Impl().Id); }

double DevicePixelRatio() { return pv_ratio(); }

int ViewportCssWidth() { return EM_ASM_INT({ return innerWidth; }); }
int ViewportCssHeight() { return EM_ASM_INT({ return innerHeight; }); }

}  // namespace WebPage
