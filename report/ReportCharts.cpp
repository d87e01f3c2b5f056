/*
 * Draws the report's SVG charts through TSvgChart: a participant's settings over trials, settings
 * against a value, settings in labelled groups, and the participants' illusions beside their mean
 * and its CI. Each function first collects its values to fit the axes, then adds marks in drawing
 * order, later calls painting over earlier ones, and returns the chart's SVG. Where marks would be
 * too many, a chart summarises instead (columns of range and mean, cells shaded by count, or a box
 * per group) and says so in a note.
 */
#include "ReportCharts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "SvgChart.h"

namespace {

constexpr const char* kSettingColour = "#1f77b4";
constexpr const char* kUpperColour = "#d62728";
constexpr const char* kMeanColour = "#000000";
constexpr const char* kPracticeColour = "#969696";
constexpr const char* kFarColour = "#e6550d";

// Beyond these counts a plot summarises instead of drawing each value: a browser opens the page
// at once, and the marks would cover each other anyway.
constexpr std::size_t kMostMarks = 1500;
constexpr std::size_t kMostInAGroup = 400;
constexpr int kColumns = 240;  // about one per two pixels across the plot

// Count(1, ...) gives "1 setting"; any other N, 0 included, takes the plural.
std::string Count(std::size_t N, const char* One, const char* Many) {
    return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// Values over whole-number x in columns: each column's range and mean.
struct TColumn {
    double Low = 0, High = 0, Sum = 0;
    std::size_t N = 0;
};
// Splits the span First..Last into kColumns equal columns holding the low, high and sum of their
// values; only columns holding a value are drawn.
void DrawColumns(TSvgChart& Chart, const std::vector<TPoint>& Points, double First, double Last,
                 const char* Colour, bool Joined) {
    std::vector<TColumn> columns(kColumns);
    // The +1 makes the span cover whole trials: for trials 1 to 2400 each column is 10 trials
    // wide, and trial 15 lands at (15 - 1) / 10 = 1.4, truncated to column 1.
    const double width = (Last - First + 1) / kColumns;
    for (const auto& [x, y] : Points) {
        // Clamping puts a value outside First..Last into the edge column.
        const auto at = std::clamp(static_cast<long>((x - First) / width), 0L, static_cast<long>(kColumns - 1));
        TColumn& c = columns[static_cast<std::size_t>(at)];
        c.Low = c.N ? std::min(c.Low, y) : y;
        c.High = c.N ? std::max(c.High, y) : y;
        c.Sum += y;
        ++c.N;
    }
    std::vector<std::pair<double, TPoint>> ranges;
    std::vector<TPoint> means;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].N) continue;
        // The column's middle on an axis where each trial spans half a unit either side: column 1
        // of the example above sits at 1 - 0.5 + 1.5 × 10 = 15.5.
        const double x = First - 0.5 + (static_cast<double>(i) + 0.5) * width;
        ranges.push_back({x, {columns[i].Low, columns[i].High}});
        means.push_back({x, columns[i].Sum / static_cast<double>(columns[i].N)});
    }
    Chart.Ranges(ranges, Colour, 1);
    if (Joined) Chart.Polyline(means, kMeanColour, 1);
}

// Points in the y range as circles, the others as triangles on its edge.
void DrawPoints(TSvgChart& Chart, const std::vector<TPoint>& Points, const char* Colour, const char* Class) {
    std::vector<TPoint> inside, beyond;
    for (const TPoint& p : Points) (Chart.InY(p.second) ? inside : beyond).push_back(p);
    Chart.Circles(inside, Colour, Class);
    Chart.Beyond(beyond, Colour, Class);
}

// Limits Y to the chart's y axis, so a line drawn through it stays on the plot.
double Clamped(const TSvgChart& Chart, double Y) { return std::clamp(Y, Chart.YLow(), Chart.YHigh()); }

}  // namespace

