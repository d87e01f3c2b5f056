/*
 * Builds the report's HTML pages as strings. ReportPage walks a session's runs in order and pairs
 * each run with the statistics at the same index in Runs. For each run it writes the notes, the
 * table of numbers and the SVG plots drawn by the chart functions. StudyPage writes one page for a
 * study: a table of numbers, the plot of illusions and a table row per participant. The helpers
 * format absent values as "NA" and pass text through Escaped before it enters the markup. Both
 * pages inline the same stylesheet, kStyle.
 */
#include "ReportPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "ReportCharts.h"
#include "SvgChart.h"

namespace {

std::string Html(const std::string& Text) { return Escaped(Text); }

// Prints Value with Digits decimals and appends Unit directly. For example, 3.14159 with 2 digits
// and " px" gives "3.14 px". An absent value gives a bare "NA" with no unit.
std::string Fixed(const std::optional<double>& Value, int Digits, const std::string& Unit = "") {
    if (!Value) return "NA";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", Digits, *Value);
    return buffer + Unit;
}

// Adds "+" only to values strictly above zero, so zero prints as "0.00". Negatives keep printf's
// own minus sign. For example, 1.5 with 2 digits and " %" gives "+1.50 %".
std::string Signed(const std::optional<double>& Value, int Digits, const std::string& Unit = "") {
    return Value && *Value > 0 ? "+" + Fixed(Value, Digits, Unit) : Fixed(Value, Digits, Unit);
}

// Only CiLow is tested, so CiHigh is read as set whenever CiLow is; Estimate sets the two
// together. Needs names what is lacking when there is no interval.
std::string Interval(const TEstimate& E, int Digits, const std::string& Unit, bool Sign,
                     const char* Needs = "2 trials or more") {
    if (!E.CiLow) return std::string("NA (needs ") + Needs + ")";
    // Signed and Fixed have the same signature, so the conditional yields a plain function
    // pointer. Default arguments do not pass through a pointer, so every call below gives all
    // three.
    const auto f = Sign ? Signed : Fixed;
    return "[" + f(E.CiLow, Digits, Unit) + ", " + f(E.CiHigh, Digits, Unit) + "]";
}

// Both cells are escaped here, so callers pass plain text, symbols such as "×" and "°" included.
void Row(std::string& Out, const std::string& Name, const std::string& Value) {
    Out += "<tr><th>" + Html(Name) + "</th><td>" + Html(Value) + "</td></tr>\n";
}

// The pixel size is always shown, with "NA" for a missing side. Millimetres appear only when both
// sides are known. The scale, platform and screen name appear only when present, and "NA" means
// absent for the two strings.
std::string DisplayText(const TDisplay& D) {
    const auto n = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("NA"); };
    std::string text = n(D.WidthPx) + " × " + n(D.HeightPx) + " px";
    if (D.WidthMm && D.HeightMm) text += ", " + n(D.WidthMm) + " × " + n(D.HeightMm) + " mm";
    if (D.DesktopScale) text += ", scale " + Fixed(D.DesktopScale, 2);
    if (D.Platform != "NA") text += ", " + D.Platform;
    // Named as a name: a screen the system calls "screen" must not read "screen screen".
    if (D.ScreenName != "NA") text += ", screen name \u201C" + D.ScreenName + "\u201D";
    return text;
}

// The starting length a trial is grouped under: as the study wrote it, else the pixels the
// program added at each end of the lower bar when the trial began.
std::string StartLabel(const TTrialRow& R) {
    // A start written by the study takes precedence. Otherwise an AdjustmentStart of 10 gives
    // "+10", -5 gives "-5" and 0 gives "0".
    if (R.Start != "NA") return R.Start;
    std::string label = R.AdjustmentStart > 0 ? "+" : "";
    return label + std::to_string(R.AdjustmentStart);
}

// The map gathers each label's settings (LowerPx) in string order. The stable sort then reorders
// the groups by the number strtod reads at the front of each label. Labels with equal numbers, and
// labels without a leading number (read as 0), keep the map's string order among themselves.
std::vector<TSettingGroup> ByStart(const std::vector<const TTrialRow*>& Rows) {
    std::map<std::string, std::vector<double>> groups;
    for (const TTrialRow* r : Rows) groups[StartLabel(*r)].push_back(static_cast<double>(r->LowerPx));
    std::vector<TSettingGroup> out;
    for (auto& [label, values] : groups) out.push_back({label, values});
    // Numeric order ("-20" before "-5" before "+10"), whatever the unit after the number.
    std::stable_sort(out.begin(), out.end(), [](const TSettingGroup& a, const TSettingGroup& b) {
        return std::strtod(a.Label.c_str(), nullptr) < std::strtod(b.Label.c_str(), nullptr);
    });
    return out;
}

