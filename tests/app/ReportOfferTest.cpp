// The report offered at the end of a study: the session's page found among the report's files,
// and the offer driven as the experimenter answers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MakeReport.h"
#include "ReportOffer.h"

namespace {

// PageOf must match the participant and the session exactly, not a tail of the file name. XP07
// never gets P07's page, and an absent session matches only an "NA" page. XP07 without a session
// and the unknown P08 both get "".
TEST(ReportOffer, TheSessionsPageIsFoundAmongTheReportsFiles) {
    TReport report;
    report.Outcome = TReport::TOutcome::Written;
    report.Pages = {{"P07", "2", "/d/pvelmar-3-P07-session-2.html"},
                    {"XP07", "2", "/d/pvelmar-3-XP07-session-2.html"},
                    {"a-P07", "NA", "/d/pvelmar-3-a-P07.html"},
                    {"P07", "NA", "/d/pvelmar-3-P07.html"}};
    const struct {
        std::string Participant;
        std::optional<std::string> Session;
        std::string Page;
    } cases[] = {
        {"P07", "2", "/d/pvelmar-3-P07-session-2.html"},
        {"XP07", "2", "/d/pvelmar-3-XP07-session-2.html"},
        {"P07", std::nullopt, "/d/pvelmar-3-P07.html"},
        {"a-P07", std::nullopt, "/d/pvelmar-3-a-P07.html"},
        {"P08", "2", ""},
        {"XP07", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Participant);
        EXPECT_EQ(report.PageOf(c.Participant, c.Session), c.Page);
    }
}

// Answers the message boxes that come up, one after the other, with Buttons in turn, and keeps
// their texts; stops with the last answer.
void Answer(std::vector<QMessageBox::StandardButton> Buttons, std::vector<std::string>& Texts) {
    // Answer returns at once, so the timer lives on the heap and fires inside the modal loops
    // OfferReport opens later. Texts is captured by reference and must outlive the timer.
    auto* poll = new QTimer;
    poll->setInterval(5);
    // The counter sits behind a shared_ptr because the lambda is not mutable.
    auto next = std::make_shared<size_t>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, Buttons, next, &Texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks with no visible message box, or with every answer given, do nothing and wait for
        // the next tick.
        if (!box || !box->isVisible() || *next >= Buttons.size()) return;
        QAbstractButton* button = box->button(Buttons[*next]);
        // A box without the wanted button is left for a later tick.
        if (!button) return;
        Texts.push_back(box->text().toStdString());
        ++*next;
        // deleteLater defers the deletion to the event loop, so the timer is not destroyed while
        // this lambda runs.
        if (*next == Buttons.size()) poll->deleteLater();
        button->click();
    });
    poll->start();
}

// A folder of the test's own, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = testing::TempDir() + "report-offer.XXXXXX";
        // mkdtemp fills in the Xs in place; on failure Path stays empty, which each test asserts
        // against.
        if (mkdtemp(pattern.data())) Path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing.
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    std::string Path;
};

std::set<std::string> FilesIn(const std::string& Folder) {
    std::set<std::string> names;
    // Only the bare names are kept, so the sets compare with plain file names.
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.insert(entry.path().filename().string());
    return names;
}

// A data file of participant P07, session 2, as the program writes it; Damage lets a test spoil it.
std::string WriteTrials(const std::string& Folder, const std::function<void(std::string&)>& Damage = {}) {
    // Binary mode keeps the fixture's bytes, line ends included, before Damage changes them.
    std::ifstream in(PVELMAR_REPORT_FIXTURES "/study.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string trials = text.str();
    if (Damage) Damage(trials);
    const std::string path = Folder + "/trials.csv";
    std::ofstream(path, std::ios::binary) << trials;
    return path;
}

// Page faults of every child process this one has waited for: any program started and finished
// adds to them.
long ChildFaults() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Only finished children that were waited for are counted.
    return usage.ru_minflt + usage.ru_majflt;
}

TEST(ReportOffer, YesMakesTheReportAndOpensThePageNoDoesNeither) {
    TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string trials = WriteTrials(dir.Path);
    std::vector<std::string> opened, texts;
    const auto open = [&](const std::string& Page) { opened.push_back(Page); };
    // The answers are scheduled before OfferReport, which blocks in its box.
    Answer({QMessageBox::No}, texts);
    OfferReport(trials, "P07", "2", "9.9.9", open);
    EXPECT_EQ(FilesIn(dir.Path), std::set<std::string>{"trials.csv"});
    EXPECT_TRUE(opened.empty());

    // Making the report must not start any program, so the children's fault count must not change.
    const long faults = ChildFaults();
    Answer({QMessageBox::Yes}, texts);
    OfferReport(trials, "P07", "2", "9.9.9", open);
    EXPECT_EQ(ChildFaults(), faults) << "a program was run to make the report";
    EXPECT_EQ(FilesIn(dir.Path),
              (std::set<std::string>{"trials.csv", "pvelmar-P07-session-2.html", "pvelmar-study-other.html",
                                     "pvelmar-study-other.csv", "pvelmar-summary.csv"}));
    EXPECT_EQ(opened, std::vector<std::string>{dir.Path + "/pvelmar-P07-session-2.html"});
    std::ifstream page(dir.Path + "/pvelmar-P07-session-2.html");
    std::stringstream html;
    html << page.rdbuf();
    EXPECT_NE(html.str().find("9.9.9"), std::string::npos) << "the page does not name the program's version";
    // Texts gathers both calls: [0] is the offer answered No, [1] the offer answered Yes, which
    // names the data file.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find(trials), std::string::npos);
}

TEST(ReportOffer, AReportThatCannotBeMadeSaysWhyAndOpensNothing) {
    TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string trials = WriteTrials(dir.Path, [](std::string& Text) {
        // Each find skips one more line, so line4 is the offset where the fourth line begins.
        const std::size_t line4 = Text.find('\n', Text.find('\n', Text.find('\n') + 1) + 1) + 1;
        // The insertion falls just after "x11", adding one field to that row.
        Text.insert(Text.find(",x11,", line4) + 4, ",extra");
    });
    std::vector<std::string> opened, texts;
    Answer({QMessageBox::Yes, QMessageBox::Ok}, texts);
    OfferReport(trials, "P07", std::nullopt, "9.9.9", [&](const std::string& Page) { opened.push_back(Page); });
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(FilesIn(dir.Path), std::set<std::string>{"trials.csv"});
    ASSERT_EQ(texts.size(), 2u);
    // [0] is the offer answered Yes, [1] the box answered Ok, which gives the file, line and
    // reason.
    EXPECT_NE(texts[1].find("trials.csv:4: the row has 31 fields"), std::string::npos) << texts[1];
}

}  // namespace
