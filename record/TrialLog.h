// This run's trials on their way to the data file: the row of the trial under way and how many
// trials have run. One object per run of the program, so that nothing of one run (or one test)
// carries into the next.
#pragma once

#include <cstdint>
#include <string>

#include "TrialRecorder.h"
#include "TrialSink.h"

class TTrialLog {
public:
    explicit TTrialLog(TTrialSink& Sink) : FSink(Sink) {}

    // GO, once the figure is on the screen: a fresh row, numbered after the last trial, with
    // the time GO was pressed. A GO that could not draw its figure begins no row.
    TTrialRecord& Begin(const TTimeStamp& StartedAt) {
        FRow = TTrialRecord{};
        FRow.Trial = ++FTrialsRun;
        FRow.StartedAt = StartedAt;
        FOpen = true;
        return FRow;
    }
    // The row under way, filled in as the trial runs.
    TTrialRecord& Row() { return FRow; }
    // Show: stamps the time and hands the row on; "" once it is kept, else the error to show.
    // Without a trial under way (its GO failed) there is no row, and nothing is written.
    std::string Write() {
        if (!FOpen) return {};
        FOpen = false;
        FRow.ShownAt = TTimeStamp::Now();
        return FSink.Append(FRow);
    }

private:
    TTrialSink& FSink;
    TTrialRecord FRow;
    int64_t FTrialsRun = 0;
    bool FOpen = false;  // a row has begun and is not written yet
};
