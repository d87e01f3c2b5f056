/*
 * Turns grouped sessions into one result per study. Trial rows are first gathered by study and
 * participant; each participant's recorded trials then give one PSE and one illusion. Across
 * participants, the illusions and the ascending-minus-descending differences are tested against 0
 * with a one-sample t-test. A median and a normal-scaled MAD of the illusions then flag the
 * participants who are far out by kFarRule.
 */
#include "StudyStatistics.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <map>
#include <set>

const char* const kFarRule = "|illusion - median| > 3 MAD (MAD scaled by 1.4826 to an SD)";

// Φ⁻¹(0.75) is about 0.6745, so the scale is about 1.4826, the factor kFarRule names; it is
// computed once, on the first call.
double NormalMadScale() {
    static const double scale = 1 / boost::math::quantile(boost::math::normal(), 0.75);
    return scale;
}

// With an exact mean, the interval is centred on it through EstimateAround. For fewer than 2
// values, or an absent or zero SD, T, Df, P and d stay empty while Values keeps what the estimate
// gave. Example: values 1, 2, 3 give mean 2 and SD 1, so t = 2 / (1/√3) ≈ 3.46 on 2 df.
TTTest OneSampleTest(const std::vector<double>& Values, std::optional<double> ExactMean) {
    TTTest t;
    t.Values = ExactMean ? EstimateAround(Values, ExactMean) : Estimate(Values);
    const TEstimate& e = t.Values;
    if (e.N < 2 || !e.Sd || !(*e.Sd > 0)) return t;
    const double n = static_cast<double>(e.N);
    t.Df = n - 1;
    t.T = *e.Mean / (*e.Sd / std::sqrt(n));
    // The two-sided p is twice the upper tail beyond |t|; the complement form keeps precision for
    // tiny p, where 1 − cdf would round to 0.
    t.P = 2 * boost::math::cdf(boost::math::complement(boost::math::students_t(n - 1), std::fabs(*t.T)));
    t.EffectSizeD = *e.Mean / *e.Sd;
    return t;
}

namespace {

// Takes the vector by value because it sorts it. It needs at least one value: for n = 0, n / 2 − 1
// would wrap. Example: {4, 1, 3, 2} sorts to 1 2 3 4, giving (2 + 3) / 2 = 2.5.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// One participant's rows within one study, across all their sessions and runs. Runs are keyed by
// session and run number because run numbers start at 1 again in each session.
struct TGathered {
    std::vector<const TTrialRow*> Recorded;
    std::size_t Practice = 0;
    std::set<std::string> Sessions;
    std::set<std::pair<std::string, int>> Runs;
};

TStudyParticipant Participant(const std::string& Name, const TGathered& G) {
    TStudyParticipant p;
    p.Participant = Name;
    p.Sessions = G.Sessions.size();
    p.Runs = G.Runs.size();
    p.Recorded = G.Recorded.size();
    p.Practice = G.Practice;
    if (G.Recorded.empty()) return p;
    // The lower lengths are summed exactly in 128 bits, so many large int64 values cannot overflow
    // before the single division.
    __int128 sum = 0;
    bool oneUpper = true;
    std::vector<const TTrialRow*> ascending, descending;
    for (const TTrialRow* r : G.Recorded) {
        sum += r->LowerPx;
        // Each row is compared with the first, so a single differing upper length leaves UpperPx
        // empty for the participant.
        oneUpper = oneUpper && r->UpperPx == G.Recorded.front()->UpperPx;
        // Rows of neither series, such as trials that started at equality, count in the PSE but in
        // neither series mean.
        if (r->Series == TSeries::Ascending) ascending.push_back(r);
        if (r->Series == TSeries::Descending) descending.push_back(r);
    }
    if (oneUpper) p.UpperPx = G.Recorded.front()->UpperPx;
    p.PsePx = static_cast<double>(sum) / static_cast<double>(G.Recorded.size());
    p.IllusionPct = MeanPercentOfUpper(G.Recorded);
    if (!ascending.empty()) p.AscendingPct = MeanPercentOfUpper(ascending);
    if (!descending.empty()) p.DescendingPct = MeanPercentOfUpper(descending);
    // The difference exists only when there are trials of both series; a participant lacking
    // either is left out of the paired test.
    if (p.AscendingPct && p.DescendingPct) p.AscendingMinusDescendingPct = *p.AscendingPct - *p.DescendingPct;
    return p;
}

}  // namespace

// The vectors keep studies, and each study's participants, in first-seen order; the maps only look
// them up.
std::vector<TStudyStatistics> StudiesOf(const std::vector<TSessionRuns>& Sessions) {
    std::vector<std::string> studies;
    std::map<std::string, std::vector<std::string>> participantsOf;  // in the order first seen
    std::map<std::pair<std::string, std::string>, TGathered> gathered;
    for (const TSessionRuns& s : Sessions) {
        for (const TRun& run : s.Runs) {
            for (const TTrialRow& r : run.Rows) {
                // The key is study and participant, so a participant seen in two studies is
                // gathered separately for each.
                auto [it, added] = gathered.try_emplace({r.Study, s.Participant});
                if (added) {
                    auto& names = participantsOf[r.Study];
                    // An empty name list means the study is new, so each study is listed exactly
                    // once.
                    if (names.empty()) studies.push_back(r.Study);
                    names.push_back(s.Participant);
                }
                TGathered& g = it->second;
                g.Sessions.insert(s.Session);
                g.Runs.insert({s.Session, run.Number});
                // Practice rows are only counted; only recorded rows reach the measures.
                if (r.Practice) ++g.Practice;
                else g.Recorded.push_back(&r);
            }
        }
    }
    std::vector<TStudyStatistics> out;
    for (const std::string& study : studies) {
        TStudyStatistics st;
        st.Study = study;
        std::vector<double> illusions, differences;
        for (const std::string& name : participantsOf[study]) {
            st.Participants.push_back(Participant(name, gathered.at({study, name})));
            const TStudyParticipant& p = st.Participants.back();
            if (p.IllusionPct) illusions.push_back(*p.IllusionPct);
            if (p.AscendingMinusDescendingPct) differences.push_back(*p.AscendingMinusDescendingPct);
        }
        st.Illusion = OneSampleTest(illusions);
        st.AscendingMinusDescending = OneSampleTest(differences);
        if (!illusions.empty()) {
            const double median = Median(illusions);
            std::vector<double> deviations;
            for (const double v : illusions) deviations.push_back(std::fabs(v - median));
            // With a MAD of 0, which happens when at least half the illusions equal the median,
            // any participant off the median counts as far out.
            const double mad = Median(deviations) * NormalMadScale();
            st.MedianPct = median;
            st.MadPct = mad;
            for (TStudyParticipant& p : st.Participants) {
                // A participant without an illusion is never far out.
                p.Far = p.IllusionPct && std::fabs(*p.IllusionPct - median) > 3 * mad;
                st.Far += p.Far ? 1 : 0;
            }
        }
        out.push_back(std::move(st));
    }
    return out;
}
