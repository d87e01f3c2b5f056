// PVelmar: visual size-illusion trials, one after another, for a subject at the screen.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "Forms.h"
#include "Options.h"
#include "TrialLog.h"
#include "TrialRecorder.h"
#include "UVelmar.h"

int main(int argc, char** argv) {
    const std::string name = ProgramFileName(argc > 0 ? argv[0] : "PVelmar");
    const TParseResult parsed = ParseOptions(argc, argv, name, PVELMAR_VERSION);
    std::fputs(parsed.Out.c_str(), stdout);
    std::fputs(parsed.Err.c_str(), stderr);
    if (parsed.ExitStatus) return *parsed.ExitStatus;

    // A data file that cannot be kept is refused before any window opens.
    std::unique_ptr<TTrialRecorder> recorder;
    if (parsed.Options.DataFile) {
        TTrialRecorder::TOpened opened = TTrialRecorder::Open(*parsed.Options.DataFile, *parsed.Options.Participant,
                                                              parsed.Options.Session, PVELMAR_VERSION);
        if (!opened.Recorder) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), opened.Error.c_str());
            return 2;
        }
        recorder = std::move(opened.Recorder);
    }
    std::optional<TTrialLog> log;
    if (recorder) TrialLog = &log.emplace(*recorder);

    // The toolkit sees no options: they are the program's, and Qt would take --session for its own.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication application;
    Application->Initialize(qtArgc, qtArgv);
    Application->CreateForm(Form1);
    return Application->Run();
}
