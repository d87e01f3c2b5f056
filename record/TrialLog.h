// This run's trials on their way to the data file: the row of the trial under way, how many
// trials have run, and the rows that could not be written yet. One object per run of the
// program, so that nothing of one run (or one test) carries into the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "TrialRecorder.h"
#include "TrialSink.h"

class TTrialLog {
public:
    explicit TTrialLog(TTrialSink& Sink) : FSink(&Sink) {}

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
    // Show: stamps the time and hands the row on after any row that could not be written before
    // it, so that the file keeps the trials' order; "" once all are kept, else the error to show,
    // and the row waits in memory with the others for the next write. Without a trial under way
    // (its GO failed) there is no row, and only the waiting rows are written.
    std::string Write() {
        if (FOpen) {
            FOpen = false;
            FRow.ShownAt = TTimeStamp::Now();
            FUnwritten.push_back(FRow);
        }
        return Flush();
    }
    // Writes the waiting rows, oldest first, up to the first that fails: "" once none waits,
    // else the error.
    std::string Flush() {
        while (!FUnwritten.empty()) {
            if (std::string error = FSink->Append(FUnwritten.front()); !error.empty()) return error;
            FUnwritten.pop_front();
        }
        return {};
    }
    // The rows written nowhere yet.
    size_t Unwritten() const { return FUnwritten.size(); }
    // Rows go to Sink from now on (another data file), the waiting ones first.
    void SetSink(TTrialSink& Sink) { FSink = &Sink; }

private:
    TTrialSink* FSink;
    std::deque<TTrialRecord> FUnwritten;
    TTrialRecord FRow;
    int64_t FTrialsRun = 0;
    bool FOpen = false;  // a row has begun and is not written yet
};
