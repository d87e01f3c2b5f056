/*
 * Helpers for tests that reach through the platform's forms to their Qt widgets, read the form's
 * pixels back from the screen, and drive forms with synthetic clicks, keys and answers to message
 * boxes; main sets up the screen these helpers rely on. The order in main matters: the offscreen
 * configuration and environment variables must be in place before TApplication and Initialize
 * start Qt, and the tests run only after that, so every helper finds a running QApplication.
 */
#include "Offscreen.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qt/QtPlatform.h"

namespace testing_support {

QSize ScreenSize() {
    int w = 1024, h = 768;
    // sscanf fills only what it can read and leaves the rest at the default: "800" alone gives
    // 800x768, and text without a leading number keeps 1024x768.
    if (const char* s = std::getenv("PVELMAR_TEST_SCREEN")) std::sscanf(s, "%dx%d", &w, &h);
    return {w, h};
}

// The form's window is held as the platform's FormWidget, which the static_cast relies on.
QWidget* WidgetOf(TForm& Form) { return static_cast<Platform::FormWidget*>(Form.Impl().Window.get()); }
QWidget* WidgetOf(TControl* Control) {
    // A control has no window of its own here; its widget is looked up by its Id in the widget of
    // the form that owns it.
    return static_cast<Platform::FormWidget*>(WidgetOf(*Control->Impl().Owner))->ControlWidget(Control->Impl().Id);
}

QImage Screen(TForm& Form) {
    QWidget* w = WidgetOf(Form);
    // Converting to RGB32 gives every grab the same 0xffRRGGBB pixels, whatever format the backing
    // store uses, so tests can compare pixels directly.
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Screen(TForm& Form, const QRect& Part) {
    QWidget* w = WidgetOf(Form);
    return w->screen()
        ->grabWindow(w->winId(), Part.x(), Part.y(), Part.width(), Part.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void Settle() {
    // Each pass runs the events that handlers in the previous pass posted, so short chains of
    // posted events finish before the test looks.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void Click(TControl* Control) { QTest::mouseClick(WidgetOf(Control), Qt::LeftButton); }

void Type(char Ch) {
    QWidget* target = QApplication::focusWidget();
    // With no widget focused, keys go to the active window so they are still delivered somewhere.
    if (!target) target = QApplication::activeWindow();
    QTest::keyClick(target, Ch);
}

void Press(int QtKey, Qt::KeyboardModifiers Modifiers) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    QTest::keyClick(target, static_cast<Qt::Key>(QtKey), Modifiers);
}

BoxSeen AnswerBox(const std::function<void()>& Action) {
    BoxSeen seen;
    QTimer poll;
    poll.setInterval(5);
    // The timer fires only while Action runs a nested event loop, as a modal box's exec does;
    // every 5 ms it looks for a modal QMessageBox, records it, and clicks Ok, which ends that loop
    // and lets Action return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.Shown = true;
        seen.Title = box->windowTitle().toStdString();
        seen.Text = box->text().toStdString();
        seen.StopIcon = box->icon() == QMessageBox::Critical;
        seen.OnlyOk = box->standardButtons() == QMessageBox::Ok;
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    Action();
    poll.stop();
    return seen;
}

}  // namespace testing_support

// The offscreen platform with the screen this run asks for; window-system events are handled
// as they are sent, so that a maximised size is in place at once.
int main(int argc, char** argv) {
    // InitGoogleTest runs first so it takes its own flags out of argc and argv.
    testing::InitGoogleTest(&argc, argv);
    const QSize size = testing_support::ScreenSize();
    // The directory holds the screen configuration and also serves as XDG_RUNTIME_DIR when none is
    // set; setenv with 0 keeps an existing one.
    char dir[] = "/tmp/pvelmar-test-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string config = std::string(dir) + "/screen.json";
    // PVELMAR_TEST_SECOND_SCREEN_SCALE=N adds a second screen T of the same size right of the
    // first, N screen pixels to Qt's unit, as a desktop with a scaled second monitor has.
    const char* second = std::getenv("PVELMAR_TEST_SECOND_SCREEN_SCALE");
    // Without frame margins a window's geometry is its client area, which Screen's client
    // coordinates assume.
    std::ofstream(config) << "{\"synchronousWindowSystemEvents\": true, \"windowFrameMargins\": false, "
                             "\"screens\": [{\"name\": \"S\", \"width\": "
                          << size.width() << ", \"height\": " << size.height() << "}"
                          << (second ? ", {\"name\": \"T\", \"x\": " + std::to_string(size.width()) +
                                           ", \"width\": " + std::to_string(size.width()) +
                                           ", \"height\": " + std::to_string(size.height()) + "}"
                                     : std::string())
                          << "]}";
    // Scale factors are matched to screens by the names S and T written above.
    if (second) setenv("QT_SCREEN_SCALE_FACTORS", ("S=1;T=" + std::string(second)).c_str(), 1);
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir, 0);
    TApplication application;
    int qtArgc = 1;
    // Qt sees only the program name, so no command-line argument left over from gtest reaches Qt's
    // parsing.
    char* qtArgv[] = {argv[0], nullptr};
    Application->Initialize(qtArgc, qtArgv);
    const int rc = RUN_ALL_TESTS();
    std::remove(config.c_str());
    return rc;
}
