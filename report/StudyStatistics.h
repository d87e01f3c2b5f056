// A study's result across its participants: one PSE and one illusion per participant, the mean
// illusion with its interval and its test against no illusion, ascending against descending, and
// the participants far out by a named rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RunStatistics.h"
#include "Runs.h"

// A one-sample t-test of some values against 0 (for differences: the paired test), two-sided.
struct TTTest {
    TEstimate Values;  // n, mean, SD (n − 1) and the 95 % interval of the mean
    std::optional<double> T, Df, P;
    std::optional<double> EffectSizeD;  // mean / SD
};
TTTest OneSampleTest(const std::vector<double>& Values, std::optional<double> ExactMean = std::nullopt);

struct TStudyParticipant {
    std::string Participant;
    std::size_t Sessions = 0, Runs = 0, Recorded = 0, Practice = 0;
    std::optional<int64_t> UpperPx;  // when it was the same in every recorded trial
    // Over all the participant's recorded trials of the study, whatever session or run they came in.
    std::optional<double> PsePx, IllusionPct, AscendingPct, DescendingPct;
    std::optional<double> AscendingMinusDescendingPct;  // with trials of both series
    bool Far = false;
};

// The rule a participant is flagged by, as the page and the CSV name it.
extern const char* const kFarRule;
// MAD × this is the SD of normally distributed values: 1 / Φ⁻¹(0.75).
double NormalMadScale();

struct TStudyStatistics {
    std::string Study;  // "NA" for trials recorded without a study
    std::vector<TStudyParticipant> Participants;  // in the order first seen
    TTTest Illusion;                               // of the participants' illusions, in %
    TTTest AscendingMinusDescending;               // the paired test, over those with both series
    std::optional<double> MedianPct, MadPct;       // MAD scaled to an SD (× 1.4826)
    std::size_t Far = 0;
};

// The studies the sessions' recorded trials belong to, in the order first seen, each across its
// participants. Practice trials are counted, never measured.
std::vector<TStudyStatistics> StudiesOf(const std::vector<TSessionRuns>& Sessions);
