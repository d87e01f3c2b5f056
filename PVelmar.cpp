// PVelmar: visual size-illusion trials, one after another, for a subject at the screen.
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CardCalibration.h"
#include "DataFileChooser.h"
#include "DocumentsFolder.h"
#include "Forms.h"
#include "Options.h"
#include "ReportOffer.h"
#include "ReportCommand.h"
#include "Settings.h"
#include "ShownText.h"
#include "StartCheck.h"
#include "StartDialog.h"
#include "Study.h"
#include "StudyRun.h"
#include "TrialLog.h"
#include "TrialRecorder.h"
#include "UVelmar.h"

namespace {

// Where a data file goes when none has been chosen before: one file per study, in a folder of
// the program's own under the user's documents.
std::string DefaultDataFolder() {
    const std::string documents = DocumentsFolder();
    return (documents.empty() ? std::string(".") : documents) + "/PVelmar";
}

// Each screen's card calibration by the screen's name, as remembered in the settings and as
// calibrated in this run; the rows of a screen with one say so (DisplayMeasures).
std::map<std::string, double> CardCalibrations;

// The screen the trials will use: the one --screen named, else the primary.
TScreenInfo TrialScreen() {
    const std::vector<TScreenInfo> screens = Application->Screens();
    for (const TScreenInfo& s : screens)
        if (s.Name == Application->Screen()) return s;
    for (const TScreenInfo& s : screens)
        if (s.Primary) return s;
    return screens.empty() ? TScreenInfo{} : screens.front();
}

// The card calibration of the trials' screen, kept for this run and in the settings for the
// next; the line to show for it.
std::string CalibrateTrialScreen(const std::string& Name) {
    const TScreenInfo screen = TrialScreen();
    const auto known = CardCalibrations.find(screen.Name);
    const double start = StartingPixelsPerMm(known == CardCalibrations.end() ? std::nullopt : std::optional(known->second),
                                             screen.Width, screen.WidthMm, screen.Scale);
    const std::optional<double> measured = CalibrateCard(screen.Name, start);
    const std::string shown = screen.Name.empty() ? std::string("the screen") : "screen " + ShownText(screen.Name);
    if (!measured) return "Calibration of " + shown + " cancelled: nothing changed.";
    CardCalibrations[screen.Name] = *measured;
    const std::string settingsPath = SettingsPath();
    TStartSettings settings = LoadSettings(settingsPath);
    settings.CardPixelsPerMm[screen.Name] = *measured;
    char value[32];
    std::snprintf(value, sizeof value, "%.4f", *measured);
    std::string line = shown + ": " + value + " px/mm from the card";
    if (const std::string why = SaveSettings(settingsPath, settings); !why.empty()) {
        std::fprintf(stderr, "%s: the card calibration is used now but not remembered: %s\n", Name.c_str(), why.c_str());
        line += " (not remembered: " + why + ")";
    }
    return line + ".";
}

// The start dialog: the participant, session, data file, language and viewing distance, checked
// as the command line checks them; the data file is opened (and a new one given its header) only
// once the experimenter's choice is accepted. Remembers the data file, language and distance for
// the next start.
std::unique_ptr<TTrialRecorder> AskForTheSession(const std::string& Name, const TOptions& Options,
                                                 std::optional<TStudy>& Study, TStartChoice& Chosen) {
    const std::string settingsPath = SettingsPath();
    const TStartSettings remembered = LoadSettings(settingsPath);
    const std::string defaultFolder = DefaultDataFolder();
    TStartChoice initial;
    initial.DataFile = remembered.DataFile.empty() ? defaultFolder + "/trials.csv" : remembered.DataFile;
    initial.Language = Options.Language.value_or(remembered.Language.value_or(TLanguage::Japanese));
    initial.Study = Options.Study.value_or(remembered.Study);
    initial.ViewingDistanceMm = Options.ViewingDistanceMm ? Options.ViewingDistanceMm : remembered.ViewingDistanceMm;

    std::unique_ptr<TTrialRecorder> recorder;
    const auto check = [&](const TStartChoice& c) {
        return OpenChosenDataFile(c, PVELMAR_VERSION, recorder, Study);
    };
    const std::optional<TStartChoice> choice = AskStart(initial, check, [&Name] { return CalibrateTrialScreen(Name); });
    if (!choice) return nullptr;
    Chosen = *choice;
    Language = choice->Language;
    DisplayMeasures.ViewingDistanceMm = choice->ViewingDistanceMm;
    // Read again: a calibration made from the dialog is in the file by now and must stay there.
    TStartSettings settings = LoadSettings(settingsPath);
    settings.DataFile = choice->DataFile;
    settings.Language = choice->Language;
    settings.Study = choice->Study;
    settings.ViewingDistanceMm = choice->ViewingDistanceMm;
    if (const std::string why = SaveSettings(settingsPath, settings); !why.empty())
        std::fprintf(stderr, "%s: the data file, study, language and distance are not remembered for the next start: %s\n",
                     Name.c_str(), why.c_str());
    return recorder;
}

// One line per screen: its name, size in pixels and in millimetres (NA where the system did not
// measure it), and which one is primary; fields apart by tabs, for a script to read.
std::string ScreenList(const std::vector<TScreenInfo>& Screens) {
    std::string list;
    for (const TScreenInfo& s : Screens) {
        list += (s.Name.empty() ? std::string("(no name)") : ShownText(s.Name)) + "\t" + std::to_string(s.Width) + "x" +
                std::to_string(s.Height) + " px\t" +
                (s.WidthMm && s.HeightMm ? std::to_string(*s.WidthMm) + "x" + std::to_string(*s.HeightMm) + " mm"
                                         : std::string("NA")) +
                (s.Primary ? "\tprimary\n" : "\n");
    }
    return list;
}

std::string ScreenNames(const std::vector<TScreenInfo>& Screens) {
    std::string names;
    for (const TScreenInfo& s : Screens) names += (names.empty() ? "" : ", ") + ShownText(s.Name);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = ShownText(ProgramFileName(argc > 0 ? argv[0] : "PVelmar"));
    // The report reads data files instead of running trials: none of the trial options apply.
    if (argc > 1 && std::string(argv[1]) == "report")
        return RunReport(std::vector<std::string>(argv + 2, argv + argc), name, PVELMAR_VERSION);
    const TParseResult parsed = ParseOptions(argc, argv, name, PVELMAR_VERSION);
    std::fputs(parsed.Out.c_str(), stdout);
    std::fputs(parsed.Err.c_str(), stderr);
    if (parsed.ExitStatus) return *parsed.ExitStatus;
    const TOptions& options = parsed.Options;
    Language = options.Language.value_or(TLanguage::Japanese);

    // A study file that cannot be used is refused before anything else, with its line and the reason.
    std::optional<TStudyRun> studyRun;
    if (options.Study) {
        TStudyRead read = ReadStudy(*options.Study);
        if (!read.Study) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), read.Error.c_str());
            return 2;
        }
        StudyRun = &studyRun.emplace(std::move(*read.Study));
    }

    // The toolkit sees no options: they are the program's, and Qt would take --session for its own.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication application;
    // The screens are known only once the display is open. A screen that is not there is refused
    // before the data file is touched, so that a mistyped name leaves no file behind.
    bool initialized = false;
    if (options.ListScreens || options.Screen) {
        Application->Initialize(qtArgc, qtArgv);
        initialized = true;
        const std::vector<TScreenInfo> screens = Application->Screens();
        if (options.ListScreens) {
            std::fputs(ScreenList(screens).c_str(), stdout);
            return 0;
        }
        if (!Application->SetScreen(*options.Screen)) {
            std::fprintf(stderr, "%s: there is no screen named \"%s\"; the screens are: %s\n", name.c_str(),
                         ShownText(*options.Screen).c_str(), ScreenNames(screens).c_str());
            return 2;
        }
    }

    // A data file that cannot be kept is refused before any window opens.
    std::unique_ptr<TTrialRecorder> recorder;
    if (options.DataFile) {
        TTrialRecorder::TOpened opened =
            TTrialRecorder::Open(*options.DataFile, *options.Participant, options.Session, PVELMAR_VERSION);
        if (!opened.Recorder) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), opened.Error.c_str());
            return 2;
        }
        recorder = std::move(opened.Recorder);
    }

    if (!initialized) Application->Initialize(qtArgc, qtArgv);
    // A card calibrated on a screen in any earlier run still measures that screen.
    const TStartSettings remembered = LoadSettings(SettingsPath());
    for (const std::string& why : remembered.Ignored) std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
    CardCalibrations = remembered.CardPixelsPerMm;
    DisplayMeasures.CardPixelsPerMm = [](const std::string& Screen) -> std::optional<double> {
        const auto card = CardCalibrations.find(Screen);
        return card == CardCalibrations.end() ? std::nullopt : std::optional(card->second);
    };
    DisplayMeasures.ViewingDistanceMm = options.ViewingDistanceMm;
    DisplayMeasures.ViewingDistanceSource = "given";
    TStartChoice chosen;
    if (options.Ask) {
        std::optional<TStudy> study;
        recorder = AskForTheSession(name, options, study, chosen);
        if (!recorder) return 0;  // cancelled: nothing written
        StudyRun = nullptr;
        studyRun.reset();
        if (study) StudyRun = &studyRun.emplace(std::move(*study));
    }
    // Escape leaves the screen as it was measured before: the trials go on all the same.
    if (options.Calibrate) CalibrateTrialScreen(name);
    // The files given up for another one while a study waited on them: the rows they were
    // handed stay theirs.
    std::vector<std::unique_ptr<TTrialRecorder>> earlierFiles;
    if (recorder && StudyRun) {
        const std::string participant = options.Ask ? chosen.Participant : *options.Participant;
        const std::optional<std::string> session =
            options.Ask ? (chosen.Session.empty() ? std::nullopt : std::optional<std::string>(chosen.Session))
                        : options.Session;
        ChooseDataFile = [&recorder, &earlierFiles, participant, session]() -> TDataFileChoice {
            const std::string path = ChooseAnotherDataFile(recorder->Path());
            if (path.empty()) return {};
            TTrialRecorder::TOpened opened = TTrialRecorder::Open(path, participant, session, PVELMAR_VERSION);
            if (!opened.Recorder) return {nullptr, opened.Error};
            earlierFiles.push_back(std::move(recorder));
            recorder = std::move(opened.Recorder);
            return {recorder.get(), ""};
        };
    }
    std::optional<TTrialLog> log;
    if (recorder) TrialLog = &log.emplace(*recorder);
    Application->CreateForm(Form1);
    const int status = Application->Run();
    // A study run from the start dialog ends with its report on offer.
    if (options.Ask && StudyRun && StudyRun->Finished() && recorder) {
        const std::optional<std::string> session =
            chosen.Session.empty() ? std::nullopt : std::optional<std::string>(chosen.Session);
        OfferReport(recorder->Path(), chosen.Participant, session, PVELMAR_VERSION, OpenInBrowser);
    }
    return status;
}
