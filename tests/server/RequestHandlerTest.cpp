// The protocol of docs/server.md, request by request, on a real SQLite store in a folder of the
// test's own: what each request is answered, and what is stored after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "DataFile.h"
#include "ExportCsv.h"
#include "RequestHandler.h"
#include "SqliteStore.h"
#include "TrialRecorder.h"

namespace fs = std::filesystem;

namespace {

// Writes Text as raw bytes, with no line-end translation. It first creates any missing parent
// folders, so a fixture such as site/sub/index.html needs only one call.
void Write(const fs::path& Path, const std::string& Text) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

// Reads the whole file back byte for byte. The token test uses it to search the database files on
// disk for the token's raw text.
std::string ReadAll(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills a trial record in which only Study, Trial and Participant vary. Block and Lower follow
// Trial, so two trials of one run differ in several columns: trial 3, for example, gets Block 3
// and Lower 253.
TTrialRecord Record(const std::string& Study, int64_t Trial, const std::string& Participant) {
    TTrialRecord r;
    r.Trial = Trial;
    r.Study = Study;
    r.StudyDigest = "0123456789abcdef";
    r.Block = static_cast<int32_t>(Trial);
    r.Start = "-20";
    r.Series = "ascending";
    r.ClientWidth = 1024;
    r.ClientHeight = 668;
    r.Platform = "web";
    r.Upper = 256;
    r.Lower = 250 + static_cast<int>(Trial);
    r.DevicePixelRatio = 1;
    // The panel ID is built from Participant, so each participant's row also carries a panel ID of
    // its own. The dereference relies on PanelOf knowing "prolific_pid".
    r.PanelIds[*PanelOf("prolific_pid")] = "5f0c" + Participant;
    return r;
}

// A page's row for Study, as the page makes it (or as the desktop writes it to its file).
std::string PageRow(const std::string& Study, int64_t Trial, const std::string& Participant = "P1",
                    TColumns Columns = TColumns::Page) {
    // Formats the record with the recorder's own Row, so the test posts exactly what a page sends.
    std::string row = TTrialRecorder::Row(Record(Study, Trial, Participant), Participant, std::string("1"), "1.2.0",
                                          Columns);
    // Row's result ends in its line end. Dropping it lets each case choose LF, CR LF or no line
    // end at all.
    row.pop_back();
    return row;
}

std::string PageHeader() {
    // Header also ends in a line end, which is dropped here for the same reason as in PageRow.
    std::string h = TTrialRecorder::Header(TColumns::Page);
    h.pop_back();
    return h;
}

// Each test gets its own temporary folder holding two study files and a site to serve. The site
// includes a README, a hidden file, a subfolder and two symlinks, one of which leads outside the
// site. A package folder, a fresh SQLite store and a handler over all of these complete the
// fixture.
class TServerHandler : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the name must be a writable array. A null
        // result means no folder was made, and the ASSERT ends SetUp.
        char name[] = "/tmp/pvelmar-server-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        Dir = name;
        // demo has 4 trials and 1 practice trial. The run answer reports 5 trials, and the row
        // test caps a run at 4 + 1 + 5 = 10 rows.
        Write(Dir / "studies" / "demo.study", "trials = 4\npractice = 1\nstarts = -20, 20\n");
        // A second hosted study lets tokens and rows be tried across studies.
        Write(Dir / "studies" / "other.study", "trials = 2\nstarts = 10%\norder = fixed\n");
        Write(Dir / "site" / "index.html", "<!doctype html>\n<html>\n<head>\n<title>P</title>\n</head>\n</html>\n");
        Write(Dir / "site" / "page.js", "// page\n");
        // Giving the length keeps the leading NUL byte, which the C-string constructor would stop
        // at.
        Write(Dir / "site" / "PVelmar.wasm", std::string("\0asm", 4));
        Write(Dir / "site" / "page.css", "body{}");
        // README.md and .hidden.js lie inside the site, but the file test expects 404 for both.
        Write(Dir / "site" / "README.md", "notes");
        Write(Dir / "site" / ".hidden.js", "hidden");
        Write(Dir / "site" / "sub" / "index.html", "<p>sub</p>");
        // outside.js sits beside the site folder, as the target of the escape paths in the file
        // test.
        Write(Dir / "outside.js", "outside");
        // out-link.js leads out of the site and must get 404, while in-link.js points back inside
        // and is served.
        fs::create_symlink(Dir / "outside.js", Dir / "site" / "out-link.js");
        fs::create_symlink(Dir / "site" / "page.js", Dir / "site" / "in-link.js");
        // Served under /jspsych-pvelmar/ in the file test.
        Write(Dir / "package" / "examples" / "experiment.html", "<p>example</p>");
        Studies = LoadStudies((Dir / "studies").string());
        ASSERT_EQ(Studies.ByName.size(), 2u);
        // The database lives in the test folder, so TearDown's remove_all deletes it together with
        // the fixtures.
        TStoreOpened opened = OpenSqliteStore((Dir / "rows.sqlite").string());
        ASSERT_TRUE(opened.Store) << opened.Error;
        Store = std::move(opened.Store);
        // ExportToken is still unset at this point, so this handler has no export. The export test
        // sets the token and builds a new handler.
        Handler = std::make_unique<TRequestHandler>(Studies, *Store, (Dir / "site").string(),
                                                    (Dir / "package").string(), ExportToken);
    }
    // The handler goes first because it holds a reference to *Store. The folder is removed only
    // after the store is closed.
    void TearDown() override {
        Handler.reset();
        Store.reset();
        fs::remove_all(Dir);
    }

