#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "FormDesign.h"
#include "PhysicalSize.h"
#include "PlatformChoice.h"
#include "QtPlatform.h"

using namespace Platform;

namespace {
// The scale the desktop asked programs to draw at through the environment, before it is taken
// away (see UseScreenPixels); 0 when it asked for none.
double g_environmentScale = 0;
}  // namespace

namespace Platform {

namespace {
std::string PlatformName() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? "wayland"
           : QGuiApplication::platformName() == QLatin1String("xcb")           ? "x11"
                                                                              : QGuiApplication::platformName().toStdString();
}
}  // namespace

TScreenInfo ScreenInfoOf(const QScreen& Screen) {
    TScreenInfo info;
    info.Name = Screen.name().toStdString();
    info.Platform = PlatformName();
    const double units = Screen.devicePixelRatio();
    info.Width = static_cast<int>(std::lround(Screen.size().width() * units));
    info.Height = static_cast<int>(std::lround(Screen.size().height() * units));
    // A Wayland output's scale is the window's; elsewhere what the desktop asked for through the
    // environment, else its font resolution against the usual 96 pixels per inch.
    info.Scale = info.Platform == "wayland" ? units
                 : g_environmentScale > 0   ? g_environmentScale
                                            : Screen.logicalDotsPerInchY() / 96.0;
    const QSizeF mm = PhysicalSizeMm(Screen).value_or(QSizeF());
    if (mm.width() >= 1 && mm.height() >= 1) {
        info.WidthMm = static_cast<int>(std::lround(mm.width()));
        info.HeightMm = static_cast<int>(std::lround(mm.height()));
    }
    info.Primary = &Screen == QGuiApplication::primaryScreen();
    return info;
}

QScreen* ScreenNamed(const std::string& Name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name().toStdString() == Name) return s;
    return nullptr;
}

TScreenInfo FormWidget::Screen() const {
    if (const QScreen* s = screen()) return ScreenInfoOf(*s);
    TScreenInfo info;
    info.Platform = PlatformName();
    return info;
}

}  // namespace Platform

// ---------------------------------------------------------------------------------------------

namespace {

std::string g_programName = "PVelmar";
// Qt's messages come from its own threads too (the Wayland connection is read on one): they and
// the start-up state below are taken one at a time.
std::mutex g_messages;
bool g_starting = false;
bool g_connectionLost = false;
QString g_startWarnings;

// The form's pixels are the screen's own. The desktop's scale factors in the environment would
// have Qt draw at a smaller logical size and stretch it (on X11 even with high-DPI scaling off),
// so they go, and what they asked for is kept for the data file. On X11 a pixel is a screen
// pixel once they are gone. A Wayland compositor scales every window whose buffer is not at the
// output's own scale, so there the buffer is made at that scale (high-DPI scaling on) and the
// platform layer counts in buffer pixels. The offscreen platform of the tests keeps what it is
// given, so that a scaled screen can be tried without a desktop.
void UseScreenPixels(const std::string& QtPlatform) {
    double scale = 1;
    bool asked = false;
    if (const QByteArray f = qgetenv("QT_SCALE_FACTOR"); !f.isEmpty() && f.toDouble() > 0) {
        scale *= f.toDouble();
        asked = true;
    }
    if (const QByteArray f = qgetenv("QT_SCREEN_SCALE_FACTORS"); !f.isEmpty()) {
        // "2", "1.5;1" or "DP-1=2;HDMI-1=1": the first screen's stands for all here.
        const QByteArray first = f.split(';').first();
        const double v = (first.contains('=') ? first.mid(first.indexOf('=') + 1) : first).toDouble();
        if (v > 0) {
            scale *= v;
            asked = true;
        }
    }
    g_environmentScale = asked ? scale : 0;
    const bool wayland = QtPlatform.rfind("wayland", 0) == 0;
    if (!wayland && QtPlatform.rfind("xcb", 0) != 0) {
        if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", asked ? "1" : "0");
        return;
    }
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        qunsetenv(name);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", wayland ? "1" : "0");
}

// Qt's own messages carry the program's name; a fatal one (the display cannot be opened, the
// connection to it is lost) ends the program with one line and status 1, not a core dump.
void OnQtMessage(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    // Qt's Wayland plugin reads the connection on a thread of its own: both threads may find it
    // broken at once, and the one that ends the program must wait until the other's line is out.
    const std::lock_guard<std::mutex> lock(g_messages);
    const QString line = Message.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (Type == QtFatalMsg) {
        QString why = line;
        if (g_starting) {
            const char* display = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
                qgetenv("QT_QPA_PLATFORM").startsWith("wayland")) {
                why = QStringLiteral("cannot open the Wayland display \"%1\"")
                          .arg(QString::fromLocal8Bit(wayland && *wayland ? wayland : "wayland-0"));
            } else {
                why = display && *display
                          ? QStringLiteral("cannot open the display \"%1\"").arg(QString::fromLocal8Bit(display))
                          : QStringLiteral("cannot open a display: DISPLAY is not set");
            }
            if (!g_startWarnings.isEmpty()) why += QStringLiteral(" (%1)").arg(g_startWarnings);
        }
        std::fprintf(stderr, "%s: %s\n", g_programName.c_str(), why.toLocal8Bit().constData());
        std::fflush(stderr);
        _exit(1);
    }
    if (Type == QtDebugMsg || Type == QtInfoMsg) return;
    if (g_starting) {
        g_startWarnings = line;
        return;
    }
    // Once the connection is gone, Qt may say so again before it ends the program: once is enough.
    if (g_connectionLost) return;
    if (line.startsWith(QLatin1String("The Wayland connection broke"))) {
        // Qt ends the program right after this; say what happened in the program's words.
        g_connectionLost = true;
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "%s: lost the connection to the Wayland compositor \"%s\"; the program ends\n",
                     g_programName.c_str(), wayland && *wayland ? wayland : "wayland-0");
        std::fflush(stderr);
        return;
    }
    if (line.startsWith(QLatin1String("The X11 connection broke"))) {
        // Qt ends the program right after this; say what happened in the program's words.
        g_connectionLost = true;
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "%s: lost the connection to the display \"%s\"; the program ends\n",
                     g_programName.c_str(), display ? display : "");
        std::fflush(stderr);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", g_programName.c_str(), line.toLocal8Bit().constData());
}

