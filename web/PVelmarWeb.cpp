// PVelmar in the browser: the same form and trials as the desktop program, its rows handed to the
// page (page.js), which keeps them, sends them on and offers them for download.
//   PVelmar --participant ID [--session S] [--lang en]   (the page passes its address's values)
#include <emscripten.h>

#include <optional>
#include <string>

#include "Forms.h"
#include "TrialLog.h"
#include "TrialRecorder.h"
#include "UVelmar.h"
#include "web/WebPage.h"

namespace {

// clang-format off
EM_JS(void, PageRow, (const char* Header, const char* Row), {
    Module.pageRow(UTF8ToString(Header), UTF8ToString(Row));
});
// clang-format on

// The desktop's columns with the browser's own measures after them: the device pixel ratio and
// the viewport's size in CSS pixels, which the client size in device pixels came from.
class TPageRecorder final : public TTrialSink {
public:
    TPageRecorder(std::string Participant, std::optional<std::string> Session)
        : FParticipant(std::move(Participant)), FSession(std::move(Session)) {}

    std::string Append(const TTrialRecord& Record) override {
        TTrialRecord record = Record;
        record.DevicePixelRatio = WebPage::DevicePixelRatio();
        record.ViewportCssWidth = WebPage::ViewportCssWidth();
        record.ViewportCssHeight = WebPage::ViewportCssHeight();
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
};

}  // namespace

int main(int argc, char** argv) {
    std::string participant = "NA";
    std::optional<std::string> session;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--participant") participant = argv[i + 1];
        if (name == "--session") session = argv[i + 1];
        if (name == "--lang" && std::string(argv[i + 1]) == "en") Language = TLanguage::English;
    }
    // All of this lives as long as the page: the browser runs the message loop after main returns.
    static TPageRecorder recorder(participant, session);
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