    // Builds a request the way the server hands one over. The query is split off the path, the run
    // token travels in its own field, and the peer is always loopback.
    TResponse Send(std::string Method, std::string Path, std::string Body = "", std::string Run = "") {
        TRequest r;
        r.Method = std::move(Method);
        // Only the first '?' splits: "/demo?participant=P%201&lang=en" becomes Path "/demo" and
        // Query "participant=P%201&lang=en".
        const size_t q = Path.find('?');
        if (q != std::string::npos) {
            r.Query = Path.substr(q + 1);
            Path.resize(q);
        }
        r.Path = std::move(Path);
        r.Run = std::move(Run);
        r.Body = std::move(Body);
        r.Peer = "127.0.0.1";
        TResponse response = Handler->Handle(r);
        // Every refusal says why (one log line), and nothing else does.
        EXPECT_EQ(response.Refusal.empty(), response.Status < 400) << r.Method << " " << r.Path;
        return response;
    }

    // A new run's token for Study.
    std::string NewRun(const std::string& Study) {
        // A new run is created by POST /<study>/runs. The answer is 201, with the run's
        // 32-hex-digit token in its JSON.
        const TResponse r = Send("POST", "/" + Study + "/runs");
        EXPECT_EQ(r.Status, 201) << r.Body;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.Body, m, std::regex("\"run\": \"([0-9a-f]{32})\"")));
        // If no token was found, m[1] is an unmatched group and yields an empty string, so the
        // test fails on the requests that follow rather than crashing here.
        return m[1];
    }

    TResponse PostRow(const std::string& Study, const std::string& Run, const std::string& Body) {
        // The token goes both into the query and into Run, the two places the handler receives it.
        return Send("POST", "/" + Study + "/rows?run=" + Run, Body, Run);
    }

    // nullopt selects no single study, so this returns every study's rows, each without its line
    // end.
    std::vector<std::string> StoredRows() { return Store->Rows(std::nullopt); }

    fs::path Dir;
    THostedStudies Studies;
    std::unique_ptr<TStore> Store;
    // Left unset by SetUp; only the export test gives it a value.
    std::optional<std::string> ExportToken;
    std::unique_ptr<TRequestHandler> Handler;
};

