/*
 * Builds the study CSV text from a TStudyStatistics. A fixed, ordered table of named columns, each
 * with a function that renders one cell from the study and one of its participants, is walked once
 * for the header and once per participant. Study-wide columns read only the study, so their text
 * repeats on every row. The page name is appended last, outside the table. Missing values print as
 * "NA", and numbers go through Number so that they read back exactly.
 */
#include "StudyFile.h"

#include <functional>
#include <vector>

#include "Csv.h"
#include "SummaryFile.h"

namespace {

// Number gives the shortest text that reads back as the same double; an absent value becomes "NA",
// the missing marker R and pandas read.
std::string Or(const std::optional<double>& Value) { return Value ? Number(*Value) : "NA"; }
std::string Or(const std::optional<int64_t>& Value) { return Value ? std::to_string(*Value) : "NA"; }
std::string Count(std::size_t N) { return std::to_string(N); }

// One column of the study CSV: its header name and how its cell is rendered from the study and one
// participant.
struct TStudyColumn {
    const char* Name;
    std::function<std::string(const TStudyStatistics&, const TStudyParticipant&)> Field;
};

// Built once, on the first call, and shared by the header and every row, so both walk the same
// columns in the same order; reordering entries here reorders the file.
const std::vector<TStudyColumn>& StudyColumns() {
    using S = const TStudyStatistics&;
    using P = const TStudyParticipant&;
    static const std::vector<TStudyColumn> columns = {
        {"study", [](S s, P) { return CsvField(s.Study); }},
        {"participant", [](S, P p) { return CsvField(p.Participant); }},
        {"n_sessions", [](S, P p) { return Count(p.Sessions); }},
        {"n_runs", [](S, P p) { return Count(p.Runs); }},
        {"n_recorded", [](S, P p) { return Count(p.Recorded); }},
        {"n_practice", [](S, P p) { return Count(p.Practice); }},
        {"upper_px", [](S, P p) { return Or(p.UpperPx); }},
        {"pse_px", [](S, P p) { return Or(p.PsePx); }},
        {"illusion_pct", [](S, P p) { return Or(p.IllusionPct); }},
        {"illusion_ascending_pct", [](S, P p) { return Or(p.AscendingPct); }},
        {"illusion_descending_pct", [](S, P p) { return Or(p.DescendingPct); }},
        {"ascending_minus_descending_pct", [](S, P p) { return Or(p.AscendingMinusDescendingPct); }},
        {"far_out", [](S, P p) { return std::string(p.Far ? "1" : "0"); }},
        {"n_participants", [](S s, P) { return Count(s.Participants.size()); }},
        {"n_tested", [](S s, P) { return Count(s.Illusion.Values.N); }},
        {"mean_illusion_pct", [](S s, P) { return Or(s.Illusion.Values.Mean); }},
        {"sd_illusion_pct", [](S s, P) { return Or(s.Illusion.Values.Sd); }},
        {"ci_low_illusion_pct", [](S s, P) { return Or(s.Illusion.Values.CiLow); }},
        {"ci_high_illusion_pct", [](S s, P) { return Or(s.Illusion.Values.CiHigh); }},
        {"t", [](S s, P) { return Or(s.Illusion.T); }},
        {"df", [](S s, P) { return Or(s.Illusion.Df); }},
        {"p", [](S s, P) { return Or(s.Illusion.P); }},
        {"effect_size_d", [](S s, P) { return Or(s.Illusion.EffectSizeD); }},
        {"n_paired", [](S s, P) { return Count(s.AscendingMinusDescending.Values.N); }},
        {"mean_ascending_minus_descending_pct", [](S s, P) { return Or(s.AscendingMinusDescending.Values.Mean); }},
        {"sd_ascending_minus_descending_pct", [](S s, P) { return Or(s.AscendingMinusDescending.Values.Sd); }},
        {"ci_low_ascending_minus_descending_pct", [](S s, P) { return Or(s.AscendingMinusDescending.Values.CiLow); }},
        {"ci_high_ascending_minus_descending_pct", [](S s, P) { return Or(s.AscendingMinusDescending.Values.CiHigh); }},
        {"paired_t", [](S s, P) { return Or(s.AscendingMinusDescending.T); }},
        {"paired_df", [](S s, P) { return Or(s.AscendingMinusDescending.Df); }},
        {"paired_p", [](S s, P) { return Or(s.AscendingMinusDescending.P); }},
        {"paired_effect_size_d", [](S s, P) { return Or(s.AscendingMinusDescending.EffectSizeD); }},
        {"median_illusion_pct", [](S s, P) { return Or(s.MedianPct); }},
        {"mad_illusion_pct", [](S s, P) { return Or(s.MadPct); }},
        {"far_out_rule", [](S, P) { return CsvField(kFarRule); }},
    };
    return columns;
}

}  // namespace

std::string StudyText(const TStudyStatistics& Study, const std::string& Page) {
    std::string text;
    // Every column name is followed by a comma because "page" always comes after the table's last
    // column, so adding a column to the table needs no change here.
    for (const TStudyColumn& c : StudyColumns()) text += std::string(c.Name) + ',';
    text += "page\n";
    for (const TStudyParticipant& p : Study.Participants) {
        // Cells are rendered in header order; the study-wide cells are rendered again for each row
        // but give the same text each time. With no participants the text is the header line
        // alone.
        for (const TStudyColumn& c : StudyColumns()) text += c.Field(Study, p) + ',';
        // The page name is quoted by CsvField like the other text cells, and ends the row.
        text += CsvField(Page) + '\n';
    }
    return text;
}
