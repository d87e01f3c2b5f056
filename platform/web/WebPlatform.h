// The browser backend: the core's pixels shown on the page's canvas, buttons and the label as page
// elements, text measured and drawn by the browser, and the page's events handed to the core.
// The page's script (platform.js) does only what needs the page: every rule is the core's.
// Only the backend's own web sources include this.
#pragma once

#include <cstdint>
#include <string>

#include "Backend.h"
#include "FormImpl.h"

namespace Platform {

// The button face the page's form is painted with (platform.js uses the same colour).
inline constexpr uint32_t kButtonFace = 0xFFF0F0F0;  // RGBA in memory: 240, 240, 240, 255

// What an event drew goes on the canvas once the event has been handled: the browser shows
// nothing sooner.
void ShowDrawn(TForm& Form);
// The page's question box was answered (TApplicationBackend::Ask).
void Answered(int Answer);

}  // namespace Platform

// The page's script, as the backend calls it (WebPage.cpp).
extern "C" {
void pv_init(const char* Title);
int pv_client_width();
int pv_client_height();
double pv_ratio();
int pv_screen_width();
int pv_screen_height();
void pv_fit(int Width, int Height);
void pv_show(const uint32_t* Pixels, int Width, int Height, int X, int Y, int W, int H);
void pv_create(int Id, int Label);
void pv_place(int Id, int Left, int Top, int Width, int Height, int Visible, int Enabled);
void pv_set_caption(int Id, const char* Utf8);
void pv_set_font(int Id, const char* Css, int Cell, int Colour);
void pv_focus(int Id);
int pv_focused();
void pv_press(int Id);
void pv_full_screen_first(int Id);
int pv_full_screen();
void pv_leave_full_screen();
void pv_close();
void pv_set_cursor(int None);
void pv_face_metrics(const char* Families, double* Ascent, double* Descent);
int pv_text_width(const char* Css, const char* Utf8);
void pv_draw_text(const char* Css, uint32_t Colour, const char* Utf8, uint32_t* Pixels, int Width, int Height,
                  int Left, int Top, int AreaWidth, int AreaHeight, int Baseline, int Margin);
void pv_error_box(const char* Title, const char* Text);
// Answers: the captions, one a line.
void pv_ask(const char* Title, const char* Text, const char* Answers, int Default);
}
