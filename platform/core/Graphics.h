// Colours, pens, brushes, fonts and the canvas that draws directly on a form's surface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// 0x00BBGGRR, as the drawing code writes them; values with the top bit set are the desktop's own
// colours and follow its palette.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

using TFontCharset = uint8_t;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SHIFTJIS_CHARSET = 128;

enum TPenStyle { psSolid };
enum TBrushStyle { bsSolid };

// Pen and brush settings take effect at the next drawing call.
class TPen {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    // Pixels; 0 and 1 both draw one-pixel lines. A negative width is ignored.
    int Width() const { return FWidth; }
    void SetWidth(int Value) {
        if (Value >= 0) FWidth = Value;
    }
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle Value) { FStyle = Value; }

private:
    TColor FColor = clBlack;
    int FWidth = 1;
    TPenStyle FStyle = psSolid;
};

class TBrush {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value) { FStyle = Value; }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

class TFont {
public:
    // Face name as code page 932 bytes. Where the face is missing, a proportional Japanese
    // gothic stands in, then the desktop's default face; the height rule holds for all.
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    // > 0: cell height in pixels (internal leading included); < 0: character height; 0: default.
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset Value) { FCharset = Value; }

    bool operator==(const TFont&) const = default;

private:
    std::string FName;
    int FHeight = 0;
    TColor FColor = clWindowText;
    TFontCharset FCharset = DEFAULT_CHARSET;
};

class TFormSurface;

// Draws on a form's client area. Every call shows on the screen before it returns; nothing is
// kept for later repaints.
class TCanvas {
public:
    explicit TCanvas(TFormSurface& Surface);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;

    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    // Outline with the pen, interior with the brush; right and bottom edges excluded.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    // Top-left of the first character cell at (X, Y); the cells are filled with the brush.
    void TextOut(int X, int Y, const std::string& Text);
    int TextWidth(const std::string& Text);

private:
    TFormSurface& FSurface;
    int FPenX = 0;
    int FPenY = 0;
};
