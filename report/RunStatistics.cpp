/*
 * Computes the numbers for one run. Statistics takes the recorded (non-practice) rows and sorts
 * their settings into all, ascending and descending lists. Estimate gives each list a mean, SD and
 * 95 % t interval. The illusion percentages are estimated the same way, then recentred by
 * EstimateAround on the more exact mean from MeanPercentOfUpper. It also derives visual angles
 * from the screen and distance the rows share, and counts the distinct displays over all rows.
 */
#include "RunStatistics.h"

#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <map>
#include <numeric>

#include "VisualAngle.h"

// N is always set. The mean needs one value, and the SD (divisor n − 1) and interval need two. For
// example, {10, 12, 14} gives mean 12, SD 2 and a half-width of t(0.975, 2)·2/√3, about 4.97.
TEstimate Estimate(const std::vector<double>& Values) {
    TEstimate e;
    e.N = Values.size();
    if (e.N == 0) return e;
    const double n = static_cast<double>(e.N);
    const double mean = std::accumulate(Values.begin(), Values.end(), 0.0) / n;
    e.Mean = mean;
    if (e.N < 2) return e;
    double squares = 0;
    for (const double v : Values) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / (n - 1));
    e.Sd = sd;
    const boost::math::students_t t(n - 1);
    const double half = boost::math::quantile(t, 0.975) * sd / std::sqrt(n);
    e.CiLow = mean - half;
    e.CiHigh = mean + half;
    return e;
}

// std::optional compares equal when both are empty or both hold the same value, so a screen size
// that is unknown in both rows matches.
bool TDisplay::SameScreen(const TDisplay& Other) const {
    return WidthPx == Other.WidthPx && HeightPx == Other.HeightPx && WidthMm == Other.WidthMm &&
           HeightMm == Other.HeightMm && DesktopScale == Other.DesktopScale && Platform == Other.Platform &&
           ScreenName == Other.ScreenName;
}

// The pointers point into Run.Rows, so they stay valid only while Run lives and its Rows are
// unchanged.
std::vector<const TTrialRow*> RecordedRows(const TRun& Run) {
    std::vector<const TTrialRow*> rows;
    for (const TTrialRow& r : Run.Rows) {
        if (!r.Practice) rows.push_back(&r);
    }
    return rows;
}

// Returns the mean of the per-trial percentages, or none for no rows or any upper bar of 0. Each
// upper length adds 100·Σ(lower − upper)/upper, and the total is divided by n. For example, with
// upper 200 and lowers 210, 205 and 196, the sum is 11, the numerator 1100 and the denominator
// 600, giving 1.8333….
std::optional<double> MeanPercentOfUpper(const std::vector<const TTrialRow*>& Rows) {
    if (Rows.empty()) return std::nullopt;
    // Trials of one upper length are summed as whole numbers, so that a single upper bar (the
    // usual case) gives 100 · Σ(lower − upper) / (n · upper), rounded once.
    std::map<int64_t, std::pair<__int128, int64_t>> byUpper;  // upper to Σ(lower − upper) and n
    for (const TTrialRow* r : Rows) {
        if (r->UpperPx == 0) return std::nullopt;
        auto& [sum, n] = byUpper[r->UpperPx];
        // __int128 keeps the differences and their sums from overflowing int64_t.
        sum += static_cast<__int128>(r->LowerPx) - r->UpperPx;
        ++n;
    }
    const long double count = static_cast<long double>(Rows.size());
    long double total = 0;
    for (const auto& [upper, sumAndN] : byUpper) {
        total += static_cast<long double>(sumAndN.first) * 100 / static_cast<long double>(upper);
    }
    if (byUpper.size() == 1) {
        const auto& [upper, sumAndN] = *byUpper.begin();
        const __int128 numerator = sumAndN.first * 100;
        const __int128 denominator = static_cast<__int128>(sumAndN.second) * upper;
        constexpr __int128 kExact = __int128{1} << 53;
        // Integers below 2^53 in magnitude convert to double exactly, so the single division is
        // the only rounding. Larger values fall back to the long double sum.
        if (numerator < kExact && -numerator < kExact && denominator < kExact && -denominator < kExact) {
            return static_cast<double>(numerator) / static_cast<double>(denominator);
        }
    }
    return static_cast<double>(total / count);
}

// Keeps Estimate's SD and interval width but moves the mean and both bounds to Mean. For example,
// mean 2.0 with [1.0, 3.0] and Mean 2.1 gives [1.1, 3.1]. No Mean, or no values, leaves the
// estimate unchanged.
TEstimate EstimateAround(const std::vector<double>& Values, std::optional<double> Mean) {
    TEstimate e = Estimate(Values);
    if (!Mean || !e.Mean) return e;
    const double shift = *Mean - *e.Mean;
    e.Mean = Mean;
    if (e.CiLow) {
        e.CiLow = *e.CiLow + shift;
        e.CiHigh = *e.CiHigh + shift;
    }
    return e;
}

// For example, lower 210 and upper 200 give +5 %. An upper bar of 0 gives none.
std::optional<double> PercentOfUpper(const TTrialRow& Row) {
    if (Row.UpperPx == 0) return std::nullopt;
    const __int128 difference = static_cast<__int128>(Row.LowerPx) - Row.UpperPx;
    return static_cast<double>(difference * 100) / static_cast<double>(Row.UpperPx);
}

