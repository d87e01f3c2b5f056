// The least a Qt 6 Widgets program can do for the same screen: a plain widget that, on Return,
// maximises and paints the figure (white ground, the converging lines, both bars) in one paint
// through Qt's own backing store, and on n/m repaints the lower bar's band once. It shares Qt's
// input path and Qt's way to the screen with the program, and nothing else; the program's key
// latency and GO time are read against it beside xlib_floor.
//
// Built as qt_input_floor (QT_FLOOR_ON_SERVER), n/m draw the bar straight on the X server
// instead, past the backing store: what is left is Qt's input path alone. Its bars are plain
// rectangles, drawn alike by Qt and by the server, so that the two never disagree on a pixel.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>

#ifdef QT_FLOOR_ON_SERVER
#include <xcb/xcb.h>
#endif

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
#ifdef QT_FLOOR_ON_SERVER
        DrawOnServer(0xFFFFFF);
        FAdjustment += step;
        DrawOnServer(0x000000);
        xcb_flush(Connection());
#else
        const QRect before = LowerBarBand();
        FAdjustment += step;
        repaint(before | LowerBarBand());
#endif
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
#ifdef QT_FLOOR_ON_SERVER
        p.fillRect(Bar(v.UpperY, 0), Qt::black);
        p.fillRect(Bar(v.LowerY, FAdjustment), Qt::black);
#else
        p.setPen(QPen(Qt::black, BarWidth(height()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(v.CenterX - v.HalfLength, v.UpperY, v.CenterX + v.HalfLength, v.UpperY);
        p.drawLine(v.CenterX - v.HalfLength - FAdjustment, v.LowerY, v.CenterX + v.HalfLength + FAdjustment, v.LowerY);
#endif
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

#ifdef QT_FLOOR_ON_SERVER
    QRect Bar(int Y, int Adjustment) const {
        const FigureGeometry::TStoredValues v = FigureGeometry::Compute(width(), height());
        const int w = FigureGeometry::BarWidth(height()), half = v.HalfLength + Adjustment;
        return QRect(v.CenterX - half, Y - w / 2, 2 * half + 1, w);
    }

    xcb_connection_t* Connection() const {
        return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }

    void DrawOnServer(uint32_t Pixel) {
        xcb_connection_t* c = Connection();
        if (!FGc) {
            FGc = xcb_generate_id(c);
            xcb_create_gc(c, FGc, static_cast<xcb_drawable_t>(winId()), 0, nullptr);
        }
        xcb_change_gc(c, FGc, XCB_GC_FOREGROUND, &Pixel);
        const FigureGeometry::TStoredValues v = FigureGeometry::Compute(width(), height());
        const QRect r = Bar(v.LowerY, FAdjustment);
        const xcb_rectangle_t x{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())};
        xcb_poly_fill_rectangle(c, static_cast<xcb_drawable_t>(winId()), FGc, 1, &x);
    }

    xcb_gcontext_t FGc = 0;
#endif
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
