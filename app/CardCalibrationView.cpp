#include "CardCalibrationView.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QFontDatabase>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "Settings.h"
#include "VisualAngle.h"

namespace {

// ISO/IEC 7810 rounds an ID-1 card's corners with this radius.
constexpr double kCornerMm = 3.18;
// Narrower or wider than this the card would measure a screen coarser or finer than any there
// is (and than the settings take back); wider than the screen none can be seen whole.
const int kNarrowestPx = static_cast<int>(std::ceil(kFewestPixelsPerMm * VisualAngle::kCardWidthMm));
const int kWidestPx = static_cast<int>(std::floor(kMostPixelsPerMm * VisualAngle::kCardWidthMm));

const QColor kBackground(0xf0, 0xf0, 0xf0);
const QColor kCard(0x2f, 0x5f, 0x9f);
const QColor kText(0x10, 0x10, 0x10);

const QString kInstruction = QStringLiteral(
    "Hold a bank or ID card (85.60 × 53.98 mm) flat against the screen, its left edge on the blue "
    "card's left edge, and make the blue card exactly as wide as yours: Left or N narrower, Right or M wider "
    "(one pixel; with Shift ten). Return accepts, Escape cancels.\n\n"
    "キャッシュカードなど（85.60 × 53.98 mm）の左端を青いカードの左端に合わせて画面に当て、"
    "幅がぴったり同じになるよう合わせてください。← または N：狭く、→ または M：広く"
    "（1ピクセル、Shift で10ピクセル）。Enter で決定、Esc で中止。");

int DevicePixels(double Logical, double Ratio) { return static_cast<int>(std::lround(Logical * Ratio)); }

bool HasEveryGlyph(const QString& Family, const QString& Text) {
    QFont font(Family);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName() != Family) return false;
    for (const char32_t c : Text.toUcs4()) {
        if (!QChar::isSpace(c) && !raw.supportsCharacter(c)) return false;
    }
    return true;
}

}  // namespace

QString FaceWithEveryGlyph(const QString& Preferred, const QString& Text) {
    // Left to itself, Qt draws the Japanese lines' digits, points and signs from a Japanese face
    // and the Latin letters beside them from the preferred one: "85.60 × 53.98" in two faces.
    // A face that has every character draws the text as one.
    QStringList candidates{Preferred, QStringLiteral("IPAPGothic")};
    candidates += QFontDatabase::families(QFontDatabase::Japanese);
    candidates += QFontDatabase::families();
    for (const QString& family : candidates) {
        if (HasEveryGlyph(family, Text)) return family;
    }
    return Preferred;
}

const QString& CardCalibrationView::Instruction() { return kInstruction; }

CardCalibrationView::CardCalibrationView(QScreen& Screen, double PixelsPerMm)
    : FWidth(std::clamp(static_cast<int>(std::lround(std::min(PixelsPerMm, kMostPixelsPerMm) * VisualAngle::kCardWidthMm)),
                        kNarrowestPx, kWidestPx)) {
    setObjectName(QStringLiteral("CardCalibration"));
    setWindowTitle(QStringLiteral("PVelmar"));
    setScreen(&Screen);
    setGeometry(Screen.geometry());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FTextFace = FaceWithEveryGlyph(font().family(), kInstruction + QStringLiteral("0123456789 px=.:/m"));
}

int CardCalibrationView::CardHeightPx() const {
    return static_cast<int>(std::lround(FWidth * VisualAngle::kCardHeightMm / VisualAngle::kCardWidthMm));
}

double CardCalibrationView::PixelsPerMm() const { return VisualAngle::PixelsPerMm(FWidth, VisualAngle::kCardWidthMm); }

void CardCalibrationView::paintEvent(QPaintEvent*) {
    // Qt counts a scaled screen's pixels in larger units: the view is drawn into an image of the
    // screen's own pixels, so that one key press is one pixel there and the card's millimetres
    // hold on every scale.
    const double ratio = devicePixelRatioF();
    QImage image(DevicePixels(width(), ratio), DevicePixels(height(), ratio), QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = FWidth, h = CardHeightPx();
    const int left = (image.width() - w) / 2, top = (image.height() - h) / 2;
    QPainterPath card;
    const double corner = kCornerMm * PixelsPerMm();
    card.addRoundedRect(QRectF(left, top, w, h), corner, corner);
    p.fillPath(card, kCard);

    const int margin = DevicePixels(24, ratio);
    QFont font(FTextFace);
    font.setPixelSize(DevicePixels(20, ratio));
    p.setFont(font);
    p.setPen(kText);
    // Lines no longer than a page's, so that the eye finds the next one.
    const int textWidth = std::min(image.width() - 2 * margin, DevicePixels(820, ratio));
    const QRect above((image.width() - textWidth) / 2, margin, textWidth, std::max(0, top - 2 * margin));
    p.drawText(above, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, kInstruction);
    const QString value = QStringLiteral("%1 px = 85.60 mm: %2 px/mm").arg(w).arg(PixelsPerMm(), 0, 'f', 4);
    const QRect below(margin, top + h + margin, image.width() - 2 * margin, std::max(0, image.height() - top - h - 2 * margin));
    p.drawText(below, Qt::AlignHCenter | Qt::AlignTop, value);
    p.end();

    image.setDevicePixelRatio(ratio);
    QPainter(this).drawImage(0, 0, image);
}

void CardCalibrationView::keyPressEvent(QKeyEvent* Event) {
    const int step = Event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    const int widest = std::clamp(DevicePixels(width(), devicePixelRatioF()), kNarrowestPx, kWidestPx);
    switch (Event->key()) {
        case Qt::Key_Left:
        case Qt::Key_N: FWidth = std::max(kNarrowestPx, FWidth - step); break;
        case Qt::Key_Right:
        case Qt::Key_M: FWidth = std::min(widest, FWidth + step); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: Finish(PixelsPerMm()); return;
        case Qt::Key_Escape: Finish(std::nullopt); return;
        default: QWidget::keyPressEvent(Event); return;
    }
    repaint();
}

void CardCalibrationView::closeEvent(QCloseEvent* Event) {
    Finish(std::nullopt);
    Event->accept();
}

void CardCalibrationView::Finish(std::optional<double> Result) {
    if (FDone) return;
    FDone = true;
    if (OnDone) OnDone(Result);
}
