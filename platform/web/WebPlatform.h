// The browser side of the class library: the form's pixels in the program's memory, shown on the
// page's canvas, and the calls into the page's script (platform.js) that place the controls.
// Only the platform's own web sources include this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Forms.h"
#include "Raster.h"

namespace Platform {

// The button face the page's form is painted with (platform.js uses the same colour).
inline constexpr uint32_t kButtonFace = 0xFFF0F0F0;  // RGBA in memory: 240, 240, 240, 255

// A colour as the canvas's RGBA bytes read as one little-endian word.
uint32_t PixelOf(TColor Color);

// Cell height and cell top to baseline of Font, in device pixels (the same rule as the desktop:
// a positive height is the cell, a negative one the character height, 0 the default).
int CellHeight(const TFont& Font);
int Ascent(const TFont& Font);

}  // namespace Platform

// The client area's pixels. Drawing goes into Pixels and is shown when the event that drew it has
// been handled (the browser shows nothing sooner): the changed part only. A change of client size
// starts afresh with the background, as a resize does on the desktop.
class TFormSurface {
public:
    // The pixels for the client size as it stands now.
    Raster::TSurface Pixels();
    // Where drawing went since the last Show.
    Raster::TDamage& Damage() { return FDamage; }
    // Puts the changed part on the canvas.
    void Show();
    // The system repaints Box: the background, as any repaint the program did not draw.
    void Erase(const Raster::TBox& Box);

private:
    void Fit();
    std::vector<uint32_t> FPixels;
    int FWidth = 0;
    int FHeight = 0;
    Raster::TDamage FDamage;
};

struct TControlImpl {
    int Id = 0;  // the page's handle for the element
    TForm* Owner = nullptr;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true;
    bool Enabled = true;
    std::string Caption;  // code page 932
    bool Label = false;
};

struct TFormImpl {
    TFormSurface Surface;
    TWindowState State = wsNormal;
    bool FullScreen = false;  // maximised into full screen, not only into the viewport
};

// The page's script, as the platform's sources call it (WebPage.cpp).
extern "C" {
void pv_init(const char* Title);
int pv_client_width();
int pv_client_height();
double pv_ratio();
int pv_screen_width();
int pv_screen_height();
void pv_fit(int Width, int Height);
void pv_show(const uint32_t* Pixels, int Width, int Height, int X, int Y, int W, int H);
void pv_create(int Id, int Label, int TabOrder);
void pv_place(int Id, int Left, int Top, int Width, int Height, int Visible, int Enabled);
void pv_set_caption(int Id, const char* Text, int Size);
void pv_set_font(int Id, const char* Name, int NameSize, int Height, int Colour);
int pv_natural_width(int Id);
int pv_natural_height(int Id);
void pv_focus_form();
void pv_focus_control(int Id);
int pv_focused();
void pv_full_screen_first(int Id);
int pv_full_screen();
void pv_leave_full_screen();
void pv_close();
int pv_cell_height(const char* Name, int NameSize, int Height);
int pv_ascent(const char* Name, int NameSize, int Height);
int pv_text_width(const char* Name, int NameSize, int Height, const char* Text, int TextSize);
int pv_text_out(const char* Name, int NameSize, int Height, uint32_t Colour, uint32_t Brush, const char* Text,
                int TextSize, uint32_t* Pixels, int Width, int PixelsHeight, int X, int Y);
void pv_error_box(const char* Title, int TitleSize, const char* Text, int TextSize);
}
