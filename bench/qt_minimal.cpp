// The least a Qt 6 Widgets program with a window and a button costs to start and to hold in
// memory; the program's own start-up and footprint are measured against it.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("qt_minimal"));
    window.setGeometry(200, 107, 435, 300);  // where and how large the program's form first shows
    QPushButton go(QStringLiteral("GO"), &window);
    go.setGeometry(56, 152, 75, 25);
    window.show();
    go.setFocus();
    return app.exec();
}
