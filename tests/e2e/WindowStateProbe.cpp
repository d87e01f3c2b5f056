// A small program of the class library alone, for the end-to-end tests of window states on real
// desktops (the program's own form goes full screen only in a study). One button, Go: clicked,
// or Return on it, it takes the form through the states named on the command line, filling the
// client area with the next colour of a table after each, and says on standard output where the
// form then stands: "STATE WIDTHxHEIGHT SCREEN", the client size and the screen's name.
// With --hide-pointer, Go then hides the pointer over the form and says "pointer hidden".
//   window_state_probe [--screen NAME] [--hide-pointer] STATE...     STATE: full, max or normal
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Forms.h"

namespace {

std::vector<std::string> g_steps;
bool g_hidePointer = false;

TWindowState StateNamed(const std::string& Name) {
    return Name == "full" ? wsFullScreen : Name == "max" ? wsMaximized : wsNormal;
}

class TProbe : public TForm {
public:
    TProbe() : TForm(Design(this)) {}

private:
    static TFormDesign Design(TProbe* Self) {
        TFormDesign d;
        d.Name = "Probe";
        d.Left = 40;
        d.Top = 30;
        d.Width = 320;
        d.Height = 200;
        d.Caption = "Probe";
        d.Font = {"IPAPGothic", -12, clWindowText, SHIFTJIS_CHARSET};
        d.Controls = {{TControlClass::Button, "Go", 10, 10, 75, 25, "Go", std::nullopt, 0,
                       [Self](TObject*) { Self->Steps(); }}};
        return d;
    }

    void Steps() {
        // Blue, red, green, black (0x00BBGGRR).
        static constexpr TColor colours[] = {0xFF0000, 0x0000FF, 0x00FF00, clBlack};
        for (size_t i = 0; i < g_steps.size(); ++i) {
            SetWindowState(StateNamed(g_steps[i]));
            TCanvas& c = Canvas();
            c.Pen.SetColor(colours[i % 4]);
            c.Brush.SetColor(colours[i % 4]);
            c.Rectangle(0, 0, ClientWidth(), ClientHeight());
            std::printf("%s %dx%d %s\n", g_steps[i].c_str(), ClientWidth(), ClientHeight(), Screen().Name.c_str());
            std::fflush(stdout);
        }
        if (g_hidePointer) {
            SetCursor(crNone);
            std::printf("pointer hidden\n");
            std::fflush(stdout);
        }
    }
};

TProbe* Probe = nullptr;

}  // namespace

int main(int argc, char** argv) {
    std::string screen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) screen = argv[++i];
        else if (std::strcmp(argv[i], "--hide-pointer") == 0) g_hidePointer = true;
        else g_steps.push_back(argv[i]);
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication application;
    Application->Initialize(qtArgc, qtArgv);
    if (!Application->SetScreen(screen)) {
        std::fprintf(stderr, "no screen named %s\n", screen.c_str());
        return 2;
    }
    Application->CreateForm(Probe);
    return Application->Run();
}