std::string TrialsChartSvg(const std::vector<TTrialRow>& Rows, std::optional<double> PsePx) {
    TSvgChart chart("Setting in each trial", "settings of the lower bar over trials");
    std::vector<TPoint> recorded, practice;
    double first = 0, last = 0, low = 0, high = 0;
    bool anyX = false, anyY = false;
    const auto takeY = [&](double Y) {
        low = anyY ? std::min(low, Y) : Y;
        high = anyY ? std::max(high, Y) : Y;
        anyY = true;
    };
    // When no row is recorded, the practice rows set the y range instead.
    const bool anyRecorded = std::any_of(Rows.begin(), Rows.end(), [](const TTrialRow& r) { return !r.Practice; });
    for (const TTrialRow& r : Rows) {
        const double x = static_cast<double>(r.Trial), y = static_cast<double>(r.LowerPx);
        (r.Practice ? practice : recorded).push_back({x, y});
        first = anyX ? std::min(first, x) : x;
        last = anyX ? std::max(last, x) : x;
        anyX = true;
        // The axis is fitted to the recorded trials: a practice setting far off goes to the edge.
        if (!r.Practice || !anyRecorded) {
            takeY(y);
            takeY(static_cast<double>(r.UpperPx));
        }
    }
    if (PsePx) takeY(*PsePx);
    // Each trial takes the unit around its number, from Trial - 0.5 to Trial + 0.5.
    chart.XAxis("Trial", first - 0.5, last + 0.5, true);
    chart.YAxis("Length (px)", low, high, 1);

    // The upper bar in steps at each trial where it changed, so that a resize shows where it was.
    std::vector<TPoint> upper;
    for (const TTrialRow& r : Rows) {
        // Clamped so that an upper bar beyond the range runs along the plot's edge.
        const double u = Clamped(chart, static_cast<double>(r.UpperPx)), x = static_cast<double>(r.Trial);
        if (upper.empty()) {
            upper.push_back({x - 0.5, u});
        } else if (upper.back().second != u) {
            upper.push_back({x - 0.5, upper.back().second});
            upper.push_back({x - 0.5, u});
        }
    }
    // The last value runs on to the right end of the x axis.
    if (!upper.empty()) upper.push_back({last + 0.5, upper.back().second});
    chart.LegendLine("upper bar", kUpperColour, 1.5, "6 4");

    // Practice settings in columns show only their range, with no mean line.
    if (practice.size() > kMostMarks) {
        DrawColumns(chart, practice, first, last, kPracticeColour, false);
    } else {
        DrawPoints(chart, practice, kPracticeColour, "practice");
    }
    if (!practice.empty()) chart.LegendMarker("practice (not counted)", kPracticeColour);
    if (recorded.size() > kMostMarks) {
        DrawColumns(chart, recorded, first, last, kSettingColour, true);
        chart.Note(Count(recorded.size(), "recorded trial", "recorded trials") + " in columns: their range, and their mean in black");
    } else {
        // Fewer settings are joined in trial order by a line, with a marker on each.
        chart.Polyline(recorded, kSettingColour, 1.5);
        DrawPoints(chart, recorded, kSettingColour, "setting");
    }
    chart.LegendMarker("lower bar (recorded)", kSettingColour);
    // Over the settings, so that the reference stays in sight however many there are.
    chart.Polyline(upper, kUpperColour, 1.5, "6 4");
    if (PsePx) {
        chart.Polyline({{first - 0.5, *PsePx}, {last + 0.5, *PsePx}}, kMeanColour, 1.5, "2 3");
        chart.LegendLine("PSE", kMeanColour, 1.5, "2 3");
    }
    return chart.Svg();
}

