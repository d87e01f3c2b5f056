// The application object over the backend linked into the program.
#include <algorithm>

#include "Cp932.h"
#include "FormImpl.h"

using namespace Platform;

TApplication* Application = nullptr;

TApplication::TApplication() { Application = this; }

TApplication::~TApplication() {
    FForms.clear();
    Backend().Shutdown();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize(int& argc, char** argv) {
    const std::string argv0 = argc > 0 ? argv[0] : "PVelmar";
    FTitle = ApplicationTitleFor(argv0);
    Backend().Initialize(argc, argv, ProgramFileName(argv0));
}

std::vector<TScreenInfo> TApplication::Screens() const { return Backend().Screens(); }

bool TApplication::SetScreen(const std::string& Name) {
    if (!Name.empty()) {
        const std::vector<TScreenInfo> screens = Screens();
        if (std::none_of(screens.begin(), screens.end(), [&](const TScreenInfo& s) { return s.Name == Name; }))
            return false;
    }
    FScreen = Name;
    return true;
}

// Shows the main form, runs its activation once, then the backend's message loop (a browser
// runs its own: there this returns at once and the page's events reach the form from then on).
int TApplication::Run() {
    if (!FMainForm) return 0;
    FMainForm->Show();
    ActivateMainFormOnce();
    return Backend().Run();
}

// As the close box does: the main form closes, and with it the program.
void TApplication::Terminate() {
    if (FMainForm) FMainForm->Close();
    else Backend().Quit();
}

void TApplication::ShowException(std::exception_ptr Error) {
    Backend().ErrorBox(Cp932::ToUtf8(FTitle), Cp932::ToUtf8(ErrorBoxTextOf(Error)));
}
