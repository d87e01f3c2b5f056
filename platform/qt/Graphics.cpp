#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "Cp932.h"
#include "QtPlatform.h"
#include "Raster.h"

namespace Platform {

QString FromCp932(const std::string& Bytes) { return QString::fromStdString(Cp932::ToUtf8(Bytes)); }
std::string ToCp932(const QString& Text) { return Cp932::FromUtf8(Text.toStdString()); }

QColor ToQColor(TColor Color) {
    if (Color == clBtnFace) return QApplication::palette().color(QPalette::Button);
    if (Color == clWindowText) return QApplication::palette().color(QPalette::WindowText);
    const auto c = static_cast<uint32_t>(Color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

namespace {

// The face the program is designed for, then a proportional Japanese gothic that Debian has.
QStringList Families(const std::string& Name) {
    QStringList families;
    if (!Name.empty()) families << FromCp932(Name);
    families << QStringLiteral("IPAPGothic");
    return families;
}

// A face's ascent and descent per pixel of character height, from its own horizontal header:
// the proportions the face was designed with, before FreeType rounds each up to whole pixels
// (IPAPGothic at 12 pixels: 10.56 + 1.44, a cell of 12, where the rounded metrics give 13).
struct FaceProportions {
    double Ascent;
    double Descent;
};

FaceProportions Proportions(const QStringList& Families) {
    static std::map<QStringList, FaceProportions> cache;
    if (auto it = cache.find(Families); it != cache.end()) return it->second;
    QFont probe;
    probe.setFamilies(Families);
    probe.setPixelSize(1000);
    const QFontMetricsF fm(probe);
    FaceProportions p{fm.ascent() / 1000.0, fm.descent() / 1000.0};
    const QRawFont raw = QRawFont::fromFont(probe);
    const QByteArray hhea = raw.fontTable("hhea");
    if (hhea.size() >= 10 && raw.unitsPerEm() > 0) {
        auto at = [&](int i) {
            return static_cast<int16_t>((static_cast<uint8_t>(hhea[i]) << 8) | static_cast<uint8_t>(hhea[i + 1]));
        };
        const double ascender = at(4), descender = at(6);
        if (ascender > 0 && descender <= 0)
            p = {ascender / raw.unitsPerEm(), -descender / raw.unitsPerEm()};
    }
    cache.emplace(Families, p);
    return p;
}

double CellRatio(const QStringList& Families) {
    const FaceProportions p = Proportions(Families);
    return std::max(0.5, p.Ascent + p.Descent);
}

}  // namespace

QFont ToQFont(const TFont& Font) {
    static std::map<std::tuple<std::string, int>, QFont> cache;
    const auto key = std::make_tuple(Font.Name(), Font.Height());
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QFont f = QApplication::font();
    const QStringList families = Families(Font.Name());
    f.setFamilies(families);
    const int h = Font.Height();
    if (h < 0) {
        f.setPixelSize(-h);
    } else if (h > 0) {
        // The cell is h itself (see CellHeight); the glyphs get the largest whole pixel size
        // whose ascent and descent, rounded, fit in it, so that no face's text overflows it.
        const double ratio = CellRatio(families);
        const int fits = static_cast<int>(std::ceil((h + 0.5) / ratio)) - 1;
        f.setPixelSize(std::max(1, std::lround(fits * ratio) <= h ? fits : fits - 1));
    }
    cache.emplace(key, f);
    return f;
}

QFont WidgetFont(const TFont& Font, int Scale) {
    if (Scale <= 1) return ToQFont(Font);
    TFont units = Font;
    units.SetHeight(static_cast<int>(std::lround(static_cast<double>(Font.Height()) / Scale)));
    return ToQFont(units);
}

namespace {

// Cell top to baseline and the cell's height for a font without a positive height: the face's
// own ascent and descent at its size, unrounded, then rounded once.
int QtAscent(const QFont& Font) {
    if (Font.pixelSize() > 0) return static_cast<int>(std::lround(Font.pixelSize() * Proportions(Font.families()).Ascent));
    return static_cast<int>(std::lround(QFontMetricsF(Font).ascent()));
}

int QtCellHeight(const QFont& Font) {
    if (Font.pixelSize() > 0) return static_cast<int>(std::lround(Font.pixelSize() * CellRatio(Font.families())));
    const QFontMetricsF fm(Font);
    return static_cast<int>(std::lround(fm.ascent() + fm.descent()));
}

}  // namespace

int CellHeight(const TFont& Font) { return Font.Height() > 0 ? Font.Height() : QtCellHeight(ToQFont(Font)); }

int Ascent(const TFont& Font) {
    if (Font.Height() <= 0) return QtAscent(ToQFont(Font));
    // The baseline where the face puts it in a cell of that height.
    const FaceProportions p = Proportions(Families(Font.Name()));
    return static_cast<int>(std::lround(Font.Height() * p.Ascent / std::max(0.5, p.Ascent + p.Descent)));
}

}  // namespace Platform

using namespace Platform;

QImage& TFormSurface::Pixels() {
    // Drawing into nothing would look like success; the handler ends here instead, with the
    // error box.
    if (!FWidget.EnsurePixels())
        throw std::runtime_error("Cannot draw: there is no memory for the window's pixels (" +
                                 std::to_string(FWidget.width()) + " x " + std::to_string(FWidget.height()) + ")");
    return FWidget.Pixels();
}
void TFormSurface::Flush(const QRegion& Region) { FWidget.Flush(Region); }

TCanvas::TCanvas(TFormSurface& Surface) : FSurface(Surface) {}
TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int X, int Y) {
    FPenX = X;
    FPenY = Y;
}

namespace {

// The form's pixels as the shared rasteriser sees them: RGB32, one 32-bit word per pixel.
Raster::TSurface SurfaceOf(QImage& Img) {
    return {reinterpret_cast<uint32_t*>(Img.bits()), Img.width(), Img.height(),
            static_cast<int>(Img.bytesPerLine() / 4)};
}

uint32_t PixelOf(TColor Color) { return ToQColor(Color).rgb(); }

QRegion RegionOf(const Raster::TDamage& Damage) {
    QRegion region;
    for (const Raster::TBox& b : Damage.Boxes()) region += QRect(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
    return region;
}

}  // namespace

// Lines and rectangles come from the shared rasteriser, not from QPainter, so that the figure's
// strokes are the browser's to the pixel; the pen's round ends are the rasteriser's.
void TCanvas::LineTo(int X, int Y) {
    const int x1 = FPenX, y1 = FPenY;
    FPenX = X;
    FPenY = Y;
    QImage& img = FSurface.Pixels();
    Raster::TDamage damage;
    Raster::Line(SurfaceOf(img), x1, y1, X, Y, Pen.Width(), PixelOf(Pen.Color()), damage);
    FSurface.Flush(RegionOf(damage));
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    QImage& img = FSurface.Pixels();
    Raster::TDamage damage;
    Raster::Rectangle(SurfaceOf(img), X1, Y1, X2, Y2, Pen.Width(), PixelOf(Pen.Color()), PixelOf(Brush.Color()), damage);
    FSurface.Flush(RegionOf(damage));
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    const QFont font = ToQFont(Font);
    const QString text = FromCp932(Text);
    const QFontMetrics fm(font);
    const QRect cells(X, Y, fm.horizontalAdvance(text), CellHeight(Font));
    QImage& img = FSurface.Pixels();
    {
        QPainter p(&img);
        p.fillRect(cells, ToQColor(Brush.Color()));
        p.setFont(font);
        p.setPen(ToQColor(Font.Color()));
        p.drawText(QPoint(X, Y + Ascent(Font)), text);
    }
    // Glyphs may reach a little past their cells.
    FSurface.Flush(cells.adjusted(-2, -2, 2, 2));
}

int TCanvas::TextWidth(const std::string& Text) {
    return QFontMetrics(ToQFont(Font)).horizontalAdvance(FromCp932(Text));
}
