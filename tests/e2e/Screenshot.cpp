// Takes the README's pictures of a trial in progress: the program under openbox on a private
// 1024x768 screen, or on weston (native Wayland) at an output scale, maximised by GO, the lower
// bar shortened by four presses of N.
//   e2e_screenshot OUT.png
//   e2e_screenshot --english OUT.png          the same trial with the English texts
//   e2e_screenshot --dialog OUT.png           the start dialog of a program started with --ask
//   e2e_screenshot --dialog-192dpi OUT.png    the same on a desktop at 192 dpi (its font doubled)
//   e2e_screenshot --calibration OUT.png      the card calibration of --calibrate, the card made
//                                             five pixels wider
//   e2e_screenshot --wayland-scale N OUT.png
//   e2e_screenshot --study FILE TRIAL.png END.png
//                                             a study run from the keyboard: the first trial
//                                             after Show, and the screen after the last one
//   e2e_screenshot --second-screen OUT.png    weston with two outputs, the program on screen1
//                                             (--screen), the pointer on screen0: both outputs

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program.h"
#include "Study.h"
#include "TrialScreen.h"
#include "Weston.h"
#include "XSession.h"

namespace {

void Shorten(e2e::XSession& session, const e2e::XSession::Rect& client, pid_t pid) {
    const int start = e2e::ReadBars(session, client)->lower.first;
    constexpr int presses = 4;
    for (int i = 0; i < presses; ++i) session.Key("n");
    if (!e2e::Eventually(
            [&] {
                const std::optional<e2e::Bars> bars = e2e::ReadBars(session, client);
                return bars && bars->lower.first == start + presses;
            },
            5000))
        throw std::runtime_error("the lower bar did not shorten; " + session.Stderr(pid));
}

void TakeDialog(const std::string& path, int dpi = 0) {
    e2e::XSession session(dpi ? 1600 : 800, dpi ? 900 : 600, true);
    e2e::TempDir home;
    std::vector<std::string> env{"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path()};
    if (dpi) env.push_back("QT_FONT_DPI=" + std::to_string(dpi));
    const pid_t pid = e2e::StartProgram(session, {"--ask"}, {}, env);
    const unsigned long dialog = session.FindWindow("PVelmar", 10000);
    if (!dialog) throw std::runtime_error("the start dialog did not appear; " + session.Stderr(pid));
    session.Activate(dialog);
    for (const char* key : {"P", "0", "7", "Tab", "1"}) session.Key(key);
    e2e::Eventually([] { return false; }, 300);  // the typed text on the screen
    if (!e2e::SavePng(session.Grab(), path)) throw std::runtime_error("cannot write " + path);
}

void TakeCalibration(const std::string& path) {
    e2e::XSession session(1024, 768, true);
    e2e::TempDir home;
    const pid_t pid =
        e2e::StartProgram(session, {"--calibrate"}, {}, {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path()});
    const unsigned long view = session.FindWindow("PVelmar", 10000);
    if (!view) throw std::runtime_error("the calibration did not appear; " + session.Stderr(pid));
    session.Activate(view);
    for (int i = 0; i < 5; ++i) session.Key("m");
    e2e::Eventually([] { return false; }, 300);  // the wider card on the screen
    if (!e2e::SavePng(session.Grab(), path)) throw std::runtime_error("cannot write " + path);
}

void Take(const std::string& path, const std::vector<std::string>& args = {}) {
    e2e::XSession session(1024, 768, true);
    const pid_t pid = e2e::StartProgram(session, args);
    const unsigned long window = session.FindWindow("Form1", 10000);
    if (!window) throw std::runtime_error("the window did not appear; " + session.Stderr(pid));
    session.Activate(window);
    session.Key("Return");
    const std::optional<e2e::XSession::Rect> client =
        e2e::WaitForFigure(session, window, 1024, 10000);
    if (!client) throw std::runtime_error("GO drew no figure; " + session.Stderr(pid));
    Shorten(session, *client, pid);
    if (!e2e::SavePng(session.Grab(), path)) throw std::runtime_error("cannot write " + path);
}

// Show from the keyboard (Tab to Exit, Tab to Show, Space), and wait for the row.
void ShowByKeys(e2e::XSession& session, const std::string& data, size_t rows, pid_t pid) {
    for (const char* key : {"Tab", "Tab", "space"}) session.Key(key);
    if (!e2e::Eventually([&] { return e2e::ReadRows(data).size() == rows; }, 5000))
        throw std::runtime_error("Show wrote no row; " + session.Stderr(pid));
}

void TakeStudy(const std::string& study, const std::string& trialPath, const std::string& endPath) {
    e2e::XSession session(1024, 768, true);
    e2e::TempDir dir;
    const std::string data = dir.Path() + "/trials.csv";
    const pid_t pid = e2e::StartProgram(session, {"--study", study, "--data", data, "--participant", "P07"});
    const unsigned long window = session.FindWindow("Form1", 10000);
    if (!window) throw std::runtime_error("the window did not appear; " + session.Stderr(pid));
    session.Activate(window);
    session.Key("Return");
    const std::optional<e2e::XSession::Rect> client = e2e::WaitForFigure(session, window, 1024, 10000);
    if (!client) throw std::runtime_error("GO drew no figure; " + session.Stderr(pid));
    Shorten(session, *client, pid);
    ShowByKeys(session, data, 1, pid);
    e2e::Eventually([] { return false; }, 300);  // the line written on the screen
    if (!e2e::SavePng(session.Grab(), trialPath)) throw std::runtime_error("cannot write " + trialPath);
    const TStudyRead read = ReadStudy(study);
    if (!read.Study) throw std::runtime_error(read.Error);
    const size_t trials = static_cast<size_t>(read.Study->Practice + read.Study->Trials);
    // GO is first in the tab order once it is back.
    for (size_t rows = 2; rows <= trials; ++rows) {
        session.Key("Tab");
        session.Key("space");
        e2e::Eventually([&] { return e2e::ReadBars(session, *client).has_value(); }, 5000);
        ShowByKeys(session, data, rows, pid);
    }
    e2e::Eventually([] { return false; }, 300);
    if (!e2e::SavePng(session.Grab(), endPath)) throw std::runtime_error("cannot write " + endPath);
}

void TakeOnSecondScreen(const std::string& path) {
    e2e::Weston weston({.scale = 1, .kiosk = false, .outputs = 2});
    e2e::XSession& session = weston.X();
    const e2e::XSession::Rect first = weston.Output(0);
    session.Click(first.x + first.width / 2, first.y + first.height / 2);
    const pid_t pid = e2e::StartProgram(session, {"--screen", "screen1"}, {}, weston.ClientEnvironment());
    const std::optional<e2e::XSession::Rect> client = weston.StartTrial(pid, 1);
    if (!client) throw std::runtime_error("GO drew no figure on screen1; " + session.Stderr(pid));
    Shorten(session, *client, pid);
    const e2e::XSession::Rect second = weston.Output(1);
    if (!e2e::SavePng(session.Grab({first.x, first.y, second.x + second.width - first.x, first.height}), path))
        throw std::runtime_error("cannot write " + path);
}

void TakeOnWayland(int scale, const std::string& path) {
    e2e::Weston weston({scale, false});
    e2e::XSession& session = weston.X();
    const pid_t pid = e2e::StartProgram(session, {}, {}, weston.ClientEnvironment());
    const std::optional<e2e::XSession::Rect> client = weston.StartTrial(pid);
    if (!client) throw std::runtime_error("GO drew no figure; " + session.Stderr(pid));
    Shorten(session, *client, pid);
    if (!e2e::SavePng(session.Grab(weston.Output()), path)) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    const bool wayland = argc == 4 && mode == "--wayland-scale";
    const bool study = argc == 5 && mode == "--study";
    if (argc != 2 && !wayland && !study &&
        !(argc == 3 && (mode == "--english" || mode == "--dialog" || mode == "--dialog-192dpi" || mode == "--calibration" || mode == "--second-screen"))) {
        std::fprintf(stderr, "usage: %s [--english | --dialog | --dialog-192dpi | --calibration | --wayland-scale N | --second-screen] OUT.png\n"
                             "       %s --study FILE TRIAL.png END.png\n", argv[0], argv[0]);
        return 2;
    }
    try {
        if (wayland) TakeOnWayland(std::stoi(argv[2]), argv[3]);
        else if (study) TakeStudy(argv[2], argv[3], argv[4]);
        else if (mode == "--english") Take(argv[2], {"--lang", "en"});
        else if (mode == "--dialog") TakeDialog(argv[2]);
        else if (mode == "--dialog-192dpi") TakeDialog(argv[2], 192);
        else if (mode == "--calibration") TakeCalibration(argv[2]);
        else if (mode == "--second-screen") TakeOnSecondScreen(argv[2]);
        else Take(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
