// Takes the README's picture of a trial in progress: the program under openbox on a private
// 1024x768 screen, maximised by GO, the lower bar shortened by four presses of N.
//   e2e_screenshot OUT.png

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "TrialScreen.h"
#include "XSession.h"

namespace {

void Take(const std::string& path) {
    e2e::XSession session(1024, 768, true);
    const pid_t pid = session.Launch(PVELMAR_PROGRAM, {});
    const unsigned long window = session.FindWindow("Form1", 10000);
    if (!window) throw std::runtime_error("the window did not appear; " + session.Stderr(pid));
    session.Activate(window);
    session.Key("Return");
    const std::optional<e2e::XSession::Rect> client =
        e2e::WaitForFigure(session, window, 1024, 10000);
    if (!client) throw std::runtime_error("GO drew no figure; " + session.Stderr(pid));
    const int start = e2e::ReadBars(session, *client)->lower.first;
    constexpr int presses = 4;
    for (int i = 0; i < presses; ++i) session.Key("n");
    if (!e2e::Eventually(
            [&] {
                const std::optional<e2e::Bars> bars = e2e::ReadBars(session, *client);
                return bars && bars->lower.first == start + presses;
            },
            5000))
        throw std::runtime_error("the lower bar did not shorten; " + session.Stderr(pid));
    if (!e2e::SavePng(session.Grab(), path)) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    try {
        Take(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