// The last place an exception can be caught before it would cross Qt's own code.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (...) {
            Application->ShowException(std::current_exception());
            return false;
        }
    }
};

class QtApplication final : public TApplicationBackend {
public:
    void Initialize(int& argc, char** argv, const std::string& ProgramName) override;
    int Run() override { return App ? QApplication::exec() : 0; }
    void Quit() override { QCoreApplication::quit(); }
    void Shutdown() override {
        delete App;
        App = nullptr;
    }
    void ErrorBox(const std::string& Title, const std::string& Text) override;
    void Ask(const std::string& Title, const std::string& Text, const std::vector<std::string>& Answers, int Default,
             std::function<void(int)> Answered) override;
    std::vector<TScreenInfo> Screens() override {
        std::vector<TScreenInfo> all;
        for (const QScreen* s : QGuiApplication::screens()) all.push_back(ScreenInfoOf(*s));
        return all;
    }
    std::unique_ptr<TWindowBackend> NewWindow(TFormImpl& Form, int Left, int Top, int Width, int Height,
                                              const std::string& Screen) override {
        return std::make_unique<FormWidget>(Form, QRect(Left, Top, Width, Height),
                                            Screen.empty() ? nullptr : ScreenNamed(Screen));
    }
    // Only Shutdown ends Qt: a program that exit()s (the display gone) must not run Qt's
    // destructors from static destruction, behind the forms' backs.
    QApplication* App = nullptr;
};

QtApplication g_application;

void QtApplication::Initialize(int& argc, char** argv, const std::string& ProgramName) {
    g_programName = ProgramName;
    const TPlatformChoice choice = ChoosePlatform(TSessionEnvironment::FromProcess());
    if (!choice.Error.empty()) {
        std::fprintf(stderr, "%s: %s\n", g_programName.c_str(), choice.Error.c_str());
        std::exit(1);
    }
    if (!choice.Warning.empty()) std::fprintf(stderr, "%s: %s\n", g_programName.c_str(), choice.Warning.c_str());
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.QtPlatform));
    UseScreenPixels(choice.QtPlatform);
    qInstallMessageHandler(OnQtMessage);
    {
        const std::lock_guard<std::mutex> lock(g_messages);
        g_starting = true;
    }
    App = new GuardedApplication(argc, argv);
    {
        const std::lock_guard<std::mutex> lock(g_messages);
        g_starting = false;
        g_startWarnings.clear();
    }
    QApplication::setQuitOnLastWindowClosed(true);
}

void QtApplication::ErrorBox(const std::string& Title, const std::string& Text) {
    if (!App) {
        std::fprintf(stderr, "%s: %s\n", g_programName.c_str(), Text.c_str());
        return;
    }
    TForm* main = Application ? Application->MainForm() : nullptr;
    QWidget* parent = main ? static_cast<FormWidget*>(main->Impl().Window.get()) : nullptr;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title), QString::fromStdString(Text), QMessageBox::Ok,
                    parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// The box comes once the handler that asked has returned: a close event asks from inside Qt's
// close, and an answer that closes the form must be a close of its own, not one inside it.
void QtApplication::Ask(const std::string& Title, const std::string& Text, const std::vector<std::string>& Answers,
                        int Default, std::function<void(int)> Answered) {
    if (!App) {
        Answered(Default);
        return;
    }
    QTimer::singleShot(0, App, [Title, Text, Answers, Default, Answered = std::move(Answered)] {
        TForm* main = Application ? Application->MainForm() : nullptr;
        QWidget* parent = main ? static_cast<FormWidget*>(main->Impl().Window.get()) : nullptr;
        QMessageBox box(QMessageBox::Question, QString::fromStdString(Title), QString::fromStdString(Text),
                        QMessageBox::NoButton, parent);
        std::vector<QPushButton*> buttons;
        // One role for all: the buttons stand in the program's order on every desktop style.
        for (const std::string& a : Answers)
            buttons.push_back(box.addButton(QString::fromStdString(a), QMessageBox::ActionRole));
        // The default has the focus (Space), is the dialog's default (Return) and its escape.
        box.setDefaultButton(buttons[static_cast<size_t>(Default)]);
        box.setEscapeButton(buttons[static_cast<size_t>(Default)]);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        // What the box covered is repainted with the background before the answer is heard, so
        // that what the answer draws stays.
        if (auto* form = static_cast<FormWidget*>(parent)) form->AwaitUncovered(box.frameGeometry());
        const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        Answered(chosen == buttons.end() ? Default : static_cast<int>(chosen - buttons.begin()));
    });
}

}  // namespace

namespace Platform {
TApplicationBackend& Backend() { return g_application; }
}  // namespace Platform
