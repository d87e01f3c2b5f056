// Measuring the screen with a bank card: a full-screen view shows an ID-1 card at the current
// guess of the screen's pixels per millimetre, and the experimenter or subject holds a real card
// against it and makes the drawn one as wide with the keys. The accepted width gives the
// millimetres that every row of that screen records.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QScreen;

// Where the view starts: the screen's remembered calibration, else what the system measured of
// it (WidthPx device pixels over WidthMm), else the 96 pixels per inch desktops assume.
double StartingPixelsPerMm(std::optional<double> Remembered, int WidthPx, std::optional<int> WidthMm);

// The card in the screen's own pixels (device pixels, whatever scale the desktop gives the
// program), centred, with the instruction above it in English and Japanese and the current
// value below. Left or N: one device pixel narrower, Right or M: one wider, with Shift ten;
// Return or Enter accepts, Escape (or closing the view) cancels.
class CardCalibrationView final : public QWidget {
public:
    CardCalibrationView(QScreen& Screen, double PixelsPerMm);

    int CardWidthPx() const { return FWidth; }
    int CardHeightPx() const;
    double PixelsPerMm() const;

    // Called once: with the accepted pixels per millimetre, or with nothing when cancelled.
    std::function<void(std::optional<double>)> OnDone;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void Finish(std::optional<double> Result);

    int FWidth;  // device pixels
    bool FDone = false;
};

// Shows the view full screen on the screen named ScreenName ("" or an unknown name: the primary)
// and waits for the answer: the accepted pixels per millimetre, or nothing when cancelled.
std::optional<double> CalibrateCard(const std::string& ScreenName, double StartPixelsPerMm);
