// Data files of every layout the program has written are read by column name, and a file that
// is none of them is refused with its line and the reason.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Csv.h"
#include "CsvTable.h"
#include "DataFile.h"
#include "LayoutHeaders.h"
#include "TrialRecorder.h"

namespace {

// Splits a header line at each comma, dropping one trailing line end. It does no CSV unquoting, so
// it suits only headers of plain column names.
std::vector<std::string> Split(std::string Header) {
    if (!Header.empty() && Header.back() == '\n') Header.pop_back();
    std::vector<std::string> names;
    std::stringstream in(Header);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    return names;
}

// The headers the program wrote before the study columns, and before the window system's.
const std::string kFirstHeader =
    "participant,session,trial,started_at,shown_at,duration_ms,client_width_px,client_height_px,screen_width_px,"
    "screen_height_px,screen_width_mm,screen_height_mm,upper_px,lower_px,adjustment_start,adjustment_end,"
    "shorter_presses,longer_presses,program_version";
const std::string kSecondHeader =
    "participant,session,trial,started_at,shown_at,duration_ms,client_width_px,client_height_px,screen_width_px,"
    "screen_height_px,screen_width_mm,screen_height_mm,platform,desktop_scale,language,upper_px,lower_px,"
    "adjustment_start,adjustment_end,shorter_presses,longer_presses,program_version";

// A layout with the study columns and screen_name but no pixel density or viewing distance
// columns.
const std::string kThirdHeader =
    "participant,session,trial,study,study_digest,study_seed,block,practice,start,series,started_at,shown_at,"
    "duration_ms,client_width_px,client_height_px,screen_width_px,screen_height_px,screen_width_mm,"
    "screen_height_mm,platform,desktop_scale,screen_name,language,upper_px,lower_px,adjustment_start,"
    "adjustment_end,shorter_presses,longer_presses,program_version";

// One trial's values by column name; a layout takes the ones its header names.
std::map<std::string, std::string> Trial() {
    // The participant "P, \"7\"" needs quoting, and the shorter and longer presses sum to 139.
    // adjustment_start −7 is negative while series says descending, so a test can tell which of
    // the two decided the series. The browser, pixel density and panel ID columns are included so
    // that every layout's columns have a value.
    return {{"participant", "P, \"7\""}, {"session", "2"}, {"trial", "5"}, {"study", "other"},
            {"study_digest", "0123456789abcdef"}, {"study_seed", "9"}, {"block", "1"}, {"practice", "1"},
            {"start", "-15%"}, {"series", "descending"}, {"started_at", "2026-12-01T10:00:00+09:00"},
            {"shown_at", "2026-12-01T10:00:04+09:00"}, {"duration_ms", "4012"}, {"client_width_px", "1024"},
            {"client_height_px", "705"}, {"screen_width_px", "1024"}, {"screen_height_px", "768"},
            {"screen_width_mm", "NA"}, {"screen_height_mm", "NA"}, {"platform", "wayland"},
            {"desktop_scale", "1.25"}, {"screen_name", "HDMI-1"}, {"language", "ja"}, {"upper_px", "256"},
            {"lower_px", "-4"}, {"adjustment_start", "-7"}, {"adjustment_end", "-130"},
            {"shorter_presses", "131"}, {"longer_presses", "8"}, {"program_version", "1.1.0"},
            {"device_pixel_ratio", "2"}, {"viewport_css_width", "512"}, {"viewport_css_height", "384"},
            {"px_per_mm", "3.7795"}, {"px_per_mm_source", "card"}, {"viewing_distance_mm", "600"},
            {"viewing_distance_source", "given"}, {"upper_deg", "6.4654"}, {"lower_deg", "-0.1011"},
            {"prolific_pid", "5f0c"}, {"prolific_study_id", "NA"}, {"prolific_session_id", "NA"},
            {"mturk_worker_id", "NA"}, {"mturk_assignment_id", "NA"}, {"mturk_hit_id", "NA"}};
}

// Builds one header line and one row in the given column order. values.at throws for a column that
// Trial has no value for, so a new column must get a value there.
std::string FileOf(const std::vector<std::string>& Columns) {
    const auto values = Trial();
    std::string header, row;
    for (const std::string& c : Columns) {
        header += (header.empty() ? "" : ",") + c;
        // Each value goes through CsvField, so the participant's comma and quotes have to survive
        // the round trip.
        row += (row.empty() ? "" : ",") + CsvField(values.at(c));
    }
    return header + "\n" + row + "\n";
}

// HasStudy and HasPlatform say whether the layout has the study columns and the window-system
// columns, which decides the expected values.
struct TLayoutCase {
    const char* Name;
    std::vector<std::string> Columns;
    bool HasStudy, HasPlatform;
};

TEST(DataFile, EveryLayoutIsReadByColumnName) {
    // The current header reversed: the same columns at other positions, which can only be read by
    // name.
    std::vector<std::string> reversed = Split(TTrialRecorder::Header());
    std::reverse(reversed.begin(), reversed.end());
    const TLayoutCase cases[] = {
        {"first layout", Split(kFirstHeader), false, false},
        {"with the window system", Split(kSecondHeader), false, true},
        {"with the study", Split(kThirdHeader), true, true},
        {"the screen in millimetres (the recorder's own header)", Split(TTrialRecorder::Header()), true, true},
        {"the browser page's rows", Split(TTrialRecorder::Header(TColumns::Page)), true, true},
        {"columns in another order", reversed, true, true},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDataFile file = ParseDataFile("t.csv", FileOf(c.Columns));
        ASSERT_EQ(file.Error, "");
        ASSERT_EQ(file.Rows.size(), 1u);
        const TTrialRow& r = file.Rows.front();
        EXPECT_EQ(r.Participant, "P, \"7\"");
        EXPECT_EQ(r.Session, "2");
        EXPECT_EQ(r.Trial, 5);
        EXPECT_EQ(r.Line, 2u);
        EXPECT_EQ(r.UpperPx, 256);
        EXPECT_EQ(r.LowerPx, -4);
        EXPECT_EQ(r.DurationMs, 4012);
        // Presses is shorter plus longer: 131 + 8.
        EXPECT_EQ(r.Presses, 139);
        EXPECT_EQ(r.ScreenWidthPx, 1024);
        // NA in a millimetre column reads as no value.
        EXPECT_FALSE(r.ScreenWidthMm.has_value());
        EXPECT_EQ(r.Practice, c.HasStudy);
        // Layouts without the study columns give NA for start and false for practice.
        EXPECT_EQ(r.Start, c.HasStudy ? "-15%" : "NA");
        EXPECT_EQ(r.SeriesFromStudy, c.HasStudy);
        // The study's own series wins over the sign of the adjustment, which says ascending.
        EXPECT_EQ(r.Series, c.HasStudy ? TSeries::Descending : TSeries::Ascending);
        // Layouts without the window-system columns give NA for platform and no desktop scale.
        EXPECT_EQ(r.Platform, c.HasPlatform ? "wayland" : "NA");
        EXPECT_EQ(r.DesktopScale, c.HasPlatform ? std::optional(1.25) : std::nullopt);
    }
}

// Files of every header the program has written are read; a header that mixes the page's own
// columns into a layout the page never wrote, or lacks one of a layout's columns, is not.
TEST(DataFile, EveryHeaderTheProgramWroteIsReadAndNoOther) {
    // Every entry of kLayoutHeaders must be read with no error and one row.
    for (const TLayoutHeader& h : kLayoutHeaders) {
        SCOPED_TRACE(h.Name);
        const TDataFile file = ParseDataFile("t.csv", FileOf(Split(h.Header)));
        EXPECT_EQ(file.Error, "");
        EXPECT_EQ(file.Rows.size(), 1u);
    }
    const std::string first = kLayoutHeaders[0].Header;
    // The last header in kLayoutHeaders; cutting off its last column name gives a header one
    // column short.
    const std::string withPanels = kLayoutHeaders[std::size(kLayoutHeaders) - 1].Header;
    // Each refusal names one column that must go with the columns present. The browser's measures
    // imply platform, a panel ID implies study, and the last header without its final column lacks
    // mturk_hit_id.
    const struct {
        const char* Name;
        std::string Header;
        std::string Error;
    } refused[] = {
        {"the first layout with the browser's measures", first + ",device_pixel_ratio,viewport_css_width,viewport_css_height",
         "t.csv:1: the header lacks the column platform that goes with its other columns"},
        {"the first layout with a panel ID", first + ",mturk_hit_id",
         "t.csv:1: the header lacks the column study that goes with its other columns"},
        {"the page's without one panel ID", withPanels.substr(0, withPanels.rfind(',')),
         "t.csv:1: the header lacks the column mturk_hit_id that goes with its other columns"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseDataFile("t.csv", FileOf(Split(c.Header))).Error, c.Error);
    }
}

TEST(DataFile, RowsAsTheRecorderWritesThemAreReadBack) {
    TTrialRecord studyTrial;
    studyTrial.Trial = 2;
    studyTrial.Study = "example";
    studyTrial.StudyDigest = "0123456789abcdef";
    studyTrial.Seed = 7;
    studyTrial.Practice = true;
    studyTrial.Start = "-15%";
    studyTrial.Series = "ascending";
    // The steady times differ by 3250 ms, which is the expected duration; the wall times are left
    // at their defaults.
    studyTrial.StartedAt.Steady = std::chrono::steady_clock::time_point(std::chrono::seconds(10));
    studyTrial.ShownAt.Steady = studyTrial.StartedAt.Steady + std::chrono::milliseconds(3250);
    studyTrial.ScreenWidth = 1920;
    studyTrial.ScreenHeight = 1080;
    studyTrial.ScreenWidthMm = 531;
    studyTrial.ScreenHeightMm = 299;
    studyTrial.Platform = "wayland";
    studyTrial.DesktopScale = 1.25;
    studyTrial.ScreenName = "DP-1";
    studyTrial.Upper = 480;
    studyTrial.Lower = 431;
    studyTrial.AdjustmentStart = -36;
    studyTrial.ShorterPresses = 2;
    studyTrial.LongerPresses = 11;
    // The same trial without a study, not practice, and with a device pixel ratio for the page's
    // columns.
    TTrialRecord plainTrial = studyTrial;
    plainTrial.Study.clear();
    plainTrial.Practice = false;
    plainTrial.DevicePixelRatio = 2;

    const struct {
        const char* Name;
        TTrialRecord Record;
        TColumns Columns;
        std::optional<std::string> Session;
        TSeries Series;
    } cases[] = {
        {"a study's practice trial", studyTrial, TColumns::File, "2", TSeries::Ascending},
        {"no study: the series from the sign", plainTrial, TColumns::File, std::nullopt, TSeries::Ascending},
        {"the page's row", plainTrial, TColumns::Page, "2", TSeries::Ascending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDataFile file = ParseDataFile(
            "t.csv", TTrialRecorder::Header(c.Columns) +
                         TTrialRecorder::Row(c.Record, "被験者, \"7\"", c.Session, "1.2.0", c.Columns));
        ASSERT_EQ(file.Error, "");
        ASSERT_EQ(file.Rows.size(), 1u);
        const TTrialRow& r = file.Rows.front();
        EXPECT_EQ(r.Participant, "被験者, \"7\"");
        // A missing session is written as NA and read back as NA.
        EXPECT_EQ(r.Session, c.Session.value_or("NA"));
        EXPECT_EQ(r.Trial, 2);
        EXPECT_EQ(r.Practice, c.Record.Practice);
        EXPECT_EQ(r.Study, c.Record.Study.empty() ? "NA" : c.Record.Study);
        EXPECT_EQ(r.Start, c.Record.Study.empty() ? "NA" : "-15%");
        EXPECT_EQ(r.SeriesFromStudy, !c.Record.Study.empty());
        EXPECT_EQ(r.Series, c.Series);
        EXPECT_EQ(r.DurationMs, 3250);
        EXPECT_EQ(r.ScreenWidthMm, 531);
        EXPECT_EQ(r.DesktopScale, 1.25);
        EXPECT_EQ(r.ScreenName, "DP-1");
        EXPECT_EQ(r.UpperPx, 480);
        EXPECT_EQ(r.LowerPx, 431);
        EXPECT_EQ(r.AdjustmentStart, -36);
        // 2 shorter plus 11 longer presses.
        EXPECT_EQ(r.Presses, 13);
    }
}

TEST(DataFile, SeriesWithoutAStudyComesFromTheSignOfTheStart) {
    const struct {
        const char* AdjustmentStart;
        TSeries Series;
    } cases[] = {{"-3", TSeries::Ascending}, {"4", TSeries::Descending}, {"0", TSeries::Equal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AdjustmentStart);
        // kFirstHeader has no series column, so the sign of adjustment_start decides: −3 gives
        // ascending, 4 descending and 0 equal.
        std::string text = FileOf(Split(kFirstHeader));
        // ",-7," occurs once in the row, as adjustment_start; its four characters are replaced by
        // the case's value between commas.
        text.replace(text.find(",-7,"), 4, std::string(",") + c.AdjustmentStart + ",");
        const TDataFile file = ParseDataFile("t.csv", text);
        ASSERT_EQ(file.Error, "");
        EXPECT_EQ(file.Rows.front().Series, c.Series);
    }
}

TEST(DataFile, AFileThatIsNoDataFileIsRefusedWithItsLineAndReason) {
    const std::string good = FileOf(Split(kFirstHeader));
    // The row alone, without the header line.
    const std::string row = good.substr(good.find('\n') + 1);
    const std::string header = kFirstHeader + "\n";
    const struct {
        const char* Name;
        std::string Text;
        std::string Error;  // the start of the refusal
    } cases[] = {
        {"empty", "", "t.csv:1: the file is empty"},
        {"unknown column", kFirstHeader + ",mood\n" + row, "t.csv:1: the header has a column this program never writes: \"mood\""},
        {"missing column", header.substr(header.find(',') + 1) + row, "t.csv:1: the header lacks the column participant"},
        {"a column twice", "trial," + header + row, "t.csv:1: the column trial appears twice"},
        {"short row", header + row + "P1,1,2\n", "t.csv:3: the row has 3 fields where the header has 19"},
        {"words for a length", header + std::string(row).replace(row.find(",256,-4,"), 8, ",256,long,"),
         "t.csv:2: the lower_px column holds \"long\" where a whole number must be"},
        {"a fraction of a pixel", header + std::string(row).replace(row.find(",256,"), 5, ",25.6,"),
         "t.csv:2: the upper_px column holds \"25.6\""},
        {"the header again", header + row + header, "t.csv:3: the header row again"},
        // The quoted line break (in the program's version, free text) makes the second row begin on line 4.
        {"line counted through a quoted line break", header + row.substr(0, row.rfind(',') + 1) + "\"1.1\n.0\"\n" + "P2,1\n",
         "t.csv:4: the row has 2 fields"},
        {"a quote never closed", header + "\"P1,1\n", "t.csv:2: a quoted field opened on line 2 is never closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDataFile file = ParseDataFile("t.csv", c.Text);
        // Only the start of the error is fixed, so further detail may follow.
        EXPECT_EQ(file.Error.substr(0, c.Error.size()), c.Error) << file.Error;
        // A refusal returns no rows at all, not even those read before the bad line.
        EXPECT_TRUE(file.Rows.empty());
    }
}

TEST(DataFile, PracticeOutsideZeroAndOneAndAnUnknownSeriesAreRefused) {
    // One row under the recorder's current header, which has the practice and series columns.
    const std::string good = FileOf(Split(TTrialRecorder::Header()));
    // ",1,-15%," is practice followed by start, and ",descending," is the series. Each is replaced
    // by a word the column does not take.
    for (const auto& [from, to, column] : {std::tuple{",1,-15%,", ",yes,-15%,", "practice"},
                                           std::tuple{",descending,", ",down,", "series"}}) {
        SCOPED_TRACE(column);
        std::string text = good;
        text.replace(text.find(from), std::string(from).size(), to);
        // Only the line and the column name are fixed in the message.
        EXPECT_NE(ParseDataFile("t.csv", text).Error.find(std::string("t.csv:2: the ") + column + " column"),
                  std::string::npos);
    }
}

// IDs the recorder refuses (it writes none of them) are refused on reading too, and a refusal never
// sends a control character to the terminal.
TEST(DataFile, IdsTheRecorderRefusesAreRefusedWithTheirLine) {
    const std::string header = kFirstHeader + "\n";
    const std::string good = FileOf(Split(kFirstHeader));
    const std::string row = good.substr(good.find('\n') + 1);  // participant "P, \"7\"", session 2
    // The row after the quoted participant and session 2, starting at the trial column, so each
    // case can put its own IDs in front of it.
    const std::string rest = row.substr(row.find("\",2,") + 4);
    // The NUL case needs an explicit length because the literal ends at the NUL. The literal is
    // split after \0 so that the 7 is not read as part of the escape.
    const struct {
        const char* Name;
        std::string Participant, Session;
        std::string Error;
    } cases[] = {
        {"NUL in a participant", std::string("P\0" "7", 3), "2", "t.csv:3: the participant column holds \"P\\x007\""},
        {"escape in a participant", "P\x1b[31m7", "2", "t.csv:3: the participant column holds \"P\\x1b[31m7\""},
        {"line break in a session", "P7", "\"2\n3\"", "t.csv:3: the session column holds \"2\\n3\""},
        {"C1 control in a session", "P7", "2\xC2\x85", "t.csv:3: the session column holds"},
        {"not UTF-8", "P\xFF", "2", "t.csv:3: the participant column holds"},
        {"an empty participant", "", "2", "t.csv:3: the participant column is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDataFile file = ParseDataFile("t.csv", header + row + c.Participant + "," + c.Session + "," + rest);
        EXPECT_EQ(file.Error.substr(0, c.Error.size()), c.Error) << file.Error;
        EXPECT_TRUE(file.Rows.empty());
        // The error quotes the bad value with escapes such as \x1b and \n, so no byte below 0x20
        // and no 0x7F is printed. The cast keeps UTF-8 bytes from counting as negative.
        for (const char ch : file.Error) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << file.Error;
    }
}

TEST(DataFile, CrLfLineEndsAndAByteOrderMarkAreRead) {
    // A UTF-8 byte order mark in front of a file in the second layout.
    std::string text = "\xEF\xBB\xBF" + FileOf(Split(kSecondHeader));
    // Puts a CR before every LF; stepping on by 2 moves past the new CR and the LF, so the same LF
    // is not found again. For example, "a\nb" becomes "a\r\nb".
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, 1, '\r');
    const TDataFile file = ParseDataFile("t.csv", text);
    ASSERT_EQ(file.Error, "");
    // The quoted participant and the platform read back without the CR and the mark.
    EXPECT_EQ(file.Rows.front().Participant, "P, \"7\"");
    EXPECT_EQ(file.Rows.front().Platform, "wayland");
}

}  // namespace

namespace {

// Feeds Text to a TCsvReader Piece bytes at a time and keeps a copy of each record. Feeding stops
// at the first Feed that returns false, and Finish runs only if every piece went in. Error becomes
// "line: message", or stays empty when the reader reports nothing.
std::vector<TCsvRecord> InPieces(std::string_view Text, std::size_t Piece, std::string& Error) {
    std::vector<TCsvRecord> records;
    TCsvReader reader([&](const TCsvRecord& R) {
        records.push_back(R);
        return std::string();
    });
    bool ok = true;
    for (std::size_t at = 0; ok && at < Text.size(); at += Piece) ok = reader.Feed(Text.substr(at, Piece));
    if (ok) reader.Finish();
    Error = reader.Error.empty() ? "" : std::to_string(reader.ErrorLine) + ": " + reader.Error;
    return records;
}

// A file read in pieces of any size (a byte order mark, a CRLF or a doubled quote cut in two)
// gives the records and refusals the whole text gives.
TEST(CsvReader, PiecesOfAnySizeReadAsTheWhole) {
    // The texts hold a byte order mark, CRLFs, a quoted field with doubled quotes and a CRLF
    // inside, an empty line, a lone CR, a partial byte order mark, text after a closing quote, an
    // unclosed quote, and an empty quoted field at the very end with no line end.
    const std::string texts[] = {
        "\xEF\xBB\xBF" "a,b\r\n\"x,\"\"y\"\"\r\nz\",2\r\n\r\n",
        "a,b\nc\rd,\"e\"\r",
        "\xEF\xBB" "a,b\n",
        "a,\"b\"c\n",
        "a,b\n\"open,2\n",
        "a,\"\"",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string wholeError;
        // The whole text fed in one piece is the reference.
        const std::vector<TCsvRecord> whole = InPieces(text, text.size(), wholeError);
        // Pieces of 1, 2, 3 and 5 bytes cut the mark, the CRLFs and the doubled quotes at many
        // different offsets.
        for (const std::size_t piece : {1, 2, 3, 5}) {
            std::string error;
            const std::vector<TCsvRecord> records = InPieces(text, piece, error);
            EXPECT_EQ(error, wholeError) << piece;
            ASSERT_EQ(records.size(), whole.size()) << piece;
            for (std::size_t i = 0; i < records.size(); ++i) {
                EXPECT_EQ(records[i].Fields, whole[i].Fields);
                EXPECT_EQ(records[i].Line, whole[i].Line);
            }
        }
    }
    std::string error;
    const auto records = InPieces("\xEF\xBB\xBF" "a,b\r\n\"x,\"\"y\"\"\r\nz\",2\r\n", 1, error);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Fields, (std::vector<std::string>{"x,\"y\"\r\nz", "2"}));
    EXPECT_EQ(records[1].Line, 2u);
}

// A text that never ends its line (/dev/zero, a binary file) is refused after its first MiB, as
// is one row that runs on past it; rows up to it are read.
TEST(CsvReader, ARecordOverAMiBIsRefusedWithoutReadingOn) {
    // NUL bytes running a little past the limit, with no line end anywhere.
    const std::string long_field(TCsvReader::kMostRecordBytes + 10, '\0');
    std::string error;
    InPieces(long_field, 4096, error);
    EXPECT_EQ(error, "1: no line end in the first MiB: this is not a data file");
    InPieces("a,b\n1,\"" + long_field, 65536, error);
    EXPECT_EQ(error, "2: a row runs on for more than 1 MiB: this is not a data file");
    // A row a few bytes under the limit is still read, after the header record.
    const std::string fits(TCsvReader::kMostRecordBytes - 8, 'x');
    const auto records = InPieces("a,b\n" + fits + ",1\n", 65536, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(records.size(), 2u);
}

}  // namespace
