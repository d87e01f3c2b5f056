/*
 * Defines the columns of the data rows: for each, its name, value type, the layout it arrived
 * with, whether it is page-only, how its field is written from a row's source, and its meaning.
 * The fixed table is extended with one text column per panel ID, built once and kept for the
 * program's life. LayoutColumns and PanelOf look columns up in that table. The helpers write every
 * missing value as NA and every decimal with a point.
 */
#include "Columns.h"

#include <chrono>
#include <iomanip>
#include <locale>
#include <sstream>
#include <utility>

#include "Csv.h"
#include "VisualAngle.h"

namespace {

std::string Number(int64_t Value) { return std::to_string(Value); }
// An absent value is NA; a present one is widened to 64 bits and written in plain decimal.
std::string NumberOrNA(const std::optional<int32_t>& Value) { return Value ? Number(*Value) : "NA"; }

// Value with at most Digits decimals, as people write a scale: 1, 1.25, 2. Always with a point:
// the toolkit takes on the user's locale, and a decimal comma would split the field in two.
std::string Decimal(double Value, int Digits) {
    std::ostringstream text;
    // The classic locale writes a point and no thousands separators whatever the global locale is.
    text.imbue(std::locale::classic());
    // Fixed notation pads to Digits places before zeros are trimmed: 1.5 with 2 digits becomes
    // 1.50, then 1.5; 2 becomes 2.00, then 2., then 2.
    text << std::fixed << std::setprecision(Digits) << Value;
    std::string s = text.str();
    // Without a point, as with Digits 0, the zeros belong to the integer, so 10 must stay 10.
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Absent values read NA; present ones are written and trimmed as Decimal does.
std::string DecimalOrNA(const std::optional<double>& Value, int Digits) {
    return Value ? Decimal(*Value, Digits) : std::string("NA");
}
// An empty text counts as unknown, which is why the source columns pass an empty string to get NA
// when their measure is absent.
std::string TextOrNA(const std::string& Value) { return Value.empty() ? std::string("NA") : CsvField(Value); }

// A bar's length as the angle it spans at the viewing distance, to 4 places; NA unless both the
// screen's pixels per millimetre and the distance are known.
std::string DegreesOrNA(const TRowSource& Source, int64_t Pixels) {
    // The length goes in as a double with the screen's pixels per millimetre and the distance; an
    // absent angle reads NA, a present one is written to 4 places.
    return DecimalOrNA(VisualAngle::Degrees(static_cast<double>(Pixels), Source.Trial.PixelsPerMm,
                                            Source.Trial.ViewingDistanceMm),
                       4);
}

// A study's value, or NA in a row of a trial run without a study.
std::string StudyField(const TRowSource& Source, const std::string& Value) {
    // Value is ignored whenever the trial names no study, so even a filled-in field reads NA then.
    return Source.Trial.Study.empty() ? std::string("NA") : CsvField(Value);
}

using T = TColumnType;
// Values for each column's fourth field, which InLayout weighs together with its Page argument.
constexpr bool kEveryRow = false;
constexpr bool kPageOnly = true;

// The order here is the order of the columns in a row. Each entry gives the name, the type, the
// layout the column arrived with, the page-only flag, the formatter and the meaning.
const TColumn kOwnColumns[] = {
    {"participant", T::String, 1, kEveryRow, [](const TRowSource& s) { return CsvField(s.Participant); },
     "as given"},
    {"session", T::String, 1, kEveryRow,
     [](const TRowSource& s) { return s.Session ? CsvField(*s.Session) : std::string("NA"); },
     "as given; `NA` when none was given"},
    {"trial", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.Trial); },
     "1, 2, 3, ... within this run of the program"},
    {"study", T::String, 3, kEveryRow, [](const TRowSource& s) { return StudyField(s, s.Trial.Study); },
     "the study's name (its file's name); `NA` without a study"},
    {"study_digest", T::String, 3, kEveryRow, [](const TRowSource& s) { return StudyField(s, s.Trial.StudyDigest); },
     "a digest of the study file's bytes (see below); `NA` without a study"},
    // Text in the plugin too: a 64-bit seed does not fit in JavaScript's numbers.
    {"study_seed", T::String, 3, kEveryRow,
     [](const TRowSource& s) { return s.Trial.Seed && !s.Trial.Study.empty() ? std::to_string(*s.Trial.Seed) : "NA"; },
     "the seed the study's order was drawn from; `NA` without a study and for a fixed order"},
    {"block", T::Integer, 3, kEveryRow,
     [](const TRowSource& s) { return s.Trial.Study.empty() ? "NA" : Number(s.Trial.Block); },
     "the recorded block in a study (1, 2, ...; 0 for practice); `NA` without a study"},
    {"practice", T::Integer, 3, kEveryRow, [](const TRowSource& s) { return std::string(s.Trial.Practice ? "1" : "0"); },
     "`1` for a practice trial, `0` otherwise (also without a study)"},
    {"start", T::String, 3, kEveryRow, [](const TRowSource& s) { return StudyField(s, s.Trial.Start); },
     "the start as the study gives it (`-20` or `-15%`); `NA` without a study"},
    {"series", T::String, 3, kEveryRow, [](const TRowSource& s) { return StudyField(s, s.Trial.Series); },
     "the start's series: `ascending` (the lower bar starts shorter), `descending` or `equal`; `NA` without a study"},
    {"started_at", T::String, 1, kEveryRow, [](const TRowSource& s) { return FormatLocalTime(s.Trial.StartedAt.Wall); },
     "when GO was pressed, ISO 8601 with the local time zone"},
    {"shown_at", T::String, 1, kEveryRow, [](const TRowSource& s) { return FormatLocalTime(s.Trial.ShownAt.Wall); },
     "when Show was pressed, ISO 8601 with the local time zone"},
    {"duration_ms", T::Integer, 1, kEveryRow,
     [](const TRowSource& s) {
         using namespace std::chrono;
         // The steady clock's difference is floored to whole milliseconds, so 1234.9 ms is written
         // as 1234.
         return Number(floor<milliseconds>(s.Trial.ShownAt.Steady - s.Trial.StartedAt.Steady).count());
     },
     "GO to Show, in milliseconds (from a clock that system time changes do not move)"},
    {"client_width_px", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.ClientWidth); },
     "the width of the window's drawing area the figure was computed for"},
    {"client_height_px", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.ClientHeight); },
     "its height"},
    {"screen_width_px", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.ScreenWidth); },
     "the screen's width in pixels"},
    {"screen_height_px", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.ScreenHeight); },
     "its height in pixels"},
    {"screen_width_mm", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return NumberOrNA(s.Trial.ScreenWidthMm); },
     "the screen's physical width as the monitor reports it (see below), else `NA`"},
    {"screen_height_mm", T::Integer, 1, kEveryRow,
     [](const TRowSource& s) { return NumberOrNA(s.Trial.ScreenHeightMm); }, "its physical height, else `NA`"},
    {"platform", T::String, 2, kEveryRow, [](const TRowSource& s) { return CsvField(s.Trial.Platform); },
     "the window system: `x11` or `wayland` (`web` in the page's rows)"},
    {"desktop_scale", T::Number, 2, kEveryRow, [](const TRowSource& s) { return Decimal(s.Trial.DesktopScale, 2); },
     "the scale the desktop applies to programs (see below): `1`, `1.25`, `2`, ..."},
    {"screen_name", T::String, 3, kEveryRow, [](const TRowSource& s) { return TextOrNA(s.Trial.ScreenName); },
     "the screen's name as the system gives it (`HDMI-1`, `DP-2`; on Wayland the compositor's output name), "
     "`NA` when it gives none"},
    {"px_per_mm", T::Number, 4, kEveryRow, [](const TRowSource& s) { return DecimalOrNA(s.Trial.PixelsPerMm, 4); },
     "the screen's pixels per millimetre, `NA` when not known"},
    {"px_per_mm_source", T::String, 4, kEveryRow,
     [](const TRowSource& s) { return TextOrNA(s.Trial.PixelsPerMm ? s.Trial.PixelsPerMmSource : ""); },
     "where they came from: a card matched on that screen (`card`), or the size the monitor reports (`display`, "
     "never a made-up 96 dpi); `NA` when not known"},
    {"viewing_distance_mm", T::Number, 4, kEveryRow,
     [](const TRowSource& s) { return DecimalOrNA(s.Trial.ViewingDistanceMm, 1); },
     "the eyes to the screen in millimetres, `NA` when not known"},
    {"viewing_distance_source", T::String, 4, kEveryRow,
     [](const TRowSource& s) { return TextOrNA(s.Trial.ViewingDistanceMm ? s.Trial.ViewingDistanceSource : ""); },
     "`given` (typed or in the address), `blind_spot` (measured in the page) or `virtual_chinrest` (measured by "
     "jsPsych's virtual-chinrest plugin); `NA` when not known"},
    {"language", T::String, 2, kEveryRow, [](const TRowSource& s) { return CsvField(LanguageCode(s.Trial.Language)); },
     "the texts the subject saw: `ja` or `en`"},
    {"upper_px", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.Upper); },
     "the upper bar's length the result line shows, in pixels"},
    {"lower_px", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.Lower); },
     "the lower bar's"},
    {"upper_deg", T::Number, 4, kEveryRow, [](const TRowSource& s) { return DegreesOrNA(s, s.Trial.Upper); },
     "the upper bar as the angle it spans at that distance, 2·atan(size / 2·distance); `NA` unless both are known"},
    {"lower_deg", T::Number, 4, kEveryRow, [](const TRowSource& s) { return DegreesOrNA(s, s.Trial.Lower); },
     "the lower bar's"},
    {"adjustment_start", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.AdjustmentStart); },
     "pixels added at each end of the lower bar at GO"},
    {"adjustment_end", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.AdjustmentEnd); },
     "and at Show"},
    {"shorter_presses", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.ShorterPresses); },
     "N presses that changed the bar in this trial"},
    {"longer_presses", T::Integer, 1, kEveryRow, [](const TRowSource& s) { return Number(s.Trial.LongerPresses); },
     "M presses that changed the bar in this trial"},
    {"program_version", T::String, 1, kEveryRow, [](const TRowSource& s) { return CsvField(s.ProgramVersion); },
     "the PVelmar version that wrote the row"},
    {"device_pixel_ratio", T::Number, 2, kPageOnly,
     [](const TRowSource& s) { return DecimalOrNA(s.Trial.DevicePixelRatio, 4); }, "the browser's device pixel ratio"},
    {"viewport_css_width", T::Integer, 2, kPageOnly,
     [](const TRowSource& s) { return NumberOrNA(s.Trial.ViewportCssWidth); }, "the viewport's width in CSS pixels"},
    {"viewport_css_height", T::Integer, 2, kPageOnly,
     [](const TRowSource& s) { return NumberOrNA(s.Trial.ViewportCssHeight); }, "its height in CSS pixels"},
};

