// The card calibration's full-screen view (CardCalibration.h), for the desktop program's own Qt code.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

// The card in the screen's own pixels (device pixels, whatever scale the desktop gives the
// program), centred, with the instruction above it in English and Japanese and the current
// value below. Left or N: one device pixel narrower, Right or M: one wider, with Shift ten;
// Return or Enter accepts, Escape (or closing the view) cancels.
class CardCalibrationView final : public QWidget {
public:
    CardCalibrationView(QScreen& Screen, double PixelsPerMm);

    int CardWidthPx() const { return FWidth; }
    // The instruction above the card, in English and Japanese.
    static const QString& Instruction();
    // The one face the texts are drawn in.
    const QString& TextFace() const { return FTextFace; }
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
    QString FTextFace;
};

// The first face, beginning with Preferred, that has a glyph for every character of Text;
// Preferred when no face on the system has them all.
QString FaceWithEveryGlyph(const QString& Preferred, const QString& Text);
