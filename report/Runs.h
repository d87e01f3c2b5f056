// A participant's session as runs of the program: a trial number that does not go up means the
// program was started again, and its rows are kept as a run of their own, never merged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TrialRow.h"

struct TRun {
    int Number = 1;                // 1, 2, ... within the participant and session
    std::vector<TTrialRow> Rows;   // practice rows included, in the order recorded
    std::size_t Repeats = 0;       // rows of this run that came twice, dropped
};

struct TSessionRuns {
    std::string Participant;
    std::string Session;
    std::vector<TRun> Runs;
};

// Rows grouped by participant and session, in the order each pair first appears; within a pair
// the rows keep the order of the files and lines they came from. A row that names a trial already
// seen (the same trial number and start time) is the same trial twice, as a page's receiver can
// get it when an answer is lost, or a file given twice: it is dropped and counted on the run that
// holds the trial, so that it cannot pass for a restart.
std::vector<TSessionRuns> GroupIntoRuns(std::vector<TTrialRow> Rows);

// The same, a row at a time as a file is read, so that each row is held once.
class TRunGrouper {
public:
    void Add(TTrialRow Row);
    std::vector<TSessionRuns> Take() { return std::move(Sessions); }

private:
    std::vector<TSessionRuns> Sessions;
    std::map<std::pair<std::string, std::string>, std::size_t> Index;
    std::size_t Last = 0;  // the session of the row before: rows come a session at a time
};
