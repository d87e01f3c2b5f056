// This run's trials on their way to the data file: the row of the trial under way and how many
// trials have run. One object per run of the program, so that nothing of one run (or one test)
// carries into the next.
#pragma once

#include <cstdint>
#include <string>

#include "TrialRecorder.h"

class TTrialLog {
public:
    explicit TTrialLog(TTrialRecorder& Recorder) : FRecorder(Recorder) {}

    // GO: a fresh row, numbered after the last trial, stamped with the time of GO.
    TTrialRecord& Begin() {
        FRow = TTrialRecord{};
        FRow.Trial = ++FTrialsRun;
        FRow.StartedAt = TTimeStamp::Now();
        return FRow;
    }
    // The row under way, filled in as the trial runs.
    TTrialRecord& Row() { return FRow; }
    // Show: stamps the time and appends the row; "" once it is on disk, else the error to show.
    std::string Write() {
        FRow.ShownAt = TTimeStamp::Now();
        return FRecorder.Append(FRow);
    }

private:
    TTrialRecorder& FRecorder;
    TTrialRecord FRow;
    int64_t FTrialsRun = 0;
};
