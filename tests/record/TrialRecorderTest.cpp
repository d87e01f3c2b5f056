/*
 * Checks TTrialRecorder, which appends one CSV row per trial to a data file: Open creates the file
 * or checks the header already in it, Append writes each row, and the static Header and Row give
 * the text that expected files are built from. Each test runs in the fixture's own temporary
 * directory with TZ set to UTC0, so recorded times end in +00:00. Output is read back with
 * ParseCsv, a separate RFC 4180 reader, and checked with CheckedTrials. Besides the plain layout,
 * the cases cover older headers, a decimal-comma locale, file and directory permissions, two
 * forked writers at once, writes cut short by a lowered file-size limit, edits made to the file
 * while it is open, and a full tmpfs.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TrialRecorder.h"

namespace {

using namespace std::chrono;
using TRows = std::vector<std::vector<std::string>>;

// The current header, column by column. The first parsed row of any file the recorder starts must
// equal it, and each data row must have as many fields.
const std::vector<std::string> kColumns = {
    "participant", "session", "trial", "study", "study_digest", "study_seed", "block", "practice", "start", "series",
    "started_at", "shown_at", "duration_ms",
    "client_width_px", "client_height_px", "screen_width_px", "screen_height_px",
    "screen_width_mm", "screen_height_mm", "platform", "desktop_scale", "screen_name", "px_per_mm", "px_per_mm_source", "viewing_distance_mm",
    "viewing_distance_source", "language", "upper_px", "lower_px", "upper_deg", "lower_deg", "adjustment_start",
    "adjustment_end", "shorter_presses", "longer_presses", "program_version"};

// An RFC 4180 reader of its own, so that the writer is checked against the rules, not itself.
TRows ParseCsv(const std::string& Text) {
    // Rows are pushed only at a line end, so a last line without one is reported at the end rather
    // than returned.
    TRows rows;
    std::vector<std::string> row;
    std::string field;
    // True between a field's opening quote and its closing quote; commas and line ends in that
    // span belong to the field.
    bool quoted = false;
    // Set just after a closing quote, where only a comma or a line end may follow; in "a"b, for
    // example, the b is flagged.
    bool afterQuote = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < Text.size() && Text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
                afterQuote = true;
            }
        } else if (c == ',' || c == '\n') {
            row.push_back(field);
            field.clear();
            afterQuote = false;
            if (c == '\n') rows.push_back(std::move(row)), row.clear();
        } else if (c == '"' && field.empty() && !afterQuote) {
            quoted = true;
        } else {
            // These checks are non-fatal: the character is still added and parsing goes on, so one
            // run reports every stray byte.
            EXPECT_FALSE(afterQuote) << "text after a closing quote at byte " << i;
            EXPECT_NE(c, '"') << "bare quote at byte " << i;
            field += c;
        }
    }
    // At the end of the text, both an open quote and a half-built row count as failures. For "a,b"
    // with no LF, no row is returned and the second check fails.
    EXPECT_FALSE(quoted) << "unterminated quoted field";
    EXPECT_TRUE(row.empty() && field.empty()) << "last row has no line end";
    return rows;
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as the empty string,
// because nothing is copied from the unopened buffer.
std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next line runs. An existing file is truncated in place, not replaced.
void WriteFile(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// Every row complete, the header once at the top, and the data rows' trial numbers.
std::vector<std::string> CheckedTrials(const TRows& Rows) {
    // Each check is non-fatal, so a bad row is reported and the trial numbers of the other rows
    // are still returned.
    std::vector<std::string> trials;
    EXPECT_FALSE(Rows.empty());
    // Without this return, Rows[0] would be read out of range.
    if (Rows.empty()) return trials;
    EXPECT_EQ(Rows[0], kColumns);
    for (size_t i = 1; i < Rows.size(); ++i) {
        EXPECT_EQ(Rows[i].size(), kColumns.size()) << "row " << i;
        EXPECT_NE(Rows[i], kColumns) << "header again at row " << i;
        // Column 2 is trial. A row too short to have it has already failed the size check and is
        // left out.
        if (Rows[i].size() > 2) trials.push_back(Rows[i][2]);
    }
    return trials;
}

// The trial starts at 2026-12-14T19:05:06.123 UTC on the wall clock and at 1000 s on the steady
// clock, and is shown 4 s later on both. A row from it therefore has duration_ms 4000 and shown_at
// 19:05:10.123.
TTrialRecord Record(int64_t Trial) {
    TTrialRecord r;
    r.Trial = Trial;
    r.StartedAt = {sys_days{2026y / 12 / 14} + 19h + 5min + 6s + 123ms, steady_clock::time_point{} + 1000s};
    r.ShownAt = {r.StartedAt.Wall + 4s, r.StartedAt.Steady + 4s};
    r.ClientWidth = 1024;
    r.ClientHeight = 705;
    r.ScreenWidth = 1024;
    r.ScreenHeight = 768;
    r.Platform = "x11";
    r.Upper = 256;
    r.Lower = 250;
    r.AdjustmentEnd = -3;
    r.ShorterPresses = 5;
    r.LongerPresses = 2;
    return r;
}

class TrialRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "record_test.XXXXXX";
        // mkdtemp fills in the XXXXXX of the buffer it is given, which is why the pattern is
        // passed through data(). An ASSERT failing in SetUp skips the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        Path = Dir + "/data.csv";
        if (const char* tz = std::getenv("TZ")) SavedZone = tz;
        // UTC0 is a POSIX TZ rule, so no zone database is needed, and times are written with
        // +00:00.
        setenv("TZ", "UTC0", 1);
    }
    void TearDown() override {
        // The permissions test leaves the directory at 0500. Without write permission given back,
        // remove_all could not delete the files inside it.
        chmod(Dir.c_str(), 0700);
        std::filesystem::remove_all(Dir);
        if (SavedZone) {
            setenv("TZ", SavedZone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }

    // On failure it records non-fatal failures and returns null, so callers still ASSERT_NE before
    // using the result. A missing session is written as NA, and the version 1.0.0 is the last
    // field of every expected row.
    std::unique_ptr<TTrialRecorder> OpenOrFail(const std::string& Participant = "P01",
                                               std::optional<std::string> Session = std::nullopt) {
        // TOpened carries either a recorder or an error text.
        TTrialRecorder::TOpened o = TTrialRecorder::Open(Path, Participant, std::move(Session), "1.0.0");
        EXPECT_EQ(o.Error, "");
        EXPECT_NE(o.Recorder, nullptr);
        return std::move(o.Recorder);
    }

    std::string Dir;
    std::string Path;
    std::optional<std::string> SavedZone;
};

TEST_F(TrialRecorderTest, NewFileGetsTheHeaderThenOneRowPerTrial) {
    auto recorder = OpenOrFail();
    ASSERT_NE(recorder, nullptr);
    // Opening a path where no file exists creates the file holding the header alone, before any
    // row is appended.
    EXPECT_EQ(ReadFile(Path), TTrialRecorder::Header());

    TTrialRecord first = Record(1);
    // The wall clock is stepped back mid-trial; the duration comes from the steady clock.
    first.ShownAt = {first.StartedAt.Wall - 5s, first.StartedAt.Steady + 2345900us};
    TTrialRecord second = Record(2);
    second.ScreenWidthMm = 344;
    second.ScreenHeightMm = 194;
    second.Platform = "wayland";
    second.DesktopScale = 1.25;
    second.ScreenName = "HDMI-1";
    second.PixelsPerMm = 3.7795;
    second.PixelsPerMmSource = "card";
    second.ViewingDistanceMm = 600;
    second.ViewingDistanceSource = "given";
    // A comma and quotes in the study name force CSV quoting; the parsed field must come back
    // unchanged.
    second.Study = "example, \"a\"";
    second.StudyDigest = "0123456789abcdef";
    // The largest 64-bit unsigned value, which must be written in full.
    second.Seed = 18446744073709551615u;
    second.Block = 3;
    second.Practice = true;
    second.Start = "-15%";
    second.Series = "ascending";
    second.Language = TLanguage::English;
    second.Upper = 4294967296;  // wider than 32 bits
    second.Lower = -2;
    // The smallest 32-bit int, spelled as a subtraction because the literal 2147483648 does not
    // fit an int. It must be written as -2147483648.
    second.AdjustmentStart = -2147483647 - 1;
    // Above the 32-bit signed range, so the count must be kept and written wider than that.
    second.ShorterPresses = 3000000000;
    // The first row's steady-clock gap is 2345900 µs and is written as 2345, so the milliseconds
    // are cut down, not rounded. Its shown_at is the wall time 5 s before started_at.
    EXPECT_EQ(recorder->Append(first), "");
    EXPECT_EQ(recorder->Append(second), "");

    const TRows rows = ParseCsv(ReadFile(Path));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], kColumns);
    // Unset fields appear as NA, practice as 0, desktop_scale as 1 and language as ja. The degree
    // columns are NA without a pixel density.
    EXPECT_EQ(rows[1], (std::vector<std::string>{
                           "P01", "NA", "1", "NA", "NA", "NA", "NA", "0", "NA", "NA", "2026-12-14T19:05:06.123+00:00",
                           "2026-12-14T19:05:01.123+00:00", "2345", "1024", "705", "1024", "768", "NA", "NA", "x11", "1",
                           "NA", "NA", "NA", "NA", "NA", "ja", "256", "250", "NA", "NA", "0", "-3",
                           "5", "2", "1.0.0"}));
    // The degrees agree with 2·atan(size / (2 · distance)), where size = pixels / px_per_mm. Lower
    // −2 px / 3.7795 = −0.5292 mm at 600 mm gives −0.0505°, and the huge upper comes close to
    // 180°. Numbers are written without trailing zeros, as 600 and 1.25.
    EXPECT_EQ(rows[2], (std::vector<std::string>{
                           "P01", "NA", "2", "example, \"a\"", "0123456789abcdef", "18446744073709551615", "3", "1",
                           "-15%", "ascending", "2026-12-14T19:05:06.123+00:00", "2026-12-14T19:05:10.123+00:00",
                           "4000", "1024", "705", "1024", "768", "344", "194", "wayland", "1.25", "HDMI-1", "3.7795", "card", "600", "given", "en", "4294967296", "-2",
                           "179.9999", "-0.0505",
                           "-2147483648", "-3", "3000000000", "2", "1.0.0"}));
}

// A file begun by the version before the platform, the desktop's scale and the language were
// recorded keeps its columns: the study goes on in it, and every row still lines up under its
// header.
TEST_F(TrialRecorderTest, AFileFromTheEarlierVersionKeepsItsColumns) {
    // The 19-column layout with no platform, desktop scale or language columns, followed by one
    // row in that layout.
    const std::string header =
        "participant,session,trial,started_at,shown_at,duration_ms,client_width_px,client_height_px,"
        "screen_width_px,screen_height_px,screen_width_mm,screen_height_mm,upper_px,lower_px,"
        "adjustment_start,adjustment_end,shorter_presses,longer_presses,program_version\n";
    const std::string earlier = header + "P01,NA,1,2026-12-14T19:05:06.123+00:00,2026-12-14T19:05:10.123+00:00,4000,"
                                         "1024,705,1024,768,NA,NA,256,250,0,-3,5,2,1.0.0\n";
    WriteFile(Path, earlier);
    auto recorder = OpenOrFail("P02");
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->Append(Record(1)), "");
    const std::string after = ReadFile(Path);
    // The earlier bytes stay untouched: nothing is rewritten, only added.
    EXPECT_EQ(after.substr(0, earlier.size()), earlier);
    const TRows rows = ParseCsv(after);
    ASSERT_EQ(rows.size(), 3u);
    // The new row has the 19 fields of the file's own header; values for columns it lacks are
    // dropped.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"P02", "NA", "1", "2026-12-14T19:05:06.123+00:00",
                                                 "2026-12-14T19:05:10.123+00:00", "4000", "1024", "705", "1024",
                                                 "768", "NA", "NA", "256", "250", "0", "-3", "5", "2", "1.0.0"}));
}

// A file begun before the study and screen columns keeps its columns too.
TEST_F(TrialRecorderTest, AFileWithoutTheStudyColumnsKeepsItsColumns) {
    // The 22-column layout that has platform, desktop_scale and language, but no study or
    // screen_name columns.
    const std::string header =
        "participant,session,trial,started_at,shown_at,duration_ms,client_width_px,client_height_px,"
        "screen_width_px,screen_height_px,screen_width_mm,screen_height_mm,platform,desktop_scale,language,"
        "upper_px,lower_px,adjustment_start,adjustment_end,shorter_presses,longer_presses,program_version\n";
    WriteFile(Path, header);
    auto recorder = OpenOrFail("P02");
    ASSERT_NE(recorder, nullptr);
    TTrialRecord record = Record(1);
    // Study and screen name are set but have no column in this file, so they are left out of the
    // row, while x11, 1 and ja are written.
    record.Study = "example";
    record.ScreenName = "HDMI-1";
    EXPECT_EQ(recorder->Append(record), "");
    const TRows rows = ParseCsv(ReadFile(Path));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"P02", "NA", "1", "2026-12-14T19:05:06.123+00:00",
                                                 "2026-12-14T19:05:10.123+00:00", "4000", "1024", "705", "1024",
                                                 "768", "NA", "NA", "x11", "1", "ja", "256", "250", "0", "-3", "5",
                                                 "2", "1.0.0"}));
}

// The toolkit takes on the user's locale; in one that writes a decimal comma, the scale, the
// millimetres and the degrees must still be written with a point, or each would split its field.
TEST_F(TrialRecorderTest, NumbersKeepTheirPointInALocaleWithADecimalComma) {
    // The locale is built inside the test's temporary directory, so it is removed along with it.
    const std::string locales = Dir + "/locales";
    std::filesystem::create_directory(locales);
    // localedef (glibc) makes the German locale from Debian's locale sources (package locales).
    const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    // The result of localedef is not checked here; whether it worked shows in setlocale below.
    std::system(make.c_str());
    // LOCPATH makes glibc look for locales in that directory.
    setenv("LOCPATH", locales.c_str(), 1);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    char shown[16];
    // The number is formatted now, while the German locale is in force, and it is checked only
    // after the locale is reset.
    std::snprintf(shown, sizeof shown, "%.2f", 1.25);
    TTrialRecord r = Record(1);
    r.DesktopScale = 1.25;
    r.PixelsPerMm = 3.7795;
    r.PixelsPerMmSource = "card";
    r.ViewingDistanceMm = 572.5;
    // Row is built under the German locale; the decimal points checked below come from this call.
    const std::string row = TTrialRecorder::Row(r, "P01", std::nullopt, "1.0.0");
    // The C locale and LOCPATH are restored before any ASSERT, so an early return cannot leave the
    // German locale in force for later tests.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(german) << "the German locale could not be made: " << make;
    ASSERT_EQ(std::string(shown), "1,25");  // the locale is in force: printf itself writes a comma
    // The header is parsed together with the row, so the row is record 1 and the parser's checks
    // run on complete text.
    const std::vector<std::string> fields = ParseCsv(TTrialRecorder::Header() + row)[1];
    EXPECT_EQ(fields.size(), kColumns.size());
    // Looks a field up by its column name in kColumns, so the checks do not depend on column
    // positions.
    const auto at = [&](const char* Name) {
        return fields[static_cast<size_t>(std::find(kColumns.begin(), kColumns.end(), Name) - kColumns.begin())];
    };
    EXPECT_EQ(at("desktop_scale"), "1.25");
    EXPECT_EQ(at("px_per_mm"), "3.7795");
    EXPECT_EQ(at("viewing_distance_mm"), "572.5");
    // 256 px / 3.7795 px/mm = 67.734 mm, which at 572.5 mm gives 2·atan(33.867 / 572.5) = 6.7709°.
    EXPECT_EQ(at("upper_deg"), "6.7709");
}

TEST_F(TrialRecorderTest, EmptyExistingFileGetsTheHeader) {
    // An existing empty file counts as new and gets the header, just as a missing file does.
    WriteFile(Path, "");
    auto recorder = OpenOrFail();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->Append(Record(1)), "");
    EXPECT_EQ(CheckedTrials(ParseCsv(ReadFile(Path))), (std::vector<std::string>{"1"}));
}

TEST_F(TrialRecorderTest, AppendingKeepsEveryEarlierRowAndWritesNoSecondHeader) {
    {
        // The inner scope destroys the first recorder before the file is opened again.
        auto recorder = OpenOrFail();
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(recorder->Append(Record(1)), "");
        EXPECT_EQ(recorder->Append(Record(2)), "");
    }
    const std::string before = ReadFile(Path);
    auto recorder = OpenOrFail("P02", "2");
    ASSERT_NE(recorder, nullptr);
    // Opening a file that already has rows writes nothing to it.
    EXPECT_EQ(ReadFile(Path), before);
    EXPECT_EQ(recorder->Append(Record(1)), "");

    const std::string after = ReadFile(Path);
    EXPECT_EQ(after.substr(0, before.size()), before);
    const TRows rows = ParseCsv(after);
    // Trials 1 and 2 come from the first recorder, then trial 1 from the second. CheckedTrials
    // also fails on a repeated header.
    EXPECT_EQ(CheckedTrials(rows), (std::vector<std::string>{"1", "2", "1"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], "P02");
    EXPECT_EQ(rows[3][1], "2");
}

TEST_F(TrialRecorderTest, ParticipantAndSessionReadBackExactly) {
    // Commas, quotes, leading and trailing spaces, a tab, CJK text, text starting with = or +, and
    // the literal NA must all read back byte for byte. A missing session reads back as NA.
    const struct {
        std::string Participant;
        std::optional<std::string> Session;
    } cases[] = {
        {"a,b", "1,2"},
        {"say \"hi\"", "\""},
        {" padded ", "\ttab"},
        {"山田 太郎", "第1回"},
        {"=HYPERLINK(\"x\")", "+1"},
        {"NA", std::nullopt},
    };
    // Every case appends to the same file, so the header appears once and each case adds one row
    // in order.
    for (const auto& c : cases) {
        auto recorder = OpenOrFail(c.Participant, c.Session);
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(recorder->Append(Record(1)), "");
    }
    const TRows rows = ParseCsv(ReadFile(Path));
    CheckedTrials(rows);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Participant);
        EXPECT_EQ(rows[i + 1][0], cases[i].Participant);
        EXPECT_EQ(rows[i + 1][1], cases[i].Session.value_or("NA"));
    }
}

TEST_F(TrialRecorderTest, UnusableFilesAreRefusedAndLeftAsTheyWere) {
    const std::string header = TTrialRecorder::Header();
    // A row in the 19-column earlier layout, used after the current header to make an incomplete
    // last line.
    const std::string row = "P01,NA,1,2026-12-14T19:05:06.123+00:00,2026-12-14T19:05:10.123+00:00,4000,"
                            "1024,705,1024,768,NA,NA,256,250,0,-3,5,2,1.0.0\n";
    const struct {
        const char* Name;
        std::string Path;
        std::optional<std::string> Content;  // written first
        // When set, the path is made a FIFO with mkfifo instead of being written.
        bool Fifo;
        // Error is compared as a prefix; for the FIFO only the text up to the reason is fixed.
        std::string Error;
    } cases[] = {
        {"a directory", Dir, {}, false, "Cannot open " + Dir + " for appending: Is a directory"},
        {"a missing folder", Dir + "/none/data.csv", {}, false,
         "Cannot open " + Dir + "/none/data.csv for appending: No such file or directory"},
        {"a FIFO", Dir + "/fifo", {}, true, "Cannot open " + Dir + "/fifo for appending: "},
        {"other columns", Path, "a,b\n1,2\n", false,
         "Cannot append to " + Path + ": its first line is not a column header this program writes"},
        {"a header cut short", Path, header.substr(0, 20), false,
         "Cannot append to " + Path + ": its first line is not a column header this program writes"},
        {"an incomplete last row", Path, header + row + "P01,NA,2,2026", false,
         "Cannot append to " + Path + ": its last line is incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the previous case's data.csv; the directory case uses the test directory itself.
        std::filesystem::remove(Path);
        if (c.Content) WriteFile(c.Path, *c.Content);
        if (c.Fifo) {
            ASSERT_EQ(mkfifo(c.Path.c_str(), 0600), 0);
        }
        const TTrialRecorder::TOpened o = TTrialRecorder::Open(c.Path, "P01", std::nullopt, "1.0.0");
        EXPECT_EQ(o.Recorder, nullptr);
        EXPECT_TRUE(o.Error.starts_with(c.Error)) << o.Error;
        // Every refusal is a single line of text.
        EXPECT_EQ(o.Error.find('\n'), std::string::npos);
        if (c.Content) {
            // A refused file keeps its exact contents.
            EXPECT_EQ(ReadFile(c.Path), *c.Content);
        }
    }
}

TEST_F(TrialRecorderTest, PermissionsDecideWhatCanBeRecorded) {
    const auto checks = [&] {
        // A file that may be appended to but not read is used while it is empty: it gets the
        // header. With rows in it, its columns cannot be checked, and it is refused as it is.
        WriteFile(Path, "");
        // 0200 makes the file write-only for its owner.
        ASSERT_EQ(chmod(Path.c_str(), 0200), 0);
        // The body runs only when Open succeeded; OpenOrFail has already reported the failure
        // otherwise.
        if (auto recorder = OpenOrFail()) {
            EXPECT_EQ(recorder->Append(Record(1)), "");
        }
        // The file now holds a header and a row but cannot be read, so this second Open is
        // refused.
        const TTrialRecorder::TOpened unread = TTrialRecorder::Open(Path, "P01", std::nullopt, "1.0.0");
        EXPECT_EQ(unread.Recorder, nullptr);
        EXPECT_EQ(unread.Error, "Cannot append to " + Path + ": it may not be read, so its columns cannot be checked");
        // Read permission is given back only so that the test can inspect the file.
        ASSERT_EQ(chmod(Path.c_str(), 0400), 0);
        EXPECT_EQ(CheckedTrials(ParseCsv(ReadFile(Path))), (std::vector<std::string>{"1"}));

        // 0500 forbids creating files in the directory, and data.csv is read-only, so both the
        // existing file and a new one are refused.
        ASSERT_EQ(chmod(Dir.c_str(), 0500), 0);
        for (const std::string& path : {Path, Dir + "/new.csv"}) {
            const TTrialRecorder::TOpened o = TTrialRecorder::Open(path, "P01", std::nullopt, "1.0.0");
            EXPECT_EQ(o.Recorder, nullptr);
            EXPECT_EQ(o.Error, "Cannot open " + path + " for appending: Permission denied");
        }
    };
    if (geteuid() != 0) {
        checks();
        return;
    }
    // Root is not held back by permissions: the same checks run as an unprivileged user, in a
    // child that gives up root first. Its failures are printed there; its status tells.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chown(Dir.c_str(), kNobody, kNobody), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Supplementary groups and the group are dropped before the user, because after setuid the
        // process could no longer change its groups. Exit status 2 marks this step failing.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        checks();
        // The parent's test framework does not see the child's failures, so they are passed
        // through the exit status. _exit also keeps the child from returning into the framework
        // and running TearDown a second time.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "as user " << kNobody << " (2: root could not be given up)";
}

TEST_F(TrialRecorderTest, TwoProgramsAppendingAtOnceNeverInterleaveWithinARow) {
    constexpr int kRows = 200;
    // Rows long enough that a row written in pieces would show it.
    const std::string session(3000, 's');
    // The pipe acts as a gate: each child blocks in read until every write end is closed, which
    // happens when the parent closes its own.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (const char* participant : {"A", "B"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child closes its own write end; otherwise its copy would keep read from ever
            // reaching end of file.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // both start together when the gate closes
            auto o = TTrialRecorder::Open(Path, participant, session, "1.0.0");
            // Exit codes 1 and 2 tell a failed Open from a failed Append.
            if (!o.Recorder) _exit(1);
            for (int t = 1; t <= kRows; ++t) {
                if (!o.Recorder->Append(Record(t)).empty()) _exit(2);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    const TRows rows = ParseCsv(ReadFile(Path));
    CheckedTrials(rows);
    // Both children opened the same missing file at once, yet the header appears once and all 400
    // rows are present.
    ASSERT_EQ(rows.size(), 2u * kRows + 1);
    std::map<std::string, int> last;
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), kColumns.size());
        EXPECT_EQ(rows[i][1], session);
        // Each participant's trials must run 1, 2, 3 … in file order. A row mixed with the other
        // process's bytes would break the field count or the sequence.
        EXPECT_EQ(std::stoi(rows[i][2]), ++last[rows[i][0]]) << "row " << i;
    }
    EXPECT_EQ(last, (std::map<std::string, int>{{"A", kRows}, {"B", kRows}}));
}

// Lowers the file-size limit for as long as it lives: writes beyond it fail with EFBIG after
// writing what fits, as on a full disk.
class TFileSizeLimit {
public:
    // Only the soft limit is lowered, so the destructor may raise it back without privilege; Saved
    // holds both limits as they were.
    explicit TFileSizeLimit(rlim_t Bytes) {
        getrlimit(RLIMIT_FSIZE, &Saved);
        rlimit lowered = Saved;
        lowered.rlim_cur = Bytes;
        // Set stays false if the limit could not be lowered; the tests ASSERT it before relying on
        // the limit.
        Set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Saved); }
    bool Set = false;

private:
    rlimit Saved{};
};

TEST_F(TrialRecorderTest, FailedWriteIsReportedKeepsEarlierRowsAndTheRunGoesOn) {
    auto recorder = OpenOrFail();
    ASSERT_NE(recorder, nullptr);
    ASSERT_EQ(recorder->Append(Record(1)), "");
    ASSERT_EQ(recorder->Append(Record(2)), "");
    const std::string before = ReadFile(Path);
    {
        // Ten bytes beyond the current size is less than a row, so the write fails part way.
        const TFileSizeLimit limit(before.size() + 10);  // room for part of a row only
        ASSERT_TRUE(limit.Set);
        EXPECT_EQ(recorder->Append(Record(3)), "Cannot write to " + Path + ": File too large");
    }
    // Append truncates the file back to its size before the row, so no fragment is left.
    EXPECT_EQ(ReadFile(Path), before);  // the part that fitted is cut off again
    // With the limit gone, the next row is written: trial 3 is missing and trial 4 follows trial
    // 2.
    EXPECT_EQ(recorder->Append(Record(4)), "");
    EXPECT_EQ(CheckedTrials(ParseCsv(ReadFile(Path))), (std::vector<std::string>{"1", "2", "4"}));
}

// The file changed in place while the program runs (an editor saving it, someone emptying it):
// each row looks at the file as it is then. A last line without its line end is left as it is
// and the row starts on a line of its own; an emptied file starts again as a new file does.
TEST_F(TrialRecorderTest, EachRowBeginsOnALineOfItsOwnWhateverWasDoneToTheFile) {
    const std::string header = TTrialRecorder::Header();
    const std::string earlierHeader =  // the layout before platform, desktop scale and language
        "participant,session,trial,started_at,shown_at,duration_ms,client_width_px,client_height_px,"
        "screen_width_px,screen_height_px,screen_width_mm,screen_height_mm,upper_px,lower_px,"
        "adjustment_start,adjustment_end,shorter_presses,longer_presses,program_version\n";
    // Builds the exact text one row should have, for whole-file comparisons.
    const auto row = [](int64_t Trial) { return TTrialRecorder::Row(Record(Trial), "P01", std::nullopt, "1.0.0"); };
    // Drops the last character, the line end.
    const auto cut = [](std::string Text) { return Text.substr(0, Text.size() - 1); };
    // In the mid-field case, for example, the fragment stays and gets a line end, and row 2
    // follows on its own line. A file opened in the earlier layout and then emptied gets the
    // current header.
    const struct {
        const char* Name;
        std::string Before, Edited, After;  // at open, as edited after the first row, after the next
    } cases[] = {
        {"untouched", "", header + row(1), header + row(1) + row(2)},
        {"last newline removed", "", cut(header + row(1)), header + row(1) + row(2)},
        {"a row cut off mid-field", "", header + row(1) + "P01,NA,9,20", header + row(1) + "P01,NA,9,20\n" + row(2)},
        {"only the header, its newline removed", "", cut(header), header + row(2)},
        {"emptied", "", "", header + row(2)},
        {"an earlier layout's file emptied", earlierHeader, "", header + row(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Path, c.Before);
        auto recorder = OpenOrFail();
        ASSERT_NE(recorder, nullptr);
        ASSERT_EQ(recorder->Append(Record(1)), "");
        // WriteFile truncates the same file in place, so the recorder's open file still refers to
        // it and sees the edit.
        WriteFile(Path, c.Edited);  // truncated and written again: the same file, as the program has it open
        EXPECT_EQ(recorder->Append(Record(2)), "");
        EXPECT_EQ(ReadFile(Path), c.After);
        // Each case starts again from its Before text with a fresh recorder.
        std::filesystem::remove(Path);
    }
}

// A row that cannot be written after such an edit takes its line end and header back with it:
// the file is left as the edit left it, and the next row goes on from there.
TEST_F(TrialRecorderTest, AFailedRowAfterAnEditLeavesTheFileAsTheEditLeftIt) {
    const std::string header = TTrialRecorder::Header();
    const std::string firstRow = TTrialRecorder::Row(Record(1), "P01", std::nullopt, "1.0.0");
    // The full file with its last line end cut off.
    const std::string noNewline = header + firstRow.substr(0, firstRow.size() - 1);
    for (const std::string& edited : {noNewline, std::string()}) {
        SCOPED_TRACE(edited.empty() ? "emptied" : "last newline removed");
        WriteFile(Path, "");
        auto recorder = OpenOrFail();
        ASSERT_NE(recorder, nullptr);
        ASSERT_EQ(recorder->Append(Record(1)), "");
        WriteFile(Path, edited);
        {
            // There is room only for the line end or the start of the header, so Append fails
            // after writing part of what it needs.
            const TFileSizeLimit limit(edited.size() + 10);  // room for the line end or part of the header only
            ASSERT_TRUE(limit.Set);
            EXPECT_EQ(recorder->Append(Record(2)), "Cannot write to " + Path + ": File too large");
        }
        // Whatever Append added before failing is removed, including a restored line end or a
        // restored header.
        EXPECT_EQ(ReadFile(Path), edited);
        EXPECT_EQ(recorder->Append(Record(3)), "");
        // After emptying, row 3 gets a new header and stands alone. After the cut line end, row 3
        // follows row 1.
        const std::vector<std::string> trials = edited.empty() ? std::vector<std::string>{"3"}
                                                               : std::vector<std::string>{"1", "3"};
        EXPECT_EQ(CheckedTrials(ParseCsv(ReadFile(Path))), trials);
    }
}

TEST_F(TrialRecorderTest, FailedHeaderIsRefusedAtOpenAndLeavesNothingBehind) {
    {
        // Ten bytes is shorter than the header, so writing the header fails inside Open.
        const TFileSizeLimit limit(10);
        ASSERT_TRUE(limit.Set);
        const TTrialRecorder::TOpened o = TTrialRecorder::Open(Path, "P01", std::nullopt, "1.0.0");
        EXPECT_EQ(o.Recorder, nullptr);
        EXPECT_EQ(o.Error, "Cannot write to " + Path + ": File too large");
    }
    // The partial header is removed; ReadFile would give the same empty string for a missing file.
    EXPECT_EQ(ReadFile(Path), "");
    auto recorder = OpenOrFail();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(ReadFile(Path), TTrialRecorder::Header());
}

TEST_F(TrialRecorderTest, RowForADeletedFileIsReportedNotLost) {
    auto recorder = OpenOrFail();
    ASSERT_NE(recorder, nullptr);
    // The recorder's open file now refers to a file that has no name in the directory.
    ASSERT_EQ(unlink(Path.c_str()), 0);
    // The expected text shows that Append reports the deletion instead of writing a row nobody
    // could find.
    EXPECT_EQ(recorder->Append(Record(1)), "Cannot write to " + Path + ": the file has been deleted");
}

// A real full disk: a 16 KiB tmpfs mounted in a child process of its own user and mount
// namespaces, which needs no privileges where the system allows such namespaces.
TEST_F(TrialRecorderTest, FullDiskIsReportedKeepsEarlierRowsAndTheRunGoesOn) {
    const std::string mount = Dir + "/small";
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    const std::string path = mount + "/data.csv";
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        // put sends text back to the parent through the pipe.
        const auto put = [&](const std::string& s) { (void)!write(out[1], s.data(), s.size()); };
        // Writes one text to a /proc file; any failure is ignored here.
        const auto map = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY);
            if (fd < 0) return;
            (void)!write(fd, text.data(), text.size());
            close(fd);
        };
        // Status 77 means the system gives no user or mount namespace, and the parent then skips
        // the test.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        // The kernel requires setgroups to be denied before an unprivileged process may write its
        // gid_map.
        map("/proc/self/setgroups", "deny");
        // Maps user 0 inside the namespace to the test's own user outside, which gives the child
        // the root inside the namespace that mount needs.
        map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        // Makes every mount private, so the tmpfs below stays in the child's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        // A 16 KiB tmpfs, so the disk fills after some rows.
        if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=16k") != 0) _exit(77);
        // Space to give back later, as when the researcher frees some during the run.
        WriteFile(mount + "/filler", std::string(4096, 'x'));

        // Open writes the header onto the small disk.
        auto o = TTrialRecorder::Open(path, "P01", std::nullopt, "1.0.0");
        if (!o.Recorder) {
            put(o.Error);
            _exit(1);
        }
        int trial = 1;
        std::string error;
        // Appends until the first error, at most 999 trials. The loop still steps trial past the
        // failed one.
        for (; trial < 1000 && error.empty(); ++trial) error = o.Recorder->Append(Record(trial));
        const std::string full = ReadFile(path);
        // Removing the filler frees its 4096 bytes.
        unlink((mount + "/filler").c_str());
        // This append carries the number after the failed trial.
        const std::string next = o.Recorder->Append(Record(trial));
        // NUL separates the four texts; none of them contains a NUL.
        put(error + '\0' + full + '\0' + next + '\0' + ReadFile(path));
        _exit(0);
    }
    close(out[1]);
    std::string report;
    char buf[4096];
    // The pipe is drained before waitpid, so a report larger than the pipe's buffer cannot leave
    // the child blocked in write.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user and mount namespaces here to mount a small tmpfs";
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;

    std::vector<std::string> pieces;
    // Splits at each NUL; the three pieces that end in NUL come first.
    for (size_t from = 0, end; (end = report.find('\0', from)) != std::string::npos; from = end + 1) {
        pieces.push_back(report.substr(from, end - from));
    }
    ASSERT_EQ(pieces.size(), 3u);
    // The text after the last NUL is the file after the final append.
    pieces.push_back(report.substr(report.rfind('\0') + 1));
    const std::string& error = pieces[0];
    const std::string& full = pieces[1];
    const std::string& next = pieces[2];
    const std::string& after = pieces[3];

    EXPECT_EQ(error, "Cannot write to " + path + ": No space left on device");
    const std::vector<std::string> trials = CheckedTrials(ParseCsv(full));
    // More than ten rows fitted before the disk was full, and they are numbered 1, 2, 3 … in
    // order.
    ASSERT_GT(trials.size(), 10u);
    for (size_t i = 0; i < trials.size(); ++i) EXPECT_EQ(trials[i], std::to_string(i + 1));
    EXPECT_EQ(next, "");
    // The earlier rows survive the failure byte for byte.
    EXPECT_EQ(after.substr(0, full.size()), full);
    std::vector<std::string> expected = trials;
    // With n rows written, trial n + 1 failed, and the next append used n + 2.
    expected.push_back(std::to_string(trials.size() + 2));  // the failed trial's successor
    EXPECT_EQ(CheckedTrials(ParseCsv(after)), expected);
}

}  // namespace