namespace {

// The value every row has, or none when a row has none or they differ: a run whose screen or
// distance changed has no one angle per pixel.
std::optional<double> SameInEvery(const std::vector<const TTrialRow*>& Rows, std::optional<double> TTrialRow::*Field) {
    if (Rows.empty()) return std::nullopt;
    const std::optional<double> first = Rows.front()->*Field;
    for (const TTrialRow* r : Rows)
        if (r->*Field != first) return std::nullopt;
    return first;
}

}  // namespace

TRunStatistics Statistics(const std::string& Participant, const std::string& Session, const TRun& Run) {
    TRunStatistics s;
    s.Participant = Participant;
    s.Session = Session;
    s.Run = Run.Number;
    const std::vector<const TTrialRow*> recorded = RecordedRows(Run);
    s.Recorded = recorded.size();
    s.Practice = Run.Rows.size() - recorded.size();
    s.Repeats = Run.Repeats;
    // The study is taken from the first row, which may be a practice trial.
    if (!Run.Rows.empty()) s.Study = Run.Rows.front().Study;

    std::vector<double> px, pct, ascPx, descPx, ascPct, descPct, durations, presses;
    bool everyPercent = true, fromStudy = false, fromSign = false;
    std::vector<const TTrialRow*> ascRows, descRows;
    for (const TTrialRow* row : recorded) {
        const TTrialRow& r = *row;
        // UpperPx takes the first recorded value, and any later difference sets UpperVaries.
        // UpperPx is cleared after the loop, so a changing bar reads as none.
        if (!s.UpperPx) s.UpperPx = r.UpperPx;
        else if (*s.UpperPx != r.UpperPx) s.UpperVaries = true;
        const std::optional<double> percent = PercentOfUpper(r);
        // One trial without a percentage leaves all three percent estimates at their default, with
        // N 0.
        everyPercent = everyPercent && percent.has_value();
        px.push_back(static_cast<double>(r.LowerPx));
        if (percent) pct.push_back(*percent);
        if (r.Series == TSeries::Ascending) {
            ascPx.push_back(static_cast<double>(r.LowerPx));
            ascRows.push_back(row);
            if (percent) ascPct.push_back(*percent);
        } else if (r.Series == TSeries::Descending) {
            descPx.push_back(static_cast<double>(r.LowerPx));
            descRows.push_back(row);
            if (percent) descPct.push_back(*percent);
        } else {
            // Trials in neither series are counted as Equal but still go into px, and so into the
            // PSE.
            ++s.Equal;
        }
        (r.SeriesFromStudy ? fromStudy : fromSign) = true;
        durations.push_back(static_cast<double>(r.DurationMs));
        presses.push_back(static_cast<double>(r.Presses));
    }
    if (s.UpperVaries) s.UpperPx.reset();
    s.Px = Estimate(px);
    s.AscendingPx = Estimate(ascPx);
    s.DescendingPx = Estimate(descPx);
    if (everyPercent) {
        s.Pct = EstimateAround(pct, MeanPercentOfUpper(recorded));
        s.AscendingPct = EstimateAround(ascPct, MeanPercentOfUpper(ascRows));
        s.DescendingPct = EstimateAround(descPct, MeanPercentOfUpper(descRows));
    }
    s.SeriesFrom = fromStudy && fromSign ? "both" : fromStudy ? "study" : fromSign ? "adjustment_start" : "NA";
    s.PixelsPerMm = SameInEvery(recorded, &TTrialRow::PixelsPerMm);
    s.ViewingDistanceMm = SameInEvery(recorded, &TTrialRow::ViewingDistanceMm);
    // Converts pixels to degrees with the run's common pixels per mm and viewing distance. An
    // absent pixel value gives none.
    const auto degrees = [&](const std::optional<double>& Px) {
        return Px ? VisualAngle::Degrees(*Px, s.PixelsPerMm, s.ViewingDistanceMm) : std::nullopt;
    };
    s.PseDeg = degrees(s.Px.Mean);
    s.CiLowDeg = degrees(s.Px.CiLow);
    s.CiHighDeg = degrees(s.Px.CiHigh);
    s.UpperDeg = degrees(s.UpperPx ? std::optional(static_cast<double>(*s.UpperPx)) : std::nullopt);
    s.MeanDurationMs = Estimate(durations).Mean;
    s.MeanPresses = Estimate(presses).Mean;

    // Displays are counted over all rows, practice included. A new screen starts at 1, and each
    // later row that matches it adds one.
    for (const TTrialRow& r : Run.Rows) {
        TDisplay d{r.ScreenWidthPx, r.ScreenHeightPx, r.ScreenWidthMm, r.ScreenHeightMm,
                   r.DesktopScale,  r.Platform,      r.ScreenName,    1};
        bool seen = false;
        for (TDisplay& known : s.Displays) {
            if (known.SameScreen(d)) {
                ++known.Trials;
                seen = true;
                break;
            }
        }
        if (!seen) s.Displays.push_back(d);
    }
    return s;
}
