// Draws the program's icon: the figure (two lines converging towards the top, an upper and a
// lower bar between them) on a sheet of white, as the scalable SVG and as the PNG sizes of the
// hicolor icon theme, all from one description so that every size shows the same drawing.
//   pvelmar-icon OUTDIR   writes OUTDIR/scalable/apps/pvelmar.svg and OUTDIR/NxN/apps/pvelmar.png

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// In a 256-unit box. The sheet leaves a margin as icon themes expect; the figure keeps the
// window's arrangement (two bars of one length, the upper one just inside the converging lines)
// but spreads over more of the sheet and uses heavier strokes, so that it still reads at 16
// pixels.
constexpr double kBox = 256;
constexpr double kSheet0 = 12, kSheet1 = 244, kSheetRadius = 28, kSheetEdge = 4;
constexpr double kCenterX = 128;
constexpr double kTopY = 36, kBottomY = 220;
constexpr double kTopOffset = 14, kBottomOffset = 92;
constexpr double kUpperY = 88, kLowerY = 166, kHalfLength = 22;
constexpr double kLineWidth = 8, kBarWidth = 14;
constexpr const char* kSheetEdgeColor = "#8a8a8a";

struct Stroke {
    double x1, y1, x2, y2, width;
};

constexpr std::array<Stroke, 4> kStrokes{{
    {kCenterX - kTopOffset, kTopY, kCenterX - kBottomOffset, kBottomY, kLineWidth},
    {kCenterX + kTopOffset, kTopY, kCenterX + kBottomOffset, kBottomY, kLineWidth},
    {kCenterX - kHalfLength, kUpperY, kCenterX + kHalfLength, kUpperY, kBarWidth},
    {kCenterX - kHalfLength, kLowerY, kCenterX + kHalfLength, kLowerY, kBarWidth},
}};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Svg() {
    const double side = kSheet1 - kSheet0 - kSheetEdge;
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kBox) + "\" height=\"" +
                    Number(kBox) + "\" viewBox=\"0 0 " + Number(kBox) + " " + Number(kBox) + "\">\n"
                    "  <title>PVelmar</title>\n"
                    "  <rect x=\"" + Number(kSheet0 + kSheetEdge / 2) + "\" y=\"" + Number(kSheet0 + kSheetEdge / 2) +
                    "\" width=\"" + Number(side) + "\" height=\"" + Number(side) + "\" rx=\"" + Number(kSheetRadius) +
                    "\" fill=\"#ffffff\" stroke=\"" + kSheetEdgeColor + "\" stroke-width=\"" + Number(kSheetEdge) +
                    "\"/>\n"
                    "  <g stroke=\"#000000\" stroke-linecap=\"round\" fill=\"none\">\n";
    for (const Stroke& k : kStrokes)
        s += "    <line x1=\"" + Number(k.x1) + "\" y1=\"" + Number(k.y1) + "\" x2=\"" + Number(k.x2) + "\" y2=\"" +
             Number(k.y2) + "\" stroke-width=\"" + Number(k.width) + "\"/>\n";
    s += "  </g>\n</svg>\n";
    return s;
}

QImage Png(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kBox, size / kBox);
    const double side = kSheet1 - kSheet0 - kSheetEdge;
    QPainterPath sheet;
    sheet.addRoundedRect(kSheet0 + kSheetEdge / 2, kSheet0 + kSheetEdge / 2, side, side, kSheetRadius, kSheetRadius);
    p.setPen(QPen(QColor(kSheetEdgeColor), kSheetEdge));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    for (const Stroke& k : kStrokes) {
        p.setPen(QPen(Qt::black, k.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(k.x1, k.y1), QPointF(k.x2, k.y2));
    }
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code error;
    const std::filesystem::path svgDir = out / "scalable" / "apps";
    std::filesystem::create_directories(svgDir, error);
    std::ofstream svg(svgDir / "pvelmar.svg", std::ios::binary | std::ios::trunc);
    svg << Svg();
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (svgDir / "pvelmar.svg").c_str());
        return 1;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path dir = out / name / "apps";
        std::filesystem::create_directories(dir, error);
        const std::filesystem::path file = dir / "pvelmar.png";
        if (!Png(size).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
            return 1;
        }
    }
    return 0;
}