// The groups come out in a fixed order. Ascending and descending are always present, even when
// empty, so the plot always shows both. Equal is added only when some trial is in that series.
std::vector<TSettingGroup> BySeries(const std::vector<const TTrialRow*>& Rows) {
    std::vector<TSettingGroup> out;
    for (const TSeries s : {TSeries::Ascending, TSeries::Descending, TSeries::Equal}) {
        TSettingGroup g{SeriesName(s), {}};
        for (const TTrialRow* r : Rows) {
            if (r->Series == s) g.Settings.push_back(static_cast<double>(r->LowerPx));
        }
        if (!g.Settings.empty() || s != TSeries::Equal) out.push_back(g);
    }
    return out;
}

// For example, 1 gives "1 trial" and 0 gives "0 trials".
std::string Trials(std::size_t N) { return std::to_string(N) + (N == 1 ? " trial" : " trials"); }

// The smallest and largest UpperPx among Rows, for example "600–640 px". For empty Rows,
// minmax_element returns end for both, so the result is "NA".
std::string UpperRange(const std::vector<const TTrialRow*>& Rows) {
    const auto [low, high] = std::minmax_element(Rows.begin(), Rows.end(), [](const TTrialRow* a, const TTrialRow* b) {
        return a->UpperPx < b->UpperPx;
    });
    return low == Rows.end() ? "NA" : std::to_string((*low)->UpperPx) + "–" + std::to_string((*high)->UpperPx) + " px";
}

// Writes one table row per figure of S. Recorded is read only to show the upper bar's range when
// S.UpperPx is empty; Statistics clears UpperPx when the upper bar changed within the run.
std::string NumbersTable(const TRunStatistics& S, const std::vector<const TTrialRow*>& Recorded) {
    std::string t = "<table class=\"numbers\">\n";
    Row(t, "Recorded trials", std::to_string(S.Recorded));
    Row(t, "Practice trials (not counted)", std::to_string(S.Practice));
    Row(t, "Upper bar", S.UpperPx ? std::to_string(*S.UpperPx) + " px" : UpperRange(Recorded) + " (window resized)");
    Row(t, "PSE", Fixed(S.Px.Mean, 2, " px"));
    Row(t, "95 % CI of the PSE", Interval(S.Px, 2, " px", false));
    Row(t, "Illusion (PSE vs upper bar)", Signed(S.Pct.Mean, 2, " %"));
    Row(t, "95 % CI of the illusion", Interval(S.Pct, 2, " %", true));
    Row(t, "SD (variable error)", Fixed(S.Px.Sd, 2, " px"));
    if (S.PseDeg) {
        // The angle interval reuses Interval through a TEstimate built in member declaration order
        // from N, the PSE in degrees, an empty third member and the two degree bounds. It prints
        // "NA (needs …)" when CiLowDeg is absent.
        Row(t, "PSE in visual angle", Fixed(S.PseDeg, 3, "°") + " " + Interval({S.Px.N, S.PseDeg, {}, S.CiLowDeg, S.CiHighDeg}, 3, "°", false));
        Row(t, "Upper bar in visual angle", S.UpperDeg ? Fixed(S.UpperDeg, 3, "°") : "NA (window resized)");
        Row(t, "Screen and distance", Fixed(S.PixelsPerMm, 4, " px/mm") + " at " + Fixed(S.ViewingDistanceMm, 1, " mm"));
    } else {
        Row(t, "PSE in visual angle", "NA (needs px_per_mm and viewing_distance_mm, the same in every trial)");
    }
    // Each tuple holds a series name and pointers to that series' pixel and percent estimates, so
    // both rows are written the same way. A series with no mean prints "NA" but still shows its n.
    for (const auto& [name, px, pct] : {std::tuple{"ascending", &S.AscendingPx, &S.AscendingPct},
                                        std::tuple{"descending", &S.DescendingPx, &S.DescendingPct}}) {
        Row(t, std::string("PSE ") + name + " (n = " + std::to_string(px->N) + ")",
            px->Mean ? Fixed(px->Mean, 2, " px") + " (" + Signed(pct->Mean, 2, " %") + ")" : "NA");
    }
    if (S.Equal > 0) Row(t, "Started at equality", Trials(S.Equal) + " (in the PSE, in neither series)");
    // The mean duration is in milliseconds and is divided by 1000 to print seconds. An absent mean
    // stays absent and prints "NA".
    Row(t, "Mean time per trial", Fixed(S.MeanDurationMs ? std::optional(*S.MeanDurationMs / 1000) : std::nullopt, 2, " s"));
    Row(t, "Mean key presses per trial", Fixed(S.MeanPresses, 1));
    Row(t, "Study", S.Study);
    // One row per distinct screen in S.Displays. With more than one screen, each row says how many
    // trials used it; Statistics counts these over all rows, practice included.
    for (const TDisplay& d : S.Displays) {
        Row(t, S.Displays.size() == 1 ? "Display" : "Display (" + Trials(d.Trials) + ")", DisplayText(d));
    }
    return t + "</table>\n";
}

