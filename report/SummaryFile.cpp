/*
 * Writes the per-run summary CSV. A fixed, ordered table of named columns, each turning a
 * TSummaryRow into one cell, is walked for the header and again for each row, so headers and cells
 * share one order. Absent values print as "NA", and doubles use Number's shortest round-trip text.
 * Screen columns hold a value only when the run stayed on one screen. Number is also used by the
 * study CSV.
 */
#include "SummaryFile.h"

#include <charconv>
#include <functional>

#include "Csv.h"

// std::to_chars without a format writes the shortest text that parses back to the same double, so
// 0.3125 is written as "0.3125" with no trailing digits. If the conversion fails, the result is
// "NA".
std::string Number(double Value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return ec == std::errc() ? std::string(buffer, end) : "NA";
}

namespace {

// Absent values are written as "NA"; integers are written as plain whole numbers.
std::string Or(const std::optional<double>& Value) { return Value ? Number(*Value) : "NA"; }
std::string Or(const std::optional<int64_t>& Value) { return Value ? std::to_string(*Value) : "NA"; }

// A display column has one value only when the run stayed on one screen.
template <typename T>
std::string OnlyDisplay(const TRunStatistics& s, T TDisplay::*Field) {
    // With no display or with several, the cell is "NA", so a run that moved between screens never
    // shows one screen's values as the run's; n_displays tells which case applies.
    if (s.Displays.size() != 1) return "NA";
    // Text fields go through CsvField, so a platform or screen name holding a comma or quote stays
    // one cell; numeric fields use the Or overload matching T.
    if constexpr (std::is_same_v<T, std::string>) return CsvField(s.Displays.front().*Field);
    else return Or(s.Displays.front().*Field);
}

// One summary column: its header name and how its cell is rendered from a row.
struct TSummaryColumn {
    const char* Name;
    std::function<std::string(const TSummaryRow&)> Field;
};

// Built once and reused for the header and every row, so the two cannot fall out of step; the
// order of entries here is the order of columns in the file.
const std::vector<TSummaryColumn>& SummaryColumns() {
    using R = const TSummaryRow&;
    // The pct columns come from the trial-by-trial percentages, so they stay meaningful when
    // upper_varies is 1 and upper_px is "NA".
    static const std::vector<TSummaryColumn> columns = {
        {"participant", [](R r) { return CsvField(r.Statistics.Participant); }},
        {"session", [](R r) { return CsvField(r.Statistics.Session); }},
        {"run", [](R r) { return std::to_string(r.Statistics.Run); }},
        {"study", [](R r) { return CsvField(r.Statistics.Study); }},
        {"n_recorded", [](R r) { return std::to_string(r.Statistics.Recorded); }},
        {"n_practice", [](R r) { return std::to_string(r.Statistics.Practice); }},
        {"n_repeats_dropped", [](R r) { return std::to_string(r.Statistics.Repeats); }},
        {"upper_px", [](R r) { return Or(r.Statistics.UpperPx); }},
        {"upper_varies", [](R r) { return std::string(r.Statistics.UpperVaries ? "1" : "0"); }},
        {"pse_px", [](R r) { return Or(r.Statistics.Px.Mean); }},
        {"pse_pct", [](R r) { return Or(r.Statistics.Pct.Mean); }},
        {"ci_low_px", [](R r) { return Or(r.Statistics.Px.CiLow); }},
        {"ci_high_px", [](R r) { return Or(r.Statistics.Px.CiHigh); }},
        {"ci_low_pct", [](R r) { return Or(r.Statistics.Pct.CiLow); }},
        {"ci_high_pct", [](R r) { return Or(r.Statistics.Pct.CiHigh); }},
        {"sd_px", [](R r) { return Or(r.Statistics.Px.Sd); }},
        {"pse_ascending_px", [](R r) { return Or(r.Statistics.AscendingPx.Mean); }},
        {"pse_descending_px", [](R r) { return Or(r.Statistics.DescendingPx.Mean); }},
        {"pse_ascending_pct", [](R r) { return Or(r.Statistics.AscendingPct.Mean); }},
        {"pse_descending_pct", [](R r) { return Or(r.Statistics.DescendingPct.Mean); }},
        {"n_ascending", [](R r) { return std::to_string(r.Statistics.AscendingPx.N); }},
        {"n_descending", [](R r) { return std::to_string(r.Statistics.DescendingPx.N); }},
        {"n_equal", [](R r) { return std::to_string(r.Statistics.Equal); }},
        {"series_from", [](R r) { return CsvField(r.Statistics.SeriesFrom); }},
        {"px_per_mm", [](R r) { return Or(r.Statistics.PixelsPerMm); }},
        {"viewing_distance_mm", [](R r) { return Or(r.Statistics.ViewingDistanceMm); }},
        {"upper_deg", [](R r) { return Or(r.Statistics.UpperDeg); }},
        {"pse_deg", [](R r) { return Or(r.Statistics.PseDeg); }},
        {"ci_low_deg", [](R r) { return Or(r.Statistics.CiLowDeg); }},
        {"ci_high_deg", [](R r) { return Or(r.Statistics.CiHighDeg); }},
        {"mean_duration_ms", [](R r) { return Or(r.Statistics.MeanDurationMs); }},
        {"mean_presses", [](R r) { return Or(r.Statistics.MeanPresses); }},
        {"screen_width_px", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::WidthPx); }},
        {"screen_height_px", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::HeightPx); }},
        {"screen_width_mm", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::WidthMm); }},
        {"screen_height_mm", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::HeightMm); }},
        {"desktop_scale", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::DesktopScale); }},
        {"platform", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::Platform); }},
        {"screen_name", [](R r) { return OnlyDisplay(r.Statistics, &TDisplay::ScreenName); }},
        {"n_displays", [](R r) { return std::to_string(r.Statistics.Displays.size()); }},
        {"page", [](R r) { return CsvField(r.Page); }},
    };
    return columns;
}

}  // namespace

// Separators go only between cells, so no line ends with a comma. The header is always written, so
// an empty Rows gives a one-line file, and every line, the last included, ends in '\n'.
std::string SummaryText(const std::vector<TSummaryRow>& Rows) {
    std::string text;
    for (const TSummaryColumn& c : SummaryColumns()) {
        // text is empty only before the first name, which makes it the first-column test for the
        // header.
        if (!text.empty()) text += ',';
        text += c.Name;
    }
    text += '\n';
    for (const TSummaryRow& row : Rows) {
        // Rows need a flag instead, because text already holds the header by then.
        bool first = true;
        for (const TSummaryColumn& c : SummaryColumns()) {
            if (!first) text += ',';
            first = false;
            text += c.Field(row);
        }
        text += '\n';
    }
    return text;
}