// Each case runs on a fresh folder, store and handler, with one new run per study. Stored
// therefore counts only the rows that this case's own requests left behind.
TEST_F(TServerHandler, EachRowRequestIsAnsweredAsTheProtocolSaysAndOnlyTakenRowsAreStored) {
    struct TContext {
        std::string Run;       // a run of demo's
        std::string OtherRun;  // a run of other's
    };
    struct TCase {
        const char* What;
        std::function<TResponse(TServerHandler&, const TContext&)> Request;
        int Status;
        size_t Stored;  // rows stored after it, in all
    };
    // Trial 1 of P1. Most cases reuse it, so a resent row is byte for byte the stored one.
    const std::string row = PageRow("demo", 1);
    const std::string header = PageHeader();
    const std::vector<TCase> cases = {
        {"a row", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, row + "\n"); }, 201, 1},
        {"a row without its line end", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, row); }, 201, 1},
        {"the page's header, then a row",
         [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, header + "\n" + row + "\n"); }, 201, 1},
        {"a row with CR LF", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, header + "\r\n" + row + "\r\n"); },
         201, 1},
        {"the same row again",
         [&](auto& t, auto& c) {
             // The first post is stored and answered 201. The same row again, this time after the
             // header, is answered 200 and not stored a second time.
             EXPECT_EQ(t.PostRow("demo", c.Run, row + "\n").Status, 201);
             return t.PostRow("demo", c.Run, header + "\n" + row + "\n");
         },
         200, 1},
        {"two rows", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, row + "\n" + PageRow("demo", 2) + "\n"); },
         400, 0},
        {"no row", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, header + "\n"); }, 400, 0},
        {"an empty body", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, ""); }, 400, 0},
        {"other columns",
         [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, "participant,trial,study\nP1,1,demo\n"); }, 400, 0},
        {"the data file's columns, without the page's",
         [&](auto& t, auto& c) {
             // Header(File) already ends in its line end, so header and row are simply joined. The
             // data file's columns are not the page's, and the body is refused with 400.
             return t.PostRow("demo", c.Run,
                              TTrialRecorder::Header(TColumns::File) + PageRow("demo", 1, "P1", TColumns::File) + "\n");
         },
         400, 0},
        {"a field too many", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, row + ",x\n"); }, 400, 0},
        {"a trial that is not a number",
         [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, std::regex_replace(row, std::regex("^P1,1,1,"), "P1,1,one,")); },
         400, 0},
        {"trial 0", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, PageRow("demo", 0)); }, 400, 0},
        {"a quote left open", [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, "\"P1," + row.substr(3)); }, 400, 0},
        {"a row of the other study",
         [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, PageRow("other", 1)); }, 400, 0},
        {"a forged token",
         [&](auto& t, auto&) { return t.PostRow("demo", "0123456789abcdef0123456789abcdef", row); }, 403, 0},
        {"no token", [&](auto& t, auto&) { return t.PostRow("demo", "", row); }, 403, 0},
        {"a token in capitals",
         [&](auto& t, auto& c) {
             // Tokens are matched as lowercase hex only, so the same token in capitals gets 403.
             std::string upper = c.Run;
             // The cast to unsigned char keeps std::toupper away from negative char values, which
             // it does not accept.
             for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return t.PostRow("demo", upper, row);
         },
         403, 0},
        {"a token that looks like SQL", [&](auto& t, auto&) { return t.PostRow("demo", "' OR '1'='1", row); }, 403, 0},
        {"the other study's token for this study's row",
         [&](auto& t, auto& c) { return t.PostRow("demo", c.OtherRun, row); }, 403, 0},
        {"this study's token at the other study",
         [&](auto& t, auto& c) { return t.PostRow("other", c.Run, PageRow("other", 1)); }, 403, 0},
        {"a study this server does not host",
         [&](auto& t, auto& c) { return t.PostRow("nosuch", c.Run, PageRow("nosuch", 1)); }, 404, 0},
        {"a body over 64 KiB",
         [&](auto& t, auto& c) { return t.PostRow("demo", c.Run, row + "\n" + std::string(kLargestBody, '\n')); }, 413,
         0},
        {"rows beyond the run's trials, practice and margin",
         [&](auto& t, auto& c) {
             // All 10 rows (4 trials, 1 practice, a margin of 5) are taken with 201. Trial 11 is
             // past the run's cap and gets 409, leaving the 10 rows stored.
             for (int trial = 1; trial <= 4 + 1 + 5; ++trial) {
                 EXPECT_EQ(t.PostRow("demo", c.Run, PageRow("demo", trial)).Status, 201);
             }
             return t.PostRow("demo", c.Run, PageRow("demo", 11));
         },
         409, 10},
        {"a full run's last row again",
         [&](auto& t, auto& c) {
             // Fills the run to its cap. Resending trial 10 is a duplicate and is answered 200,
             // not 409, so a full run can still confirm rows it already holds.
             for (int trial = 1; trial <= 10; ++trial) t.PostRow("demo", c.Run, PageRow("demo", trial));
             return t.PostRow("demo", c.Run, PageRow("demo", 10));
         },
         200, 10},
        {"GET on the rows", [&](auto& t, auto& c) { return t.Send("GET", "/demo/rows?run=" + c.Run, "", c.Run); }, 405, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Resets the fixture for every case. gtest's own TearDown after the test removes the last
        // case's folder.
        TearDown();
        SetUp();
        // Both runs exist before the request, so a case can use a valid token that belongs to the
        // wrong study.
        const TContext context{NewRun("demo"), NewRun("other")};
        const TResponse response = c.Request(*this, context);
        EXPECT_EQ(response.Status, c.Status) << response.Body;
        EXPECT_EQ(StoredRows().size(), c.Stored);
        if (c.Status == 503) {
            EXPECT_EQ(response.Headers, (decltype(response.Headers){{"Retry-After", "5"}}));
        }
    }
}