// Gathers cautions as escaped list items. It returns an empty string when there are none, so no
// empty list is written.
std::string Notes(const TRun& Run, const TRunStatistics& S) {
    std::string notes;
    const auto note = [&](const std::string& Text) { notes += "<li>" + Html(Text) + "</li>\n"; };
    // Only a run numbered above 1 gets this note. It cites the file and line of the run's first
    // row.
    if (Run.Number > 1 && !Run.Rows.empty()) {
        const TTrialRow& first = Run.Rows.front();
        note("The trial numbers begin again here (trial " + std::to_string(first.Trial) + ", " + first.File +
             " line " + std::to_string(first.Line) + "): the program was started again, so these rows are a run of "
             "their own and are not pooled with the run before.");
    }
    // Statistics sets SeriesFrom to "both" when some recorded rows had a series from the study and
    // others had one taken from the sign.
    if (S.SeriesFrom == "adjustment_start" || S.SeriesFrom == "both") {
        note(std::string(S.SeriesFrom == "both" ? "Some rows" : "The rows") +
             " carry no series from a study: ascending and descending are taken from the sign of adjustment_start "
             "(below 0: the lower bar started shorter and was lengthened; above 0: it started longer; 0: equal).");
    }
    if (S.Repeats > 0) {
        note(Trials(S.Repeats) + " came twice in the files (the same trial number and start time: a row a page "
             "sent again, or a file given twice); each is counted once.");
    }
    if (S.UpperVaries) {
        note("The upper bar's length changed within this run (the window was resized between trials): the "
             "illusion is taken trial by trial, each setting against its own upper bar, then averaged; the PSE in "
             "pixels mixes trials of different upper lengths and is best read with care.");
    }
    // Statistics leaves Pct at its default, with N 0, when any recorded trial has an upper bar of
    // 0 px. This tells that case apart from a run with no recorded trials.
    if (S.Pct.N == 0 && S.Recorded > 0) note("An upper bar of 0 px makes the illusion in percent undefined here.");
    if (S.Recorded == 0) note("This run holds only practice trials: there is nothing to measure.");
    return notes.empty() ? std::string() : "<ul class=\"notes\">\n" + notes + "</ul>\n";
}

