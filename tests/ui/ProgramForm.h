// The program's form on the headless backend, fresh for each test, shown and activated as the
// application does at start-up, with the trial state back at its start. The screen is the
// test's own: each test names the screen it runs on.
#pragma once

#include <memory>
#include <string>

#include "Headless.h"
#include "UVelmar.h"

inline bool Black(const Headless::TImage& Img, int X, int Y) { return Img.Valid(X, Y) && Img.At(X, Y) == 0; }
inline bool White(const Headless::TImage& Img, int X, int Y) { return Img.Valid(X, Y) && Img.At(X, Y) == 0xFFFFFF; }
// A pixel of the headless face's glyphs or of a stroke: anything as dark as the text colour.
inline bool Dark(const Headless::TImage& Img, int X, int Y) {
    if (!Img.Valid(X, Y)) return false;
    const uint32_t p = Img.At(X, Y);
    return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3 < 96;
}

class ProgramForm {
public:
    explicit ProgramForm(Headless::TScreen Screen = {}) : FScreen(Screen) {}
    ~ProgramForm() { Close(); }

    void Open() {
        Close();
        Headless::SetScreen(FScreen);
        Headless::TakeErrorBoxes();
        Headless::TakeDrawnTexts();
        Headless::ResetQuit();
        Trial = TTrialState{};
        // The program's own start-up: the application, its one form, shown and activated.
        FApplication = std::make_unique<TApplication>();
        int argc = 1;
        char name[] = "PVelmar";
        char* argv[] = {name, nullptr};
        Application->Initialize(argc, argv);
        Application->CreateForm(Form1);
        Application->Run();
    }
    void Close() {
        FApplication.reset();  // the form goes with it
        Form1 = nullptr;
    }
    Headless::TImage Shown() const { return Headless::Shown(*Form1); }
    const Headless::TScreen& Screen() const { return FScreen; }
    static void Click(TControl* Control) { Headless::Click(Control); }
    static void Type(const std::string& Keys) { Headless::Type(Keys); }

private:
    Headless::TScreen FScreen;
    std::unique_ptr<TApplication> FApplication;
};
