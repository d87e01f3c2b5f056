/*
 * Turns a parsed study into a plan of trials once, at construction, and answers questions about
 * the current trial from it. A shuffled study without a seed gets one drawn here and kept in the
 * study, so the rows can record it. The plan holds indices into the study's starts, so the pixels
 * are worked out only when asked. BreakDue looks at the trial just before FNext, which is the one
 * Show has just advanced past.
 */
#include "StudyRun.h"

#include <random>
#include <utility>

namespace {

std::vector<StudyPlan::TPlanStart> PlanStarts(const TStudy& Study) {
    std::vector<StudyPlan::TPlanStart> starts;
    for (const TStart& s : Study.Starts) starts.push_back({s.Value, s.Percent});
    return starts;
}

}  // namespace

TStudyRun::TStudyRun(TStudy Study) : FStudy(std::move(Study)) {
    if (FStudy.Order == TOrder::Shuffled && !FStudy.Seed) {
        std::random_device entropy;
        FStudy.Seed = uint64_t{entropy()} << 32 | entropy();
    }
    // The order does not depend on the screen; the pixels are worked out at each GO.
    FPlan = StudyPlan::Plan(PlanStarts(FStudy), FStudy.Trials, FStudy.Practice, FStudy.Order == TOrder::Shuffled,
                            FStudy.Seed.value_or(0), 0);
}

int32_t TStudyRun::StartInPixels(int32_t HalfLength) const {
    // Current().Start is an index into Study.Starts, not a length.
    const TStart& s = FStudy.Starts[static_cast<size_t>(Current().Start)];
    return StudyPlan::StartInPixels({s.Value, s.Percent}, HalfLength);
}

std::string TStudyRun::StartText() const {
    const TStart& s = FStudy.Starts[static_cast<size_t>(Current().Start)];
    return std::to_string(s.Value) + (s.Percent ? "%" : "");
}

std::string TStudyRun::SeriesText() const {
    switch (Current().Series) {
        case StudyPlan::TSeries::Ascending: return "ascending";
        case StudyPlan::TSeries::Descending: return "descending";
        case StudyPlan::TSeries::Equal: break;
    }
    return "equal";
}

std::string TStudyRun::ProgressText(bool English) const {
    const StudyPlan::TPlannedTrial& t = Current();
    if (t.Practice) {
        return std::string(English ? "Practice " : "\xe7\xb7\xb4\xe7\xbf\x92 ") + std::to_string(t.Index) + " / " +
               std::to_string(FStudy.Practice);
    }
    // Index counts practice trials too: with 2 practice trials, Index 3 reads "1 / 16".
    return std::to_string(t.Index - FStudy.Practice) + " / " + std::to_string(FStudy.Trials);
}

bool TStudyRun::BreakDue() const {
    // With practice 2 and break_every 8, the trial with Index 10 gives (10 - 2) % 8 == 0, so a
    // pause is due. Once the session is finished no pause is due.
    if (!FStudy.BreakEvery || Finished() || FNext == 0) return false;
    const StudyPlan::TPlannedTrial& done = FPlan[FNext - 1];
    if (done.Practice) return false;
    return (done.Index - FStudy.Practice) % *FStudy.BreakEvery == 0;
}