// The one stylesheet, inlined in each page's head. Its classes match those written below: source,
// run, numbers, notes, participants and far.
const char* kStyle = R"(
body { font-family: sans-serif; margin: 20px; color: #222; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 24px 0 8px; border-bottom: 1px solid #ccc; }
.source { color: #555; font-size: 13px; }
.run { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
.numbers { border-collapse: collapse; font-size: 14px; width: 500px; }
.numbers th { text-align: left; font-weight: normal; color: #444; padding: 3px 10px 3px 0; vertical-align: top; white-space: nowrap; }
.numbers td { font-weight: bold; padding: 3px 0; }
.notes { font-size: 13px; color: #8a4b00; max-width: 1140px; }
figure { margin: 0; }
figure svg { display: block; width: 560px; height: 340px; }
.participants { border-collapse: collapse; font-size: 13px; margin-top: 16px; }
.participants th, .participants td { padding: 2px 10px; text-align: right; border-bottom: 1px solid #eee; }
.participants th:first-child, .participants td:first-child { text-align: left; }
.participants tr.far td { color: #b33d00; font-weight: bold; }
)";

// Values below 0.001 print as "p < 0.001", others with three decimals. For example, 0.0234 gives
// "p = 0.023".
std::string PValue(const std::optional<double>& P) {
    if (!P) return "NA";
    if (*P < 0.001) return "p < 0.001";
    return "p = " + Fixed(P, 3);
}

// With no t value, the text names what the test needs. Otherwise it prints, for example, "t(11) =
// 2.31, p = 0.041 (two-sided)", with the degrees of freedom shown without decimals.
std::string TestText(const TTTest& T, const char* Name) {
    if (!T.T) return std::string("NA (needs ") + Name + " from 2 participants or more, not all alike)";
    return "t(" + Fixed(T.Df, 0) + ") = " + Fixed(T.T, 2) + ", " + PValue(T.P) + " (two-sided)";
}

}  // namespace

// Runs must hold one statistics entry per run of Session, in the same order, because Runs[i] is
// read by the index into Session.Runs.
std::string ReportPage(const TSessionRuns& Session, const std::vector<TRunStatistics>& Runs,
                       const TPageSource& Source) {
    // A session of "NA" is left out of the title.
    const std::string who =
        "participant " + Session.Participant + (Session.Session == "NA" ? "" : ", session " + Session.Session);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>PVelmar report: " +
                       Html(who) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>PVelmar report: " + Html(who) + "</h1>\n";
    // Distinct file names in order of first appearance. A linear find keeps that order where a
    // sorted set would not.
    std::vector<std::string> seen;
    std::string files;
    for (const TRun& run : Session.Runs) {
        for (const TTrialRow& r : run.Rows) {
            if (std::find(seen.begin(), seen.end(), r.File) != seen.end()) continue;
            seen.push_back(r.File);
            files += (files.empty() ? "" : ", ") + r.File;
        }
    }
    page += "<p class=\"source\">From " + Html(files) + " by PVelmar " + Html(Source.ProgramVersion) +
            ". Practice trials are left out of every number. PSE: the mean setting of the lower bar; illusion: "
            "(PSE − upper bar) / upper bar × 100; 95 % CI: mean ± t(0.975, n − 1)·SD/√n.</p>\n";
    for (std::size_t i = 0; i < Session.Runs.size(); ++i) {
        const TRun& run = Session.Runs[i];
        const TRunStatistics& s = Runs[i];
        const std::vector<const TTrialRow*> recorded = RecordedRows(run);
        // The section id is built from the run number, so each run can be linked.
        page += "<section class=\"run-section\" id=\"run-" + std::to_string(run.Number) + "\">\n";
        page += "<h2>Run " + std::to_string(run.Number) + " of " + std::to_string(Session.Runs.size()) + "</h2>\n";
        page += Notes(run, s);
        page += "<div class=\"run\">\n" + NumbersTable(s, recorded);
        // The upper bar is drawn as a reference line only when it kept one length in the run.
        const std::optional<double> upper =
            s.UpperPx ? std::optional(static_cast<double>(*s.UpperPx)) : std::nullopt;
        // If any recorded trial carries the study's start label, the settings are grouped by
        // label. Otherwise they are scattered against AdjustmentStart.
        const bool studyStarts =
            std::any_of(recorded.begin(), recorded.end(), [](const TTrialRow* r) { return r->Start != "NA"; });
        // The trials plot gets every row, practice included, because it draws practice trials
        // apart. The start and series plots below use recorded trials only and are skipped when
        // there are none.
        page += "<figure class=\"trials\">" + TrialsChartSvg(run.Rows, s.Px.Mean) + "</figure>\n";
        if (!recorded.empty()) {
            page += "<figure class=\"starts\">";
            if (studyStarts) {
                page += GroupsChartSvg("Settings by starting length", "Start (as the study gives it)", ByStart(recorded),
                                       upper);
            } else {
                std::vector<TSettingAt> points;
                for (const TTrialRow* r : recorded) {
                    points.push_back({static_cast<double>(r->AdjustmentStart), static_cast<double>(r->LowerPx)});
                }
                page += ScatterChartSvg("Settings by starting length", "Start: adjustment_start (px at each end)",
                                        points, upper);
            }
            page += "</figure>\n";
            page += "<figure class=\"series\">" +
                    GroupsChartSvg("Ascending against descending", "Series", BySeries(recorded), upper) + "</figure>\n";
        }
        page += "</div>\n</section>\n";
    }
    return page + "</body>\n</html>\n";
}

std::string StudyPage(const TStudyStatistics& Study, const std::string& Files, const TPageSource& Source) {
    // "NA" as the study means rows recorded without a study, and the heading says so.
    const std::string what = Study.Study == "NA" ? "trials recorded without a study" : "study " + Study.Study;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>PVelmar report: " +
                       Html(what) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>PVelmar report: " + Html(what) + ", " + std::to_string(Study.Participants.size()) +
            (Study.Participants.size() == 1 ? " participant" : " participants") + "</h1>\n";
    page += "<p class=\"source\">From " + Html(Files) + " by PVelmar " + Html(Source.ProgramVersion) +
            ". One PSE and one illusion per participant, over all of the participant's recorded trials of the study "
            "(every session and run); practice trials are left out. The tests treat the participants' illusions as a "
            "sample: 95 % CI mean ± t(0.975, n − 1)·SD/√n; t-test of the mean against 0; the effect size d = mean / SD.</p>\n";
    const TTTest& il = Study.Illusion;
    const TTTest& ad = Study.AscendingMinusDescending;
    std::string t = "<table class=\"numbers\">\n";
    // The count gains a note in brackets only when fewer participants have an illusion to test
    // than there are participants.
    Row(t, "Participants", std::to_string(Study.Participants.size()) +
                               (il.Values.N == Study.Participants.size()
                                    ? std::string()
                                    : " (" + std::to_string(il.Values.N) + " with an illusion to test)"));
    Row(t, "Mean illusion", Signed(il.Values.Mean, 2, " %"));
    Row(t, "95 % CI of the mean illusion", Interval(il.Values, 2, " %", true, "2 participants or more"));
    Row(t, "SD of the illusions", Fixed(il.Values.Sd, 2, " %"));
    Row(t, "Test against no illusion", TestText(il, "illusions"));
    Row(t, "Effect size d", Fixed(il.EffectSizeD, 2));
    // The interval follows the mean only when one exists; otherwise only the mean is shown.
    Row(t, "Ascending − descending (n = " + std::to_string(ad.Values.N) + ")",
        Signed(ad.Values.Mean, 2, " %") + (ad.Values.CiLow ? " " + Interval(ad.Values, 2, " %", true) : ""));
    Row(t, "Paired test, ascending against descending", TestText(ad, "both series"));
    Row(t, "Effect size of the difference (d_z)", Fixed(ad.EffectSizeD, 2));
    Row(t, "Median illusion, MAD", Signed(Study.MedianPct, 2, " %") + ", " + Fixed(Study.MadPct, 2, " %"));
    Row(t, "Far out", std::to_string(Study.Far) + " by the rule " + kFarRule + " (flagged, not left out)");
    t += "</table>\n";

    // Only participants with an illusion become plot points. Far goes with each point, so the
    // chart can mark those flagged.
    std::vector<TParticipantIllusion> points;
    for (const TStudyParticipant& p : Study.Participants) {
        if (p.IllusionPct) points.push_back({*p.IllusionPct, p.Far});
    }
    page += "<div class=\"run\">\n" + t + "<figure class=\"illusions\">" +
            IllusionsChartSvg(points, il.Values.Mean, il.Values.CiLow, il.Values.CiHigh) + "</figure>\n</div>\n";

    page += "<table class=\"participants\">\n<tr><th>Participant</th><th>Sessions</th><th>Runs</th><th>Recorded trials</th>"
            "<th>PSE (px)</th><th>Illusion</th><th>Ascending</th><th>Descending</th><th>Asc. − desc.</th><th>Far out</th></tr>\n";
    // A flagged participant's row gets the class far, which the stylesheet colours, and says "far
    // out" in the last cell.
    for (const TStudyParticipant& p : Study.Participants) {
        page += std::string("<tr") + (p.Far ? " class=\"far\"" : "") + "><td>" + Html(p.Participant) + "</td><td>" +
                std::to_string(p.Sessions) + "</td><td>" + std::to_string(p.Runs) + "</td><td>" +
                std::to_string(p.Recorded) + "</td><td>" + Fixed(p.PsePx, 2) + "</td><td>" +
                Signed(p.IllusionPct, 2, " %") + "</td><td>" + Signed(p.AscendingPct, 2, " %") + "</td><td>" +
                Signed(p.DescendingPct, 2, " %") + "</td><td>" + Signed(p.AscendingMinusDescendingPct, 2, " %") +
                "</td><td>" + (p.Far ? "far out" : "") + "</td></tr>\n";
    }
    return page + "</table>\n</body>\n</html>\n";
}
