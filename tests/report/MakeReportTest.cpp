// The report made in process: what it says it wrote is what is on disk, whose page is whose, and
// a report that cannot be made says why and leaves the folder as it found it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MakeReport.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = testing::TempDir() + "make-report.XXXXXX";
        if (mkdtemp(pattern.data())) Path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!Path.empty()) fs::remove_all(Path, ignored);
    }
    std::string Path;
};

std::string Read(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// Every path under Folder, hidden files included.
std::set<std::string> Everything(const std::string& Folder) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(Folder)) paths.insert(entry.path().string());
    return paths;
}

const std::string kFixture = PVELMAR_REPORT_FIXTURES "/study.csv";

// The fixture's trials (participant P07, session 2, study "other") under another participant and
// session.
std::string TrialsOf(const std::string& Participant, const std::string& Session) {
    std::string text = Read(kFixture);
    std::string out = text.substr(0, text.find('\n') + 1);
    std::stringstream rows(text.substr(out.size()));
    for (std::string row; std::getline(rows, row);) out += Participant + "," + Session + row.substr(row.find(",2,") + 2) + "\n";
    return out;
}

// Sets the process's umask for as long as it lives.
struct ScopedUmask {
    explicit ScopedUmask(mode_t Mask) : Old(umask(Mask)) {}
    ~ScopedUmask() { umask(Old); }
    mode_t Old;
};

