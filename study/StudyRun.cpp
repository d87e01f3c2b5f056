/*
 * Plans the whole session once, at construction, then answers every question about the trial FNext
 * points at. A shuffled study with no seed gets one drawn and stored in FStudy, so the seed used
 * is the one kept. The plan is built with a half length of 0; StartInPixels converts the current
 * start with the half length given at each call. Current() is read by most methods, so they hold
 * only while not Finished.
 */
#include "StudyRun.h"

#include <random>
#include <utility>

TStudyRun::TStudyRun(TStudy Study) : FStudy(std::move(Study)) {
    if (FStudy.Order == TOrder::Shuffled && !FStudy.Seed) {
        std::random_device entropy;
        // The first draw fills the upper 32 bits and the second the lower ones.
        FStudy.Seed = uint64_t{entropy()} << 32 | entropy();
    }
    // The order does not depend on the screen; the pixels are worked out at each GO.
    FPlan = StudyPlan::Plan(FStudy.Starts, FStudy.Trials, FStudy.Practice, FStudy.Order == TOrder::Shuffled,
                            FStudy.Seed.value_or(0), 0);
}

int32_t TStudyRun::StartInPixels(int32_t HalfLength) const {
    return StudyPlan::StartInPixels(FStudy.Starts[static_cast<size_t>(Current().Start)], HalfLength);
}

std::string TStudyRun::StartText() const {
    return ::StartText(FStudy.Starts[static_cast<size_t>(Current().Start)]);
}

std::string TStudyRun::SeriesText() const { return SeriesName(Current().Series); }

std::string TStudyRun::ProgressText(bool English) const {
    const StudyPlan::TPlannedTrial& t = Current();
    if (t.Practice) {
        return std::string(English ? "Practice " : "\xe7\xb7\xb4\xe7\xbf\x92 ") + std::to_string(t.Index) + " / " +
               std::to_string(FStudy.Practice);
    }
    // Index counts practice trials first: with 2 practice trials, Index 5 shows "3 / Trials".
    return std::to_string(t.Index - FStudy.Practice) + " / " + std::to_string(FStudy.Trials);
}

bool TStudyRun::BreakDue() const {
    if (!FStudy.BreakEvery || Finished() || FNext == 0) return false;
    const StudyPlan::TPlannedTrial& done = FPlan[FNext - 1];
    if (done.Practice) return false;
    // With BreakEvery 4 and 2 practice trials, the trial with Index 6 (recorded 4) makes a pause
    // due.
    return (done.Index - FStudy.Practice) % *FStudy.BreakEvery == 0;
}
