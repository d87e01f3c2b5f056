/*
 * Chooses the view's starting pixels per millimetre from the best source at hand, then shows the
 * card view on the named screen and spins a local event loop until its OnDone answer arrives.
 */
#include "CardCalibration.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include "CardCalibrationView.h"
#include "VisualAngle.h"

namespace {
constexpr double kInchMm = 25.4;
}  // namespace

double StartingPixelsPerMm(std::optional<double> Remembered, int WidthPx, std::optional<int> WidthMm, double Scale) {
    if (Remembered && *Remembered > 0) return *Remembered;
    if (WidthMm && *WidthMm > 0 && WidthPx > 0) return VisualAngle::PixelsPerMm(WidthPx, *WidthMm);
    // Example: at Scale 1.5, 96 × 1.5 / 25.4 gives about 5.67 pixels per millimetre.
    return 96 * (Scale > 0 ? Scale : 1) / kInchMm;
}

std::optional<double> CalibrateCard(const std::string& ScreenName, double StartPixelsPerMm) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The last screen whose name matches wins; with no match the primary stays.
    for (QScreen* s : QGuiApplication::screens())
        if (s->name().toStdString() == ScreenName) screen = s;
    if (!screen) return std::nullopt;
    CardCalibrationView view(*screen, StartPixelsPerMm);
    std::optional<double> result;
    QEventLoop loop;
    view.OnDone = [&](std::optional<double> Result) {
        result = Result;
        loop.quit();
    };
    // Over the start dialog, which is modal itself, the view must take the keys.
    view.setWindowModality(Qt::ApplicationModal);
    view.showFullScreen();
    view.activateWindow();
    view.setFocus();
    loop.exec();
    view.hide();
    return result;
}