// One report after another into one folder: each time, the files it names are exactly the files
// that came to be, as readable as any file the user makes, the sets numbered apart, and each
// session's page is the one written for it.
TEST(MakeReport, WhatItReturnsIsWhatIsOnDisk) {
    const ScopedUmask mask(027);
    TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string data = dir.Path + "/data";
    fs::create_directory(data);
    const std::string trials = data + "/trials.csv";
    Write(trials, Read(kFixture));
    // Two participants whose names make the same file name part, and a session left out.
    const std::string alike = data + "/alike.csv";
    Write(alike, TrialsOf("P 7", "2") + TrialsOf("P_7", "2").substr(Read(kFixture).find('\n') + 1) +
                     TrialsOf("Q", "NA").substr(Read(kFixture).find('\n') + 1));

    const struct {
        const char* Name;
        std::vector<std::string> Files;
        std::optional<std::string> Folder;
        std::vector<std::string> Written;  // in the order returned, in the folder the report goes to
        std::vector<std::pair<std::string, std::optional<std::string>>> Pages;  // participant, session in order
    } cases[] = {
        {"beside the data file", {trials}, std::nullopt,
         {"pvelmar-P07-session-2.html", "pvelmar-study-other.html", "pvelmar-study-other.csv", "pvelmar-summary.csv"},
         {{"P07", "2"}}},
        {"the same again, numbered", {trials}, std::nullopt,
         {"pvelmar-2-P07-session-2.html", "pvelmar-2-study-other.html", "pvelmar-2-study-other.csv",
          "pvelmar-2-summary.csv"},
         {{"P07", "2"}}},
        {"into a folder made for it", {trials}, dir.Path + "/out/deeper",
         {"pvelmar-P07-session-2.html", "pvelmar-study-other.html", "pvelmar-study-other.csv", "pvelmar-summary.csv"},
         {{"P07", "2"}}},
        {"names alike told apart", {alike}, dir.Path + "/alike",
         {"pvelmar-P_7-session-2.html", "pvelmar-P_7-session-2-2.html", "pvelmar-Q.html", "pvelmar-study-other.html",
          "pvelmar-study-other.csv", "pvelmar-summary.csv"},
         {{"P 7", "2"}, {"P_7", "2"}, {"Q", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = c.Folder.value_or(data);
        const std::set<std::string> before = fs::exists(folder) ? Everything(folder) : std::set<std::string>{};
        const TReport report = MakeReport(c.Files, c.Folder, "9.9.9");
        ASSERT_EQ(report.Outcome, TReport::TOutcome::Written) << report.Error;
        EXPECT_EQ(report.Error, "");
        std::vector<std::string> written;
        for (const std::string& name : c.Written) written.push_back((fs::path(folder) / name).string());
        EXPECT_EQ(report.Files, written);
        std::set<std::string> now = Everything(folder);
        for (const std::string& path : before) now.erase(path);
        EXPECT_EQ(now, std::set<std::string>(written.begin(), written.end()));
        for (const std::string& path : written) {
            EXPECT_EQ(fs::status(path).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
                << path;
        }

        ASSERT_EQ(report.Pages.size(), c.Pages.size());
        std::set<std::string> pages;
        for (const auto& [participant, session] : c.Pages) {
            const std::string page = report.PageOf(participant, session);
            SCOPED_TRACE(participant);
            EXPECT_NE(std::find(written.begin(), written.end(), page), written.end()) << page;
            // The page itself says whose it is.
            EXPECT_NE(Read(page).find(participant), std::string::npos) << page;
            pages.insert(page);
        }
        EXPECT_EQ(pages.size(), c.Pages.size()) << "two sessions were given one page";
        EXPECT_EQ(report.PageOf("nobody", std::nullopt), "");
    }
}

// Keeps writes to a file at most Bytes long, a write beyond failing as on a full disk, for as
// long as it lives.
struct ScopedFileSizeLimit {
    explicit ScopedFileSizeLimit(rlim_t Bytes) {
        getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{Bytes, Old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    rlimit Old{};
    void (*OldHandler)(int);
};

TEST(MakeReport, AReportThatCannotBeMadeSaysWhyAndLeavesNothing) {
    TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string good = dir.Path + "/good.csv";
    Write(good, Read(kFixture));
    const std::string header = Read(kFixture).substr(0, Read(kFixture).find('\n') + 1);
    const std::string headerOnly = dir.Path + "/header.csv";
    Write(headerOnly, header);
    std::string spoilt = Read(kFixture);
    const std::size_t line4 = spoilt.find('\n', spoilt.find('\n', spoilt.find('\n') + 1) + 1) + 1;
    spoilt.insert(spoilt.find(",x11,", line4) + 4, ",extra");
    const std::string bad = dir.Path + "/bad.csv";
    Write(bad, spoilt);
    const std::string aFile = dir.Path + "/a-file";
    Write(aFile, "");
    // A short session first, so that the first page written is not the largest file.
    const std::string twoSessions = dir.Path + "/two.csv";
    {
        const std::string shortSession = TrialsOf("A", "1");
        std::size_t end = 0;
        for (int line = 0; line < 4; ++line) end = shortSession.find('\n', end) + 1;
        Write(twoSessions, shortSession.substr(0, end) + Read(kFixture).substr(header.size()));
    }

    // The first file a report writes just fits; a larger one after it does not.
    std::uintmax_t first = 0, largest = 0;
    {
        TempDir probe;
        const TReport made = MakeReport({twoSessions}, probe.Path, "9.9.9");
        ASSERT_EQ(made.Outcome, TReport::TOutcome::Written) << made.Error;
        first = fs::file_size(made.Files.front());
        for (const std::string& f : made.Files) largest = std::max(largest, fs::file_size(f));
        ASSERT_GT(largest, first);
    }

    const struct {
        const char* Name;
        std::vector<std::string> Files;
        std::optional<std::string> Folder;
        std::optional<rlim_t> Room;  // the most bytes a file may take
        TReport::TOutcome Outcome;
        std::string Error;  // the start of the reason
    } cases[] = {
        {"no data file", {}, std::nullopt, std::nullopt, TReport::TOutcome::Refused, "no data file given"},
        {"a malformed row", {good, bad}, std::nullopt, std::nullopt, TReport::TOutcome::Refused,
         bad + ":4: the row has 31 fields"},
        {"a file that is not there", {good, dir.Path + "/gone.csv"}, std::nullopt, std::nullopt,
         TReport::TOutcome::Refused, dir.Path + "/gone.csv"},
        {"no trials", {headerOnly}, std::nullopt, std::nullopt, TReport::TOutcome::Refused, "the files hold no trials"},
        {"a file where the folder would be", {good}, aFile + "/out", std::nullopt, TReport::TOutcome::Refused,
         "the output folder " + aFile + "/out cannot be made"},
        {"a disk that fills up half way", {twoSessions}, std::nullopt, first, TReport::TOutcome::NotWritten,
         "cannot write " + dir.Path + "/pvelmar-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::set<std::string> before = Everything(dir.Path);
        std::optional<ScopedFileSizeLimit> room;
        if (c.Room) room.emplace(*c.Room);
        const TReport report = MakeReport(c.Files, c.Folder, "9.9.9");
        room.reset();
        EXPECT_EQ(report.Outcome, c.Outcome);
        EXPECT_EQ(report.Error.substr(0, c.Error.size()), c.Error) << report.Error;
        EXPECT_TRUE(report.Files.empty());
        EXPECT_TRUE(report.Pages.empty());
        EXPECT_EQ(Everything(dir.Path), before);
    }
}

}  // namespace