// The panel IDs arrived with the fourth layout, each a page-only column after the browser's own.
constexpr int kPanelIdsSince = 4;

// One instance per panel index gives each panel column its own formatter with the index fixed at
// compile time, since the table's lambdas capture nothing that could hold it.
template <std::size_t Panel>
std::string PanelField(const TRowSource& Source) {
    // PanelIds is indexed by the panel's position; an empty ID reads NA.
    return TextOrNA(Source.Trial.PanelIds[Panel]);
}

// Panel runs from 0 to kPanelIdCount - 1. The fold appends the panel columns in that order after
// all own columns, each a String of layout kPanelIdsSince and page-only.
template <std::size_t... Panel>
std::vector<TColumn> EveryColumn(std::index_sequence<Panel...>) {
    std::vector<TColumn> columns(std::begin(kOwnColumns), std::end(kOwnColumns));
    (columns.push_back({kPanelIds[Panel].Column, T::String, kPanelIdsSince, kPageOnly, &PanelField<Panel>,
                        kPanelIds[Panel].Meaning}),
     ...);
    return columns;
}

}  // namespace

std::span<const TColumn> ColumnTable() {
    // Built on the first call only, as a function-local static; the returned span points into this
    // vector, which lives until the program ends.
    static const std::vector<TColumn> columns = EveryColumn(std::make_index_sequence<kPanelIdCount>());
    return columns;
}

// The views refer to the names held by the static table, so they stay valid; which columns count
// for Layout and Page is decided per column by InLayout, keeping table order.
std::vector<std::string_view> LayoutColumns(int Layout, bool Page) {
    std::vector<std::string_view> names;
    for (const TColumn& c : ColumnTable()) {
        if (InLayout(c, Layout, Page)) names.push_back(c.Name);
    }
    return names;
}

// Linear search of kPanelIds by column name; nullopt for any column that is not a panel ID, the
// table's own columns included.
std::optional<std::size_t> PanelOf(std::string_view Column) {
    for (std::size_t i = 0; i < kPanelIdCount; ++i) {
        if (kPanelIds[i].Column == Column) return i;
    }
    return std::nullopt;
}
