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
    FExeName = ProgramFileName(argv0);
    Backend().Initialize(argc, argv, FExeName);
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

void TApplication::Ask(const TQuestion& Question, std::function<void(int)> Answered) {
    std::vector<std::string> answers;
    for (const std::string& a : Question.Answers) answers.push_back(Cp932::ToUtf8(a));
    if (answers.empty()) answers.push_back("OK");
    const int last = static_cast<int>(answers.size()) - 1;
    Backend().Ask(Cp932::ToUtf8(FTitle), Cp932::ToUtf8(Question.Text), answers,
                  std::clamp(Question.Default, 0, std::max(0, last)),
                  [this, Answered = std::move(Answered), last](int Answer) {
                      if (Answered) Guard([&] { Answered(std::clamp(Answer, 0, std::max(0, last))); });
                  });
}

void TApplication::ShowException(std::exception_ptr Error) {
    Backend().ErrorBox(Cp932::ToUtf8(FTitle), Cp932::ToUtf8(ErrorBoxTextOf(Error)));
}
