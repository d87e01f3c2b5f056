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

    // GO: a fresh row, numbered after the last trial, stamped with the time of GO.
    TTrialRecord& Begin() {
        FRow = TTrialRecord{};
        FRow.Trial = ++FTrialsRun;
        FRow.StartedAt = TTimeStamp::Now();
        return FRow;
    }
    // The row under way, filled in as the trial runs.
    TTrialRecord& Row() { return FRow; }
    // Show: stamps the time and hands the row on; "" once it is kept, else the error to show.
    std::string Write() {
        FRow.ShownAt = TTimeStamp::Now();
        return FSink.Append(FRow);
    }

private:
    TTrialSink& FSink;
    TTrialRecord FRow;
    int64_t FTrialsRun = 0;
};
