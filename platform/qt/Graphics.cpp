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

QPen MakePen(const TPen& Pen) {
    // Width 0 and 1 are the one-pixel cosmetic line; wider pens get round ends and joins.
    QPen pen(ToQColor(Pen.Color()));
    pen.setWidth(Pen.Width() <= 1 ? 0 : Pen.Width());
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setStyle(Qt::SolidLine);
    return pen;
}

// The raster engine works in 26.6 fixed point: far-off end points must be brought in before
// drawing. Clipping to a box around the surface (Liang-Barsky) keeps the visible part; lines
// that stay within reach are drawn untouched, so that white always covers black exactly.
bool ClipFarLine(double& x1, double& y1, double& x2, double& y2, const QRectF& box) {
    constexpr double kReach = 1 << 20;
    if (std::max({std::fabs(x1), std::fabs(y1), std::fabs(x2), std::fabs(y2)}) < kReach) return true;
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - box.left(), box.right() - x1, y1 - box.top(), box.bottom() - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const double ox = x1, oy = y1;
    x1 = std::round(ox + t0 * dx);
    y1 = std::round(oy + t0 * dy);
    x2 = std::round(ox + t1 * dx);
    y2 = std::round(oy + t1 * dy);
    return true;
}

// The pixels a line can touch: for a long slanting line, the boxes of short pieces of it, so
// that showing a converging line does not copy the whole rectangle it spans.
QRegion LineRegion(double x1, double y1, double x2, double y2, int Margin) {
    auto box = [&](double ax, double ay, double bx, double by) {
        return QRect(QPoint(static_cast<int>(std::floor(std::min(ax, bx))), static_cast<int>(std::floor(std::min(ay, by)))),
                     QPoint(static_cast<int>(std::ceil(std::max(ax, bx))), static_cast<int>(std::ceil(std::max(ay, by)))))
            .adjusted(-Margin, -Margin, Margin, Margin);
    };
    constexpr double kPiece = 64;
    const double dx = x2 - x1, dy = y2 - y1;
    if (std::fabs(dx) <= kPiece || std::fabs(dy) <= kPiece) return box(x1, y1, x2, y2);
    const int pieces = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)) / kPiece));
    QRegion region;
    for (int i = 0; i < pieces; ++i) {
        const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
        region += box(x1 + t0 * dx, y1 + t0 * dy, x1 + t1 * dx, y1 + t1 * dy);
    }
    return region;
}

}  // namespace

void TCanvas::LineTo(int X, int Y) {
    double x1 = FPenX, y1 = FPenY, x2 = X, y2 = Y;
    FPenX = X;
    FPenY = Y;
    QImage& img = FSurface.Pixels();
    const int margin = Pen.Width() / 2 + 2;
    const QRectF box = QRectF(img.rect()).adjusted(-4 * margin, -4 * margin, 4 * margin, 4 * margin);
    if (!ClipFarLine(x1, y1, x2, y2, box)) return;
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(MakePen(Pen));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    FSurface.Flush(LineRegion(x1, y1, x2, y2, margin));
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    QImage& img = FSurface.Pixels();
    const int margin = Pen.Width() / 2 + 2;
    const QRect reach = img.rect().adjusted(-margin, -margin, margin, margin);
    const QRect r = QRect(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2) - 1, std::max(Y1, Y2) - 1));
    if (r.isEmpty()) return;
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(r & reach, ToQColor(Brush.Color()));
        p.setPen(MakePen(Pen));
        p.setBrush(Qt::NoBrush);
        // Qt's outline of a QRect runs one pixel beyond its right and bottom edges.
        const QRect outline = r & reach;
        p.drawRect(outline.adjusted(0, 0, -1, -1));
    }
    FSurface.Flush(r.adjusted(-margin, -margin, margin, margin));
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
