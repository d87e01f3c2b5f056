// A session that a study file plans: which trial comes next, where its lower bar starts, what
// Show writes in a study without feedback, when the subject pauses and when the session ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Study.h"
#include "StudyPlan.h"

class TStudyRun {
public:
    // A shuffled study without a seed gets one drawn here, which its rows then record.
    explicit TStudyRun(TStudy Study);

    const TStudy& Study() const { return FStudy; }
    // Every planned trial has been shown: GO is gone and Exit ends the program.
    bool Finished() const { return FNext >= FPlan.size(); }
    // The trial GO starts next (only while not Finished).
    const StudyPlan::TPlannedTrial& Current() const { return FPlan[FNext]; }
    // The current trial's start in pixels per end, for the upper bar's half length as it is
    // drawn now: a percentage then means the same share of the bar on every screen.
    int32_t StartInPixels(int32_t HalfLength) const;
    // The current trial's start as the study gives it: "-20" or "-15%".
    std::string StartText() const;
    // ascending, descending or equal.
    std::string SeriesText() const;
    // What Show writes in place of the lengths when the study gives no feedback: where the
    // subject is, "3 / 16", or "練習 1 / 2" (Practice 1 / 2) in the practice trials. UTF-8.
    std::string ProgressText(bool English) const;
    // Show has recorded the current trial: the next one is current.
    void Advance() { ++FNext; }
    // The experimenter ended the session before its last trial: no trial comes any more.
    void Stop() { FNext = FPlan.size(); }
    // After Advance: a pause is due before the next trial (never after the last one).
    bool BreakDue() const;

private:
    TStudy FStudy;
    std::vector<StudyPlan::TPlannedTrial> FPlan;
    size_t FNext = 0;
};