std::string ScatterChartSvg(const std::string& Title, const std::string& AxisTitle,
                            const std::vector<TSettingAt>& Points, std::optional<double> UpperPx) {
    TSvgChart chart(Title, Title);
    // With UpperPx given, the y range starts from it so that the reference line is on the plot;
    // otherwise it starts at the first point.
    double left = 0, right = 0, low = UpperPx.value_or(0), high = UpperPx.value_or(0);
    for (std::size_t i = 0; i < Points.size(); ++i) {
        const TSettingAt& p = Points[i];
        left = i == 0 ? p.X : std::min(left, p.X);
        right = i == 0 ? p.X : std::max(right, p.X);
        low = i == 0 && !UpperPx ? p.Setting : std::min(low, p.Setting);
        high = i == 0 && !UpperPx ? p.Setting : std::max(high, p.Setting);
    }
    // At least one unit, or 8 % of the x spread, is left on each side, and the ends are then
    // rounded out to multiples of the step RoundStep gives.
    const double margin = std::max(1.0, (right - left) * 0.08);
    const double step = RoundStep(right - left + 2 * margin, 10);
    chart.XAxis(AxisTitle, std::floor((left - margin) / step) * step, std::ceil((right + margin) / step) * step, true);
    chart.YAxis("Lower bar (px)", low, high, 1);
    if (UpperPx) {
        chart.Polyline({{chart.XLow(), *UpperPx}, {chart.XHigh(), *UpperPx}}, kUpperColour, 1.5, "6 4");
        chart.LegendLine("upper bar", kUpperColour, 1.5, "6 4");
    }
    if (Points.size() > kMostMarks) {
        // Too many to draw one by one: cells of 4 × 4 px, darker for more settings.
        std::map<std::pair<int, int>, std::size_t> cells;
        for (const TSettingAt& p : Points) {
            // Settings are binned by their pixel position divided by 4 and truncated, so each key
            // is one 4 × 4 px cell.
            ++cells[{static_cast<int>(chart.PixelX(p.X) / 4), static_cast<int>(chart.PixelY(p.Setting) / 4)}];
        }
        std::size_t most = 1;
        for (const auto& [cell, n] : cells) most = std::max(most, n);
        for (const auto& [cell, n] : cells) {
            // Opacity runs from just over 0.25 for the emptiest cell to 1 for the fullest: with a
            // fullest cell of 8, a cell of 2 gets 0.25 + 0.75 × 2 / 8 = 0.4375.
            chart.PixelBox(cell.first * 4.0, cell.second * 4.0, 4, 4, kSettingColour,
                           0.25 + 0.75 * static_cast<double>(n) / static_cast<double>(most));
        }
        chart.Note(Count(Points.size(), "setting", "settings") + " in cells of 4 × 4 px: the darker, the more");
    } else {
        std::vector<TPoint> points;
        for (const TSettingAt& p : Points) points.push_back({p.X, p.Setting});
        chart.Circles(points, kSettingColour, "setting");
    }
    chart.LegendMarker("setting", kSettingColour);
    return chart.Svg();
}

std::string GroupsChartSvg(const std::string& Title, const std::string& AxisTitle,
                           const std::vector<TSettingGroup>& Groups, std::optional<double> UpperPx) {
    TSvgChart chart(Title, Title);
    double low = UpperPx.value_or(0), high = UpperPx.value_or(0);
    bool any = UpperPx.has_value();
    std::vector<std::string> labels;
    for (const TSettingGroup& g : Groups) {
        labels.push_back(g.Label);
        for (const double v : g.Settings) {
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
    }
    chart.XCategories(AxisTitle, labels);
    chart.YAxis("Lower bar (px)", low, high, 1);
    if (UpperPx) {
        chart.Polyline({{chart.XLow(), *UpperPx}, {chart.XHigh(), *UpperPx}}, kUpperColour, 1.5, "6 4");
        chart.LegendLine("upper bar", kUpperColour, 1.5, "6 4");
    }
    std::vector<TPoint> points;
    bool summarised = false;
    for (std::size_t g = 0; g < Groups.size(); ++g) {
        const std::vector<double>& values = Groups[g].Settings;
        if (values.empty()) continue;
        // Group g is placed at x = g, in the order of the labels passed to XCategories.
        const double at = static_cast<double>(g);
        double sum = 0;
        for (const double v : values) sum += v;
        const double mean = sum / static_cast<double>(values.size());
        if (values.size() > kMostInAGroup) {
            summarised = true;
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            // Linear interpolation between neighbouring sorted values: with 402 settings, Q = 0.25
            // gives pos 100.25, a quarter of the way from sorted[100] to sorted[101].
            const auto quantile = [&](double Q) {
                const double pos = Q * static_cast<double>(sorted.size() - 1);
                const auto below = static_cast<std::size_t>(std::floor(pos));
                const std::size_t above = std::min(below + 1, sorted.size() - 1);
                return sorted[below] + (sorted[above] - sorted[below]) * (pos - static_cast<double>(below));
            };
            // A line from the smallest to the largest setting, and a box from the lower to the
            // upper quartile.
            chart.Ranges({{at, {sorted.front(), sorted.back()}}}, kSettingColour, 1.5);
            chart.Box(at - 0.2, quantile(0.25), at + 0.2, quantile(0.75), kSettingColour, 0.45);
        } else {
            // Rows of at most seven markers: three settings get offsets -0.09, 0 and 0.09; from
            // seven on the offsets run from -0.27 to 0.27 and repeat every seven.
            const double across = static_cast<double>(std::min<std::size_t>(values.size(), 7));
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Side by side around the group's place, so that equal settings stay countable.
                const double spread = (static_cast<double>(i % 7) - (across - 1) / 2) * 0.09;
                points.push_back({at + spread, values[i]});
            }
        }
        // A bar across the group's settings, which a marker of its own would hide.
        chart.Polyline({{at - 0.35, mean}, {at + 0.35, mean}}, kMeanColour, 2.5);
    }
    // The markers of all unsummarised groups are drawn together, after every box and mean bar.
    chart.Circles(points, kSettingColour, "setting");
    if (summarised) {
        chart.Note("groups of more than " + std::to_string(kMostInAGroup) +
                   " settings: the box holds the middle half, the line spans them all");
        chart.LegendBox("settings (quartiles)", kSettingColour, 0.45);
    } else {
        chart.LegendMarker("setting", kSettingColour);
    }
    chart.LegendLine("mean", kMeanColour, 2.5);
    return chart.Svg();
}

