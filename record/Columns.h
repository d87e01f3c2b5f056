// The columns of the program's rows, in one table: each column's name, type, the layout it
// arrived in, whether only the page's rows have it, and how a trial's record fills it. The data
// file's header and rows, the page's and the plugin's rows, the report's reader, the plugin's
// typed data and docs/columns.md all come from it (the last two through pvelmar-columns).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Language.h"
#include "TimeStamp.h"

// A recruiting panel's ID, which the page takes from its address and writes in a column of its
// own in every row of the session. The column's name is also the plugin's parameter.
struct TPanelId {
    std::string_view Column;      // and the plugin's parameter: mturk_hit_id
    std::string_view Option;      // the program's option: --mturk-hit-id
    std::string_view AddressKey;  // the panel's name for it in the page's address: hitId
    std::string_view Meaning;     // for docs/columns.md
    // Names the subject: the page's participant when it is given none (the first such ID given).
    bool NamesSubject = false;
};

inline constexpr TPanelId kPanelIds[] = {
    {"prolific_pid", "--prolific-pid", "PROLIFIC_PID", "Prolific's participant", true},
    {"prolific_study_id", "--prolific-study-id", "STUDY_ID", "Prolific's study"},
    {"prolific_session_id", "--prolific-session-id", "SESSION_ID", "Prolific's session"},
    {"mturk_worker_id", "--mturk-worker-id", "workerId", "MTurk's worker", true},
    {"mturk_assignment_id", "--mturk-assignment-id", "assignmentId", "MTurk's assignment"},
    {"mturk_hit_id", "--mturk-hit-id", "hitId", "MTurk's HIT"},
};
inline constexpr std::size_t kPanelIdCount = std::size(kPanelIds);

// One trial's result as the form measured it; the recorder writes it as it is.
struct TTrialRecord {
    int64_t Trial = 0;  // 1-based within the run
    // The study the trial belongs to (--study); Study is empty without one, and its columns NA.
    std::string Study;        // the study's name
    std::string StudyDigest;  // the digest of the study file's bytes
    std::optional<uint64_t> Seed;  // the seed its order was drawn from; none for a fixed order
    int32_t Block = 0;        // 1-based among recorded trials; 0 for a practice trial
    bool Practice = false;    // a practice trial: shown, recorded, not counted
    std::string Start;        // the starting adjustment as the study gives it: "-20" or "-15%"
    std::string Series;       // ascending, descending or equal
    TTimeStamp StartedAt;  // GO
    TTimeStamp ShownAt;    // Show
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    std::optional<int32_t> ScreenWidthMm;   // empty when the system does not know: NA
    std::optional<int32_t> ScreenHeightMm;
    std::string Platform;     // the window system: x11 or wayland
    double DesktopScale = 1;  // the scale the desktop applies to programs (1.25, 2, ...)
    std::string ScreenName;   // the screen's name as the system gives it (HDMI-1); NA when none
    // The screen in millimetres and the subject's distance from it, each with how it was known:
    // px/mm from a card matched on the screen ("card") or the system's physical size
    // ("display"); the distance given by the experimenter ("given") or measured in the browser
    // ("blind_spot", "virtual_chinrest"). Unknown: NA.
    std::optional<double> PixelsPerMm;
    std::string PixelsPerMmSource;
    std::optional<double> ViewingDistanceMm;
    std::string ViewingDistanceSource;
    TLanguage Language = TLanguage::Japanese;  // of the texts the subject saw
    int64_t Upper = 0;  // both lengths in pixels, as the result line shows them
    int64_t Lower = 0;
    int32_t AdjustmentStart = 0;  // the adjustment at GO and at Show
    int32_t AdjustmentEnd = 0;
    int64_t ShorterPresses = 0;
    int64_t LongerPresses = 0;
    // The browser's own measures, which the client size in device pixels came from; in the
    // page's rows only (NA there when not known).
    std::optional<double> DevicePixelRatio;
    std::optional<int32_t> ViewportCssWidth;
    std::optional<int32_t> ViewportCssHeight;
    // The panel IDs the page was opened with, in kPanelIds' order; in the page's rows only (NA
    // when not given).
    std::array<std::string, kPanelIdCount> PanelIds;
};

// What a row is made of: the run's own values beside one trial's record.
struct TRowSource {
    const std::string& Participant;
    const std::optional<std::string>& Session;
    const std::string& ProgramVersion;
    const TTrialRecord& Trial;
};

// A column's values as the plugin hands them to jsPsych: text, a number, a whole number or a
// truth value, with NA as null.
enum class TColumnType { String, Number, Integer, Boolean };

struct TColumn {
    std::string_view Name;
    TColumnType Type;
    // The first layout of the file that has the column. A file keeps the layout its header was
    // written in, so that a study begun with an earlier version goes on in the same file.
    int Since;
    // A column of the page's rows (and the plugin's), never of a data file.
    bool PageOnly;
    std::string (*Field)(const TRowSource&);
    std::string_view Meaning;  // for docs/columns.md
};

// What new files get.
inline constexpr int kNewestLayout = 4;

// Every column, in the order of the rows.
std::span<const TColumn> ColumnTable();

// Whether Column is in a row of Layout: a data file's, or the page's (Page).
constexpr bool InLayout(const TColumn& Column, int Layout, bool Page) {
    return Column.Since <= Layout && (!Column.PageOnly || Page);
}

// The names of a layout's columns, in their order.
std::vector<std::string_view> LayoutColumns(int Layout, bool Page);

// The panel ID Column holds, or none for any other column.
std::optional<std::size_t> PanelOf(std::string_view Column);
