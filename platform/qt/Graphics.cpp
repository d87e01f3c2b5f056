// Colours, fonts and text as Qt has them.
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "QtPlatform.h"

namespace Platform {

// Two system colours come from the application palette; any other value is read as 0x00BBGGRR, so
// 0x0000FF gives red 255, green 0, blue 0.
QColor ToQColor(TColor Color) {
    if (Color == clBtnFace) return QApplication::palette().color(QPalette::Button);
    if (Color == clWindowText) return QApplication::palette().color(QPalette::WindowText);
    const auto c = static_cast<uint32_t>(Color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

namespace {

QStringList FamilyList(const std::vector<std::string>& Families) {
    QStringList list;
    for (const std::string& f : Families) list << QString::fromStdString(f);
    return list;
}

}  // namespace

// The proportions the face was designed with, before FreeType rounds ascent and descent up to
// whole pixels (IPAPGothic at 12 pixels: 10.56 + 1.44, a cell of 12, where the rounded metrics
// give 13).
TFaceMetrics QtFaceMetrics(const std::vector<std::string>& Families) {
    // Results are kept per family list for the life of the process, so each list is measured once.
    static std::map<std::vector<std::string>, TFaceMetrics> cache;
    if (auto it = cache.find(Families); it != cache.end()) return it->second;
    QFont probe;
    probe.setFamilies(FamilyList(Families));
    // A 1000-pixel probe makes the metrics' pixel rounding negligible, so the fractions below keep
    // about three digits.
    probe.setPixelSize(1000);
    const QFontMetricsF fm(probe);
    TFaceMetrics m{fm.ascent() / 1000.0, fm.descent() / 1000.0};
    const QRawFont raw = QRawFont::fromFont(probe);
    // In the hhea table, bytes 4–5 and 6–7 hold the ascender and descender as big-endian signed
    // 16-bit font units.
    const QByteArray hhea = raw.fontTable("hhea");
    if (hhea.size() >= 10 && raw.unitsPerEm() > 0) {
        auto at = [&](int i) {
            return static_cast<int16_t>((static_cast<uint8_t>(hhea[i]) << 8) | static_cast<uint8_t>(hhea[i + 1]));
        };
        const double ascender = at(4), descender = at(6);
        // The descender is stored negative, so it is negated: 880 and -120 in a 1000-unit em give
        // 0.88 and 0.12. If the values fail the check, the rounded Qt metrics stay.
        if (ascender > 0 && descender <= 0) m = {ascender / raw.unitsPerEm(), -descender / raw.unitsPerEm()};
    }
    cache.emplace(Families, m);
    return m;
}

QFont ToQFont(const TFontSpec& Font) {
    QFont f = QApplication::font();
    f.setFamilies(FamilyList(Font.Families));
    // Zero or negative sizes become 1 pixel before they reach Qt.
    f.setPixelSize(std::max(1, Font.PixelSize));
    return f;
}

QFont WidgetFont(const TFontSpec& Font, int Scale) {
    if (Scale <= 1) return ToQFont(Font);
    TFontSpec units = Font;
    // Device pixels become widget units: 24 pixels at scale 2 give 12, and 13 gives 7 after
    // rounding.
    units.PixelSize = static_cast<int>(std::lround(static_cast<double>(Font.PixelSize) / Scale));
    return ToQFont(units);
}

int FormWidget::DefaultPixelSize() const {
    const QFont f = QApplication::font();
    // A font set in pixels is in widget units and is multiplied by Scale; one set in points is
    // converted instead: 9 points at 96 pixels per inch give 12.
    if (f.pixelSize() > 0) return f.pixelSize() * Scale();
    return static_cast<int>(std::lround(f.pointSizeF() * PixelsPerInch() / 72.0));
}

int FormWidget::TextWidth(const TFontSpec& Font, const std::string& Utf8) {
    return QFontMetrics(ToQFont(Font)).horizontalAdvance(QString::fromStdString(Utf8));
}

void FormWidget::DrawText(const TFontSpec& Font, const Raster::TSurface& Into, int X, int Y, const std::string& Utf8) {
    // The image wraps the surface's own memory, whose Stride counts 4-byte pixels, so the text is
    // painted straight into it at baseline Y.
    QImage img(reinterpret_cast<uchar*>(Into.Bits), Into.Width, Into.Height, static_cast<qsizetype>(Into.Stride) * 4,
               QImage::Format_RGB32);
    QPainter p(&img);
    p.setFont(ToQFont(Font));
    p.setPen(ToQColor(Font.Color));
    p.drawText(QPoint(X, Y), QString::fromStdString(Utf8));
}

}  // namespace Platform