// The answer is one JSON line: the token, the rows path with that same token, the study's text
// with its line ends escaped, and trials 5, which is demo's 4 trials plus 1 practice.
TEST_F(TServerHandler, ANewRunGetsAFreshTokenTheStudyAndItsTrialsAndTheTokenIsNotStoredInClear) {
    const TResponse first = Send("POST", "/demo/runs");
    ASSERT_EQ(first.Status, 201);
    EXPECT_EQ(first.ContentType, "application/json");
    std::smatch m;
    // regex_match must cover the whole body, so an extra field, a changed order or a missing final
    // line end all fail. Each "\\\\n" in the source matches a backslash followed by n, the JSON
    // escape of a line end.
    ASSERT_TRUE(std::regex_match(first.Body, m,
                                 std::regex("\\{\"run\": \"([0-9a-f]{32})\", \"rows\": \"/demo/rows\\?run=([0-9a-f]{32})\", "
                                            "\"study\": \"trials = 4\\\\npractice = 1\\\\nstarts = -20, 20\\\\n\", "
                                            "\"trials\": 5\\}\n")))
        << first.Body;
    // The rows path carries the run's own token.
    EXPECT_EQ(m[1], m[2]);
    const std::string token = m[1];
    // A second run of the same study gets a different token.
    EXPECT_NE(NewRun("demo"), token);
    // Closing the store first lets SQLite finish writing its files. The write-ahead log is
    // searched only if it still exists, and the raw token must appear in neither file.
    Store.reset();
    for (const char* file : {"rows.sqlite", "rows.sqlite-wal"}) {
        if (fs::exists(Dir / file)) {
            EXPECT_EQ(ReadAll(Dir / file).find(token), std::string::npos) << file;
        }
    }
}

