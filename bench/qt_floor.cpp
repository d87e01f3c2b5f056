// The least a Qt 6 Widgets program can do for the same screen: a plain widget that, on Return,
// maximises and paints the figure (white ground, the converging lines, both bars) in one paint
// through Qt's own backing store, and on n/m repaints the lower bar's band once. It shares Qt's
// input path and Qt's way to the screen with the program, and nothing else; the program's key
// latency and GO time are read against it beside xlib_floor.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>

#include "FigureGeometry.h"

namespace {

class FloorWidget final : public QWidget {
public:
    FloorWidget() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        if (!FFigure) {
            if (Event->key() == Qt::Key_Return) Maximise();
            return;
        }
        const int step = Event->text() == QLatin1String("m") ? 1 : Event->text() == QLatin1String("n") ? -1 : 0;
        if (!step) return;
        const QRect before = LowerBarBand();
        FAdjustment += step;
        repaint(before | LowerBarBand());
    }

    void paintEvent(QPaintEvent* Event) override {
        QPainter p(this);
        if (!FFigure) {
            p.fillRect(Event->rect(), palette().window());
            return;
        }
        using namespace FigureGeometry;
        const TStoredValues v = Compute(width(), height());
        p.fillRect(Event->rect(), Qt::white);
        const int top = TopOffset(v.CenterX), bottom = BottomOffset(v.CenterX);
        p.setPen(QPen(Qt::black, LineWidth(height()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(v.CenterX - top, v.TopY, v.CenterX - bottom, v.BottomY);
        p.drawLine(v.CenterX + top, v.TopY, v.CenterX + bottom, v.BottomY);
        p.setPen(QPen(Qt::black, BarWidth(height()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(v.CenterX - v.HalfLength, v.UpperY, v.CenterX + v.HalfLength, v.UpperY);
        p.drawLine(v.CenterX - v.HalfLength - FAdjustment, v.LowerY, v.CenterX + v.HalfLength + FAdjustment, v.LowerY);
    }

private:
    void Maximise() {
        FFigure = true;
        // Without a window manager nobody answers the maximise: take the available area.
        setGeometry(screen()->availableGeometry());
        showMaximized();
        update();
    }

    // Everything the lower bar's round-capped pen can touch, at the present adjustment.
    QRect LowerBarBand() const {
        const FigureGeometry::TStoredValues v = FigureGeometry::Compute(width(), height());
        const int w = FigureGeometry::BarWidth(height()), reach = v.HalfLength + FAdjustment + w;
        return QRect(v.CenterX - reach, v.LowerY - w, 2 * reach + 1, 2 * w + 1);
    }

    bool FFigure = false;
    int FAdjustment = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FloorWidget window;
    window.setWindowTitle(QStringLiteral("qt_floor"));
    window.setGeometry(200, 107, 435, 300);  // where and how large the program's form first shows
    window.show();
    window.setFocus();
    return app.exec();
}
