// PVelmar in the browser: the same form and trials as the desktop program, its rows handed to the
// page (page.js), which keeps them, sends them on and offers them for download.
//   PVelmar --participant=ID [--session=S] [--lang=ja|en] [--study=FILE] [--px-per-mm=X]
//           [--viewing-distance=MM --distance-source=given|blind_spot|virtual_chinrest] [panel IDs]
//   (the page passes its address's values
//   as they are; a value the desktop would refuse, the page asks again for, with the reason)
#include <emscripten.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Forms.h"
#include "Options.h"
#include "Study.h"
#include "StudyRun.h"
#include "TrialLog.h"
#include "TrialRecorder.h"
#include "UVelmar.h"
#include "web/WebPage.h"

namespace {

// clang-format off
EM_JS(void, PageRow, (const char* Header, const char* Row), {
    Module.pageRow(UTF8ToString(Header), UTF8ToString(Row));
});
EM_JS(void, PageRefused, (const char* Why), { Module.pageRefused(UTF8ToString(Why)); });
EM_JS(void, PageStopped, (const char* Why), { Module.pageStopped(UTF8ToString(Why)); });
// clang-format on

// The desktop's columns with the browser's own measures after them: the device pixel ratio and
// the viewport's size in CSS pixels, which the client size in device pixels came from; then the
// recruiting panel's IDs the page was opened with, the same in every row of the session.
class TPageRecorder final : public TTrialSink {
public:
    explicit TPageRecorder(const TOptions& Options)
        : FParticipant(*Options.Participant), FSession(Options.Session) {
        for (std::size_t i = 0; i < kPanelIdCount; ++i) FPanelIds[i] = Options.PanelIds[i].value_or("");
    }

    std::string Append(const TTrialRecord& Record) override {
        TTrialRecord record = Record;
        record.DevicePixelRatio = WebPage::DevicePixelRatio();
        record.ViewportCssWidth = WebPage::ViewportCssWidth();
        record.ViewportCssHeight = WebPage::ViewportCssHeight();
        record.PanelIds = FPanelIds;
        std::string header = TTrialRecorder::Header(TColumns::Page);
        std::string row = TTrialRecorder::Row(record, FParticipant, FSession, PVELMAR_VERSION, TColumns::Page);
        header.pop_back();  // the page joins its lines itself
        row.pop_back();
        PageRow(header.c_str(), row.c_str());
        return {};
    }

private:
    std::string FParticipant;
    std::optional<std::string> FSession;
    std::array<std::string, kPanelIdCount> FPanelIds;
};

}  // namespace

// For a host that ends its own trial at each row (the jsPsych plugin): whether the study's last
// planned trial has been shown, so that the host knows the plan is done without counting it
// again itself. 0 without a study.
extern "C" EMSCRIPTEN_KEEPALIVE int pvelmar_study_finished() { return StudyRun && StudyRun->Finished() ? 1 : 0; }

int main(int argc, char** argv) {
    // The page's address values, checked as the desktop checks its command line.
    const TParseResult parsed = ParseOptions(argc, argv, "PVelmar", PVELMAR_VERSION, TRowsGoTo::Page);
    if (parsed.ExitStatus) {
        // The line that says why, without the program's name and the usage the desktop prints.
        std::string why = parsed.Err.empty() ? parsed.Out : parsed.Err;
        why = why.substr(0, why.find('\n'));
        if (why.starts_with("PVelmar: ")) why.erase(0, std::string_view("PVelmar: ").size());
        PageRefused(why.c_str());
        return 0;
    }
    if (parsed.Options.Language) Language = *parsed.Options.Language;
    // The page's card calibration measured the screen the browser shows it on, whatever the
    // system calls that screen.
    if (const std::optional<double> card = parsed.Options.PixelsPerMm)
        DisplayMeasures.CardPixelsPerMm = [card](const std::string&) { return card; };
    DisplayMeasures.ViewingDistanceMm = parsed.Options.ViewingDistanceMm;
    DisplayMeasures.ViewingDistanceSource = parsed.Options.DistanceSource.value_or("given");
    // The study the page was given, written into the program's files by the page: read and
    // checked as the desktop reads and checks its file.
    static std::optional<TStudyRun> studyRun;
    if (parsed.Options.Study) {
        TStudyRead read = ReadStudy(*parsed.Options.Study);
        if (!read.Study) {
            std::string why = read.Error;
            if (why.starts_with("/study/")) why.erase(0, std::string_view("/study/").size());
            PageStopped(why.c_str());
            return 0;
        }
        StudyRun = &studyRun.emplace(std::move(*read.Study));
    }
    // All of this lives as long as the page: the browser runs the message loop after main returns.
    static TPageRecorder recorder(parsed.Options);
    static TTrialLog log(recorder);
    TrialLog = &log;
    static TApplication application;
    int appArgc = 1;
    char name[] = "PVelmar";
    char* appArgv[] = {name, nullptr};
    Application->Initialize(appArgc, appArgv);
    Application->CreateForm(Form1);
    WebPage::AskFullScreenBeforeClick(*Form1->GOButton);
    return Application->Run();
}