// Each ID is posted as the participant of its own trial in one run. After an export and a parse,
// every ID must come back unchanged, so neither the store nor the CSV export may alter or act on
// them.
TEST_F(TServerHandler, IdsThatLookLikeSqlOrFormulasAreStoredAsTheDataTheyAre) {
    const std::vector<std::string> ids = {"'; DROP TABLE pvelmar_rows; --", "=HYPERLINK(\"http://x\",\"y\")",
                                          "+1-2", "@SUM(A1)", "a,b\"c d", "x'); --"};
    const std::string run = NewRun("demo");
    for (size_t i = 0; i < ids.size(); ++i) {
        // Trials 1 to 6 stay within demo's cap of 10.
        ASSERT_EQ(PostRow("demo", run, PageRow("demo", static_cast<int64_t>(i + 1), ids[i])).Status, 201) << ids[i];
    }
    // Round trip: the exported CSV must read back through the data file parser with no error.
    const TDataFile read = ParseDataFile("export", ExportCsv(*Store, std::nullopt));
    ASSERT_EQ(read.Error, "");
    ASSERT_EQ(read.Rows.size(), ids.size());
    // Rows come back in trial order, so row i holds ID i.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(read.Rows[i].Participant, ids[i]);
    // A line break in an ID is what the program itself never writes: refused, as the report
    // refuses it, rather than stored to break the export's rows apart in other readers.
    EXPECT_EQ(PostRow("demo", run, PageRow("demo", static_cast<int64_t>(ids.size() + 1), "a\nb")).Status, 400);
}

// Three runs begin in the order demo, other, demo. Their rows are posted scrambled and some of
// them twice. The export must list runs in the order they began and rows by trial within each run.
TEST_F(TServerHandler, TheExportHasTheHeaderOnceEachRowOnceRunsInTheOrderTheyBeganAndRowsByTrial) {
    const std::string first = NewRun("demo");
    const std::string second = NewRun("other");
    const std::string third = NewRun("demo");
    // Out of order, interleaved and repeated, as pages resending after a lost answer would.
    const std::vector<std::tuple<std::string, std::string, int>> posts = {
        {"demo", third, 2}, {"demo", first, 3}, {"other", second, 1}, {"demo", first, 1}, {"demo", third, 1},
        {"demo", first, 3}, {"demo", first, 2}, {"other", second, 2}, {"demo", third, 2}, {"other", second, 1}};
    for (const auto& [study, run, trial] : posts) {
        // The participant is the token's first six digits, so each run's rows stay apart in the
        // export. A repeated post is answered 200.
        const int status = PostRow(study, run, PageRow(study, trial, run.substr(0, 6))).Status;
        EXPECT_TRUE(status == 201 || status == 200) << status;
    }
    const auto expected = [&](const std::vector<std::tuple<std::string, std::string, int>>& Rows) {
        std::string csv = TTrialRecorder::Header(TColumns::Page);
        for (const auto& [study, run, trial] : Rows) csv += PageRow(study, trial, run.substr(0, 6)) + "\n";
        return csv;
    };
    // Ten posts, three of them repeats, give seven rows: first's trials 1 to 3, second's 1 and 2,
    // third's 1 and 2.
    EXPECT_EQ(ExportCsv(*Store, std::nullopt),
              expected({{"demo", first, 1}, {"demo", first, 2}, {"demo", first, 3}, {"other", second, 1},
                        {"other", second, 2}, {"demo", third, 1}, {"demo", third, 2}}));
    // A study filter keeps only that study's rows. A study with no rows, such as "nosuch", still
    // gets the header alone.
    EXPECT_EQ(ExportCsv(*Store, std::string("other")), expected({{"other", second, 1}, {"other", second, 2}}));
    EXPECT_EQ(ExportCsv(*Store, std::string("nosuch")), TTrialRecorder::Header(TColumns::Page));
    const TDataFile read = ParseDataFile("export", ExportCsv(*Store, std::nullopt));
    EXPECT_EQ(read.Error, "");
    EXPECT_EQ(read.Rows.size(), 7u);
}