std::string IllusionsChartSvg(const std::vector<TParticipantIllusion>& Participants, std::optional<double> Mean,
                              std::optional<double> CiLow, std::optional<double> CiHigh) {
    TSvgChart chart("Each participant's illusion", "each participant's illusion with the mean and its 95 % CI");
    std::vector<const TParticipantIllusion*> sorted;
    for (const TParticipantIllusion& p : Participants) sorted.push_back(&p);
    // In order of size: the spread, the middle and the far ones show at a glance.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->Pct < b->Pct; });
    // Starting at 0 keeps zero, where the dashed grey line is drawn, inside the y range.
    double low = 0, high = 0;
    for (const auto* p : sorted) {
        low = std::min(low, p->Pct);
        high = std::max(high, p->Pct);
    }
    for (const auto& v : {Mean, CiLow, CiHigh}) {
        if (v) {
            low = std::min(low, *v);
            high = std::max(high, *v);
        }
    }
    // Participant i of the sorted order sits at x = i + 1; with none, the axis still spans 0.5 to
    // 1.5.
    const double n = static_cast<double>(sorted.size());
    chart.XAxis("Participants, in order of their illusion", 0.5, std::max(n, 1.0) + 0.5, true);
    chart.YAxis("Illusion (%)", low, high, 0.1);
    if (CiLow && CiHigh) {
        chart.Band(*CiLow, *CiHigh, kMeanColour, 0.12);
        chart.LegendBox("95 % CI of the mean", kMeanColour, 0.12);
    }
    chart.Polyline({{chart.XLow(), 0}, {chart.XHigh(), 0}}, "#888888", 1, "6 4");
    if (Mean) {
        chart.Polyline({{chart.XLow(), *Mean}, {chart.XHigh(), *Mean}}, kMeanColour, 1.5);
        chart.LegendLine("mean", kMeanColour, 1.5);
    }
    std::vector<TPoint> usual, far;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        (sorted[i]->Far ? far : usual).push_back({static_cast<double>(i + 1), sorted[i]->Pct});
    }
    // Above 300 participants the markers shrink from radius 4 to 2.5.
    const double radius = sorted.size() > 300 ? 2.5 : 4;
    chart.Circles(usual, kSettingColour, "participant", radius);
    chart.Circles(far, kFarColour, "participant far", radius);
    chart.LegendMarker("participant", kSettingColour);
    if (!far.empty()) chart.LegendMarker("far out", kFarColour);
    return chart.Svg();
}
