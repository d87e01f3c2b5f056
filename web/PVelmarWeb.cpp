// PVelmar in the browser: the same form and trials as the desktop program, its rows handed to its
// host (the page, or the jsPsych plugin; web/host.js is their one contract with it), which keeps
// them, sends them on and offers them for download.
//   PVelmar --address=QUERY [--plugin --parameters=PAIRS --drawn-participant=ID] [--served]
//           [--study-file=NAME | --study-name=NAME] [--px-per-mm=X]
//           [--viewing-distance=MM --distance-source=blind_spot|virtual_chinrest]
// The host hands its address (and the plugin its parameters) over as they are: what they mean,
// and what of them is refused, is the options' code's (ReadAddress), as on the desktop. The
// study's text the host fetched is in /host/study; the measures are what the host measured.
#include <emscripten.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Forms.h"
#include "Options.h"
#include "SmallFile.h"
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

namespace {

std::string Json(std::string_view Text) {
    std::string out = "\"";
    for (const char c : Text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The host's own arguments, and the options it measured, which go on as they are.
struct THostArgs {
    std::string Address, Parameters, DrawnParticipant;
    THost Host = THost::Page;
    bool Served = false;
    std::optional<std::string> StudyFile, StudyName;
    std::vector<std::string> Measures;
};

THostArgs ReadHostArgs(int argc, char** argv) {
    THostArgs h;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view Name) -> std::optional<std::string> {
            if (!arg.starts_with(Name) || arg.size() <= Name.size() || arg[Name.size()] != '=') return std::nullopt;
            return std::string(arg.substr(Name.size() + 1));
        };
        if (auto v = value("--address")) h.Address = *v;
        else if (auto v = value("--parameters")) h.Parameters = *v;
        else if (auto v = value("--drawn-participant")) h.DrawnParticipant = *v;
        else if (auto v = value("--study-file")) h.StudyFile = v;
        else if (auto v = value("--study-name")) h.StudyName = v;
        else if (arg == "--plugin") h.Host = THost::Plugin;
        else if (arg == "--served") h.Served = true;
        else h.Measures.emplace_back(arg);
    }
    return h;
}

}  // namespace

// What the host must do before the program can start, from its address (and the plugin's
// parameters): {"ask": no participant, so ask who the subject is; "stop": why it cannot start at
// all, or ""; "studyFile": the study file beside the page to fetch, or null; "study": whether
// the program runs a study; "participant", "session": whom the rows name, null when not known;
// "calibrate": {"card", "blindSpot"}: what the page measures before the first trial}. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* pvelmar_address(const char* Address, const char* Parameters, int Plugin,
                                                             int Served) {
    static std::string answer;
    const TAddressRead read = ReadAddress(Address, Parameters, Plugin ? THost::Plugin : THost::Page, Served != 0);
    // Who the rows will name, once the program takes the address.
    std::vector<const char*> argv{"PVelmar"};
    for (const std::string& a : read.Args) argv.push_back(a.c_str());
    const TParseResult parsed =
        ParseOptions(static_cast<int>(argv.size()), argv.data(), "PVelmar", PVELMAR_VERSION, TRowsGoTo::Page);
    const auto id = [&](const std::optional<std::string>& Value) {
        return parsed.ExitStatus || !Value ? std::string("null") : Json(*Value);
    };
    answer = std::string("{\"ask\":") + (read.AskWho ? "true" : "false") + ",\"stop\":" + Json(read.Stop) +
             ",\"studyFile\":" + (read.StudyFile ? Json(*read.StudyFile) : "null") +
             ",\"study\":" + (read.StudyName || read.StudyFile ? "true" : "false") +
             ",\"participant\":" + id(parsed.Options.Participant) + ",\"session\":" + id(parsed.Options.Session) +
             ",\"calibrate\":{\"card\":" + (read.CalibrateCard ? "true" : "false") +
             ",\"blindSpot\":" + (read.CalibrateBlindSpot ? "true" : "false") + "}}";
    return answer.c_str();
}

int main(int argc, char** argv) {
    const THostArgs host = ReadHostArgs(argc, argv);
    const TAddressRead read = ReadAddress(host.Address, host.Parameters, host.Host, host.Served, host.DrawnParticipant);
    if (!read.Stop.empty()) {
        // The host asks pvelmar_address first and starts no program that cannot start.
        PageStopped(read.Stop.c_str());
        return 0;
    }
    std::vector<std::string> args{"PVelmar"};
    args.insert(args.end(), host.Measures.begin(), host.Measures.end());
    const bool measured = std::any_of(host.Measures.begin(), host.Measures.end(),
                                      [](const std::string& a) { return a.starts_with("--viewing-distance"); });
    if (read.GivenDistanceMm && !measured)
        args.insert(args.end(), {"--viewing-distance=" + *read.GivenDistanceMm, "--distance-source=given"});
    args.insert(args.end(), read.Args.begin(), read.Args.end());
    // The study goes where the desktop's would be, as a file of the name that names it in the rows.
    std::optional<std::string> studyText = read.StudyText;
    std::optional<std::string> studyName = read.StudyName;
    if (read.StudyGivenAsText || host.StudyFile || host.StudyName) {
        // The study's own size limit is ReadStudy's, below, with its message.
        studyText = ReadSmallFile("/host/study", size_t{1} << 30).Text;
        if (host.StudyFile) studyName = StudyFileName(host.StudyFile->empty() ? "study" : *host.StudyFile);
        else if (host.StudyName) studyName = StudyFileName(*host.StudyName) + ".study";
    }
    if (studyName) {
        const std::string path = "/study/" + *studyName;
        mkdir("/study", 0755);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(studyText->data(), 1, studyText->size(), f);
            std::fclose(f);
        }
        args.push_back("--study=" + path);
    }
    std::vector<const char*> argvs;
    for (const std::string& a : args) argvs.push_back(a.c_str());
    // The host's values, checked as the desktop checks its command line.
    const TParseResult parsed =
        ParseOptions(static_cast<int>(argvs.size()), argvs.data(), "PVelmar", PVELMAR_VERSION, TRowsGoTo::Page);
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