// Eight runs are shared by sixteen threads: threads i and i+8 both post trials 1 to 5 of run i mod
// 8. All 80 posts must get 201 or 200, and exactly 40 rows must be stored.
TEST_F(TServerHandler, RowsPostedAtOnceFromManyThreadsAreEachStoredOnce) {
    constexpr int kRuns = 8;
    std::vector<std::string> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(NewRun("demo"));
    std::vector<std::thread> threads;
    // Atomic, because every thread may increment it at the same time.
    std::atomic<int> bad = 0;
    // Two threads per run, each sending all of the run's rows: every row arrives twice at once.
    for (int i = 0; i < 2 * kRuns; ++i) {
        // i is captured by value. runs is captured by reference and is not changed while the
        // threads run.
        threads.emplace_back([&, i] {
            const std::string& run = runs[static_cast<size_t>(i % kRuns)];
            for (int trial = 1; trial <= 5; ++trial) {
                const int status = PostRow("demo", run, PageRow("demo", trial, run.substr(0, 6))).Status;
                if (status != 201 && status != 200) ++bad;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad, 0);
    const std::vector<std::string> rows = StoredRows();
    ASSERT_EQ(rows.size(), size_t{kRuns} * 5);
    // Stored rows follow run order, then trial order. Row r*5 + trial - 1 is run r's trial: run
    // 2's trial 3, for example, is row 12.
    for (size_t r = 0; r < kRuns; ++r) {
        for (int trial = 1; trial <= 5; ++trial) {
            EXPECT_EQ(rows[r * 5 + static_cast<size_t>(trial - 1)], PageRow("demo", trial, runs[r].substr(0, 6)));
        }
    }
}

TEST_F(TServerHandler, FilesGoOutWithTheirTypesAndNothingOutsideTheFolderGoesOut) {
    struct TCase {
        std::string Method, Path;
        int Status;
        std::string Type;  // for 200
    };
    // Dot segments, doubled slashes, backslashes, an embedded NUL, a symlink leading out, hidden
    // files and unlisted types all get 404. A study name without its slash gets 301, but a
    // subfolder without its slash gets 404. Methods the path does not take get 405.
    const std::vector<TCase> cases = {
        {"GET", "/demo/", 200, "text/html; charset=utf-8"},
        {"HEAD", "/demo/", 200, "text/html; charset=utf-8"},
        {"GET", "/demo/page.js", 200, "text/javascript; charset=utf-8"},
        {"GET", "/demo/page.css", 200, "text/css; charset=utf-8"},
        {"GET", "/demo/PVelmar.wasm", 200, "application/wasm"},
        {"GET", "/demo/study", 200, "text/plain; charset=utf-8"},
        {"GET", "/demo/in-link.js", 200, "text/javascript; charset=utf-8"},
        {"GET", "/demo/sub/", 200, "text/html; charset=utf-8"},
        {"GET", "/jspsych-pvelmar/examples/experiment.html", 200, "text/html; charset=utf-8"},
        {"GET", "/demo", 301, ""},
        {"GET", "/jspsych-pvelmar", 301, ""},
        {"GET", "/demo/out-link.js", 404, ""},
        {"GET", "/demo/../outside.js", 404, ""},
        {"GET", "/demo/sub/../../outside.js", 404, ""},
        {"GET", "/demo/./page.js", 404, ""},
        {"GET", "/demo//page.js", 404, ""},
        {"GET", "/demo/.hidden.js", 404, ""},
        {"GET", "/demo/README.md", 404, ""},
        {"GET", std::string("/demo/page.js\0.js", 17), 404, ""},
        {"GET", "/demo/page.js\\..\\page.js", 404, ""},
        {"GET", "/demo/sub", 404, ""},
        {"GET", "/jspsych-pvelmar/../site/page.js", 404, ""},
        {"GET", "/nosuch/", 404, ""},
        {"GET", "/", 404, ""},
        {"GET", "/demo/runs", 405, ""},
        {"POST", "/demo/study", 405, ""},
        {"DELETE", "/demo/", 405, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Method + " " + c.Path);
        const TResponse r = Send(c.Method, c.Path);
        EXPECT_EQ(r.Status, c.Status);
        // The content type is checked only for 200 answers.
        if (c.Status == 200) {
            EXPECT_EQ(r.ContentType, c.Type);
        }
    }
    // The served index gains one meta line naming the study, placed before the title. The rest of
    // the file is unchanged.
    const TResponse page = Send("GET", "/demo/");
    EXPECT_EQ(page.Body,
              "<!doctype html>\n<html>\n<head>\n<meta name=\"pvelmar-server\" content=\"demo\">\n<title>P</title>\n"
              "</head>\n</html>\n");
    EXPECT_EQ(Send("GET", "/demo/study").Body, "trials = 4\npractice = 1\nstarts = -20, 20\n");
    // The 301 keeps the query, so the address's keys survive the move to /demo/.
    const TResponse moved = Send("GET", "/demo?participant=P%201&lang=en");
    EXPECT_EQ(moved.Headers, (decltype(moved.Headers){{"Location", "/demo/?participant=P%201&lang=en"}}));
}

// With no export token, /export answers 404 to any header. With a token, only "Bearer " followed
// by exactly that token opens it. Every other header also gets 404, and neither the refusal nor
// the body may show the token or any row.
TEST_F(TServerHandler, TheExportOverHttpNeedsTheOperatorsTokenInTheAuthorizationHeader) {
    const std::string token = "s3cret-export-token-0123456789";
    const std::string run = NewRun("demo");
    ASSERT_EQ(PostRow("demo", run, PageRow("demo", 1)).Status, 201);
    // The request is built by hand because the export reads the Authorization and Study fields,
    // which Send leaves empty.
    const auto get = [&](const std::string& Authorization, const std::string& Study = "") {
        TRequest r;
        r.Method = "GET";
        r.Path = "/export";
        r.Authorization = Authorization;
        r.Study = Study;
        r.Peer = "127.0.0.1";
        return Handler->Handle(r);
    };
    EXPECT_EQ(get("Bearer " + token).Status, 404) << "no token file given: no export at all";

    // The handler takes the token when it is built, so it is rebuilt after ExportToken is set.
    ExportToken = token;
    Handler = std::make_unique<TRequestHandler>(Studies, *Store, (Dir / "site").string(), (Dir / "package").string(),
                                                ExportToken);
    struct TCase {
        std::string Authorization, Study;
        int Status;
    };
    // "other" has no rows, so its export is the header alone. "../demo" is refused as a study name
    // with 400. A missing, truncated, extended, other-scheme or lowercase "bearer" header all get
    // 404.
    for (const TCase& c : std::vector<TCase>{{"Bearer " + token, "", 200},
                                             {"Bearer " + token, "other", 200},
                                             {"Bearer " + token, "../demo", 400},
                                             {"", "", 404},
                                             {token, "", 404},
                                             {"Bearer ", "", 404},
                                             {"Bearer " + token + "x", "", 404},
                                             {"Bearer " + token.substr(0, token.size() - 1), "", 404},
                                             {"Basic " + token, "", 404},
                                             {"bearer " + token, "", 404}}) {
        SCOPED_TRACE(c.Authorization + " " + c.Study);
        const TResponse r = get(c.Authorization, c.Study);
        EXPECT_EQ(r.Status, c.Status);
        // The refusal goes to the log, so it must never contain the token.
        EXPECT_EQ(r.Refusal.find(token), std::string::npos);
        if (r.Status == 200) {
            EXPECT_EQ(r.ContentType, "text/csv; charset=utf-8");
            EXPECT_EQ(r.Body, c.Study.empty() ? ExportCsv(*Store, std::nullopt) : TTrialRecorder::Header(TColumns::Page));
        } else {
            // P1 is the participant of the only stored row, so a refused export must not show it.
            EXPECT_EQ(r.Body.find("P1"), std::string::npos);
        }
    }
}

}  // namespace
